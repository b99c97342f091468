#pragma once
// CEverFocusIPDevice: EverFocus network cameras (camera type 28). Every command is the
// EverFocus dome frame of the RS-485 driver (everfocusdevice.h), written as text and
// carried in the query of one cgi-bin/cgiStream request:
//
//     http://<address>/cgi-bin/cgiStream?video=2&xml=<CMD>00080101<TEXT>0xFA:0x01:...</TEXT></CMD>
//
// each byte as "0x" and two upper-case hexadecimal digits, joined by ":". The characters
// "<", ">" and "/" stay as they are: the camera reads the query as it arrives, and the
// HTTP client sends them unchanged. Commands, speeds, positions, centring and kind masks
// are the RS-485 driver's; nothing is answered.
//
// The RS-485 part of the driver is given no connection; the HTTP connection goes to the
// link here, and the status text is its status.
//
// Threads: every entry (socket workers, the sweep) holds the device lock.

#include <string>

#include "server/drivers/everfocus/everfocusdevice.h"
#include "server/drivers/httpcgi/httpcgilink.h"

// The URL text of one frame: "0xFA:0x01:..." (5 characters per byte, less one).
std::string EverFocusFrameText(const BYTE* bytes, std::size_t count);

class CEverFocusIPDevice : public CEverFocusDevice {
public:
    CEverFocusIPDevice(const CCamConfig& record, CConnection* connection, DeviceServices& services);
    ~CEverFocusIPDevice() override;

    std::string GetStatusText() const override;

protected:
    void SendFrame10(BYTE frameClass, BYTE command, BYTE data1, BYTE data2, BYTE data3, BYTE data4,
                     int kindMask) override;
    void SendFrame8(BYTE frameClass, BYTE command, BYTE data1, BYTE data2, int kindMask) override;
    void SendFrame7(BYTE frameClass, BYTE command, BYTE data, int kindMask) override;

private:
    void SendText(const BYTE* bytes, std::size_t count, int kindMask);

    HttpCgiLink m_httpConnection;
};
