// Hot keys: the key table and modifiers, and the X11 backend under a private Xvfb (Unix
// socket only) with keys injected through XTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/input/hotkeys.h"
#include "testsupport/offscreen.h"

#include "testsupport/xvfb.h"

namespace hotkeystest {

TEST(HotKeyTable, KeysNamesAndModifiers)
{
    // A table entry carries both the Qt key and the X keysym for one key code. Letters map to the
    // unshifted keysym, so 0x41 gives XK_a and not XK_A.
    const auto f5 = LookUpVirtualKey(0x74);
    ASSERT_TRUE(f5);
    EXPECT_EQ(f5->qtKey, Qt::Key_F5);
    EXPECT_EQ(f5->keysym, static_cast<unsigned long>(XK_F5));
    EXPECT_EQ(LookUpVirtualKey(0x41)->keysym, static_cast<unsigned long>(XK_a));
    EXPECT_EQ(LookUpVirtualKey(0xDD)->qtKey, Qt::Key_BracketRight);
    EXPECT_FALSE(LookUpVirtualKey(0xFF));

    // The flags are bits: 1 is Shift, 2 is Ctrl and 4 is Alt. So 5 is Shift with Alt, and 6 is
    // Ctrl with Alt.
    EXPECT_EQ(QtModifiersOfFlags(5), int(Qt::ShiftModifier | Qt::AltModifier));
    EXPECT_EQ(QtModifiersOfFlags(6), int(Qt::ControlModifier | Qt::AltModifier));
    EXPECT_EQ(HotKeyName(0x74, 2), "Ctrl+F5");
    // A key outside the table has no name, so the text falls back to the flags and the key code in
    // decimal: 6 and 0xFF give 6:255.
    EXPECT_EQ(HotKeyName(0xFF, 6), "6:255");
    EXPECT_FALSE(CreateNullHotKeys()->Register(0, 0x74, 0));
}

// A private X server on a display number it picks itself.
class XvfbFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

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
        // TearDown also runs when an assertion stopped SetUp early, so the injector may still be
        // null. It is closed before the server stops, because Xlib by default ends the process on
        // a broken connection.
        if (m_injector)
            XCloseDisplay(m_injector);
        m_xvfb.reset();
    }

    // Presses and releases the key with its modifiers, as a keyboard would.
    void Inject(unsigned long keysym, std::vector<unsigned long> modifiers = {})
    {
        // The modifiers go down before the key and come up after it, so the server sees them held
        // at the moment of the key press, which is what a grab is matched against.
        for (unsigned long m : modifiers)
            XTestFakeKeyEvent(m_injector, XKeysymToKeycode(m_injector, m), True, 0);
        XTestFakeKeyEvent(m_injector, XKeysymToKeycode(m_injector, keysym), True, 0);
        XTestFakeKeyEvent(m_injector, XKeysymToKeycode(m_injector, keysym), False, 0);
        for (unsigned long m : modifiers)
            XTestFakeKeyEvent(m_injector, XKeysymToKeycode(m_injector, m), False, 0);
        // Xlib buffers requests; the sync sends them and waits until the server has handled them.
        XSync(m_injector, False);
    }

    template <typename P>
    static bool PumpUntil(P pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        // The condition is tested before the deadline, so one that already holds succeeds without
        // pumping. Qt events are processed here because hot key callbacks are expected while the
        // loop runs.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    static void Pump(std::chrono::milliseconds time)
    {
        // The condition is never true, so the loop runs for the whole time and its false result
        // means nothing.
        PumpUntil([] { return false; }, time);
    }

    std::unique_ptr<XvfbServer> m_xvfb;
    std::string m_display;
    Display* m_injector = nullptr;
};

TEST_F(XvfbFixture, GrabbedKeysFireOnceRefusalsAndRelease)
{
    std::vector<int> fired;
    auto service = CreateX11HotKeys(m_display, [&](int id) { fired.push_back(id); });
    ASSERT_NE(service, nullptr);
    EXPECT_STREQ(service->BackendName(), "X11");

    // Another client holds Ctrl+F6 already.
    Display* other = XOpenDisplay(m_display.c_str());
    ASSERT_NE(other, nullptr);
    const KeyCode f6 = XKeysymToKeycode(other, XK_F6);
    // X lets only one client grab a given key and modifier combination. The sync after it makes
    // sure this grab stands before the service asks for the same one.
    XGrabKey(other, f6, ControlMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    EXPECT_TRUE(service->Register(0, 0x74, 2));    // Ctrl+F5
    EXPECT_FALSE(service->Register(1, 0x75, 2));   // Ctrl+F6: taken
    EXPECT_TRUE(service->Register(2, 0x41, 5));    // Shift+Alt+A
    EXPECT_FALSE(service->Register(3, 0xFF, 0));   // not in the table

    Inject(XK_F5, {XK_Control_L});
    ASSERT_TRUE(PumpUntil([&] { return !fired.empty(); }));
    // The extra time would let a second, unwanted callback for the same press arrive before the
    // list is compared.
    Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(fired, std::vector<int>{0});

    // With CapsLock on the grab still holds.
    Inject(XK_Caps_Lock);
    Inject(XK_a, {XK_Shift_L, XK_Alt_L});
    ASSERT_TRUE(PumpUntil([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired.back(), 2);
    // A second press switches CapsLock off again, so the plain F5 that follows differs from the
    // hot key by the missing Ctrl alone.
    Inject(XK_Caps_Lock);
    // F5 without Ctrl is not the hot key.
    Inject(XK_F5);
    Pump(std::chrono::milliseconds(300));
    EXPECT_EQ(fired.size(), 2u);

    // Unregistering frees the grab: the other client can take it now.
    service->Unregister(0);
    int errors = 0;
    // An X error handler is a plain function pointer, so the lambda cannot capture the counter and
    // reaches it through a static pointer.
    static int* s_errors = nullptr;
    s_errors = &errors;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        ++*s_errors;
        return 0;
    });
    XGrabKey(other, XKeysymToKeycode(other, XK_F5), ControlMask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    // A refused grab is reported as an asynchronous error. Syncing before the old handler returns
    // makes such an error reach the counting one.
    XSync(other, False);
    XSetErrorHandler(previous);
    EXPECT_EQ(errors, 0);
    XCloseDisplay(other);
}

}   // namespace hotkeystest
