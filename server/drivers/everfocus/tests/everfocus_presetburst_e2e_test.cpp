// "Go to 4, store 5, go to 6" in one client write, through the real server to an EverFocus
// dome on a busy line: the store is neither replaced by the later go-to nor overtaken.
#include <gtest/gtest.h>

#include "server/config/camconfig.h"
#include "server/drivers/tests/kit/presetburst.h"

TEST(EverFocusOverSerial, APresetStoredInABurstReachesTheDomeBeforeTheNextGoTo)
{
    const PresetBurstResult r = RunSerialPresetBurst(kCamEverFocus);
    ASSERT_EQ(r.expected.size(), 3u);
    EXPECT_EQ(r.expected[1].substr(0, 5), "fa 75");   // the store command
    EXPECT_EQ(r.onLine, r.expected);
}
