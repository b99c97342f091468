/*
 * Carries the frames of the EverFocus base driver to the camera over HTTP. The base class decides
 * on a command and calls one of the virtual SendFrame methods; the override builds the binary
 * frame in a local array, and SendText writes it as text into the URL of one GET on
 * m_httpConnection.
 */
#include "server/drivers/httpcgi/everfocusipdevice.h"

std::string EverFocusFrameText(const BYTE* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Five characters a byte: "0x", two digits and a colon. The first byte has no colon, so one
    // reserved character stays unused.
    text.reserve(count * 5);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0)
            text += ':';
        text += "0x";
        // The high half comes first: 0xFA gives F (15), then A (10).
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

CEverFocusIPDevice::CEverFocusIPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services)
    : CEverFocusDevice(record, nullptr, services), m_httpConnection(record, connection)
{
}

CEverFocusIPDevice::~CEverFocusIPDevice() = default;

std::string CEverFocusIPDevice::GetStatusText() const
{
    return m_httpConnection.Status();
}

void CEverFocusIPDevice::SendText(const BYTE* bytes, std::size_t count, int kindMask)
{
    m_httpConnection.Get("http://" + m_httpConnection.Address() +
                             "/cgi-bin/cgiStream?video=2&xml=<CMD>00080101<TEXT>" + EverFocusFrameText(bytes, count) +
                             "</TEXT></CMD>",
                         kindMask);
}

void CEverFocusIPDevice::SendFrame10(BYTE frameClass, BYTE command, BYTE data1, BYTE data2, BYTE data3, BYTE data4,
                                     int kindMask)
{
    EverFocusFrame10 frame{};
    BuildFrame10(frame, frameClass, command, data1, data2, data3, data4);
    SendText(frame.data(), frame.size(), kindMask);
}

void CEverFocusIPDevice::SendFrame8(BYTE frameClass, BYTE command, BYTE data1, BYTE data2, int kindMask)
{
    EverFocusFrame8 frame{};
    BuildFrame8(frame, frameClass, command, data1, data2);
    SendText(frame.data(), frame.size(), kindMask);
}

void CEverFocusIPDevice::SendFrame7(BYTE frameClass, BYTE command, BYTE data, int kindMask)
{
    EverFocusFrame7 frame{};
    BuildFrame7(frame, frameClass, command, data);
    SendText(frame.data(), frame.size(), kindMask);
}
