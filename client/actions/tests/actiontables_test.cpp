// The shared tables: key names, command names, action texts and the hot-key modifiers.
#include <gtest/gtest.h>

#include "client/actions/actiontables.h"

namespace actiontablestest {

TEST(ActionTables, KeyNamesSplitAndBits)
{
    const SplitResourceString& names = LoadKeyNames();
    EXPECT_EQ(names.Count(), 14);
    EXPECT_EQ(names.GetItem(0), "Up");
    EXPECT_EQ(names.GetItem(10), "Zoom in");
    EXPECT_EQ(names.GetItem(13), "Power");
    // Both one past the last name and a negative index must give an empty result, since an
    // action's parameter can hold either.
    EXPECT_FALSE(names.GetItem(14));
    EXPECT_FALSE(names.GetItem(-1));

    // Key k is pad code k + 1.
    const int bits[] = {1, 3, 2, 6, 4, 12, 8, 9, 16, 32, 64, 128, 256, 512};
    // The first eight keys go round the pad: even k holds a single bit (1, 2, 4, 8) and odd k
    // joins its two neighbours, so key 1 is 1|2 = 3 and key 7 wraps round to 8|1 = 9. From key 8
    // on, each key has one bit of its own.
    for (int k = 0; k < kPtzKeyCount; ++k)
        EXPECT_EQ(PtzKeyBits(k), bits[k]) << k;
    EXPECT_EQ(PtzKeyBits(14), 0);
    EXPECT_EQ(PtzKeyBits(-1), 0);
    EXPECT_EQ(PtzKeyBits(100), 0);
}

TEST(ActionTables, SplitSkipsEmptyPiecesAndUnknownIds)
{
    const SplitResourceString none(64999);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(none.GetItem(0));
}

TEST(ActionTables, CommandTableEndsWithZero)
{
    int count = 0;
    // The walk relies on the closing entry with name id 0; without it the loop would run off the
    // table.
    while (kCommandActions[count].nameId != 0)
        ++count;
    EXPECT_EQ(count, kCommandCount);
    EXPECT_EQ(CommandActionName(0), "Start automatic panning");
    EXPECT_EQ(CommandActionName(11), "Wiper on");
    EXPECT_EQ(CommandActionName(13), "Automatic focus");
    EXPECT_EQ(CommandActionName(14), "");
}

TEST(ActionTables, ActionTexts)
{
    // An empty label reads as the current device. A bad key number blanks only the key's name,
    // leaving two spaces, while a bad command number blanks the whole text.
    const std::pair<SAction, const char*> cases[] = {
        {{2, 5, ""}, "Preset 5 (<Current device>)"},
        {{2, 300, "Gate by PC1"}, "Preset 300 (Gate by PC1)"},
        {{3, 10, ""}, "Button Zoom in (<Current device>)"},
        {{3, 2, "Gate by PC1"}, "Button Right (Gate by PC1)"},
        {{3, 100, ""}, "Button  (<Current device>)"},
        {{3, -1, "X"}, "Button  (X)"},
        {{4, 0, "Gate by PC1"}, "Device Gate by PC1"},
        {{5, 0, "Tour"}, "Program Tour"},
        {{6, 4, ""}, "Open camera menu"},
        {{6, 9, ""}, "Enable tracking"},
        {{6, 14, ""}, ""},
        {{6, -1, ""}, ""},
        {{0, 0, ""}, "No action"},
        {{1, 0, ""}, "No action"},
        {{99, 0, ""}, "No action"},
        // A label holding format characters stays as it is.
        {{2, 1, "%s %d"}, "Preset 1 (%s %d)"},
        {{3, 0, "%s"}, "Button Up (%s)"},
    };
    for (const auto& [action, text] : cases)
        EXPECT_EQ(GetActionText(action), text) << action.actionType << ":" << action.nParam;
}

TEST(ActionTables, HotKeyModifiers)
{
    // Bits 1 and 4 swap places and bit 2 stays, so 3 (1|2) becomes 4|2 = 6, while 5 maps to
    // itself.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {2, 2}, {4, 1}, {3, 6}, {5, 5}, {6, 3}, {7, 7}};
    for (const auto& [flags, modifiers] : cases)
        EXPECT_EQ(HotKeyModifiers(flags), modifiers) << flags;
}

}   // namespace actiontablestest
