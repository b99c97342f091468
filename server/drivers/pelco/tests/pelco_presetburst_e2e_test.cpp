// "Go to 4, store 5, go to 6" in one client write, through the real server to a Pelco D
// dome on a busy line: preset 5 is stored where preset 4 put the dome, then the go-to 6.
#include <gtest/gtest.h>

#include "server/config/camconfig.h"
#include "server/drivers/tests/kit/presetburst.h"

TEST(PelcoDOverSerial, APresetStoredInABurstReachesTheDomeBeforeTheNextGoTo)
{
    const PresetBurstResult r = RunSerialPresetBurst(kCamPelcoDVeyra);
    ASSERT_EQ(r.expected.size(), 3u);
    EXPECT_EQ(r.expected[1], "ff 01 00 03 00 06 0a");   // store 5 (the dome counts from 1)
    EXPECT_EQ(r.onLine, r.expected);
}
