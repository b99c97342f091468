// Floods against a serving peer program, with a real client of this process on loopback
// throughout: silent connections reopened as fast as they are closed, from one, two and
// sixteen addresses and from the client's own; exports taken and never connected to from two
// and eight addresses; and the peer's threads after a burst of calls.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testsupport/waitfor.h"
#include "transport/qvdc/channelmanager.h"
#include "transport/qvdc/exportquota.h"
#include "transport/qvdc/tests/peerfixture.h"
#include "transport/qvdc/tests/rawpeers.h"
#include "transport/qvdc/unboundwatch.h"
#include "transport/qvdc/workitems.h"

namespace qvdc_flood_tests {

using namespace qvdc;
using namespace qvdc_test_kit;

std::vector<std::string> Addresses(int first, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("127.0.0." + std::to_string(first + i));
    return out;
}

class Floods : public PeerProcessTest {
protected:
    std::uint16_t PeerPort() const
    {
        return std::uint16_t(std::stoul(m_address.substr(m_address.rfind(':') + 1)));
    }
    // One step of a real client: a create, and a call whose reply carries a new object that
    // the client connects to and calls. The first failing result, or S_OK.
    HRESULT CreateAndExport()
    {
        ComPtr<ITransportTest> object;
        HRESULT hr = Create(object);
        if (FAILED(hr))
            return hr;
        ComPtr<ITransportTest> made;
        hr = object->MakeObject(&made);
        if (FAILED(hr))
            return hr;
        LONG sum = 0;
        hr = made->Add(2, 3, &sum);
        return FAILED(hr) ? hr : (sum == 5 ? S_OK : E_UNEXPECTED);
    }
    // The value of the peer's answer "<answer> <tag>=<value>" to the line "<request> <tag>"
    // (a request may carry words before the tag).
    std::string Ask(const std::string& request, const std::string& answer)
    {
        const std::string tag = "q" + std::to_string(++m_asked);
        if (!m_peer->WriteInput(request + " " + tag + "\n"))
            return {};
        return m_peer->WaitForLine(answer + " " + tag + "=", 20000);
    }
    // The peer's pool threads and process threads.
    std::pair<long, long> PeerThreads()
    {
        const std::string text = Ask("threads", "threads");
        const std::size_t slash = text.find('/');
        if (slash == std::string::npos)
            return {-1, -1};
        return {std::stol(text.substr(0, slash)), std::stol(text.substr(slash + 1))};
    }

    int m_asked = 0;
};

// 512 silent connections in flight, reopened as fast as the peer closes them, from `n`
// addresses other than the client's: a real client makes 100 creates and 100 exporting
// calls in a row, and not one fails. No retry: the first failure fails the test.
class FloodFromOtherAddresses : public Floods, public ::testing::WithParamInterface<int> {};

TEST_P(FloodFromOtherAddresses, ARealClientOnAnotherAddressNeverFails)
{
    const int n = GetParam();
    StartPeer();
    ReopeningSilentPeer attacker(Addresses(2, n), PeerPort(), 512 / n);
    ASSERT_TRUE(WaitFor([&] { return attacker.Reopened() > 512; }, 60000)) << m_peer->Output();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(S_OK, CreateAndExport()) << n << " addresses, step " << i << "\n" << m_peer->Output();
    EXPECT_GT(attacker.Reopened(), 1024);   // the flood went on throughout
}

INSTANTIATE_TEST_SUITE_P(OneTwoAndSixteen, FloodFromOtherAddresses, ::testing::Values(1, 2, 16));

// The same flood from the client's own address (loopback is shared by every local process):
// a connection of the client may be closed before its create arrives, at most one step in a
// hundred fails, never two in a row, and each failure is a lost connection, which the
// client can tell from a refusal.
TEST_F(Floods, ARealClientOnTheFloodsOwnAddressRarelyFailsAndSaysWhy)
{
    StartPeer();
    ReopeningSilentPeer attacker(Addresses(1, 1), PeerPort(), 512);
    ASSERT_TRUE(WaitFor([&] { return attacker.Reopened() > 512; }, 60000)) << m_peer->Output();
    std::vector<std::pair<int, HRESULT>> failures;
    for (int i = 0; i < 100; ++i) {
        const HRESULT hr = CreateAndExport();
        if (SUCCEEDED(hr))
            continue;
        EXPECT_TRUE(IsConnectionError(hr)) << "step " << i << ": 0x" << std::hex << hr;
        EXPECT_TRUE(failures.empty() || failures.back().first != i - 1) << "two in a row at step " << i;
        failures.emplace_back(i, hr);
    }
    EXPECT_LE(failures.size(), 1u) << "the first at step " << failures.front().first;
}

// Attacking addresses take exports and never connect to them, as much as they can: first
// two, then eight. A client on another address makes exporting calls throughout, and every
// one succeeds; no attacking address holds more than its share.
TEST_F(Floods, ExportsTakenByManyAddressesLeaveRoomForAClientThatExportsLittle)
{
    StartPeer();
    constexpr WORD kMethodMakeObject = 9;
    for (const int addresses : {2, 8}) {
        std::vector<std::unique_ptr<RawTransportClient>> attackers;
        for (const std::string& from : Addresses(2, addresses)) {
            attackers.push_back(std::make_unique<RawTransportClient>());
            ASSERT_TRUE(attackers.back()->Connect(PeerPort(), from.c_str())) << from;
            CTransportMessage m;
            ASSERT_EQ(S_OK, BuildCreateRemoteObject(1, CLSID_TransportTest, &m));
            const std::vector<BYTE> frame = RawTransportClient::Frame(m);
            ASSERT_TRUE(attackers.back()->SendAll(frame.data(), frame.size()));
        }
        // The client's calls run on a thread of their own while the attackers take.
        std::atomic<bool> attacking{true};
        auto client = std::async(std::launch::async, [&] {
            std::vector<HRESULT> failed;
            int steps = 0;
            while (attacking || steps < 20) {
                const HRESULT hr = CreateAndExport();
                if (FAILED(hr))
                    failed.push_back(hr);
                ++steps;
            }
            return failed;
        });
        // Each attacker asks for its share and a hundred more, reading what comes back.
        const int calls = int(kMaxUnconnectedPerAddress) + 100;
        std::vector<int> sent(attackers.size(), 0), answered(attackers.size(), 0), taken(attackers.size(), 0);
        const bool done = WaitFor(
            [&] {
                bool all = true;
                for (std::size_t a = 0; a < attackers.size(); ++a) {
                    RawTransportClient& c = *attackers[a];
                    // At most 32 requests ahead of the answers, so both sides keep reading.
                    while (sent[a] < calls && sent[a] - answered[a] < 32) {
                        CTransportMessage m;
                        (void)BuildCallObject(DWORD(2 + sent[a]), IIDOf<ITransportTest>(), kMethodMakeObject, 0, 0,
                                              nullptr, 0, &m);
                        const std::vector<BYTE> frame = RawTransportClient::Frame(m);
                        if (!c.SendAll(frame.data(), frame.size()))
                            return false;
                        ++sent[a];
                    }
                    if (!c.ReadSome())
                        return false;
                    for (std::vector<BYTE> message = c.TakeMessage(); !message.empty(); message = c.TakeMessage()) {
                        SDecodedAnswer answer;
                        if (FAILED(DecodeAnswer(message.data(), message.size(), &answer)))
                            return false;
                        if (answer.kind != MessageKind::CallObject)
                            continue;
                        ++answered[a];
                        taken[a] += answer.result == S_OK ? 1 : 0;
                    }
                    all = all && answered[a] == calls;
                }
                return all;
            },
            120000);
        attacking = false;
        const std::vector<HRESULT> failed = client.get();
        ASSERT_TRUE(done) << addresses << "\n" << m_peer->Output();
        EXPECT_TRUE(failed.empty()) << addresses << " addresses: the client failed " << failed.size() << " times, first 0x"
                                    << std::hex << (failed.empty() ? 0 : failed[0]);
        int total = 0;
        for (int t : taken) {
            EXPECT_LE(std::size_t(t), kMaxUnconnectedPerAddress) << addresses;
            total += t;
        }
        EXPECT_LE(std::size_t(total), kMaxUnconnectedInProcess - kReservedForFew) << addresses;
        if (addresses == 2) {
            EXPECT_EQ(std::size_t(total), 2 * kMaxUnconnectedPerAddress);
        }
        attackers.clear();   // their exports go with their connections
        EXPECT_TRUE(WaitFor([&] { return Ask("count", "references") == "0"; }, 60000)) << m_peer->Output();
    }
}

// A burst of calls that each hold a thread of the peer's pool: once they are over and the
// pool's idle time has passed on its clock (the peer's manual clock, moved by the test), the
// peer is back at the threads it had before the burst, the pool at most its base size; a
// moment before that time nothing has gone.
TEST_F(Floods, AfterABurstOfCallsThePeersThreadsAreBackAtTheBase)
{
    StartPeer({"manualclock"});
    ASSERT_EQ(S_OK, CreateAndExport());
    const long processBefore = PeerThreads().second;
    ASSERT_GE(processBefore, 1) << m_peer->Output();
    // Calls on one object overlap: all but the one its connection's reader serves itself go
    // to the pool, each holding a thread for the call's five seconds.
    constexpr int kBurst = 40;
    {
        ComPtr<ITransportTest> object;
        ASSERT_EQ(S_OK, Create(object));
        std::vector<std::future<HRESULT>> calls;
        for (int i = 0; i < kBurst; ++i)
            calls.push_back(std::async(std::launch::async, [&object] { return object->Stall(5000); }));
        EXPECT_TRUE(WaitFor([&] { return PeerThreads().first > long(kPoolBaseThreads); }, 60000))
            << "the burst did not grow the pool";
        EXPECT_GT(PeerThreads().second, processBefore);
        for (auto& c : calls)
            EXPECT_EQ(S_OK, c.get());
    }
    // Not before the idle time has passed on the pool's clock.
    ASSERT_EQ(Ask("advance " + std::to_string(kPoolIdleMs - 1), "advanced"), "done");
    EXPECT_GT(PeerThreads().first, long(kPoolBaseThreads));
    ASSERT_EQ(Ask("advance 1", "advanced"), "done");
    EXPECT_TRUE(WaitFor(
        [&] {
            const auto [pool, process] = PeerThreads();
            return pool <= long(kPoolBaseThreads) && process <= processBefore + long(kPoolBaseThreads);
        },
        30000))
        << m_peer->Output();
}

}  // namespace qvdc_flood_tests
