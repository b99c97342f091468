#include "platform/net/resolve.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/sync/event.h"

namespace {

bool HasLoopbackV4(const std::vector<ResolvedAddress>& addresses, std::uint16_t port)
{
    return std::any_of(addresses.begin(), addresses.end(), [port](const ResolvedAddress& a) {
        return a.family == AF_INET && a.Text() == "127.0.0.1" &&
               ntohs(reinterpret_cast<const sockaddr_in*>(&a.address)->sin_port) == port;
    });
}

}   // namespace

TEST(ResolveHost, NumericAndLocalNamesResolve)
{
    std::vector<ResolvedAddress> addresses;
    ASSERT_EQ(ResolveHost("127.0.0.1", 8080, AF_INET, 1000, nullptr, addresses), ERROR_SUCCESS);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_TRUE(HasLoopbackV4(addresses, 8080));
    EXPECT_EQ(addresses[0].length, sizeof(sockaddr_in));

    ASSERT_EQ(ResolveHost("localhost", 80, AF_INET, 5000, nullptr, addresses), ERROR_SUCCESS);
    EXPECT_TRUE(HasLoopbackV4(addresses, 80));
}

TEST(ResolveHost, BadInputAndStopEndTheLookup)
{
    std::vector<ResolvedAddress> addresses;
    EXPECT_EQ(ResolveHost("", 80, AF_INET, 1000, nullptr, addresses), WSAEINVAL);
    EXPECT_EQ(ResolveHost(std::string("local\0host", 10), 80, AF_INET, 1000, nullptr, addresses), WSAEINVAL);
    EXPECT_EQ(ResolveHost("localhost", 80, AF_UNIX, 1000, nullptr, addresses), WSAEINVAL);
    // An IPv6 literal has no IPv4 form.
    EXPECT_NE(ResolveHost("::1", 80, AF_INET, 1000, nullptr, addresses), ERROR_SUCCESS);
    EXPECT_TRUE(addresses.empty());

    Event stop(true, true);
    EXPECT_EQ(ResolveHost("localhost", 80, AF_INET, 5000, &stop, addresses), ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(addresses.empty());
    EXPECT_TRUE(stop.IsSet());
}

TEST(ResolveHost, ManyLookupsAtOnceAllFinish)
{
    // More lookups in all than lookup threads may run at once: finished threads must be
    // joined and their places given to new lookups.
    constexpr int kThreads = 6;
    constexpr int kEach = 2 * kMaxLookupThreads / kThreads + 2;
    std::atomic<int> good{0};
    std::atomic<int> busy{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) {
                    std::vector<ResolvedAddress> addresses;
                    const DWORD error = ResolveHost("localhost", 443, AF_INET, 5000, nullptr, addresses);
                    if (error == ERROR_SUCCESS && HasLoopbackV4(addresses, 443))
                        ++good;
                    else if (error == WSATRY_AGAIN)
                        ++busy;   // all lookup threads taken at that moment: allowed
                }
            });
        }
    }
    EXPECT_EQ(good + busy, kThreads * kEach);
    EXPECT_GT(good.load(), kThreads * kEach / 2);
}
