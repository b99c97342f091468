// Mouse buttons polled from a private Xvfb (Unix socket only, its own display number)
// with clicks injected through XTest: bound buttons act on press and release; the `local`
// rule keeps clicks made for other windows out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "client/actions/actiontables.h"
#include "client/input/tests/inputtesting.h"
#include "platform/input/mousebuttons.h"
#include "testsupport/xvfb.h"

namespace mousepolltest {

using Frames = std::vector<std::string>;

class MousePoll : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_xvfb = std::make_unique<XvfbServer>();
        ASSERT_FALSE(m_xvfb->Display().empty()) << "Xvfb did not start";
        m_display = m_xvfb->Display();
        m_injector = XOpenDisplay(m_display.c_str());
        ASSERT_NE(m_injector, nullptr);

        SInputSources sources;
        sources.openMouse = [this] { return CreateX11MouseButtons(m_display); };
        rig = std::make_unique<InputRig>(std::move(sources));
        rig->AnnounceCameras();
        // The middle button moves Yard up; button 3 (offset 15) is bound to nothing.
        rig->window.settings.mouse.buttons = {{14, PtzKey(0, "Yard by PC1")}};
        rig->poller->InitMouse();
        ASSERT_TRUE(rig->poller->HasMouse());
    }

    void TearDown() override
    {
        rig.reset();
        if (m_injector)
            XCloseDisplay(m_injector);
        m_xvfb.reset();
    }

    void Click(unsigned button, bool press)
    {
        XTestFakeButtonEvent(m_injector, button, press ? True : False, 0);
        XSync(m_injector, False);
    }

    // Ticks timer 9 until `count` frames were sent or `limit` of real time passed.
    Frames TickUntil(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        Frames frames;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (frames.size() < count && std::chrono::steady_clock::now() < deadline) {
            rig->Advance(100);
            for (std::string& frame : rig->TakeFrames())
                frames.push_back(std::move(frame));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return frames;
    }

    std::unique_ptr<XvfbServer> m_xvfb;
    std::string m_display;
    Display* m_injector = nullptr;
    std::unique_ptr<InputRig> rig;
};

TEST_F(MousePoll, ABoundButtonActsOnPressAndOnRelease)
{
    const std::string up = std::to_string(PtzKeyBits(0));
    Click(4, true);   // unbound ones are dropped
    Click(4, false);
    Click(1, true);
    Click(1, false);
    Click(2, true);
    EXPECT_EQ(TickUntil(1), Frames{"n Yard " + up});
    Click(2, false);
    EXPECT_EQ(TickUntil(1), Frames{"f Yard " + up});
}

TEST_F(MousePoll, WithLocalSetAndAnotherWindowActiveNothingIsRead)
{
    const std::string up = std::to_string(PtzKeyBits(0));
    rig->window.settings.mouse.local = 1;
    rig->active = false;
    Click(2, true);
    Click(2, false);
    // Given time to arrive (the server has taken them already), the clicks are read and
    // dropped.
    EXPECT_EQ(TickUntil(1, std::chrono::milliseconds(800)), Frames{});

    // The main window comes back: the old clicks do not act late, new ones do.
    rig->active = true;
    rig->Advance(300);
    EXPECT_EQ(rig->TakeFrames(), Frames{});
    Click(2, true);
    EXPECT_EQ(TickUntil(1), Frames{"n Yard " + up});
    Click(2, false);
    EXPECT_EQ(TickUntil(1), Frames{"f Yard " + up});

    // While the pointing hook steers a camera from a host window, clicks count too.
    rig->active = false;
    rig->steering = true;
    Click(2, true);
    EXPECT_EQ(TickUntil(1), Frames{"n Yard " + up});
    // Without `local` the focus does not matter.
    rig->steering = false;
    rig->window.settings.mouse.local = 0;
    Click(2, false);
    EXPECT_EQ(TickUntil(1), Frames{"f Yard " + up});
}

}   // namespace mousepolltest
