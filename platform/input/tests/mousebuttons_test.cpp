// Mouse buttons: X11 raw button events under a private Xvfb (Unix socket only, a display
// number it picks itself) with clicks injected through XTest; the null source.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/input/mousebuttons.h"

#include "testsupport/xvfb.h"

namespace mousebuttonstest {

class PrivateXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_xvfb = std::make_unique<XvfbServer>("320x240x24");
        m_display = m_xvfb->Display();
        ASSERT_FALSE(m_display.empty()) << "Xvfb did not start";
        m_injector = XOpenDisplay(m_display.c_str());
        ASSERT_NE(m_injector, nullptr);
    }

    void TearDown() override
    {
        // The injector is null when SetUp stopped early or when a test has closed it itself.
        if (m_injector)
            XCloseDisplay(m_injector);
        m_xvfb.reset();
    }

    void Click(unsigned button, bool press)
    {
        XTestFakeButtonEvent(m_injector, button, press ? True : False, 0);
        // The sync makes the server handle the click before the next step, so clicks keep their
        // order.
        XSync(m_injector, False);
    }

    // Reads until `count` events arrived or 5 s passed.
    static std::vector<InputEvent> ReadUntil(IInputDevice& device, std::size_t count)
    {
        std::vector<InputEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (events.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Reads append to the list, so events gather over the turns. Every read must succeed,
            // even one that finds nothing.
            EXPECT_TRUE(device.ReadEvents(events));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // On a timeout the shorter list is returned, and the caller's comparison then shows what
        // is missing.
        return events;
    }

    std::unique_ptr<XvfbServer> m_xvfb;
    std::string m_display;
    Display* m_injector = nullptr;
};

TEST_F(PrivateXvfb, ButtonsArriveAsOffsetsWhereverThePointerIsAndWheelStepsDoNot)
{
    std::unique_ptr<IInputDevice> mouse = CreateX11MouseButtons(m_display);
    ASSERT_NE(mouse, nullptr);
    // The clicks are made before the first read, so they also show that events wait in the queue
    // until they are read.
    Click(2, true);
    Click(4, true);   // wheel step
    Click(4, false);
    Click(2, false);
    Click(1, true);
    Click(1, false);
    Click(3, true);
    Click(9, true);   // second side button
    // X button 2 has index 2, so offset 14; button 1 gives 12, button 3 gives 13 and button 9
    // gives 16. A wheel step let through would appear right after the first entry and break the
    // comparison.
    const std::vector<InputEvent> expected = {
        {14, 0x80}, {14, 0}, {12, 0x80}, {12, 0}, {13, 0x80}, {16, 0x80},
    };
    EXPECT_EQ(ReadUntil(*mouse, expected.size()), expected);
    EXPECT_EQ(mouse->ObjectAt(14)->name, "Button 2");
    // The eight buttons take offsets 12 to 19, so 20 is the first one past them.
    EXPECT_FALSE(mouse->ObjectAt(20));
    Click(3, false);
    Click(9, false);
}

TEST_F(PrivateXvfb, ALostDisplayFailsTheReadsInsteadOfEndingTheProgram)
{
    std::unique_ptr<IInputDevice> mouse = CreateX11MouseButtons(m_display);
    ASSERT_NE(mouse, nullptr);
    // The test's own connection goes first: Xlib would by default end the process if it broke with
    // the server. The null pointer keeps TearDown from closing it twice.
    XCloseDisplay(m_injector);
    m_injector = nullptr;
    m_xvfb.reset();
    std::vector<InputEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool failed = false;
    // The loss need not show in the very first read, so reading goes on until one fails or the
    // time is up.
    while (!failed && std::chrono::steady_clock::now() < deadline) {
        failed = !mouse->ReadEvents(events);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(mouse->Reacquire());   // nothing to connect to
    EXPECT_FALSE(mouse->ReadEvents(events));
}

TEST(MouseButtonSources, WithoutADisplayThereIsNoX11SourceAndTheNullOneStaysSilent)
{
    EXPECT_EQ(CreateX11MouseButtons(":2147483"), nullptr);
    std::unique_ptr<IInputDevice> none = CreateNullMouseButtons();
    std::vector<InputEvent> events;
    EXPECT_TRUE(none->ReadEvents(events));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(none->ObjectAt(12)->name, "Button 0");
}

}   // namespace mousebuttonstest
