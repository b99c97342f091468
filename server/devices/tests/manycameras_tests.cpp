// Hundreds of IP cameras on the server's own connection registry: each HTTP connection
// holds a few descriptors, so the soft limit of 1,024 must be raised at start, and a
// camera whose connection cannot be made is left out with its status text while the
// others are served.

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "trace/logengine.h"
#include "platform/base/clock.h"
#include "server/connections/descriptorlimit.h"
#include "server/devices/devicelist.h"
#include "server/devices/tests/devicetesting.h"

namespace {

constexpr int kCameras = 400;

// Sets the soft descriptor limit for the test's duration and puts the old one back.
class SoftLimit {
public:
    explicit SoftLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min<rlim_t>(soft, m_saved.rlim_max);
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SoftLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool Ok() const { return m_ok; }
    rlim_t Hard() const { return m_saved.rlim_max; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

// Descriptors the process holds now.
int OpenDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 65536; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            ++n;
    return n;
}

std::vector<CCamConfig> IpCameras()
{
    std::vector<CCamConfig> records;
    for (int i = 0; i < kCameras; ++i) {
        CCamConfig r;
        r.name = "Cam " + std::to_string(i);
        r.camType = kCamAxis;
        r.connection = kConnIPCamera;
        r.addrINet = "127.0.0.1:1";   // never asked: the workers only wait for requests
        records.push_back(r);
    }
    return records;
}

TEST(ManyCameras, FourHundredIpCamerasStartUnderASoftLimitOf1024OnceItIsRaised)
{
    SoftLimit limit(1024);
    ASSERT_TRUE(limit.Ok());
    if (limit.Hard() != RLIM_INFINITY && limit.Hard() < 8 * kCameras)
        GTEST_SKIP() << "the hard descriptor limit (" << limit.Hard() << ") leaves no room for " << kCameras
                     << " cameras";
    ASSERT_TRUE(RaiseDescriptorLimit());
    EXPECT_GT(GetDescriptorLimit().soft, 1024u);

    ManualClock clock;
    CDeviceList devices(clock, "", RecordingDrivers());
    devices.Build(IpCameras());
    EXPECT_EQ(devices.GetCount(), static_cast<std::size_t>(kCameras));
    EXPECT_TRUE(devices.GetSkipped().empty());
    EXPECT_TRUE(devices.FindDevice("Cam 399"));
    devices.Clear();
}

TEST(ManyCameras, CamerasBeyondTheDescriptorsAreLeftOutWithTheirStatusAndTheRestServed)
{
    // The undefined-behaviour sanitizer checks an error's category the first time it meets
    // it and needs descriptors of its own for that: let it meet one while there are some.
    try {
        throw std::system_error(EMFILE, std::generic_category(), "warm-up");
    } catch (const std::exception& e) {
        (void)e.what();
    }
    try {
        throw std::bad_alloc();
    } catch (const std::exception& e) {
        (void)e.what();
    }
    // The trace of a failed connection reads the system clock through its interface.
    const IClock& systemClock = SystemClock::Instance();
    (void)systemClock.NowMs();
    // The trace also looks for the logging engine, which reads files. Look once now, and
    // hold the retry still on a clock of its own while descriptors are short.
    ManualClock traceClock;
    SetLogEngineClockForTesting(&traceClock);
    (void)LoadLogEngine();
    struct EngineClockReset {
        ~EngineClockReset() { SetLogEngineClockForTesting(nullptr); }
    } engineClockReset;

    // The same path once with descriptors to spare, so the sanitizer has met every type on
    // it before the limit drops.
    {
        ManualClock warmClock;
        CDeviceList warm(warmClock, "", RecordingDrivers());
        std::vector<CCamConfig> few = IpCameras();
        few.resize(2);
        warm.Build(few);
        warm.OnTimer();
        (void)warm.FindDevice("Cam 0");
        (void)warm.GetDeviceListText();
        warm.Clear();
    }

    // Room for some cameras, not all: the rest cannot make their connections.
    SoftLimit limit(static_cast<rlim_t>(OpenDescriptors() + 300));
    ASSERT_TRUE(limit.Ok());

    ManualClock clock;
    CDeviceList devices(clock, "", RecordingDrivers());
    devices.Build(IpCameras());
    const auto skipped = devices.GetSkipped();
    ASSERT_FALSE(skipped.empty());
    ASSERT_GT(devices.GetCount(), 0u);
    EXPECT_EQ(devices.GetCount() + skipped.size(), static_cast<std::size_t>(kCameras));
    EXPECT_EQ(skipped.back().name, "Cam 399");
    for (const auto& s : skipped)
        EXPECT_EQ(s.status, "Unable to open 127.0.0.1:1") << s.name;
    EXPECT_TRUE(devices.FindDevice("Cam 0"));
    EXPECT_FALSE(devices.FindDevice("Cam 399"));
    EXPECT_NE(devices.GetDeviceListText().find("\nCam 0\n"), std::string::npos);

    devices.Clear();
    EXPECT_TRUE(devices.GetSkipped().empty());
}

}   // namespace
