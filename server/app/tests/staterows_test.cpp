/*
 * Checks the Status window's rows and column widths through a fixture on a manual clock, so the
 * remaining lease seconds come out exact. Rows are built anew for each expectation and must follow
 * the current lease and error count.
 */
#include "server/app/staterows.h"

#include <gtest/gtest.h>

#include "server/app/tests/statetesting.h"
#include "server/devices/devicelist.h"

namespace {

TEST(StateRows, OneRowPerDeviceWithLeaseAndErrors)
{
    StateFixture fixture;
    CDeviceList& list = fixture.Devices();
    EXPECT_EQ(BuildStateRows(list), (std::vector<StateRow>{
                                        {"Gate", "Fake conn1", "", "0"},
                                        {"Yard", "Fake conn1", "", "0"},
                                    }));

    // A client's accepted frame makes it the holder for releaseTime (30 s).
    ASSERT_TRUE(fixture.Control("Yard", "10.0.0.5", 4100));
    fixture.CountErrors("Gate", 3);
    EXPECT_EQ(BuildStateRows(list), (std::vector<StateRow>{
                                        {"Gate", "Fake conn1", "", "3"},
                                        {"Yard", "Fake conn1", "10.0.0.5:4100 (30)", "0"},
                                    }));

    // 30 s less 12.5 s leaves 17.5 s, shown as 17: the seconds are cut, not rounded.
    fixture.Clock().Advance(12'500);
    EXPECT_EQ(BuildStateRows(list)[1].client, "10.0.0.5:4100 (17)");
    // Now exactly 30 s have passed, so the lease must already count as expired at its last
    // millisecond.
    fixture.Clock().Advance(17'500);
    EXPECT_EQ(BuildStateRows(list)[1].client, "") << "an expired lease shows no client";

    ResetAllErrorCounts(list);
    EXPECT_EQ(BuildStateRows(list)[0].errors, "0");
}

TEST(StateRows, ColumnsShareTheWidth)
{
    // Three equal columns take 324 of the 400, and the last gets the remaining 76.
    EXPECT_EQ(StateColumnWidths(400), (std::vector<int>{108, 108, 108, 76}));
    EXPECT_EQ(StateColumnWidths(0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(StateColumnWidths(-5), (std::vector<int>{0, 0, 0, 0}));
}

}   // namespace
