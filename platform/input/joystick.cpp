/*
 * Reads joysticks through SDL and reports each change as a data offset and a value. One Core is
 * shared by the system object and its devices, and it keeps SDL's joystick part running until the
 * last of them is gone. Pumping takes the waiting SDL events and sorts them into the queues of the
 * open sticks, so a read on one device also fills the others. Nothing arrives between pumps, so a
 * device has to be polled. A lost stick is looked up again by its GUID.
 */
#include "platform/input/joystick.h"

#include <SDL.h>

#include <algorithm>
#include <deque>

namespace sdljoystick {

// Lives inside an SdlStick, while Core fills it through a plain pointer. The id is SDL's number
// for one connection of the device and changes when it is plugged in again; the instance GUID
// stays and is used to find it.
struct OpenStick {
    SDL_Joystick* handle = nullptr;
    SDL_JoystickID id = -1;
    GUID instance{};
    std::deque<InputEvent> queue;
    bool lost = false;
};

GUID GuidOf(const SDL_JoystickGUID& sdl)
{
    GUID guid{};
    const Uint8* d = sdl.data;
    // The first three fields are assembled low byte first: bytes 03 00 00 00 give Data1 = 3. The
    // casts come before the shifts because shifting a promoted int by 24 could reach its sign bit.
    guid.Data1 = static_cast<std::uint32_t>(d[0]) | static_cast<std::uint32_t>(d[1]) << 8 |
                 static_cast<std::uint32_t>(d[2]) << 16 | static_cast<std::uint32_t>(d[3]) << 24;
    guid.Data2 = static_cast<std::uint16_t>(d[4] | d[5] << 8);
    guid.Data3 = static_cast<std::uint16_t>(d[6] | d[7] << 8);
    std::copy(d + 8, d + 16, guid.Data4);
    return guid;
}

// SDL's joystick part, once per process while any system or device uses it.
class Core {
public:
    static std::shared_ptr<Core> Get(std::string* error)
    {
        // A weak pointer, so this variable does not itself keep SDL running. Once the last user is
        // gone, the next call starts the subsystem again.
        static std::weak_ptr<Core> shared;
        if (std::shared_ptr<Core> core = shared.lock())
            return core;
        // No signal handlers of SDL's own (the programs take SIGTERM and SIGINT
        // themselves), and events of every stick whatever window has the focus.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
            if (error)
                *error = SDL_GetError();
            return nullptr;
        }
        SDL_JoystickEventState(SDL_ENABLE);
        // Made only after the start succeeded, so the destructor's quit always has a matching
        // init. The constructor is private, which rules out std::make_shared.
        std::shared_ptr<Core> core(new Core);
        shared = core;
        return core;
    }
    ~Core() { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }

    // The pointer is not owned. The stick must stay at its address until Remove.
    void Add(OpenStick* stick) { m_open.push_back(stick); }
    void Remove(OpenStick* stick) { std::erase(m_open, stick); }

    void Pump()
    {
        SDL_PumpEvents();
        SDL_Event events[64];
        for (;;) {
            // The range covers every SDL event type, so events of other kinds are taken off the
            // queue too and dropped in Deliver. With 100 waiting, the rounds bring 64, 36 and 0;
            // zero or an error ends the loop.
            const int count = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            if (count <= 0)
                break;
            for (int i = 0; i < count; ++i)
                Deliver(events[i]);
        }
    }

private:
    Core() = default;

    void Deliver(const SDL_Event& event)
    {
        SDL_JoystickID which = -1;
        InputEvent input;
        switch (event.type) {
        case SDL_JOYAXISMOTION:
            if (event.jaxis.axis >= kJoyAxisCount)
                return;
            which = event.jaxis.which;
            // Axes sit four bytes apart, and SDL's -32768..32767 is shifted to 0..65535. Axis 2 at
            // rest becomes offset 8, value 32768.
            input = {static_cast<DWORD>(event.jaxis.axis) * 4, static_cast<DWORD>(event.jaxis.value + 32768)};
            break;
        case SDL_JOYHATMOTION:
            if (event.jhat.hat >= kJoyPovCount)
                return;
            which = event.jhat.which;
            input = {kJoyOffsetPov0 + static_cast<DWORD>(event.jhat.hat) * 4, PovFromSdlHat(event.jhat.value)};
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (event.jbutton.button >= kJoyButtonCount)
                return;
            which = event.jbutton.which;
            // Buttons are one offset apart, unlike axes and hats.
            input = {kJoyOffsetButton0 + event.jbutton.button,
                     event.jbutton.state == SDL_PRESSED ? DWORD{0x80} : DWORD{0}};
            break;
        case SDL_JOYDEVICEREMOVED:
            // Only marks the loss. The handle stays open until the device is reopened or
            // destroyed.
            for (OpenStick* stick : m_open)
                if (stick->id == event.jdevice.which)
                    stick->lost = true;
            return;
        default:
            return;
        }
        // A device opened twice gets the event in both queues. When a queue is full the new event
        // is dropped and the older ones stay.
        for (OpenStick* stick : m_open)
            if (stick->id == which && !stick->lost && stick->queue.size() < kJoystickQueueLimit)
                stick->queue.push_back(input);
    }

    std::vector<OpenStick*> m_open;
};

const char* const kAxisNames[kJoyAxisCount] = {"X Axis",     "Y Axis",     "Z Axis",   "X Rotation",
                                               "Y Rotation", "Z Rotation", "Slider 1", "Slider 2"};

class SdlStick final : public IInputDevice {
public:
    // Registered before it is opened, which is harmless: with id -1 it matches no event.
    SdlStick(std::shared_ptr<Core> core, const GUID& instance) : m_core(std::move(core))
    {
        m_stick.instance = instance;
        m_core->Add(&m_stick);
    }
    ~SdlStick() override
    {
        // Leaves Core's list before its members go away. The handle is closed while m_core is
        // still held, hence before SDL's joystick part can be shut down.
        m_core->Remove(&m_stick);
        Close();
    }

    // Sticks of the same model can share a GUID, in which case the first in SDL's list is taken.
    // If that one does not open, the search ends without trying the next.
    bool OpenFirst()
    {
        Close();
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index) {
            if (GuidOf(SDL_JoystickGetDeviceGUID(index)) != m_stick.instance)
                continue;
            m_stick.handle = SDL_JoystickOpen(index);
            if (!m_stick.handle)
                return false;
            m_stick.id = SDL_JoystickInstanceID(m_stick.handle);
            m_stick.lost = false;
            m_stick.queue.clear();
            return true;
        }
        return false;
    }

    bool ReadEvents(std::vector<InputEvent>& events) override
    {
        // Pumping first means that a removal still waiting in SDL's queue makes this very call
        // return false.
        m_core->Pump();
        if (!m_stick.handle || m_stick.lost)
            return false;
        events.insert(events.end(), m_stick.queue.begin(), m_stick.queue.end());
        m_stick.queue.clear();
        return true;
    }

    bool Reacquire() override
    {
        m_core->Pump();
        // A stick that is still good keeps its handle and its queued events.
        if (m_stick.handle && !m_stick.lost)
            return true;
        return OpenFirst();
    }

    std::vector<InputObject> Objects() const override
    {
        std::vector<InputObject> objects;
        if (!m_stick.handle)
            return objects;
        // Capped at what the offset layout has room for. SDL reports an error as a negative count,
        // which simply skips the loop.
        const int axes = std::min(SDL_JoystickNumAxes(m_stick.handle), kJoyAxisCount);
        for (int i = 0; i < axes; ++i)
            objects.push_back({static_cast<DWORD>(i) * 4, kAxisNames[i]});
        const int hats = std::min(SDL_JoystickNumHats(m_stick.handle), kJoyPovCount);
        for (int i = 0; i < hats; ++i)
            objects.push_back({kJoyOffsetPov0 + static_cast<DWORD>(i) * 4, "Hat " + std::to_string(i + 1)});
        const int buttons = std::min(SDL_JoystickNumButtons(m_stick.handle), kJoyButtonCount);
        for (int i = 0; i < buttons; ++i)
            objects.push_back({kJoyOffsetButton0 + static_cast<DWORD>(i), "Button " + std::to_string(i + 1)});
        return objects;
    }

    std::optional<InputObject> ObjectAt(DWORD offset) const override
    {
        for (InputObject& object : Objects())
            if (object.offset == offset)
                return std::move(object);
        return std::nullopt;
    }

    // Does not pump, so it gives the state SDL held after its last update.
    std::optional<DWORD> CurrentValue(DWORD offset) const override
    {
        if (!m_stick.handle || !ObjectAt(offset))
            return std::nullopt;
        // Offsets ascend from axes to hats to buttons, so two comparisons pick the kind. ObjectAt
        // has already refused offsets between objects, so the divisions leave no remainder: offset
        // 8 is axis 2.
        if (offset < kJoyOffsetPov0)
            return static_cast<DWORD>(SDL_JoystickGetAxis(m_stick.handle, static_cast<int>(offset / 4)) + 32768);
        if (offset < kJoyOffsetButton0)
            return PovFromSdlHat(SDL_JoystickGetHat(m_stick.handle, static_cast<int>((offset - kJoyOffsetPov0) / 4)));
        return SDL_JoystickGetButton(m_stick.handle, static_cast<int>(offset - kJoyOffsetButton0)) ? DWORD{0x80}
                                                                                                   : DWORD{0};
    }

private:
    // Keeps the instance GUID, which OpenFirst needs after calling this. Calling it twice does no
    // harm.
    void Close()
    {
        if (m_stick.handle)
            SDL_JoystickClose(m_stick.handle);
        m_stick.handle = nullptr;
        m_stick.id = -1;
        m_stick.queue.clear();
    }

    std::shared_ptr<Core> m_core;
    OpenStick m_stick;
};

class SdlJoysticks final : public JoystickSystem {
public:
    explicit SdlJoysticks(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

    std::vector<JoystickInstance> Enumerate() override
    {
        m_core->Pump();
        std::vector<JoystickInstance> sticks;
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index) {
            // SDL may have no name for a device, and a std::string must not be built from a null
            // pointer.
            const char* name = SDL_JoystickNameForIndex(index);
            sticks.push_back({GuidOf(SDL_JoystickGetDeviceGUID(index)), name ? name : ""});
        }
        return sticks;
    }

    std::unique_ptr<IInputDevice> Open(const GUID& instance) override
    {
        m_core->Pump();
        auto stick = std::make_unique<SdlStick>(m_core, instance);
        // On failure the unique_ptr destroys the stick, which also takes it off Core's list.
        if (!stick->OpenFirst())
            return nullptr;
        return stick;
    }

    void Pump() override { m_core->Pump(); }

private:
    std::shared_ptr<Core> m_core;
};

}   // namespace sdljoystick

// Hundredths of a degree clockwise from up, in steps of 4500, so right is 9000. The centre
// position and impossible pairs such as up with down end in the default case.
DWORD PovFromSdlHat(unsigned hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return kJoyPovCentred;
    }
}

std::unique_ptr<JoystickSystem> JoystickSystem::Create(std::string* error)
{
    // The error text is set only when SDL fails to start, and the pointer may be null. Later calls
    // share the running Core.
    std::shared_ptr<sdljoystick::Core> core = sdljoystick::Core::Get(error);
    if (!core)
        return nullptr;
    return std::make_unique<sdljoystick::SdlJoysticks>(std::move(core));
}
