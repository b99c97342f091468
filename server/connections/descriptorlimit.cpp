/*
 * Reads the process's descriptor limit and lifts its soft part, consulting the proc file only when
 * the hard limit is unlimited. Each call asks the kernel afresh; nothing is kept between calls.
 */
#include "server/connections/descriptorlimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <fstream>

#include "trace/trace.h"

namespace {

// The kernel's ceiling for a process's descriptors (fs.nr_open); an unlimited hard limit
// cannot be set as the soft one.
rlim_t SystemDescriptorCeiling()
{
    std::ifstream in("/proc/sys/fs/nr_open");
    unsigned long long value = 0;
    // A missing file, unreadable text or a zero falls through to 1,048,576.
    if (in >> value && value > 0)
        return static_cast<rlim_t>(value);
    return 1U << 20;
}

}   // namespace

DescriptorLimit GetDescriptorLimit()
{
    rlimit limit{};
    // A failed read comes back as soft 0 and hard 0.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {};
    auto value = [](rlim_t v) { return v == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(v); };
    return {value(limit.rlim_cur), value(limit.rlim_max)};
}

bool RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        TRACE_MESSAGE("warning", "descriptor limit cannot be read (errno %d)\n", errno);
        return false;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return true;
    const rlim_t target = limit.rlim_max == RLIM_INFINITY ? SystemDescriptorCeiling() : limit.rlim_max;
    // The limit is never lowered: soft 1,024 with hard 4,096 goes to 4,096, and a soft limit
    // already there is left alone.
    if (limit.rlim_cur >= target)
        return true;
    const rlim_t before = limit.rlim_cur;
    // Only the soft field changes; the hard one goes back as read, so no privilege is needed.
    limit.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        TRACE_MESSAGE("warning", "descriptor limit stays at %llu (errno %d)\n", static_cast<unsigned long long>(before),
                      errno);
        return false;
    }
    TRACE_MESSAGE("info", "descriptor limit raised from %llu to %llu\n", static_cast<unsigned long long>(before),
                  static_cast<unsigned long long>(target));
    return true;
}
