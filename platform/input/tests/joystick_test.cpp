// Joysticks over SDL2 with SDL's virtual sticks: identities, objects and data offsets,
// every event between two reads kept in order, the first of two identical sticks, a
// stick that goes away.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/input/joystick.h"

namespace joysticktest {

// A virtual stick of SDL's own driver, removed again with the test.
class VirtualStick {
public:
    explicit VirtualStick(const char* name, Uint16 product = 0x0101, int axes = 8, int buttons = 12, int hats = 1)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.vendor_id = 0x7a7a;
        desc.product_id = product;
        desc.name = name;
        // The attach call returns a device index, which can shift as sticks come and go. The
        // instance id read below stays with this stick, so Detach searches by it.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // SDL's setters for virtual axes, buttons and hats work on an open joystick, so the stick
        // keeps its own handle apart from the one the tested device opens.
        m_handle = SDL_JoystickOpen(index);
        EXPECT_NE(m_handle, nullptr) << SDL_GetError();
        m_id = SDL_JoystickInstanceID(m_handle);
    }
    ~VirtualStick() { Detach(); }

    void Detach()
    {
        if (!m_handle)
            return;
        // Detaching needs the current device index, so it is looked up anew from the instance id.
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id) {
                SDL_JoystickClose(m_handle);
                SDL_JoystickDetachVirtual(i);
                break;
            }
        // Clearing the handle makes a second call do nothing, so a test may detach a stick early
        // and leave the rest to the destructor.
        m_handle = nullptr;
    }

    // The setters only store the new state; SDL turns it into events at its next joystick update.
    // Two changes of one button without an update between them would leave only the last.
    void Axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(m_handle, axis, value); }
    void Button(int button, bool down) { SDL_JoystickSetVirtualButton(m_handle, button, down ? 1 : 0); }
    void Hat(int hat, Uint8 value) { SDL_JoystickSetVirtualHat(m_handle, hat, value); }
    GUID Guid() const
    {
        // The identity is found by name, so sticks used together need different names unless they
        // are meant to be twins. With no match the result is an all-zero GUID.
        for (const JoystickInstance& stick : JoystickSystem::Create()->Enumerate())
            if (stick.name == SDL_JoystickName(m_handle))
                return stick.instance;
        return {};
    }

private:
    SDL_Joystick* m_handle = nullptr;
    SDL_JoystickID m_id = -1;
};

class Joysticks : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The system is created before a test body attaches its sticks, because SDL's joystick
        // part must be running by then. Sticks local to the test are destroyed before this member.
        system = JoystickSystem::Create(&error);
        ASSERT_NE(system, nullptr) << error;
    }
    std::unique_ptr<JoystickSystem> system;
};

TEST(JoystickPov, HatBitsToHundredthsOfADegree)
{
    // Each step of 45 degrees clockwise from up adds 4500, so right and down together are three
    // steps, 13500.
    const struct { unsigned hat; DWORD pov; } cases[] = {
        {SDL_HAT_UP, 0},           {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000},
        {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},    {SDL_HAT_LEFTDOWN, 22500},
        {SDL_HAT_LEFT, 27000},     {SDL_HAT_LEFTUP, 31500},  {SDL_HAT_CENTERED, kJoyPovCentred},
        {SDL_HAT_UP | SDL_HAT_DOWN, kJoyPovCentred},   // a contradiction counts as centred
    };
    for (const auto& c : cases)
        EXPECT_EQ(PovFromSdlHat(c.hat), c.pov) << "hat bits " << c.hat;
}

TEST_F(Joysticks, ListedByIdentityAndNameWithTheirObjects)
{
    VirtualStick stick("Desk stick A");
    const std::vector<JoystickInstance> sticks = system->Enumerate();
    // The stick is searched by name because real sticks on the machine may be listed too.
    const auto found = std::find_if(sticks.begin(), sticks.end(),
                                    [](const JoystickInstance& s) { return s.name == "Desk stick A"; });
    ASSERT_NE(found, sticks.end());
    EXPECT_NE(found->instance, GUID{});

    std::unique_ptr<IInputDevice> device = system->Open(found->instance);
    ASSERT_NE(device, nullptr);
    const std::vector<InputObject> objects = device->Objects();
    // Objects come as axes, then hats, then buttons: 8 + 1 + 12 = 21. Index 8 is therefore the
    // hat, index 9 the first button, and the last one has offset 48 + 11 = 59.
    ASSERT_EQ(objects.size(), 8u + 1 + 12);
    EXPECT_EQ(objects[4].offset, kJoyOffsetRy);
    EXPECT_EQ(objects[4].name, "Y Rotation");
    EXPECT_EQ(objects[8].offset, kJoyOffsetPov0);
    EXPECT_EQ(objects[9].offset, kJoyOffsetButton0);
    EXPECT_EQ(objects.back().offset, kJoyOffsetButton0 + 11);
    EXPECT_FALSE(device->ObjectAt(kJoyOffsetPov0 + 4));   // one hat only
    // Names count buttons from 1 while offsets count from 0, so offset 50 is Button 3.
    EXPECT_EQ(device->ObjectAt(kJoyOffsetButton0 + 2)->name, "Button 3");

    // An identity no attached stick has (one written on another platform) opens nothing.
    EXPECT_EQ(system->Open(MakeGuid("{6F1D2B61-D5A0-11CF-BFC7-444553540000}")), nullptr);
}

TEST_F(Joysticks, EveryEventBetweenReadsArrivesInOrderWithItsOffset)
{
    VirtualStick stick("Desk stick B", 0x0202);
    std::unique_ptr<IInputDevice> device = system->Open(stick.Guid());
    ASSERT_NE(device, nullptr);
    std::vector<InputEvent> events;
    ASSERT_TRUE(device->ReadEvents(events));   // the initial state, whatever SDL reports of it
    events.clear();

    // A press and release between two reads: both arrive, each once SDL has seen it.
    stick.Button(3, true);
    // Without this pump the release would overwrite the press before SDL had seen it, and neither
    // event would arrive.
    system->Pump();
    stick.Button(3, false);
    system->Pump();
    stick.Axis(0, 16384);
    system->Pump();
    stick.Axis(4, -32768);
    stick.Hat(0, SDL_HAT_RIGHT);
    system->Pump();
    stick.Hat(0, SDL_HAT_CENTERED);
    // No pump follows the centring of the hat: the read takes in SDL's pending events itself.
    ASSERT_TRUE(device->ReadEvents(events));
    // Axis values are shifted by 32768: 16384 becomes 49152 and -32768 becomes 0. The axis and hat
    // set before one pump are expected axis first.
    const std::vector<InputEvent> expected = {
        {kJoyOffsetButton0 + 3, 0x80}, {kJoyOffsetButton0 + 3, 0}, {kJoyOffsetX, 49152},
        {kJoyOffsetRy, 0},             {kJoyOffsetPov0, 9000},     {kJoyOffsetPov0, kJoyPovCentred},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(device->CurrentValue(kJoyOffsetX), 49152u);
    // The Y axis was never moved, so it reports the centre, 0 + 32768.
    EXPECT_EQ(device->CurrentValue(kJoyOffsetY), 32768u);
    EXPECT_EQ(device->CurrentValue(kJoyOffsetPov0), kJoyPovCentred);

    // Nothing new: an empty read that still succeeds.
    events.clear();
    EXPECT_TRUE(device->ReadEvents(events));
    EXPECT_TRUE(events.empty());
}

TEST_F(Joysticks, TwoIdenticalSticksGiveTheFirstAndALostStickFailsItsReads)
{
    // Same name, vendor and product give both sticks the same GUID, which the comparison below
    // confirms.
    VirtualStick first("Twin stick", 0x0303);
    VirtualStick second("Twin stick", 0x0303);
    const GUID twin = first.Guid();
    EXPECT_EQ(second.Guid(), twin);
    std::unique_ptr<IInputDevice> device = system->Open(twin);
    ASSERT_NE(device, nullptr);
    std::vector<InputEvent> events;
    ASSERT_TRUE(device->ReadEvents(events));
    events.clear();

    // The press on the second stick must not show up: the device was opened on the first, so only
    // its button 1, at offset 49, is expected.
    second.Button(0, true);
    first.Button(1, true);
    ASSERT_TRUE(device->ReadEvents(events));
    EXPECT_EQ(events, (std::vector<InputEvent>{{kJoyOffsetButton0 + 1, 0x80}}));

    // The first goes away: reads fail; re-acquiring finds the remaining twin.
    first.Detach();
    EXPECT_FALSE(device->ReadEvents(events));
    EXPECT_TRUE(device->Reacquire());
    events.clear();
    EXPECT_TRUE(device->ReadEvents(events));
    // With both twins gone no stick has this identity, so re-acquiring has nothing left to open.
    second.Detach();
    EXPECT_FALSE(device->ReadEvents(events));
    EXPECT_FALSE(device->Reacquire());
}

}   // namespace joysticktest
