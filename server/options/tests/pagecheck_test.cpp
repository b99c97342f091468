// What the camera sheet's pages and the binding dialog take over on OK, and the checks
// that keep them open: the texts shown, the control focused, and that a refused page
// changes nothing.

#include <gtest/gtest.h>

#include "server/options/bindingedit.h"
#include "server/options/camrecordedit.h"
#include "server/options/optionsresources.h"

namespace {

// Feeds page input, mostly numbers as typed text, to the Apply functions and checks the returned
// FieldCheck together with the record. A test usually starts from Stored(), turns it into the
// matching input, edits a field or two and applies it. Which basic fields count depends on the
// camera type and connection: a disabled field is neither validated nor stored. A password box
// holding this marker means the stored password stays, and any other text, even an empty one,
// replaces it.
const std::string kMarker(kPasswordMarker);

// A serial camera with distinct credentials, so a lost or swapped one shows up. The refusal tests
// compare against a second call, so it must give the same record each time.
CCamConfig Stored()
{
    CCamConfig r;
    r.name = "Gate";
    r.camType = kCamPelcoDVeyra;
    r.connection = kConnRS485Comm;
    r.comm = 3;
    r.commSpeed = 2400;
    r.addr485 = 4;
    r.userPass = "user-secret";
    r.adminPass = "admin-secret";
    r.iNetUser = "root";
    r.iNetPass = "cam-secret";
    return r;
}

// The input for a page opened on r and left alone: numbers become text and the password becomes
// the marker. A test then sees only the effect of its own edits.
BasicPageInput BasicOf(const CCamConfig& r)
{
    BasicPageInput in;
    in.name = r.name;
    in.camType = r.camType;
    in.connection = r.connection;
    in.comPort = r.comm;
    in.speed = r.commSpeed;
    in.address485 = std::to_string(r.addr485);
    in.ipAddress = r.addrINet;
    in.userName = r.iNetUser;
    in.password = kMarker;
    in.checkWork = r.checkWork != 0;
    in.reset = r.reset != 0;
    in.resetMinutes = std::to_string(r.resetTimeout);
    return in;
}

// All four password boxes hold the marker, which matches in pairs and keeps both passwords. The
// release time has to be a valid number, or the password tests would be refused because of it.
AccessPageInput Untouched()
{
    AccessPageInput in;
    in.userPass = in.userPassConfirm = in.adminPass = in.adminPassConfirm = kMarker;
    in.releaseTime = "30";
    return in;
}

TEST(BasicPage, TakesTheFieldsAndKeepsThePasswordBehindTheMarker)
{
    CCamConfig r = Stored();
    BasicPageInput in = BasicOf(r);
    in.name = "Gate 2";
    in.comPort = 5;
    in.speed = 19200;
    // Blanks around a number are dropped before it is read, so this gives 9; other stray
    // characters, as in "1x" below, are refused.
    in.address485 = " 9 ";
    ASSERT_TRUE(ApplyBasicPage(in, r).ok);
    EXPECT_EQ(r.name, "Gate 2");
    EXPECT_EQ(r.comm, 5);
    EXPECT_EQ(r.commSpeed, 19200);
    EXPECT_EQ(r.addr485, 9);
    EXPECT_EQ(r.iNetPass, "cam-secret");

    // The password box is enabled for connections through an IP server.
    in.connection = kConnRS485QVIPHTTP;
    in.comPort = 1;
    in.ipAddress = "10.0.0.2:8080";
    in.password = "";
    ASSERT_TRUE(ApplyBasicPage(in, r).ok);
    EXPECT_EQ(r.iNetPass, "") << "an emptied box clears the password";
    EXPECT_EQ(r.addrINet, "10.0.0.2:8080");
}

// Input through an RS-485 IP server, where address, IP address, user name and password are
// all enabled; for type 15 "Reset camera every" is enabled too.
BasicPageInput ThroughIpServer(BasicPageInput in)
{
    in.connection = kConnRS485QVIPHTTP;
    in.comPort = 1;
    in.ipAddress = "10.0.0.2";
    return in;
}

TEST(BasicPage, TheSpeedIsStoredOnlyForTheConverter)
{
    CCamConfig r = Stored();
    BasicPageInput in = BasicOf(r);
    // Zero stands for no selection and is replaced by 9600 instead of being stored.
    in.speed = 0;
    ASSERT_TRUE(ApplyBasicPage(in, r).ok);
    EXPECT_EQ(r.commSpeed, 9600) << "no speed chosen on connection 6";

    // A value other than 9600 and 38400 proves that the speed is left alone on the other
    // connection, not reset to the default or taken from the page.
    r.commSpeed = 2400;
    in.connection = kConnQV485Comm;
    in.speed = 38400;
    ASSERT_TRUE(ApplyBasicPage(in, r).ok);
    EXPECT_EQ(r.commSpeed, 2400);
}

TEST(BasicPage, RefusalsNameTheControlAndChangeNothing)
{
    const std::string wrong = "Wrong parameter value";
    // Each edit breaks one thing in input that is otherwise valid, so the control and message can
    // come only from that check. The edits are plain function pointers, so their lambdas cannot
    // capture locals such as wrong. Address 300 must be refused and not cut to one byte, where 300
    // - 256 = 44 would address another dome.
    const struct {
        const char* what;
        void (*edit)(BasicPageInput&);
        int control;
        std::string message;
    } cases[] = {
        {"empty name", [](BasicPageInput& in) { in.name.clear(); }, IDC_CAM_NAME, wrong},
        {"address not a number", [](BasicPageInput& in) { in.address485 = "1x"; }, IDC_ADDR485,
         "RS-485 address: \"1x\" is not a whole number"},
        {"address 300 would reach dome 44", [](BasicPageInput& in) { in.address485 = "300"; }, IDC_ADDR485,
         "RS-485 address: 300 is outside 0..255"},
        {"negative address", [](BasicPageInput& in) { in.address485 = "-1"; }, IDC_ADDR485,
         "RS-485 address: -1 is outside 0..255"},
        {"IP server without address",
         [](BasicPageInput& in) {
             in = ThroughIpServer(in);
             // ThroughIpServer fills in an address, so it has to be cleared after that call.
             in.ipAddress.clear();
         },
         IDC_IP_ADDRESS, wrong},
        {"address that changes the URL path",
         [](BasicPageInput& in) {
             in = ThroughIpServer(in);
             in.ipAddress = "host/x?";
         },
         IDC_IP_ADDRESS,
         "IP address: \"host/x?\" is not host or host:port (an IPv4 address, an IPv6 address in brackets or a "
         "DNS name; port 1..65535)"},
        {"port out of range",
         [](BasicPageInput& in) {
             in = ThroughIpServer(in);
             in.ipAddress = "10.0.0.2:70000";
         },
         IDC_IP_ADDRESS, "IP address: \"10.0.0.2:70000\": port 70000 is outside 1..65535"},
        {"password of 256 bytes",
         [](BasicPageInput& in) {
             in = ThroughIpServer(in);
             // One byte over the limit; the next test shows that 255 bytes are accepted.
             in.password = std::string(256, 'p');
         },
         IDC_INET_PASS, "Password is too long: 256 bytes (at most 255)"},
        {"reset minutes 0",
         [](BasicPageInput& in) {
             // The type has to change as well: the stored type has no reset field, so its minutes
             // would be ignored and the page accepted.
             in.camType = kCamSamsungVeyra;
             in.reset = true;
             in.resetMinutes = "0";
         },
         IDC_RESET_MINUTES, "Reset camera every: 0 is outside 1..1440"},
        {"reset minutes 1441",
         [](BasicPageInput& in) {
             in.camType = kCamSamsungVeyra;
             in.reset = true;
             in.resetMinutes = "1441";
         },
         IDC_RESET_MINUTES, "Reset camera every: 1441 is outside 1..1440"},
    };
    for (const auto& c : cases) {
        CCamConfig r = Stored();
        BasicPageInput in = BasicOf(r);
        // A valid new name goes in before the edit, so that a name written ahead of a later failed
        // check would show in the comparison with Stored(). It must come before c.edit, or it
        // would overwrite the emptied name of the first case.
        in.name = "Changed";
        c.edit(in);
        const FieldCheck check = ApplyBasicPage(in, r);
        EXPECT_FALSE(check.ok) << c.what;
        EXPECT_EQ(check.control, c.control) << c.what;
        EXPECT_EQ(check.message, c.message) << c.what;
        EXPECT_EQ(r, Stored()) << c.what;
    }
}

TEST(BasicPage, ConnectionsOverAPortNeedNoAddressAndMinutesCountOnlyWhenTicked)
{
    for (int connection : {kConnQV485Comm, kConnQV485QVDA, kConnRS485Comm, kConnRS485QVDA}) {
        CCamConfig r = Stored();
        BasicPageInput in = BasicOf(r);
        in.connection = connection;
        in.ipAddress.clear();
        in.reset = false;
        // Zero is outside 1..1440 but passes because the reset is not ticked. It is not stored
        // either: the record keeps 60, the default, since Stored() sets no minutes.
        in.resetMinutes = "0";
        EXPECT_TRUE(ApplyBasicPage(in, r).ok) << connection;
        EXPECT_EQ(r.resetTimeout, 60) << "minutes of an unticked reset stay";
    }
    CCamConfig r = Stored();
    BasicPageInput in = ThroughIpServer(BasicOf(r));
    in.password = std::string(255, 'p');
    EXPECT_TRUE(ApplyBasicPage(in, r).ok) << "255 bytes still fit";
    EXPECT_EQ(r.iNetPass.size(), 255u);
    // Both ends of 0..255 are valid addresses.
    for (const char* address : {"0", "255"}) {
        in.address485 = address;
        EXPECT_TRUE(ApplyBasicPage(in, r).ok) << address;
        EXPECT_EQ(r.addr485, std::stoi(address));
    }
}

TEST(BasicPage, DisabledFieldsAreNeitherCheckedNorTaken)
{
    // Type 13 has no "Reset camera every": a file's reset=1 with 0 minutes must not keep
    // the page from closing, and stays as it was.
    CCamConfig r = Stored();
    r.reset = 1;
    r.resetTimeout = 0;
    // Set to 1 here and unticked in the input below: the 1 must survive, because this box is
    // disabled for the camera too.
    r.checkWork = 1;
    // Copied after the odd reset values are set, so they belong to what must survive; only the
    // name is changed later.
    CCamConfig expected = r;
    BasicPageInput in = BasicOf(r);
    in.checkWork = false;
    in.ipAddress = "junk/typed?";   // disabled on connection 6
    in.userName = "other";
    // Too long for an enabled box, so acceptance shows that the length check is skipped for a
    // disabled one.
    in.password = std::string(300, 'p');
    in.name = "Gate 3";
    const FieldCheck check = ApplyBasicPage(in, r);
    ASSERT_TRUE(check.ok) << check.message;
    expected.name = "Gate 3";
    EXPECT_EQ(r, expected);

    // An HTTP camera shows the RS-485 address and the COM port disabled.
    CCamConfig ip;
    ip.name = "Door";
    ip.camType = kCamDLink;
    ip.connection = kConnIPCamera;
    ip.comm = 7;
    ip.addr485 = 12;
    ip.addrINet = "10.0.0.3";
    expected = ip;
    BasicPageInput ipIn = BasicOf(ip);
    ipIn.address485 = "not a number";
    // Differs from the stored port 7, which must remain because the box is disabled for this
    // connection.
    ipIn.comPort = 0;
    ASSERT_TRUE(ApplyBasicPage(ipIn, ip).ok);
    EXPECT_EQ(ip, expected);
}

TEST(AccessPage, MarkersKeepPasswordsAndAnEmptyPairClearsOne)
{
    CCamConfig r = Stored();
    AccessPageInput in = Untouched();
    ASSERT_TRUE(ApplyAccessPage(in, r).ok);
    EXPECT_EQ(r.userPass, "user-secret");
    EXPECT_EQ(r.adminPass, "admin-secret");

    // An empty pair matches and is not the marker, so it is stored and clears the password.
    in.userPass = in.userPassConfirm = "";
    in.adminPass = in.adminPassConfirm = "new-admin";
    in.releaseTime = "45";
    ASSERT_TRUE(ApplyAccessPage(in, r).ok);
    EXPECT_EQ(r.userPass, "");
    EXPECT_EQ(r.adminPass, "new-admin");
    EXPECT_EQ(r.releaseTime, 45);
}

TEST(AccessPage, MismatchedAndOverlongPasswordsAreRefused)
{
    // A pair must match before it is accepted, and the control named is its first box. The marker
    // counts as ordinary text here: "a" against an untouched confirmation is a mismatch, not a
    // request to keep the old password. The overlong cases use matching pairs so that they get as
    // far as the length message.
    const struct {
        const char* what;
        void (*edit)(AccessPageInput&);
        int control;
        std::string message;
    } cases[] = {
        {"connection password confirmed differently",
         [](AccessPageInput& in) {
             in.userPass = "a";
             in.userPassConfirm = "b";
         },
         IDC_USER_PASS, "Passwords do not match!"},
        {"typed password against the untouched confirmation", [](AccessPageInput& in) { in.userPass = "a"; },
         IDC_USER_PASS, "Passwords do not match!"},
        {"administrator password confirmed differently",
         [](AccessPageInput& in) {
             in.adminPass = "x";
             // An empty confirmation against a typed password is a mismatch and does not clear
             // anything.
             in.adminPassConfirm = "";
         },
         IDC_ADMIN_PASS, "Passwords do not match!"},
        {"connection password of 300 bytes",
         [](AccessPageInput& in) { in.userPass = in.userPassConfirm = std::string(300, 'u'); }, IDC_USER_PASS,
         "Password for connection is too long: 300 bytes (at most 255)"},
        {"administrator password of 256 bytes",
         [](AccessPageInput& in) { in.adminPass = in.adminPassConfirm = std::string(256, 'a'); }, IDC_ADMIN_PASS,
         "Administrator password is too long: 256 bytes (at most 255)"},
        {"release timeout not a number", [](AccessPageInput& in) { in.releaseTime = "thirty"; }, IDC_RELEASE_TIME,
         "Release timeout (sec): \"thirty\" is not a whole number"},
        {"negative release timeout", [](AccessPageInput& in) { in.releaseTime = "-1"; }, IDC_RELEASE_TIME,
         "Release timeout (sec): -1 is outside 0..2147483647"},
    };
    for (const auto& c : cases) {
        CCamConfig r = Stored();
        AccessPageInput in = Untouched();
        c.edit(in);
        const FieldCheck check = ApplyAccessPage(in, r);
        EXPECT_FALSE(check.ok) << c.what;
        EXPECT_EQ(check.control, c.control) << c.what;
        EXPECT_EQ(check.message, c.message) << c.what;
        EXPECT_EQ(r, Stored()) << c.what;
    }
}

TEST(AccessPage, TheMessageNeverHoldsThePassword)
{
    CCamConfig r = Stored();
    AccessPageInput in = Untouched();
    // At 306 bytes it is refused for its length, and the recognisable start would be found if the
    // message quoted any leading part of the text.
    const std::string secret = "S3cr3t" + std::string(300, 'z');
    in.userPass = in.userPassConfirm = secret;
    const FieldCheck check = ApplyAccessPage(in, r);
    ASSERT_FALSE(check.ok);
    EXPECT_EQ(check.message.find("S3cr3t"), std::string::npos);
}

TEST(SmallPages, SensorAndAutoOffRanges)
{
    // A fresh record holds sensor number 1, so a stored value of 1 in the table means the text was
    // not taken. "99" is accepted with the box unticked because the range 0..32 is checked only
    // when it is ticked.
    const struct {
        bool set;
        const char* sensor;
        bool ok;
        int stored;
    } sensors[] = {
        {true, "0", true, 0}, {true, "32", true, 32}, {true, "33", false, 1},
        {true, "-1", false, 1}, {false, "99", true, 1},   // disabled box: the number stays
    };
    for (const auto& c : sensors) {
        CCamConfig r;
        const FieldCheck check = ApplyNivoPage(c.set, c.sensor, r);
        EXPECT_EQ(check.ok, c.ok) << c.sensor;
        EXPECT_EQ(r.NIVOSensor, c.stored) << c.sensor;
        // An accepted page also stores the tick as 1 or 0, even when the number itself is left
        // alone.
        if (c.ok)
            EXPECT_EQ(r.setNIVOSensor, c.set ? 1 : 0);
        else
            EXPECT_EQ(check.message, "Sensor number: " + std::string(c.sensor) + " is outside 0..32");
    }
    // Both ends of 100..10000 are accepted. The 300 in the refused cases is the default of a fresh
    // record, and an empty text is refused instead of being read as zero.
    const struct {
        const char* text;
        bool ok;
        int stored;
    } offTimes[] = {{"100", true, 100}, {"10000", true, 10000}, {"99", false, 300}, {"10001", false, 300},
                    {"", false, 300}};
    for (const auto& c : offTimes) {
        CCamConfig r;
        EXPECT_EQ(ApplyMiscPage(c.text, r).ok, c.ok) << c.text;
        EXPECT_EQ(r.offTime, c.stored) << c.text;
    }
    CCamConfig r;
    EXPECT_EQ(ApplyMiscPage("5", r).message, "Auto off (ms): 5 is outside 100..10000");
}

TEST(Binding, AddressRequiredAndPortInRange)
{
    // One binding goes through all the refusals, so the comparison with a default one further down
    // covers them together.
    CInterfaceConfig i;
    FieldCheck check = ApplyBinding("", "2221", i);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.control, IDC_BIND_ADDRESS);
    EXPECT_EQ(check.message, "Wrong parameter value");

    // The address is valid here, so the port is what gets refused: three values outside 1..32767
    // and one text that is not a number.
    for (const char* port : {"0", "32768", "-5", "80a"}) {
        check = ApplyBinding("127.0.0.1", port, i);
        EXPECT_FALSE(check.ok) << port;
        EXPECT_EQ(check.control, IDC_BIND_PORT) << port;
    }
    EXPECT_EQ(ApplyBinding("127.0.0.1", "32768", i).message, "Port: 32768 is outside 1..32767");
    EXPECT_EQ(i, CInterfaceConfig{});

    ASSERT_TRUE(ApplyBinding("192.168.1.5", "32767", i).ok);
    EXPECT_EQ(i.address, "192.168.1.5");
    EXPECT_EQ(i.port, 32767);
}

TEST(Binding, ChoicesStartWithTheWildcard)
{
    // The wildcard is moved to the front and not listed twice, while the other addresses keep
    // their order.
    EXPECT_EQ(BindingAddressChoices({"127.0.0.1", "0.0.0.0", "10.0.0.2"}),
              (std::vector<std::string>{"0.0.0.0", "127.0.0.1", "10.0.0.2"}));
    // Without a list the result depends on the machine running the test, so only the first entry
    // is compared.
    const std::vector<std::string> machine = BindingAddressChoices();
    ASSERT_FALSE(machine.empty());
    EXPECT_EQ(machine.front(), "0.0.0.0");
}

}   // namespace
