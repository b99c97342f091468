/*
 * Wires the device services to the harness's clock, tweaks file and recording sinks, and feeds
 * replies to a driver. Both DeliverReply overloads end in DeliverBytes, which copies the bytes,
 * takes the device lock and calls OnReply.
 */
#include "server/drivers/tests/kit/driverharness.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/base/ini.h"
#include "platform/sync/lock.h"

// m_services uses clock and m_dir, so the header must keep declaring it after them.
DriverHarness::DriverHarness() : m_services(clock, m_dir.File("tweaks.ini"))
{
    m_services.SetPositionSink(&reports);
    m_services.SetSensorSink(&sensors);
}

DriverHarness::~DriverHarness()
{
    m_services.SetPositionSink(nullptr);
    m_services.SetSensorSink(nullptr);
}

CCamConfig DriverHarness::Record(int camType, int connectionType)
{
    CCamConfig r;
    r.camType = camType;
    r.connection = connectionType;
    r.name = "Cam";
    r.comm = 1;
    r.commSpeed = 9600;
    r.addr485 = 1;
    return r;
}

void DriverHarness::SetTweak(std::string_view section, std::string_view key, std::string_view value)
{
    EXPECT_TRUE(WritePrivateProfileString(section, key, value, TweaksPath()));
}

namespace {

void DeliverBytes(CCamDevice& device, int kind, const std::uint8_t* data, std::size_t length)
{
    // Exactly `length` bytes on the heap: no slack a parser could read unnoticed.
    std::unique_ptr<BYTE[]> buffer(new BYTE[length == 0 ? 1 : length]);
    // An empty vector may give a null data(), which memcpy must not receive even for zero bytes.
    if (length != 0)
        std::memcpy(buffer.get(), data, length);
    // For an empty reply the view points just past the one allocated byte, so reading even a
    // single byte is out of bounds.
    const BYTE* view = length == 0 ? buffer.get() + 1 : buffer.get();
    ScopedLock lock(device.DeviceLock());
    device.OnReply(kind, view, static_cast<int>(length));
}

}   // namespace

void DeliverReply(CCamDevice& device, int kind, const std::vector<std::uint8_t>& bytes)
{
    DeliverBytes(device, kind, bytes.data(), bytes.size());
}

void DeliverReply(CCamDevice& device, int kind, std::string_view text)
{
    DeliverBytes(device, kind, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
