// CRotator over the built component mh/VeyCtl2.so: keys, clicks handed to the owner, the
// state frame and its sweep, the idle picture's fade on the manual clock, the centre dot
// and the window shape, each as a host meets them.
#include <dlfcn.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "client/controls/rotator.h"
#include "testsupport/offscreen.h"
#include "ptzpad/regionhandles.h"

namespace rotator_qt_test {

using Events = std::vector<std::string>;

// The owner window: records the presses that reach it.
class OwnerWindow : public QWidget {
public:
    std::vector<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override { presses.push_back(event->position().toPoint()); }
};

class RotatorWrapper : public OffscreenTest {
protected:
    void SetUp() override
    {
        const std::filesystem::path mh = std::filesystem::path(Temp().Path()) / "mh";
        std::filesystem::create_directories(mh);
        const std::string path = (mh / "VeyCtl2.so").string();
        std::filesystem::copy_file(VEYCTL2_COMPONENT_PATH, path);
        m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        m_handlesBefore = ptzpad::LiveRegionHandleCount();

        owner = std::make_unique<OwnerWindow>();
        owner->resize(200, 200);
        // The keys' real state as the test sets it; unset: not readable.
        rotator = std::make_unique<CRotator>(clock, [this](quint32 code) -> std::optional<bool> {
            const auto found = keyDown.find(code);
            if (found == keyDown.end())
                return std::nullopt;
            return found->second;
        });
        ASSERT_EQ(rotator->Create(owner.get(), QRect(40, 40, 120, 120)), S_OK);
        rotator->m_pOwner = owner.get();
        rotator->SetButtonHandlers([this](int code) { log.push_back("push " + std::to_string(code)); },
                                   [this](int code) { log.push_back("release " + std::to_string(code)); });
        pad = rotator->Widget();
        ASSERT_NE(pad, nullptr);
        owner->show();
        owner->activateWindow();
        pad->setFocus();
        QApplication::processEvents();
        QApplication::processEvents();   // the turn of the loop that activated the window ends
        rotator->CacheFaceRgn();
    }

    void TearDown() override
    {
        rotator.reset();
        owner.reset();
        EXPECT_EQ(ptzpad::LiveRegionHandleCount(), m_handlesBefore) << "the wrapper deletes every handle it takes";
        if (m_module) {
            auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(m_module, "DllUnregisterServer"));
            EXPECT_EQ(unreg(), S_OK);
        }
    }

    void Key(QEvent::Type type, int key, Qt::KeyboardModifiers mods, bool autoRepeat = false)
    {
        QKeyEvent event(type, key, mods, QString(), autoRepeat);
        QApplication::sendEvent(pad, &event);
    }

    // A key event as the X server delivers it: its key code and server time.
    void XKey(QEvent::Type type, int key, quint32 code, quint64 time, bool autoRepeat = false)
    {
        QKeyEvent event(type, key, Qt::NoModifier, code, 0, 0, QString(), autoRepeat);
        event.setTimestamp(time);
        QApplication::sendEvent(pad, &event);
    }

    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(at), QPointF(pad->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(pad, &event);
    }

    QRgb PixelAt(QPoint at) { return pad->grab().toImage().pixel(at); }

    // Processes the timers due on the manual clock and the event loop's work.
    void Tick(std::int64_t ms)
    {
        clock.Advance(ms);
        rotator->Timers().ProcessDue();
        QApplication::processEvents();
    }

    ManualClock clock;
    std::map<quint32, bool> keyDown;
    void* m_module = nullptr;
    std::size_t m_handlesBefore = 0;
    std::unique_ptr<OwnerWindow> owner;
    std::unique_ptr<CRotator> rotator;
    QWidget* pad = nullptr;
    Events log;
};

TEST_F(RotatorWrapper, KeypadEightPushesUpOncePerHoldDespiteAutoRepeat)
{
    Key(QEvent::KeyPress, Qt::Key_Up, Qt::KeypadModifier);
    for (int i = 0; i < 3; ++i) {   // a held key repeats as release-press pairs
        Key(QEvent::KeyRelease, Qt::Key_Up, Qt::KeypadModifier, true);
        Key(QEvent::KeyPress, Qt::Key_Up, Qt::KeypadModifier, true);
    }
    Key(QEvent::KeyRelease, Qt::Key_Up, Qt::KeypadModifier);
    // Without the keys' real state the release waits out the deferral.
    EXPECT_EQ(log, (Events{"push 1"}));
    Tick(CHeldKeys::kDeferMs);
    EXPECT_EQ(log, (Events{"push 1", "release 1"}));

    // A key outside the table pushes nothing and does not reach the control.
    log.clear();
    Key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    Key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    Key(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
    Key(QEvent::KeyRelease, Qt::Key_Plus, Qt::KeypadModifier);
    Tick(CHeldKeys::kDeferMs);
    EXPECT_EQ(log, (Events{"push 11", "release 11"}));
}

// X repeats a held key as release-press pairs of one server time that Qt does not always
// mark: each way of telling them apart gives one push and one release per hold.
TEST_F(RotatorWrapper, UnmarkedRepeatsOfAHeldKeyNeitherReleaseNorPushAgain)
{
    constexpr quint32 kLeft = 113;   // the X key code of Left
    const struct {
        const char* name;
        std::optional<bool> stateAtRepeat;   // the real state read at a repeat's release
        bool pairBeforeDeferral;             // the repeat's press comes before the deferral ends
    } cases[] = {
        {"state read: still down", true, true},
        {"no state: the pair's press cancels the deferral", std::nullopt, true},
        {"no state: the pair's press comes late", std::nullopt, false},
        {"state read: already up (released right after the repeat)", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        keyDown.clear();
        XKey(QEvent::KeyPress, Qt::Key_Left, kLeft, 1000);
        for (quint64 t = 1500; t < 1700; t += 40) {
            if (c.stateAtRepeat)
                keyDown[kLeft] = *c.stateAtRepeat;
            XKey(QEvent::KeyRelease, Qt::Key_Left, kLeft, t);
            if (!c.pairBeforeDeferral)
                Tick(CHeldKeys::kDeferMs);
            XKey(QEvent::KeyPress, Qt::Key_Left, kLeft, t);
            if (c.stateAtRepeat == false)
                break;   // the last pair: the real release follows
        }
        if (c.stateAtRepeat)
            keyDown[kLeft] = false;
        XKey(QEvent::KeyRelease, Qt::Key_Left, kLeft, 2000);
        Tick(CHeldKeys::kDeferMs);
        // Late pairs end the hold at the first repeat (the deferral is only a fallback),
        // but their presses, of the release's server time, start no second hold.
        EXPECT_EQ(log, (Events{"push 7", "release 7"}));
    }

    // The focus going elsewhere ends the hold whose release it will not see.
    log.clear();
    keyDown.clear();
    XKey(QEvent::KeyPress, Qt::Key_Right, 114, 3000);
    owner->setFocus();
    QApplication::processEvents();
    XKey(QEvent::KeyRelease, Qt::Key_Right, 114, 3100);
    Tick(CHeldKeys::kDeferMs);
    EXPECT_EQ(log, (Events{"push 3", "release 3"}));
}

// Two pad keys held together: the pad shows the later one's move; letting go of the other
// leaves it, letting go of it pushes the other's move again.
TEST_F(RotatorWrapper, OfTwoHeldKeysOnlyTheReleaseOfThePushingOneEndsItsMove)
{
    constexpr quint32 kLeft = 113;
    constexpr quint32 kUp = 111;
    const struct {
        const char* name;
        bool stateReadable;
        bool leftFirstUp;   // Left is let go first
        Events expected;
    } cases[] = {
        {"Left let go first, state read", true, true, {"push 7", "release 7", "push 1", "release 1"}},
        {"Left let go first, deferred", false, true, {"push 7", "release 7", "push 1", "release 1"}},
        {"Up let go first, state read", true, false, {"push 7", "release 7", "push 1", "release 1", "push 7", "release 7"}},
        {"Up let go first, deferred", false, false, {"push 7", "release 7", "push 1", "release 1", "push 7", "release 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        keyDown.clear();
        quint64 t = 10000;
        const auto set = [&](quint32 code, bool down) {
            if (c.stateReadable)
                keyDown[code] = down;
        };
        set(kLeft, true);
        XKey(QEvent::KeyPress, Qt::Key_Left, kLeft, t += 10);
        set(kUp, true);
        XKey(QEvent::KeyPress, Qt::Key_Up, kUp, t += 10);
        const auto [first, firstCode, second, secondCode] =
            c.leftFirstUp ? std::tuple{Qt::Key_Left, kLeft, Qt::Key_Up, kUp} : std::tuple{Qt::Key_Up, kUp, Qt::Key_Left, kLeft};
        set(firstCode, false);
        XKey(QEvent::KeyRelease, first, firstCode, t += 10);
        Tick(CHeldKeys::kDeferMs);
        // The other key goes on repeating: its pairs push nothing and release nothing.
        for (int repeat = 0; repeat < 3; ++repeat) {
            XKey(QEvent::KeyRelease, second, secondCode, t += 40);
            XKey(QEvent::KeyPress, second, secondCode, t);
            Tick(CHeldKeys::kDeferMs);
        }
        const std::size_t whileHeld = log.size();
        set(secondCode, false);
        XKey(QEvent::KeyRelease, second, secondCode, t += 10);
        Tick(CHeldKeys::kDeferMs);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(whileHeld, c.expected.size() - 1) << "the move ended before its key was let go";
    }
}

TEST_F(RotatorWrapper, ClicksThatPushNoButtonReachTheOwnerInItsCoordinates)
{
    // Between the outer ring and the window's corner: no button.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {4, 6});
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {4, 6});
    // On the up button: the pad's own.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {60, 15});
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {60, 15});
    QApplication::processEvents();
    EXPECT_EQ(owner->presses, (std::vector<QPoint>{QPoint(44, 46)}));
    EXPECT_EQ(log, (Events{"push 1", "release 1"}));

}

// The pad without the focus: in the active window the first press takes the focus and
// acts; only a press in an inactive window is eaten.
TEST_F(RotatorWrapper, FirstPressActsInTheActiveWindowAndIsEatenInAnInactiveOne)
{
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    const struct {
        const char* name;
        bool active;
        Events pushes;
        std::vector<QPoint> ownerPresses;
    } cases[] = {
        {"active window", true, {"push 1", "release 1"}, {QPoint(44, 46)}},
        {"inactive window", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        owner->presses.clear();
        if (c.active) {
            owner->activateWindow();
        } else {
            elsewhere.show();
            elsewhere.activateWindow();
        }
        QApplication::processEvents();
        ASSERT_EQ(owner->isActiveWindow(), c.active);
        owner->setFocus();
        ASSERT_FALSE(pad->hasFocus());
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {60, 15});   // up
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {60, 15});
        owner->setFocus();
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {4, 6});     // no button
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {4, 6});
        QApplication::processEvents();
        EXPECT_EQ(log, c.pushes);
        EXPECT_EQ(owner->presses, c.ownerPresses);
        EXPECT_EQ(owner->focusWidget(), pad);
        elsewhere.hide();
    }
}

// A window manager that focuses on a click activates the window before it hands the click
// on: the press that comes in the turn of the event loop that activated the window is eaten,
// a press in a later turn steers.
TEST_F(RotatorWrapper, ThePressThatComesWithTheActivationIsEaten)
{
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    elsewhere.activateWindow();
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_FALSE(owner->isActiveWindow());
    owner->setFocus();
    log.clear();
    // Activated, and the press within the same turn.
    owner->activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(owner->isActiveWindow());
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {60, 15});   // up
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {60, 15});
    EXPECT_EQ(log, Events{});
    EXPECT_TRUE(pad->hasFocus());
    EXPECT_TRUE(owner->presses.empty());
    // The next turn: the next press steers.
    QApplication::processEvents();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {60, 15});
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {60, 15});
    EXPECT_EQ(log, (Events{"push 1", "release 1"}));
}

TEST_F(RotatorWrapper, CentreDotDrawsAndShowsTheHandOverIt)
{
    const QRect box = rotator->FaceBox();
    ASSERT_FALSE(box.isEmpty());
    const QPoint c((box.left() * 2 + box.width()) / 2, (box.top() * 2 + box.height()) / 2);
    EXPECT_LE((c - QPoint(60, 60)).manhattanLength(), 2);
    rotator->m_bCentreDot = true;
    rotator->DrawCentreDot();
    EXPECT_EQ(QColor(PixelAt(c + QPoint(-4, 0))), QColor(0, 0, 255));
    EXPECT_EQ(QColor(PixelAt(c + QPoint(0, -3))), QColor(255, 255, 255));   // the highlight

    Mouse(QEvent::MouseMove, Qt::NoButton, c);
    EXPECT_EQ(pad->cursor().shape(), Qt::PointingHandCursor);
    Mouse(QEvent::MouseMove, Qt::NoButton, c + QPoint(7, 0));
    EXPECT_EQ(pad->cursor().shape(), Qt::PointingHandCursor);
    Mouse(QEvent::MouseMove, Qt::NoButton, c + QPoint(8, 0));   // the right edge is exclusive
    EXPECT_EQ(pad->cursor().shape(), Qt::ArrowCursor);
    rotator->m_bCentreDot = false;
    Mouse(QEvent::MouseMove, Qt::NoButton, c);
    EXPECT_EQ(pad->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(RotatorWrapper, StateFrameLiesInsideTheFaceAndSweepsClockwise)
{
    const QPoint top(60, 3), inside(60, 12), outside(60, 0), right(116, 60), left(3, 60);
    const QRgb plain = PixelAt(inside);
    const QRgb beyond = PixelAt(outside);

    rotator->StartSweep(CRotator::kFrameRed, CRotator::kFrameGreen, 0);   // period 0: a whole frame
    for (const QPoint p : {top, right, left})
        EXPECT_EQ(QColor(PixelAt(p)), QColor(255, 0, 0)) << p.x() << "," << p.y();
    EXPECT_EQ(PixelAt(inside), plain);
    EXPECT_EQ(PixelAt(outside), beyond);
    Tick(100);
    EXPECT_FALSE(rotator->Timers().IsSet(CRotator::kSweepTimer));

    rotator->StartSweep(CRotator::kFrameYellow, CRotator::kFrameGreen, 10);
    EXPECT_EQ(QColor(PixelAt(right)), QColor(0, 255, 0));   // nothing swept yet
    for (int i = 0; i < 50; ++i)
        Tick(100);   // half the period
    EXPECT_EQ(QColor(PixelAt(right)), QColor(255, 255, 0));
    EXPECT_EQ(QColor(PixelAt({100, 100})), QColor(255, 255, 0)) << "lower right";
    EXPECT_EQ(QColor(PixelAt(left)), QColor(0, 255, 0));
    EXPECT_TRUE(rotator->Timers().IsSet(CRotator::kSweepTimer));
    GrabToFile(owner.get(), "rotator_sweep");
    for (int i = 0; i < 50; ++i)
        Tick(100);
    EXPECT_FALSE(rotator->Timers().IsSet(CRotator::kSweepTimer));
    EXPECT_EQ(rotator->m_nSweepPeriod, 0u);
    EXPECT_EQ(QColor(PixelAt(left)), QColor(255, 255, 0));

    rotator->m_nFrameColor = CRotator::kFrameNone;
    rotator->DrawStateFrame();
    EXPECT_NE(QColor(PixelAt(top)), QColor(255, 255, 0));
}

TEST_F(RotatorWrapper, IdlePictureFadesInOverThirtyTwoStepsOfTheClock)
{
    const QPoint lens(60, 60);   // picture pixel (51, 57), inside the face
    const QColor face = QColor(PixelAt(lens));
    const QColor picture = QColor(CRotator::IdlePicture().pixel(51, 57));
    ASSERT_NE(face, picture);

    rotator->ShowIdlePicture();
    EXPECT_EQ(QColor(PixelAt(lens)), face);   // step 0: alpha 0
    EXPECT_EQ(rotator->IdleAlpha(), 0);
    for (int i = 0; i < 16; ++i)
        Tick(50);
    EXPECT_EQ(rotator->IdleAlpha(), 128);
    const QColor half = QColor(PixelAt(lens));
    EXPECT_NEAR(half.blue(), (face.blue() + picture.blue()) / 2, 3);
    EXPECT_TRUE(rotator->m_bFadePending);
    for (int i = 0; i < 15; ++i)
        Tick(50);
    EXPECT_EQ(rotator->IdleAlpha(), 248);
    Tick(50);   // 1.6 s
    EXPECT_FALSE(rotator->m_bFadePending);
    EXPECT_FALSE(rotator->Timers().IsSet(CRotator::kFadeTimer));
    EXPECT_EQ(QColor(PixelAt(lens)), picture);
    // Clipped to the face moved by (2, 2): the corner stays the control's.
    EXPECT_NE(QColor(PixelAt({10, 4})), QColor(CRotator::IdlePicture().pixel(1, 1)));
    GrabToFile(owner.get(), "rotator_idle");

    rotator->HideIdlePicture();
    EXPECT_EQ(QColor(PixelAt(lens)), face);
}

TEST_F(RotatorWrapper, ShapeWindowTakesTheFaceOutline)
{
    rotator->m_bShapeWindow = true;
    pad->grab();
    EXPECT_FALSE(pad->mask().isEmpty());
    EXPECT_TRUE(pad->mask().contains(QPoint(60, 60)));
    EXPECT_FALSE(pad->mask().contains(QPoint(1, 1)));
    EXPECT_EQ(pad->mask(), rotator->m_faceRgn);
}

TEST_F(RotatorWrapper, PropertiesGoByDispatchToTheControl)
{
    rotator->SetPowerOn(5);
    EXPECT_EQ(rotator->GetPowerOn(), 1);
    rotator->SetPushedBtn(17);
    rotator->SetPushedBtn(0);
    EXPECT_EQ(log, (Events{"push 2", "release 2"}));
    const ULONG handle = rotator->GetFaceRgn();
    EXPECT_NE(handle, 0u);
    EXPECT_TRUE(ptzpad::DeleteRegionHandle(handle));

    rotator->SetBackColor(0x8000000C);
    const QColor workspace = QApplication::palette().color(QPalette::Active, QPalette::Dark);
    EXPECT_EQ(QColor(PixelAt({1, 1})).rgb(), workspace.rgb());   // outside the face: the back colour

    CRotator unbound(clock);
    EXPECT_EQ(unbound.GetFaceRgn(), 0u);
    EXPECT_EQ(unbound.Attach(nullptr, owner.get(), QRect()), E_INVALIDARG);
    EXPECT_EQ(rotator->Attach(rotator->Control(), owner.get(), QRect()), E_UNEXPECTED);
}

}  // namespace rotator_qt_test
