/*
 * Builds camera records and drives the real server from the fixtures. The serial side moves the
 * server's clock by hand, because its worker sends only as pacing time passes, while the waits
 * themselves are limited by real time.
 */
#include "server/drivers/tests/kit/e2eharness.h"

#include <chrono>
#include <cstdint>

#include "server/connections/commconnections.h"
#include "testsupport/waitfor.h"

CCamConfig SerialCameraRecord(int camType, int comNumber, const std::string& name, int address)
{
    CCamConfig record;
    record.camType = camType;
    record.connection = kConnRS485Comm;
    record.name = name;
    record.comm = comNumber;
    record.commSpeed = 9600;
    record.addr485 = address;
    return record;
}

CCamConfig HttpCameraRecord(int camType, const std::string& name, const std::string& hostPort,
                            const std::string& user, const std::string& password)
{
    CCamConfig record;
    record.camType = camType;
    record.connection = kConnIPCamera;
    record.name = name;
    record.addrINet = hostPort;
    record.iNetUser = user;
    record.iNetPass = password;
    return record;
}

bool SerialServerTest::Start(const std::vector<CCamConfig>& records)
{
    if (!server.Start(records))
        return false;
    // The first camera's status stands for the line, so the record at index 0 must be one on that
    // line.
    if (!WaitFor([&] { return server.devices.LockAt(0)->GetStatusText() == "Connected"; })) {
        ADD_FAILURE() << "the line did not open";
        return false;
    }
    return true;
}

std::string SerialServerTest::NextDomeFrame(std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    // The limit is real time, since the server's clock moves only when the test advances it. On
    // timeout the bytes read so far are returned as shorter hex text.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        AllowNextFrame();
        // Asks only for what is still missing: with 7 of 14 bytes in, the next read wants 7, so
        // bytes beyond the count stay unread.
        const std::vector<std::uint8_t> more = line.Peer().ReadExactly(count - bytes.size(), 50);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return ToHex(bytes);
}

std::vector<std::string> HttpServerTest::CameraTargets() const
{
    std::vector<std::string> out;
    for (const HttpCamRequest& r : camera.Requests())
        if (r.authorized)
            out.push_back(r.target);
    return out;
}
