// The joystick's polling with SDL virtual sticks on a manual clock: the dead zone and its
// frames, invertY, rights, the Ry zoom, hats, every event of a tick, an absent stick; the
// axes settled by the stick's position with a scripted device.
#include <gtest/gtest.h>

#include <SDL.h>

#include "client/actions/actiontables.h"
#include "client/input/tests/inputtesting.h"
#include "platform/input/joystick.h"

namespace joystickpolltest {

using Frames = std::vector<std::string>;

// Percent of an SDL axis value as the poller reads it: value * 100 / 32768, truncated.
constexpr Sint16 kAt60 = 19661;
// The smallest magnitude that still truncates to its percent: 3277 * 100 / 32768 is just over 10,
// while 3276 gives 9. In the same way -6554 gives -20 and -6553 only -19.
constexpr Sint16 kAt10 = 3277;
constexpr Sint16 kAtMinus20 = -6554;

// Attaches a virtual stick to SDL and finds the GUID under which JoystickSystem lists it, so a
// test can configure the poller with it. The setters only store values in SDL; they turn into
// events at the next pump, so two values set without a pump between them leave just the later one.
class VirtualStick {
public:
    explicit VirtualStick(const char* name)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        // Six axes make index 4, the Ry of the zoom tests, a valid one.
        desc.naxes = 6;
        desc.nbuttons = 8;
        desc.nhats = 1;
        desc.vendor_id = 0x7a7b;
        desc.product_id = 0x0001;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        m_handle = SDL_JoystickOpen(index);
        m_id = SDL_JoystickInstanceID(m_handle);
        // The GUID is found by name, since SDL's device index means nothing to the settings.
        // Without a match guid stays null, which SetUp checks.
        for (const JoystickInstance& stick : system->Enumerate())
            if (stick.name == name)
                guid = stick.instance;
    }
    ~VirtualStick()
    {
        // A device index can shift when other sticks come or go, so the index to detach is looked
        // up again by the instance id, which stays the same while the stick is attached.
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id) {
                SDL_JoystickClose(m_handle);
                SDL_JoystickDetachVirtual(i);
                break;
            }
    }
    void Axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(m_handle, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(m_handle, button, down ? 1 : 0); }
    void Hat(Uint8 value) { SDL_JoystickSetVirtualHat(m_handle, 0, value); }
    // SDL sees the values set so far (as the hardware would report them).
    void Deliver() { system->Pump(); }

    std::unique_ptr<JoystickSystem> system = JoystickSystem::Create();
    GUID guid{};

private:
    SDL_Joystick* m_handle = nullptr;
    SDL_JoystickID m_id = -1;
};

class JoystickPoll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs with a null GUID, which
        // would mean that no stick is configured.
        ASSERT_NE(stick.guid, GUID{});
        rig.AnnounceCameras();
        rig.window.settings.joystick.instance = stick.guid;
        rig.window.settings.joystick.threshold = 20;
    }
    // Called by the test itself and not by SetUp, so that settings can be changed before the
    // device is opened. It discards the frames and calls of the first tick, so later expectations
    // see only what the test causes.
    void Open()
    {
        rig.poller->InitJoystick();
        ASSERT_TRUE(rig.poller->HasJoystick());
        rig.Advance(100);   // whatever SDL reports of the initial state
        rig.TakeFrames();
        rig.calls.clear();
    }

    // Declared before the rig, so the stick exists before the poller opens it and is detached only
    // after the rig is destroyed.
    VirtualStick stick{"Poll stick"};
    InputRig rig;
};

TEST(JoystickDeadZoneRule, ScalesOutsideAndHoldsTheThreshold)
{
    // The range outside the threshold is stretched back to 0..100: 60 at 20 gives (60 - 20) * 100
    // / 80 = 50, and 99 gives 98.75, cut to 98. A value equal to the threshold is still inside.
    const struct { int value, threshold, expected; } cases[] = {
        {60, 20, 50}, {-20, 20, 0}, {-100, 20, -100}, {19, 20, 0}, {99, 20, 98}, {40, 0, 40},
        {99, 100, 0}, {-100, 250, -100},   // held to 99: no division by zero
        {-30, -5, -30},                    // a negative threshold counts as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoystickDeadZone(c.value, c.threshold), c.expected) << c.value << " at " << c.threshold;
    // The direction, 2, shows in the top byte together with the high bit, and the hat's offset,
    // 0x20, in the low byte.
    EXPECT_EQ(static_cast<std::uint32_t>(PovButtonId(2, kJoyOffsetPov0)), 0x82000020u);
}

TEST_F(JoystickPoll, DeadZoneFramesAndTheReturnToTheCentre)
{
    Open();
    stick.Axis(0, kAt10);   // inside the dead zone
    rig.Advance(300);
    EXPECT_EQ(rig.TakeFrames(), Frames{});

    stick.Axis(0, kAt60);
    // Y reads -20 %, exactly the threshold, so it counts as inside and the frame carries 0 for it.
    stick.Axis(1, kAtMinus20);
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{"j Gate 50 0"});   // at once, and only once
    rig.Advance(250);
    EXPECT_EQ(rig.TakeFrames(), Frames{"j Gate 50 0"});   // timer 1 repeats it
    // A change during a move is not sent as an extra frame: the single frame of these 250 ms is
    // the repeat, carrying the new value.
    stick.Axis(0, -32768);
    rig.Advance(250);
    EXPECT_EQ(rig.TakeFrames(), Frames{"j Gate -100 0"});

    stick.Axis(0, 0);
    stick.Axis(1, 0);
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{"j Gate 0 0"});
    // The zero frame also ends the repetition; a repeat timer left running would show up within
    // this second.
    rig.Advance(1000);
    EXPECT_EQ(rig.TakeFrames(), Frames{});
    EXPECT_FALSE(rig.window.state.joystickMove);
}

TEST_F(JoystickPoll, InvertYFlipsTheTiltsSign)
{
    // With no dead zone the percent passes through unscaled, so -50 stays -50 and only the sign
    // can differ between the passes.
    rig.window.settings.joystick.threshold = 0;
    for (const bool invert : {false, true}) {
        rig.window.settings.joystick.invertY = invert;
        Open();
        stick.Axis(1, -16384);   // above the centre: -50 %
        rig.Advance(100);
        EXPECT_EQ(rig.TakeFrames(), Frames{invert ? "j Gate 0 50" : "j Gate 0 -50"});
        // Back to the centre, so that the next pass starts with no move under way.
        stick.Axis(1, 0);
        rig.Advance(100);
        EXPECT_EQ(rig.TakeFrames(), Frames{"j Gate 0 0"});
    }
}

TEST_F(JoystickPoll, WithoutRightsTheAxesRestWhileButtonsStillAct)
{
    rig.window.state.adminMode = false;
    rig.window.settings.access.control = 0;
    rig.window.settings.joystick.buttons = {{kJoyOffsetButton0 + 2, Preset(5, "Yard by PC1")}};
    Open();
    stick.Axis(0, kAt60);
    // 30000 is 91 %, far past the threshold, as X is with 60 %. Missing frames for both therefore
    // come from the missing rights and not from the dead zone.
    stick.Axis(4, 30000);   // Ry
    stick.Button(2, true);
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{"c Yard 1318"});
    rig.Advance(1000);
    EXPECT_EQ(rig.TakeFrames(), Frames{});
}

// Unlike a move, the zoom is not repeated by frames: an \"n\" frame starts it and an \"f\" frame
// ends it, so frames appear only when Ry crosses the threshold or changes sides.
TEST_F(JoystickPoll, RyHoldsTheZoomPastTheThresholdAndLetsGoInside)
{
    Open();
    const std::string out = std::to_string(PtzKeyBits(kPtzKeyZoomOut));
    const std::string in = std::to_string(PtzKeyBits(kPtzKeyZoomIn));
    stick.Axis(4, 3000);   // 9 %: inside
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{});
    stick.Axis(4, 16384);   // 50 %: zoom out
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{"n Gate " + out});
    stick.Axis(4, 20000);   // further out: the zoom goes on without a restart
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{});
    // The stick jumps from one side to the other without a poll inside the dead zone, so this one
    // tick has to end the old zoom before it starts the new one.
    stick.Axis(4, -16384);   // zoom in replaces it
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), (Frames{"f Gate " + out, "n Gate " + in}));
    stick.Axis(4, -1000);   // back inside
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{"f Gate " + in});
    rig.Advance(1000);
    EXPECT_EQ(rig.TakeFrames(), Frames{});
}

TEST_F(JoystickPoll, AHatTurnedToAnotherDirectionReleasesTheFirst)
{
    // Up moves Gate, right moves Yard: the first move must not be left to timer 5.
    rig.window.settings.joystick.buttons = {
        {PovButtonId(0, kJoyOffsetPov0), PtzKey(0, "Gate by PC1")},
        {PovButtonId(2, kJoyOffsetPov0), PtzKey(2, "Yard by PC1")},
    };
    Open();
    const std::string up = std::to_string(PtzKeyBits(0));
    const std::string right = std::to_string(PtzKeyBits(2));
    stick.Hat(SDL_HAT_UP);
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{"n Gate " + up});
    // The hat goes from up to right without passing the centre, so no separate release of up is
    // reported. The poller has to derive it, and sends it before the new press.
    stick.Hat(SDL_HAT_RIGHT);
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), (Frames{"f Gate " + up, "n Yard " + right}));
    stick.Hat(SDL_HAT_CENTERED);
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), Frames{"f Yard " + right});
    rig.Advance(1000);
    EXPECT_EQ(rig.TakeFrames(), Frames{});
    EXPECT_TRUE(rig.window.state.keyHeld.empty());
}

// Deliver after a change makes it an event of its own. By the time the tick polls, button and axis
// are back at rest, so a poller that looked only at the current state would send nothing; the
// frames also keep the order of the events.
TEST_F(JoystickPoll, EveryEventOfATickArrivesSoAQuickClickAndAFlickBothAct)
{
    rig.window.settings.joystick.buttons = {{kJoyOffsetButton0 + 1, PtzKey(0, "Yard by PC1")}};
    Open();
    const std::string up = std::to_string(PtzKeyBits(0));
    stick.Button(1, true);
    stick.Deliver();
    stick.Button(1, false);
    stick.Deliver();
    stick.Axis(0, kAt60);
    stick.Deliver();
    stick.Axis(0, 0);
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), (Frames{"n Yard " + up, "f Yard " + up, "j Gate 50 0", "j Gate 0 0"}));
    rig.Advance(1000);
    EXPECT_EQ(rig.TakeFrames(), Frames{});
    EXPECT_FALSE(rig.window.state.joystickMove);
}

TEST_F(JoystickPoll, AStoredStickThatIsAbsentPostsTheMessage)
{
    // The fixture's own stick is attached all the while, so this also shows that another stick is
    // not opened in place of the missing one.
    rig.window.settings.joystick.instance = MakeGuid("{6F1D2B61-D5A0-11CF-BFC7-444553540000}");
    rig.poller->InitJoystick();
    EXPECT_FALSE(rig.poller->HasJoystick());
    EXPECT_EQ(rig.messages, std::vector<UINT>{IDS_JOYSTICK_FAILED});
    // No stick configured: nothing is opened and nothing is said.
    rig.window.settings.joystick.instance = GUID{};
    rig.poller->InitJoystick();
    EXPECT_EQ(rig.messages.size(), 1u);
}

// A device whose buffer lost the stick's last events: its position settles the axes.
class LossyStick final : public IInputDevice {
public:
    std::vector<InputEvent> pending;
    // Raw axis values are centred on 32768 here, unlike SDL's signed ones: 32768 + 19661 is 60 %.
    DWORD x = 32768;
    DWORD y = 32768;
    bool ReadEvents(std::vector<InputEvent>& events) override
    {
        // Events are handed over once and then forgotten, while x and y keep answering
        // CurrentValue. A test can thus let the two disagree.
        events.insert(events.end(), pending.begin(), pending.end());
        pending.clear();
        return true;
    }
    bool Reacquire() override { return true; }
    std::vector<InputObject> Objects() const override { return {{kJoyOffsetX, "X Axis"}, {kJoyOffsetY, "Y Axis"}}; }
    std::optional<InputObject> ObjectAt(DWORD offset) const override
    {
        if (offset == kJoyOffsetX || offset == kJoyOffsetY)
            return InputObject{offset, "axis"};
        return std::nullopt;
    }
    std::optional<DWORD> CurrentValue(DWORD offset) const override
    {
        return offset == kJoyOffsetX ? x : y;
    }
};

TEST(JoystickSettle, TheStickPositionEndsAMoveWhoseReturnWasLost)
{
    LossyStick* stick = nullptr;
    SInputSources sources;
    // The poller owns the device and creates it only in InitJoystick, so the factory hands the
    // test a raw pointer through the captured reference. It ignores the GUID; the setting just
    // must not be null.
    sources.openJoystick = [&stick](const GUID&) {
        auto device = std::make_unique<LossyStick>();
        stick = device.get();
        return device;
    };
    InputRig rig(std::move(sources));
    rig.AnnounceCameras();
    rig.window.settings.joystick.instance = MakeGuid("{00000001-0000-0000-0000-000000000000}");
    rig.poller->InitJoystick();
    ASSERT_NE(stick, nullptr);
    // The stick went out and back, but only the way out was buffered.
    stick->pending = {{kJoyOffsetX, 32768 + 19661}};
    // The position contradicts the buffered event. The event is handled first and starts the move,
    // then the position ends it in the same tick; otherwise timer 1 would go on repeating 52.
    stick->x = 32768;
    rig.Advance(100);
    EXPECT_EQ(rig.TakeFrames(), (Frames{"j Gate 52 0", "j Gate 0 0"}));
    EXPECT_FALSE(rig.window.state.joystickMove);
}

TEST(JoystickKeySpeed, KeyboardSpeedsByModifierKeepTheSignAndHeldPadKeysAreLetGo)
{
    LossyStick* stick = nullptr;
    SInputSources sources;
    sources.openJoystick = [&stick](const GUID&) {
        auto device = std::make_unique<LossyStick>();
        stick = device.get();
        return device;
    };
    InputRig rig(std::move(sources));
    rig.AnnounceCameras();
    rig.window.settings.joystick.instance = MakeGuid("{00000001-0000-0000-0000-000000000000}");
    rig.window.settings.joystick.useKeySpeed = 1;
    // Pairs of X and Y speeds in the order plain, Shift, Ctrl, both. The stick gives only the
    // sign: Y at -91 % with Shift becomes -22.
    rig.window.settings.speed.speed = {11, 12, 21, 22, 31, 32, 41, 42};
    rig.poller->InitJoystick();
    ASSERT_NE(stick, nullptr);

    // X starts the move at once; timer 1 carries Y's value too.
    const struct { bool shift, ctrl; const char* first; const char* repeated; } cases[] = {
        {false, false, "j Gate 11 0", "j Gate 11 -12"},
        {true, false, "j Gate 21 0", "j Gate 21 -22"},
        {false, true, "j Gate 31 0", "j Gate 31 -32"},
        {true, true, "j Gate 41 0", "j Gate 41 -42"},
    };
    for (const auto& c : cases) {
        rig.window.shift = c.shift;
        rig.window.ctrl = c.ctrl;
        // A pad key still held is let go before the stick takes over.
        rig.window.state.heldKeyBits = static_cast<unsigned>(PtzKeyBits(4));
        stick->pending = {{kJoyOffsetX, 32768 + 30000}, {kJoyOffsetY, 32768 - 30000}};
        // The position agrees with the events this time, so settling does not end the move before
        // timer 1 has repeated it.
        stick->x = 32768 + 30000;
        stick->y = 32768 - 30000;
        rig.Advance(300);
        stick->pending = {{kJoyOffsetX, 32768}, {kJoyOffsetY, 32768}};
        stick->x = stick->y = 32768;
        rig.Advance(100);
        EXPECT_EQ(rig.TakeFrames(),
                  (Frames{"f Gate " + std::to_string(PtzKeyBits(4)), c.first, c.repeated, "j Gate 0 0"}))
            << "shift " << c.shift << " ctrl " << c.ctrl;
        EXPECT_EQ(rig.window.state.heldKeyBits, 0u);
    }
}

}   // namespace joystickpolltest
