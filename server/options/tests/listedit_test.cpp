// The camera list's order and deletions, and the group sheet's edits of several cameras.

#include <gtest/gtest.h>

#include "server/options/camlist.h"
#include "server/options/groupedit.h"
#include "server/options/optionsvalidation.h"

namespace {

// Builds short lists of camera and interface records in memory and runs the list and group
// functions on them directly, without a window. Rows are a sorted view of the records, and a row's
// record field holds the index behind it, so a selection passed to RemoveSelected counts records
// and not places on the screen. The group tests work in pairs: OpenGroupRecord makes one working
// copy for the selected cameras, and ApplyGroupRecord writes back the credentials that differ from
// what was opened.
CCamConfig Cam(std::string name, std::string user = {})
{
    CCamConfig r;
    r.name = std::move(name);
    r.iNetUser = std::move(user);
    return r;
}

std::vector<std::string> Names(const std::vector<CamRow>& rows)
{
    std::vector<std::string> names;
    for (const CamRow& row : rows)
        names.push_back(row.name);
    return names;
}

TEST(CameraRows, SortedCaseInsensitivelyThenByBytes)
{
    // Names equal but for case are ordered by bytes, where capitals come first: GATE, Gate, gate.
    // The Cyrillic pair follows the same rule in UTF-8 (D0 94 before D0 B4) and stands after Yard
    // because its lead byte is above ASCII.
    const std::vector<CCamConfig> records = {Cam("gate"), Cam("Yard"), Cam("Gate"), Cam("двор"), Cam("ДВОР"),
                                             Cam("GATE"), Cam("alpha")};
    const std::vector<CamRow> rows = CameraRows(records);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"alpha", "GATE", "Gate", "gate", "Yard", "ДВОР", "двор"}));
    for (const CamRow& row : rows)
        EXPECT_EQ(records[row.record].name, row.name) << "each row names its own record";
}

TEST(CameraRows, ShowModelNameAndShortConnection)
{
    CCamConfig r = Cam("Gate");
    r.camType = kCamPelcoDVeyra;
    r.connection = kConnRS485Comm;
    r.comm = 2;
    r.addr485 = 5;
    const std::vector<CamRow> rows = CameraRows({r});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].protocol, "Pelco D (Veyra)");
    EXPECT_EQ(rows[0].connecting, "RS485 COM2:5");
}

TEST(CameraRows, DeletingSeveralAtOnceKeepsTheOthersPointingRight)
{
    // The records are out of name order on purpose, so row and record indexes differ. Erasing one
    // by one in the order given would go wrong: once record 2 is gone, index 3 is C and no longer
    // D.
    std::vector<CCamConfig> records = {Cam("A"), Cam("E"), Cam("B"), Cam("D"), Cam("C")};
    // Rows A, B, C, D, E; the operator selects B, D and E (records 2, 3 and 1), with a
    // repeat and an index past the end that must not matter.
    RemoveSelected(records, {2, 3, 1, 3, 99});
    const std::vector<CamRow> rows = CameraRows(records);
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"A", "C"}));
    for (const CamRow& row : rows)
        EXPECT_EQ(records[row.record].name, row.name);

    std::vector<CInterfaceConfig> interfaces = {{"0.0.0.0", 1}, {"127.0.0.1", 2}, {"10.0.0.1", 3}};
    RemoveSelected(interfaces, {0, 2});
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].port, 2);
    EXPECT_EQ(InterfaceRows(interfaces)[0].port, "2");
}

TEST(GroupEdit, CommonUserNameOrTheSentinel)
{
    const std::vector<CCamConfig> records = {Cam("A", "root"), Cam("B", "admin"), Cam("C", "root")};
    EXPECT_EQ(OpenGroupRecord(records, {0, 2}).iNetUser, "root");
    EXPECT_EQ(OpenGroupRecord(records, {0, 1}).iNetUser, "<user_name>");
    const CCamConfig working = OpenGroupRecord(records, {0, 1, 2});
    EXPECT_EQ(working.iNetPass, kPasswordMarker);
    EXPECT_EQ(working.userPass, kPasswordMarker);
    EXPECT_EQ(working.adminPass, kPasswordMarker);
}

TEST(GroupEdit, OnlyWhatChangedReachesTheSelectedCameras)
{
    std::vector<CCamConfig> records = {Cam("A", "root"), Cam("B", "admin"), Cam("C", "guest")};
    // Passwords built from the camera's name show at once if one camera's value lands in another.
    for (CCamConfig& r : records) {
        r.iNetPass = r.name + "-cam";
        r.userPass = r.name + "-user";
        r.adminPass = r.name + "-admin";
    }
    const std::vector<CCamConfig> before = records;
    const std::vector<std::size_t> selected = {0, 1};

    // The two users differ, so the working copy opens with the sentinel as its user name; the
    // first apply must not write that text into the cameras.
    CCamConfig working = OpenGroupRecord(records, selected);
    ApplyGroupRecord(working, records, selected);
    EXPECT_EQ(records, before) << "nothing changed: all four credentials stay";

    working.userPass = "shared";
    ApplyGroupRecord(working, records, selected);
    EXPECT_EQ(records[0].userPass, "shared");
    EXPECT_EQ(records[1].userPass, "shared");
    EXPECT_EQ(records[0].iNetUser, "root");
    EXPECT_EQ(records[1].iNetUser, "admin");
    EXPECT_EQ(records[1].adminPass, "B-admin");
    EXPECT_EQ(records[2], before[2]) << "an unselected camera is untouched";

    working.iNetUser = "operator";
    // An empty text differs from the marker, so it clears the password, while iNetPass still holds
    // the marker and stays.
    working.adminPass = "";
    ApplyGroupRecord(working, records, selected);
    EXPECT_EQ(records[0].iNetUser, "operator");
    EXPECT_EQ(records[1].iNetUser, "operator");
    EXPECT_EQ(records[0].adminPass, "");
    EXPECT_EQ(records[0].iNetPass, "A-cam");
}

}   // namespace
