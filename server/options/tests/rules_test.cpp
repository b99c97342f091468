// The rules of the camera's Basic page and the camera list's texts: connections offered
// per camera type, the fields each connection enables, the COM port, speed and model
// choices, and the connection texts with their short forms.

#include <gtest/gtest.h>

#include <set>

#include "server/config/camconfig.h"
#include "server/options/camtyperules.h"
#include "server/options/connectiontexts.h"

namespace {

// Compares whole vectors, so the order of the offered connections counts as well as their
// presence. The order matters to callers because the first entry is the fallback when the camera
// type changes.
TEST(OfferedConnections, EachTypeGetsItsConnectionsInTypeOrder)
{
    const std::vector<int> hub = {0, 1};
    const std::vector<int> rs485 = {0, 1, 3, 6, 8, 13};
    const std::vector<int> ip = {2};
    const struct {
        std::vector<int> types;
        std::vector<int> offered;
    } table[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, hub},
        {{8}, {0, 1, 3, 8}},
        {{9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 24, 27, 38, 39}, rs485},
        {{11, 12, 22, 23, 25, 26, 28, 29, 30, 32, 33, 35, 37, 40, 41, 42, 44, 45, 46, 47}, ip},
        {{16}, {9}},
        {{31}, {10}},
        {{34}, {11}},
        {{36}, {12}},
        {{48}, {6, 8, 13}},
        {{43, -1, 49, 1000}, {}},
    };
    // Collects the types the table names, so the last loop can prove that the table is complete.
    // Raising kCamTypeCount without adding the new type to a row fails there, even if
    // OfferedConnections already handles it. The out-of-range values -1, 49 and 1000 land in the
    // set too, but the loop does not ask for them.
    std::set<int> covered;
    for (const auto& row : table) {
        for (int type : row.types) {
            EXPECT_EQ(OfferedConnections(type), row.offered) << "camera type " << type;
            covered.insert(type);
        }
    }
    for (int type = 0; type < kCamTypeCount; ++type)
        EXPECT_TRUE(covered.count(type)) << "camera type " << type << " is missing from the table";
}

// States the exclusion by constant name for the whole type range, so it still holds if someone
// edits the table above along with the rules. A type with an empty list passes without any
// comparison.
TEST(OfferedConnections, AxisTcpCbcServerAndConverterViaQvdaAreOfferedForNoType)
{
    for (int type = 0; type < kCamTypeCount; ++type) {
        for (int connection : OfferedConnections(type)) {
            EXPECT_NE(connection, kConnRS485AxisTCP) << type;
            EXPECT_NE(connection, kConnRS485CBCIP) << type;
            EXPECT_NE(connection, kConnRS485QVDA) << type;
        }
    }
}

// Covers three outcomes. The CBC dome keeps its converter connection because its list contains it.
// Pelco D, Hikvision and VC do not offer the old connection and take the first entry of their own
// list. IDIS offers nothing, so the result is -1, which callers must accept as no connection.
TEST(OfferedConnections, TypeChangeKeepsAnOfferedConnectionElseTakesTheFirst)
{
    EXPECT_EQ(ConnectionAfterTypeChange(kCamCBCPt, kConnRS485Comm), kConnRS485Comm);
    EXPECT_EQ(ConnectionAfterTypeChange(kCamPelcoD, kConnRS485Comm), kConnQV485Comm);
    EXPECT_EQ(ConnectionAfterTypeChange(kCamHikvision, kConnQV485Comm), kConnHikvision);
    EXPECT_EQ(ConnectionAfterTypeChange(kCamVC, kConnIPCamera), kConnRS485Comm);
    EXPECT_EQ(ConnectionAfterTypeChange(kCamIDIS, kConnIPCamera), -1);
}

TEST(BasicFields, EachConnectionEnablesOnlyTheFieldsItUses)
{
    using F = BasicFieldStates;
    // The arguments are eight bare bools in the order of the assignments below. Swapping two of
    // them still compiles and only shows as a wrong expectation, so a new field should be added at
    // the same position here and in each row.
    auto make = [](bool com, bool speed, bool addr, bool search, bool ip, bool user, bool pass, bool model) {
        F f;
        f.comPort = com;
        f.speedShown = speed;
        f.address485 = addr;
        f.search = search;
        f.ipAddress = ip;
        f.userName = user;
        f.password = pass;
        f.model = model;
        return f;
    };
    const struct {
        int camType, connection;
        F expected;
    } cases[] = {
        // camType 5 with the hub connections; the speed shows only on the converter.
        {kCamPelcoD, kConnQV485Comm, make(true, false, true, false, false, false, false, false)},
        {kCamPelcoD, kConnQV485QVDA, make(true, false, true, false, false, false, false, false)},
        {kCamPelcoDVeyra, kConnRS485Comm, make(true, true, true, false, false, false, false, false)},
        {kCamPelcoDVeyra, kConnRS485QVDA, make(true, false, true, false, false, false, false, false)},
        // IP cameras: the COM port only for Axis, LG IP and Avigilon; the model for Beward.
        {kCamDLink, kConnIPCamera, make(false, false, false, true, true, true, true, false)},
        {kCamAxis, kConnIPCamera, make(true, false, false, true, true, true, true, false)},
        {kCamLGIP, kConnIPCamera, make(true, false, false, true, true, true, true, false)},
        {kCamAvigilon, kConnIPCamera, make(true, false, false, true, true, true, true, false)},
        {kCamBeward, kConnIPCamera, make(false, false, false, true, true, true, true, true)},
        {kCamCBCIP, kConnCBCIPServer, make(true, false, false, true, true, true, true, false)},
        {kCamHikvision, kConnHikvision, make(true, false, false, true, true, true, true, false)},
        {kCamDallmeier, kConnDallmeier, make(true, false, true, true, true, false, true, false)},
        {kCamBosch, kConnBosch, make(true, false, false, true, true, true, true, true)},
        {kCamPelcoDVeyra, kConnRS485AxisHTTP, make(true, false, true, true, true, true, true, false)},
        {kCamPelcoDVeyra, kConnRS485QVIPHTTP, make(true, false, true, true, true, true, true, false)},
        {kCamPelcoDVeyra, kConnRS485QVHIPHTTP, make(true, false, true, true, true, true, true, false)},
        {kCamIDIS, -1, make(false, false, false, false, false, false, false, false)},
    };
    // Fields are compared one at a time so that a failure points to the field, and the message
    // gives the type and connection of the row. The work check and the two reset fields are left
    // to the next test.
    for (const auto& c : cases) {
        const F f = BasicFields(c.camType, c.connection, false);
        EXPECT_EQ(f.comPort, c.expected.comPort) << c.camType << "/" << c.connection;
        EXPECT_EQ(f.speedShown, c.expected.speedShown) << c.camType << "/" << c.connection;
        EXPECT_EQ(f.address485, c.expected.address485) << c.camType << "/" << c.connection;
        EXPECT_EQ(f.search, c.expected.search) << c.camType << "/" << c.connection;
        EXPECT_EQ(f.ipAddress, c.expected.ipAddress) << c.camType << "/" << c.connection;
        EXPECT_EQ(f.userName, c.expected.userName) << c.camType << "/" << c.connection;
        EXPECT_EQ(f.password, c.expected.password) << c.camType << "/" << c.connection;
        EXPECT_EQ(f.model, c.expected.model) << c.camType << "/" << c.connection;
    }
}

TEST(BasicFields, MonitoringAndResetFollowTheCameraType)
{
    for (int type = 0; type < kCamTypeCount; ++type) {
        // The two calls differ only in the last argument, the ticked state of the reset. The
        // connection is held fixed, even for types that do not offer it, so that differences
        // between the loop's rounds come from the camera type alone.
        const BasicFieldStates off = BasicFields(type, kConnQV485Comm, false);
        const BasicFieldStates on = BasicFields(type, kConnQV485Comm, true);
        EXPECT_EQ(off.checkWork, type == kCamCBCPt) << type;
        EXPECT_EQ(off.reset, type == kCamCBCPt || type == kCamSamsungVeyra) << type;
        EXPECT_FALSE(off.resetMinutes) << "minutes stay disabled until the reset is ticked; type " << type;
        // Ticking enables the minutes only where the reset itself is available. For a type without
        // it both sides are false, so a stale tick cannot enable the minutes.
        EXPECT_EQ(on.resetMinutes, on.reset) << type;
    }
}

TEST(Choices, ComPortsSpeedsAndModels)
{
    const std::vector<int> all = ComPortChoices(kConnQV485Comm);
    // Must be fatal, since front() and back() on an empty vector are undefined. The ports run from
    // 0 to 31, which makes 32 entries.
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(all.front(), 0);
    EXPECT_EQ(all.back(), 31);
    EXPECT_EQ(ComPortChoices(kConnRS485AxisHTTP), (std::vector<int>{0, 1}));
    EXPECT_EQ(ComPortChoices(kConnRS485QVIPHTTP), (std::vector<int>{0, 1}));
    EXPECT_EQ(ComPortChoices(kConnRS485QVHIPHTTP).size(), 32u);
    // In the full list each port equals its position, so 7 gives 7. In the two-port list 5 is
    // absent and the choice falls back to 0.
    EXPECT_EQ(ComPortSelection(all, 7), 7);
    EXPECT_EQ(ComPortSelection(ComPortChoices(kConnRS485AxisHTTP), 5), 0) << "unknown port: first entry";

    EXPECT_EQ(std::vector<int>(SerialSpeeds().begin(), SerialSpeeds().end()),
              (std::vector<int>{1200, 2400, 4800, 9600, 19200, 38400}));
    // SpeedSelection gives a position, not a speed, so the result is looked up in the list again.
    // 19200 sits at position 4. 115200 is not in the list and falls back to 9600 at position 3,
    // not to the first entry.
    EXPECT_EQ(SerialSpeeds()[static_cast<std::size_t>(SpeedSelection(19200))], 19200);
    EXPECT_EQ(SerialSpeeds()[static_cast<std::size_t>(SpeedSelection(115200))], 9600);

    EXPECT_EQ(ModelNames(kCamBeward).size(), 3u);
    EXPECT_EQ(ModelNames(kCamBeward)[2], "Beward BD-135");
    ASSERT_EQ(ModelNames(kCamBosch).size(), 14u);
    EXPECT_EQ(ModelNames(kCamBosch)[0], "CBC ZC-NAF27");
    EXPECT_EQ(ModelNames(kCamBosch)[13], "Sony-EVI-D100");
    EXPECT_TRUE(ModelNames(kCamAxis).empty());

    // Bosch has 14 names, so 0 to 13 are valid and both -1 and 14 fall back to 2. Beward has three
    // names and turns 7 into 0. Axis has no names, so there is nothing to select and the result is
    // -1.
    EXPECT_EQ(ModelSelection(kCamBosch, 5), 5);
    EXPECT_EQ(ModelSelection(kCamBosch, -1), 2);
    EXPECT_EQ(ModelSelection(kCamBosch, 14), 2);
    EXPECT_EQ(ModelSelection(kCamBeward, 7), 0);
    EXPECT_EQ(ModelSelection(kCamAxis, 1), -1);
    // A change of type is not the same as a selection: Bosch turns an unset model into 2 and keeps
    // a valid 4, while Beward leaves -1 as it is.
    EXPECT_EQ(ModelAfterTypeChange(kCamBosch, -1), 2);
    EXPECT_EQ(ModelAfterTypeChange(kCamBosch, 4), 4);
    EXPECT_EQ(ModelAfterTypeChange(kCamBeward, -1), -1);
}

TEST(ConnectionTexts, DisplayTextsAndShortForms)
{
    CCamConfig r;
    // One record serves all rows, with only its connection changed in the loop. Its comm value
    // shows up as COM3 in some short forms and as CH3 in others, and the 485 address follows the
    // colon only in the COM forms.
    r.comm = 3;
    r.addr485 = 17;
    r.addrINet = "10.1.2.3:80";
    const struct {
        int type;
        UINT id;
        const char* text;
        const char* shortForm;
    } cases[] = {
        {0, 134, "QV485 hub via COM port", "QV485 COM3:17"},
        {1, 135, "QV485 hub via QVDA", "QV485 QVDA COM3:17"},
        {2, 110, "IP camera", "IP 10.1.2.3:80"},
        {3, 111, "RS485 via AXIS IP server (Generic HTTP)", "AXIS HTTP 10.1.2.3:80 COM3:17"},
        {4, 113, "RS485 via AXIS IP server (Generic TCP)", "AXIS TCP 10.1.2.3:80 COM3:17"},
        {5, 112, "RS485 via CBC IP server", "CBC 10.1.2.3:80 COM3:17"},
        {6, 120, "RS485 converter via COM port", "RS485 COM3:17"},
        {7, 121, "RS485 converter via QVDA", "RS485 QVDA COM3:17"},
        {8, 127, "RS485 via Quorvel IP server", "QV IP 10.1.2.3:80 COM3:17"},
        {9, 128, "CBC IP server", "CBC 10.1.2.3:80 CH3"},
        {10, 137, "Hikvision", "IP 10.1.2.3:80 CH3"},
        {11, 138, "Dallmeier", ""},
        {12, 139, "Bosch", ""},
        {13, 140, "RS485 via Quorvel Kestrix-II IP server", "QV HIP 10.1.2.3:80 COM3:17"},
    };
    for (const auto& c : cases) {
        r.connection = c.type;
        EXPECT_EQ(ConnectionStringId(c.type), c.id) << c.type;
        EXPECT_EQ(ConnectionDisplayText(c.type), c.text) << c.type;
        EXPECT_EQ(ConnectionShortText(r), c.shortForm) << c.type;
    }
    // 14 is one past the last connection in the table. Unknown connections give empty text in both
    // directions instead of failing.
    r.connection = 14;
    EXPECT_EQ(ConnectionShortText(r), "");
    EXPECT_EQ(ConnectionDisplayText(-1), "");
    // Numbers are printed as stored, without a range check: a port of -2 becomes "COM-2".
    r.connection = 0;
    r.comm = -2;
    r.addr485 = 255;
    EXPECT_EQ(ConnectionShortText(r), "QV485 COM-2:255");
}

}   // namespace
