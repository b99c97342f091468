// The room for exports nobody connected to, in this process: addresses that take all they
// can, from two to sixty-four of them on several connections each, never hold more than their
// share nor the process more than its bound, and an address that holds few always finds a
// place meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/qvdc/exportquota.h"

namespace {

using namespace qvdc;

TEST(ExportQuota, EveryAddressKeepsItsShareAndOneThatHoldsFewAlwaysFindsRoom)
{
    for (const int addresses : {2, 8, 16, 64}) {
        ASSERT_EQ(CExportQuota::ProcessCount(), 0u);
        std::vector<std::shared_ptr<CExportQuota>> connections;
        std::vector<std::size_t> taken(std::size_t(addresses), 0);
        // Round by round, each address takes on one of its three connections until refused.
        for (int a = 0; a < addresses; ++a)
            for (int c = 0; c < 3; ++c)
                connections.push_back(CExportQuota::ForPeer("10.0.0." + std::to_string(a)));
        bool any = true;
        while (any) {
            any = false;
            for (std::size_t i = 0; i < connections.size(); ++i) {
                for (int k = 0; k < 64; ++k) {
                    if (connections[i]->Take() != S_OK)
                        break;
                    ++taken[i / 3];
                    any = true;
                }
            }
            // Between rounds, a client that holds few takes one place and gives it back.
            const auto client = CExportQuota::ForPeer("10.1.0.1");
            ASSERT_EQ(client->Take(), S_OK) << addresses;
            client->Give();
        }
        std::size_t total = 0;
        for (std::size_t t : taken) {
            EXPECT_LE(t, kMaxUnconnectedPerAddress) << addresses;
            total += t;
        }
        EXPECT_EQ(total, CExportQuota::ProcessCount());
        EXPECT_LE(total, kMaxUnconnectedInProcess) << addresses;
        // Two addresses take their whole shares; many fill the room down to the reserve,
        // whose places go only to addresses that held few.
        if (addresses == 2) {
            EXPECT_EQ(total, 2 * kMaxUnconnectedPerAddress);
        } else {
            EXPECT_GE(total, kMaxUnconnectedInProcess - kReservedForFew);
        }
        for (std::size_t i = 0; i < connections.size(); ++i)
            while (connections[i]->Count() > 0)
                connections[i]->Give();
    }
}

}   // namespace
