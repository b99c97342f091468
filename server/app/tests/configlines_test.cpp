// The built QVVeyraSrv reading configurations an integrator got wrong: each mistake of a
// generated table gives its one line on stderr while a good camera beside it still moves;
// camera types and connections of every family either work or are named; what is at the
// file's path decides between refusal and a first start; and every kind of line stays one
// bounded line whatever the file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/net/socket.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/devices/ptzbits.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"

#ifndef QVVEYRASRV_PATH
#error "QVVEYRASRV_PATH must name the built server program"
#endif

namespace {

constexpr char kGoodPanRight50[] = "ff 01 00 02 1f 00 22";

std::size_t CountIn(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The lines that are the server's own (the toolkit and the sanitizer may add theirs).
std::vector<std::string> ServerLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(text))
        if (line.rfind("QVVeyraSrv: ", 0) == 0)
            lines.push_back(line.substr(12));
    return lines;
}

class ConfigLines : public ::testing::Test {
protected:
    ConfigLines() { m_env.MapComPort(1, m_pty.SlavePath()); }

    std::string ConfigFile() const { return m_env.DataFolder() + "/QVVeyraSrvCfg.xml"; }

    void WriteConfig(const std::string& cams, const std::string& net, const std::string& more = "")
    {
        std::ofstream(ConfigFile()) << "<?xml version='1.0' encoding='utf-8'?>\n<config>\n <cams>\n"
                                    << cams << " </cams>\n <net>\n"
                                    << net << " </net>\n"
                                    << more << "</config>\n";
    }

    // The good camera: a Pelco D dome on the pseudo-terminal of COM1, first on its port.
    static std::string GoodCamera()
    {
        return "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' userPass='' adminPass='' "
               "iNetPass=''/>\n";
    }

    // Starts the server, waits for its first port and moves the good camera: its frame
    // must reach the line.
    void ExpectTheGoodCameraMoves(ServerProcess& server)
    {
        const int port = server.WaitListening();
        ASSERT_NE(port, 0) << server.Stderr();
        Qvn2TestClient client(static_cast<std::uint16_t>(port));
        ASSERT_TRUE(client.Send(MoveFrame("Gate", PTZ_RIGHT, 50, 0)));
        EXPECT_EQ(ToHex(m_pty.ReadExactly(7, 10000)), kGoodPanRight50) << server.Stderr();
    }

    static void ExpectCleanStop(ServerProcess& server)
    {
        ASSERT_TRUE(server.Signal(SIGTERM));
        const auto status = server.WaitExit(10000);
        ASSERT_TRUE(status) << "still running after SIGTERM";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << server.Stderr();
    }

    ServerEnvironment m_env;
    PtyPair m_pty;
};

// One mistake per record, of every kind the server names, beside a good camera: each gives
// exactly its one line, nothing else is said about the records, and the good camera moves.
TEST_F(ConfigLines, EachMistakeGivesItsOneLineAndTheGoodCameraStillMoves)
{
    struct Record {
        std::string item;
        std::string line;   // what the server says about it
    };
    auto camera = [](const std::string& name, const std::string& rest) {
        return "  <item type='cam' name='" + name + "' userPass='' adminPass='' iNetPass='' " + rest + "/>\n";
    };
    const std::string pelco = "camType='13' connection='6' comm='1'";
    const std::vector<Record> cams = {
        {GoodCamera(), ""},
        {camera("TypeSlip", "camtype='13' connection='6' comm='1'"),
         "camera \"TypeSlip\" (record 2): camtype=\"13\" is not a camera attribute and is ignored; the closest is "
         "camType, which stays 0"},
        // Its connection stays 0, a hub line of its own: on COM2, where it troubles no one.
        {camera("LinkSlip", "camType='13' conection='6' comm='2'"),
         "camera \"LinkSlip\" (record 3): conection=\"6\" is not a camera attribute and is ignored; the closest is "
         "connection, which stays 0"},
        {camera("Trailing", pelco + " addr485='2x'"),
         "camera \"Trailing\" (record 4): addr485=\"2x\": 2 used, \"x\" ignored"},
        {camera("Huge", pelco + " releaseTime='99999999999'"),
         "camera \"Huge\" (record 5): releaseTime 99999999999 is past the int range; 2147483647 is used"},
        {camera("Far", pelco + " addr485='300'"),
         "camera \"Far\" (record 6): addr485 300 is outside 0..255 (one byte on the line); its frames carry the "
         "low byte"},
        {camera("Zero", "camType='13' connection='6' comm='3' commSpeed='0'"),
         "camera \"Zero\": COM3 is never opened: commSpeed 0 of this camera is outside 1..4000000; its frames are "
         "dropped"},
        {camera("Minus", "camType='13' connection='6' comm='4' commSpeed='-1'"),
         "camera \"Minus\": COM4 is never opened: commSpeed -1 of this camera is outside 1..4000000; its frames "
         "are dropped"},
        {camera("Giga", "camType='13' connection='6' comm='5' commSpeed='1000000000'"),
         "camera \"Giga\": COM5 is never opened: commSpeed 1000000000 of this camera is outside 1..4000000; its "
         "frames are dropped"},
        {camera("Twin", pelco), ""},
        {camera("Twin", pelco + " addr485='3'"),
         "camera \"Twin\" (record 11) has the name of record 10; frames reach record 11 only"},
        {"  <item type='Cam' name='Capital' userPass=''/>\n",
         "item 12 under cams has type=\"Cam\" where type=\"cam\" is needed; it is skipped"},
        {"  <item name='Untyped' userPass=''/>\n",
         "item 13 under cams has no type where type=\"cam\" is needed; it is skipped"},
        {"  <camera type='cam' name='Element'/>\n",
         "element <camera> under cams is not an item; it is skipped"},
        {camera("NoType", "camType='19' connection='6' comm='1'"),
         "camera \"NoType\" (record 14): camType 19 has no driver; the camera is left out"},
    };
    const std::vector<Record> net = {
        {"  <item type='interface' address='127.0.0.1' port='0'/>\n", ""},
        {"  <item type='interface' address='127.0.0.1' port='0l'/>\n",
         "interface \"127.0.0.1\" (record 2): port=\"0l\": 0 used, \"l\" ignored"},
        {"  <item type='interface' address='127.0.0.1' port='70000'/>\n",
         "interface \"127.0.0.1\" (record 3): port 70000 is outside 0..65535; the interface is skipped"},
        {"  <item type='interface' address='127.0.0.1' port='99999999999'/>\n",
         "interface \"127.0.0.1\" (record 4): port 99999999999 is outside 0..65535; the interface is skipped"},
        {"  <item type='interface' address='localhost' port='0'/>\n",
         "interface \"localhost\" (record 5): address=\"localhost\" is not a dotted IPv4 address; the interface is "
         "skipped"},
    };
    const Record lists = {"  <Cams><item type='cam' name='Elsewhere'/></Cams>\n",
                          "element <Cams> under <config> is not read (the lists are the first <cams> and <net>); "
                          "its 1 item(s) are skipped"};
    std::string camText, netText;
    std::vector<std::string> expected;
    for (const Record& r : cams) {
        camText += r.item;
        if (!r.line.empty())
            expected.push_back(r.line);
    }
    for (const Record& r : net) {
        netText += r.item;
        if (!r.line.empty())
            expected.push_back(r.line);
    }
    expected.push_back(lists.line);
    WriteConfig(camText, netText, lists.item);
    PtyPair hubLine;
    m_env.MapComPort(2, hubLine.SlavePath());

    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    ExpectTheGoodCameraMoves(server);
    EXPECT_TRUE(server.WaitForStderr(expected.back(), 10000)) << server.Stderr();
    ExpectCleanStop(server);

    std::map<std::string, int> said;
    for (const std::string& line : ServerLines(server.Stderr()))
        ++said[line];
    for (const std::string& line : expected)
        EXPECT_EQ(said[line], 1) << line << "\n" << server.Stderr();
    // Nothing else is said: every line of the server is one of the table's.
    for (const auto& [line, times] : said)
        EXPECT_TRUE(std::find(expected.begin(), expected.end(), line) != expected.end()) << line;
}

// Camera types of every family over the connections their type takes, over one it does not,
// over connections without transport and out of range: each record works as configured
// (nothing said) or is named in one line; none takes a default in silence.
TEST_F(ConfigLines, TypesAndConnectionsOfEveryFamilyWorkOrAreNamed)
{
    struct Case {
        int camType;
        int connection;
        bool named;
    };
    const std::vector<Case> cases = {
        {13, 6, false},  {14, 6, false}, {48, 6, false},  // serial domes over the converter
        {12, 2, false},  {47, 2, false}, {16, 9, false},  // IP cameras, the CBC IP server
        {13, 2, true},   {12, 6, true},  {16, 2, true},   {31, 2, true}, {34, 6, true}, {36, 2, true},
        {0, 6, true},    {8, 2, true},   {48, 0, true},   {11, 9, true},
        {13, 4, true},   {13, 5, true},  {13, 7, true},   // no transport
        {19, 6, true},   {43, 2, true},                   // no driver
        {49, 6, true},   {-1, 6, true},  {13, 14, true},  {13, -1, true},   // out of range
    };
    std::string camText = GoodCamera();
    for (std::size_t i = 0; i < cases.size(); ++i)
        camText += "  <item type='cam' name='Cam" + std::to_string(i) + "' camType='" +
                   std::to_string(cases[i].camType) + "' connection='" + std::to_string(cases[i].connection) +
                   "' comm='1' addrINet='127.0.0.1:1' userPass='' adminPass='' iNetPass=''/>\n";
    WriteConfig(camText, "  <item type='interface' address='127.0.0.1' port='0'/>\n");

    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    ExpectTheGoodCameraMoves(server);
    ExpectCleanStop(server);
    const std::string lines = server.Stderr();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("camType " + std::to_string(cases[i].camType) + " over connection " +
                     std::to_string(cases[i].connection));
        EXPECT_EQ(CountIn(lines, "camera \"Cam" + std::to_string(i) + "\" (record " + std::to_string(i + 2) + "): "),
                  cases[i].named ? 1u : 0u)
            << lines;
    }
}

// Only nothing at the path is the first start. A folder, a FIFO, text that does not parse
// and a file past the size bound end the start with status 1 and one line with the
// parser's reason or the path's kind, and nothing listens.
TEST_F(ConfigLines, WhatCannotBeLoadedEndsTheStartWithItsReason)
{
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
         "it is a folder, not a file"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "it is a FIFO, not a file"},
        {"8-bit text declared UTF-8",
         [](const std::string& path) {
             std::ofstream(path) << "<?xml version='1.0' encoding='utf-8'?>\n<config><cams><item type='cam' "
                                    "name='S\xFC" "d'/></cams></config>\n";
         },
         "it is not a well-formed XML document: line 2, column 39: Input is not proper UTF-8"},
        {"an unknown encoding",
         [](const std::string& path) { std::ofstream(path) << "<?xml version='1.0' encoding='klingon'?>\n<config/>\n"; },
         "it is not a well-formed XML document: line 1, column 39: Unsupported encoding klingon"},
        {"a file past the size bound",
         [](const std::string& path) {
             std::ofstream out(path);
             out << "<config>" << std::string(16u * 1024u * 1024u, ' ') << "</config>";
         },
         "it holds 16777233 bytes, more than the 16777216 a configuration may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(ConfigFile().c_str());
        ::rmdir(ConfigFile().c_str());
        c.make(ConfigFile());
        ServerProcess server(QVVEYRASRV_PATH);
        ASSERT_TRUE(server.Started());
        const auto status = server.WaitExit(30000);
        ASSERT_TRUE(status) << "the server must not run";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
        const std::vector<std::string> lines = ServerLines(server.Stderr());
        ASSERT_EQ(lines.size(), 1u) << server.Stderr();
        EXPECT_EQ(lines[0].rfind("configuration " + ConfigFile() + " cannot be loaded: " + c.reason, 0), 0u)
            << lines[0];
        EXPECT_EQ(server.Stdout().find("listening"), std::string::npos) << server.Stdout();
    }
}

// A data folder that is there but cannot be searched is no first start either. Root
// searches every folder, so the server runs as another user here.
TEST_F(ConfigLines, ADataFolderThatCannotBeSearchedEndsTheStart)
{
    ServerProcessOptions options;
    if (::geteuid() == 0) {
        options.user = 65534;
        // Everything but the data folder is the other user's to use.
        namespace fs = std::filesystem;
        fs::permissions(m_env.Path(), fs::perms::all);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_env.Path()))
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms::all & ~(
                fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    }
    ASSERT_EQ(::chmod(m_env.DataFolder().c_str(), 0), 0);
    ServerProcess server(QVVEYRASRV_PATH, {"--headless"}, options);
    ASSERT_TRUE(server.Started());
    const auto status = server.WaitExit(30000);
    ::chmod(m_env.DataFolder().c_str(), 0700);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << "\n" << server.Stderr();
    EXPECT_EQ(ServerLines(server.Stderr()),
              std::vector<std::string>{"configuration " + ConfigFile() + " cannot be loaded: data folder " +
                                       m_env.DataFolder() +
                                       " cannot be searched and read (Permission denied); the server does not start "
                                       "and leaves the file as it is"});
    EXPECT_EQ(server.Stdout().find("listening"), std::string::npos);
}

// Every kind of line the server writes at its start and while it runs, fed names and
// values with control characters and 3,000 bytes (in the file, and in the data folder's
// path): each stays one line of bounded length, no text of the file begins a line, and no
// value is shown past its cut.
TEST_F(ConfigLines, HostileTextStaysOneBoundedLineInEveryKindOfLine)
{
    // A data folder whose path holds control characters and a forged prefix.
    TempDir root;
    const std::string common = root.File(std::string("x\n\x01QVVeyraSrv: forged\x7F") + std::string(150, 'p'));
    ScopedEnv commonEnv("QV_COMMON_APPDATA", common);
    const std::string data = common + "/Quorvel/Veyra";
    ASSERT_TRUE(std::filesystem::create_directories(data));
    // The serial ports map of that data folder: COM1 the good dome, the rest unmapped.
    std::ofstream(data + "/SerialPorts.ini") << "[Ports]\nCOM1=" << m_pty.SlavePath() << "\n";

    const std::string text = "x&#10;&#13;&#9;\x7FQVVeyraSrv: forged\"\\" + std::string(3000, 'h');
    const std::string longName = "a" + std::string(3000, 'n');
    UniqueSocket taken;
    ASSERT_EQ(ListenTcp("127.0.0.1", 0, 1, taken), ERROR_SUCCESS);
    const std::string takenPort = std::to_string(LocalPort(taken.Get()));
    auto camera = [&](const std::string& rest, const std::string& userPass = "") {
        return "  <item type='cam' name='" + text + "' userPass='" + userPass + "' adminPass='' iNetPass='' " + rest +
               "/>\n";
    };
    std::ofstream(data + "/QVVeyraSrvCfg.xml")
        << "<?xml version='1.0' encoding='utf-8'?>\n<config>\n <cams>\n" << GoodCamera()
        << camera("camType='13' connection='6' comm='1' addr485='" + text + "' offTime='7" + text + "' " + longName +
                  "='" + text + "'")
        << camera("camType='13' connection='6' comm='7'")                     // a port that cannot be opened
        << camera("camType='13' connection='6' comm='8' commSpeed='0'")       // a speed the port does not take
        << camera("camType='13' connection='6' comm='8'")
        << camera("camType='12' connection='2' addrINet='" + text + "'")    // a refused address
        << camera("camType='99' connection='6'")                             // no driver
        << camera("camType='13' connection='2'")                             // a type and connection apart
        << camera("camType='13' connection='6' comm='1'", text)
        << "  <item type='" + text + "'/>\n  <" + longName + "/>\n"
        << " </cams>\n <net>\n"
        << "  <item type='interface' address='127.0.0.1' port='0'/>\n"
        << "  <item type='interface' address='127.0.0.1' port='" + takenPort + "'/>\n"
        << "  <item type='interface' address='" + text + "' port='" + text + "'/>\n"
        << " </net>\n <" + longName + "><item/></" + longName + ">\n</config>\n";

    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    ExpectTheGoodCameraMoves(server);
    ASSERT_TRUE(server.WaitForStderr("cannot listen", 10000)) << server.Stderr();
    ASSERT_TRUE(server.WaitForStderr("COM7", 10000)) << server.Stderr();
    ServerProcess second(QVVEYRASRV_PATH);
    ASSERT_TRUE(second.WaitExit(20000));
    ExpectCleanStop(server);

    const std::string all = server.Stderr() + second.Stderr();
    std::size_t lines = 0;
    for (const std::string& line : SplitLines(all)) {
        if (line.rfind("QVVeyraSrv: ", 0) != 0)
            continue;
        ++lines;
        EXPECT_EQ(line.rfind("QVVeyraSrv: forged", 0), std::string::npos) << line;
        EXPECT_EQ(line.find_first_of("\r\t\x01\x7F"), std::string::npos) << line;
        EXPECT_LT(line.size(), 1500u) << line;
        EXPECT_EQ(line.find(std::string(65, 'h')), std::string::npos) << line;
        EXPECT_EQ(line.find(std::string(65, 'n')), std::string::npos) << line;
    }
    // Every kind is among them.
    for (const char* kind : {"(record 2): addr485=", "(record 2): offTime=", "(record 2): an", "cannot be opened",
                             "is never opened", "is not host or host:port", "camType 99", "works over",
                             "userPass does not unscramble", "under cams has type=", "element <an",
                             "cannot listen", "is not a dotted IPv4 address", "port=\"x\\x0A",
                             "under <config> is not read", "QVVeyraSrv is already running"})
        EXPECT_NE(all.find(kind), std::string::npos) << kind << "\n" << all;
    EXPECT_GE(lines, 16u) << all;
}

// The parser's message quotes the file, and the line names the file's path: both are cut
// and escaped like every other text.
TEST_F(ConfigLines, TheParsersReasonAndThePathAreCutAndEscaped)
{
    TempDir root;
    const std::string common = root.File(std::string("x\n\x01QVVeyraSrv: forged\x7F") + std::string(150, 'p'));
    ScopedEnv commonEnv("QV_COMMON_APPDATA", common);
    ASSERT_TRUE(std::filesystem::create_directories(common + "/Quorvel/Veyra"));
    const std::string name = "a" + std::string(3000, 'n');
    std::ofstream(common + "/Quorvel/Veyra/QVVeyraSrvCfg.xml") << "<config><cams></" << name << "></config>";
    ServerProcess server(QVVEYRASRV_PATH);
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(server.WaitExit(20000));
    const std::vector<std::string> lines = ServerLines(server.Stderr());
    ASSERT_EQ(lines.size(), 1u) << server.Stderr();
    EXPECT_NE(lines[0].find("/x\\x0A\\x01QVVeyraSrv: forged\\x7Fppp"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("Opening and ending tag mismatch: cams line 1 and ann"), std::string::npos) << lines[0];
    EXPECT_LT(lines[0].size(), 900u) << lines[0];
}

}   // namespace
