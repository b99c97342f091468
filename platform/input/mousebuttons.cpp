/*
 * Turns X11 raw button presses and releases into input events at mouse data offsets, with a silent
 * source as the fallback. The creation functions at the end hand out a device only once it is
 * connected, and the system one falls back to the null source. Each read first checks that the
 * connection still stands, then drains what Xlib has queued and maps button numbers through
 * ButtonIndexOfX. Both sources share one object list, so bindings look the same whichever is in
 * use.
 */
#include "platform/input/mousebuttons.h"

#include "platform/x11/x11connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace mousebuttons {

// Mouse button n (the offset's index) of an X button number; -1 for wheel steps (4 to 7)
// and buttons past the standard state.
int ButtonIndexOfX(int xButton)
{
    // X numbers the middle button 2 and the right one 3, while the offsets put right before
    // middle, hence the swap.
    switch (xButton) {
    case 1:
        return 0;
    case 3:
        return 1;
    case 2:
        return 2;
    default:
        break;
    }
    // X buttons 8 to 12 become indexes 3 to 7: button 9 gives 4, so offset 16. Button 13 would
    // give 8, one past the last index, and is refused by the upper bound.
    if (xButton >= 8 && xButton < 8 + kMouseButtonCount - 3)
        return xButton - 5;
    return -1;
}

std::vector<InputObject> MouseObjects()
{
    std::vector<InputObject> objects = {{0, "X Axis"}, {4, "Y Axis"}, {8, "Wheel"}};
    for (int i = 0; i < kMouseButtonCount; ++i)
        objects.push_back({kMouseOffsetButton0 + static_cast<DWORD>(i), "Button " + std::to_string(i)});
    return objects;
}

std::optional<InputObject> MouseObjectAt(DWORD offset)
{
    // The list is a fresh temporary, so the match can be moved out of it.
    for (InputObject& object : MouseObjects())
        if (object.offset == offset)
            return std::move(object);
    return std::nullopt;
}

class X11MouseButtons final : public IInputDevice {
public:
    explicit X11MouseButtons(std::string display) : m_name(std::move(display)) {}
    ~X11MouseButtons() override { Disconnect(); }

    bool Connect()
    {
        // Dropping the old connection first lets Reacquire call this again after a loss.
        Disconnect();
        // A lost connection ends in a failed read, not in Xlib's exit of the program.
        m_connection = X11Connection::Open(m_name);
        if (!m_connection)
            return false;
        m_display = m_connection->Get();
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 2;
        // XIQueryVersion takes the wanted version in major and minor and overwrites them with what
        // the server supports, so the comparison tests the server's answer.
        if (!XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error) ||
            XIQueryVersion(m_display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
            Disconnect();
            return false;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{};
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = sizeof bits;
        mask.mask = bits;
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        // The round trip makes the server handle the selection before Connect returns, and a
        // connection that broke meanwhile shows up in Lost.
        XSync(m_display, False);
        return !Lost();
    }

    bool ReadEvents(std::vector<InputEvent>& events) override
    {
        if (!m_display || Lost())
            return false;
        // Lost is asked again on each turn because the connection can break in the middle of the
        // loop. XPending keeps XNextEvent from blocking.
        while (!Lost() && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            XGenericEventCookie& cookie = event.xcookie;
            // XGetEventData comes last in the test, so a skipped event has no data to free; past
            // this point XFreeEventData must run.
            if (cookie.type != GenericEvent || cookie.extension != m_opcode || !XGetEventData(m_display, &cookie))
                continue;
            if (cookie.evtype == XI_RawButtonPress || cookie.evtype == XI_RawButtonRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
                const int index = ButtonIndexOfX(raw->detail);
                if (index >= 0)
                    events.push_back({kMouseOffsetButton0 + static_cast<DWORD>(index),
                                      cookie.evtype == XI_RawButtonPress ? DWORD{0x80} : DWORD{0}});
            }
            XFreeEventData(m_display, &cookie);
        }
        return !Lost();
    }

    bool Reacquire() override { return (m_display && !Lost()) || Connect(); }
    std::vector<InputObject> Objects() const override { return MouseObjects(); }
    std::optional<InputObject> ObjectAt(DWORD offset) const override { return MouseObjectAt(offset); }
    std::optional<DWORD> CurrentValue(DWORD) const override { return std::nullopt; }

private:
    // False also when there is no connection at all, which is why callers test m_display as well.
    bool Lost() const { return m_connection && m_connection->Lost(); }

    void Disconnect()
    {
        // The display pointer comes from the connection, so both are cleared together.
        m_connection.reset();
        m_display = nullptr;
    }

    std::string m_name;
    std::unique_ptr<X11Connection> m_connection;
    Display* m_display = nullptr;
    int m_opcode = 0;
};

class NullMouseButtons final : public IInputDevice {
public:
    bool ReadEvents(std::vector<InputEvent>&) override { return true; }
    bool Reacquire() override { return true; }
    std::vector<InputObject> Objects() const override { return MouseObjects(); }
    std::optional<InputObject> ObjectAt(DWORD offset) const override { return MouseObjectAt(offset); }
    std::optional<DWORD> CurrentValue(DWORD) const override { return std::nullopt; }
};

}   // namespace mousebuttons

std::unique_ptr<IInputDevice> CreateX11MouseButtons(const std::string& display)
{
    auto device = std::make_unique<mousebuttons::X11MouseButtons>(display);
    if (!device->Connect())
        return nullptr;
    return device;
}

std::unique_ptr<IInputDevice> CreateNullMouseButtons()
{
    return std::make_unique<mousebuttons::NullMouseButtons>();
}

std::unique_ptr<IInputDevice> CreateSystemMouseButtons()
{
    if (std::unique_ptr<IInputDevice> x11 = CreateX11MouseButtons({}))
        return x11;
    return CreateNullMouseButtons();
}
