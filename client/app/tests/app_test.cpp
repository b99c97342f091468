// The client's start-up pieces: the forwarded text from the command line, the rules that
// apply a received text, the instance link in this process and between two processes of
// the built QVVeyra, and the crash handler's fixed file names.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "client/app/commandline.h"
#include "client/app/crashsetup.h"
#include "client/app/instancelink.h"
#include "platform/crash/crashhandler.h"
#include "platform/ipc/localchannel.h"
#include "testsupport/offscreen.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"
#include "testsupport/waitfor.h"

#ifdef QVVEYRA_PATH
#include "client/settings/settingsfile.h"
#include "platform/com/moduleregister.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#endif

namespace {

struct ForwardCase {
    const char* what;
    std::vector<std::string> args;
    std::string text;
};

TEST(ClientCommandLine, ForwardedTextFromArguments)
{
    const std::vector<ForwardCase> cases = {
        {"run with a value", {"-run", "Tour"}, "rTour\n"},
        {"run without a value", {"-run"}, ""},
        {"slash prefix", {"/run", "Tour"}, "rTour\n"},
        {"word compared with case", {"-Run", "Tour"}, ""},
        {"unknown options and words", {"-foo", "bar", "-minimized", "-config", "a.xml"}, ""},
        {"id alone is no command", {"-id", "X"}, ""},
        {"the last id wins and leads", {"-id", "A", "-stop", "-id", "B"}, "iB\ns\n"},
        {"veskon then run: two lines", {"-veskon", "-run", "P"}, "n\nrP\n"},
        {"every letter in order",
         {"-select", "Gate by host", "-stop", "-exit", "-veskoff", "-veskon"},
         "dGate by host\ns\nx\nf\nn\n"},
        {"a value is taken whatever it looks like", {"-run", "-exit"}, "r-exit\n"},
        {"empty label selects the current device", {"-select", ""}, "d\n"},
    };
    for (const ForwardCase& c : cases)
        EXPECT_EQ(BuildForwardedText(c.args), c.text) << c.what;
}

TEST(ClientCommandLine, LongTextIsCutOnACharacterBoundary)
{
    const std::string ascii(5000, 'a');
    const std::string text = BuildForwardedText({"-run", ascii});
    ASSERT_EQ(text.size(), kForwardedTextLimit);
    EXPECT_EQ(text.substr(0, 2), "ra");

    // "r" + two-byte letters: byte 4095 would split one, so the cut falls before it.
    std::string cyrillic;
    for (int i = 0; i < 2500; ++i)
        cyrillic += "\xD0\x96";
    const std::string cut = BuildForwardedText({"-run", cyrillic});
    EXPECT_EQ(cut.size(), 4095u);   // 1 + 2047 * 2
    EXPECT_EQ(static_cast<unsigned char>(cut.back()), 0x96);
    const std::string euro = BuildForwardedText({"-run", std::string(4092, 'b') + "\xE2\x82\xAC"});
    EXPECT_EQ(euro.size(), 4093u);   // the three-byte sign would end at 4096
    EXPECT_EQ(CutAtCharacter("abc", 3), "abc");
}

TEST(ClientCommandLine, StartupOptions)
{
    const SStartupOptions none = ReadStartupOptions({});
    EXPECT_EQ(none.x, -1);
    EXPECT_EQ(none.y, -1);
    EXPECT_FALSE(none.minimized);

    const SStartupOptions all =
        ReadStartupOptions({"-x", "120", "/y", "-7", "/MINIMIZED", "-Config", "c.xml", "-ID", "X", "-run", "P"});
    EXPECT_EQ(all.x, 120);
    EXPECT_EQ(all.y, -7);
    EXPECT_TRUE(all.minimized);
    EXPECT_EQ(all.config, "c.xml");
    EXPECT_EQ(all.id, "X");

    // x and y compare with case; a missing value leaves the option alone; junk reads as 0.
    const SStartupOptions odd = ReadStartupOptions({"-X", "5", "-y", "abc", "-config"});
    EXPECT_EQ(odd.x, -1);
    EXPECT_EQ(odd.y, 0);
    EXPECT_EQ(odd.config, "");
}

// Records what the forwarded lines do.
struct Recorder {
    std::vector<std::string> calls;
    bool tracking = false;
    SForwardedTargets Targets()
    {
        SForwardedTargets t;
        t.selectDevice = [this](const std::string& label) {
            calls.push_back("d:" + label);
            return true;
        };
        t.runProgram = [this](const std::string& name) {
            calls.push_back("r:" + name);
            return true;
        };
        t.stopProgram = [this] { calls.push_back("s"); };
        t.close = [this] { calls.push_back("x"); };
        t.trackingOn = [this] { return tracking; };
        t.setTracking = [this](bool on) {
            tracking = on;
            calls.push_back(on ? "n" : "f");
        };
        return t;
    }
};

struct ApplyCase {
    const char* what;
    std::string text;
    std::string identifier;
    bool trackingBefore;
    std::vector<std::string> calls;
};

TEST(ForwardedText, AddresseeRuleAndLetters)
{
    const std::vector<ApplyCase> cases = {
        {"no i line: instances without id act", "rTour\ndGate by h\ns\n", "", false, {"r:Tour", "d:Gate by h", "s"}},
        {"no i line: an instance with id ignores", "rTour\nx\n", "X", false, {}},
        {"addressed to X", "iX\ndGate\nx\n", "X", false, {"d:Gate", "x"}},
        {"addressed to X, instance without id", "iX\ndGate\n", "", false, {}},
        {"identifier compared byte for byte", "ix\nrP\n", "X", false, {}},
        {"addressee changes mid-text", "rA\niX\nrB\ni\nrC\n", "", false, {"r:A", "r:C"}},
        {"empty lines and unknown letters skipped", "\n\nq\nrP\n\n", "", false, {"r:P"}},
        {"last line without a line feed", "s", "", false, {"s"}},
        {"text ends at a NUL", std::string("s\n\0x\n", 5), "", false, {"s"}},
        {"tracking on only when off", "n\nn\nf\nf\n", "", false, {"n", "f"}},
        {"tracking off when on", "f\n", "", true, {"f"}},
        {"empty label", "d\n", "", false, {"d:"}},
    };
    for (const ApplyCase& c : cases) {
        Recorder recorder;
        recorder.tracking = c.trackingBefore;
        ApplyForwardedText(c.text, c.identifier, recorder.Targets());
        EXPECT_EQ(recorder.calls, c.calls) << c.what;
    }
    ApplyForwardedText("rP\nx\nn\n", "", SForwardedTargets{});   // empty targets do nothing
}

class InstanceLinkTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureOffscreenApplication(); }

    // Runs the event loop until the predicate holds.
    static bool Pump(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return WaitFor(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return done();
            },
            timeoutMs);
    }

    TempDir m_runtime;
    ScopedEnv m_env{"QV_RUNTIME_DIR", m_runtime.Path()};
};

TEST_F(InstanceLinkTest, NoInstanceMeansNotDelivered)
{
    EXPECT_EQ(ForwardToInstances("x\n", 2000), 0);
}

TEST_F(InstanceLinkTest, TextReachesTheReceiverFromTheEventLoop)
{
    std::vector<std::string> received;
    std::unique_ptr<CInstanceLink> link =
        CInstanceLink::Start([&](const std::string& text) { received.push_back(text); }, nullptr, "X");
    ASSERT_TRUE(link);
    struct stat info {};
    ASSERT_EQ(::stat(link->Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    // Another process sends (a forked child; this process's own endpoint is skipped).
    const pid_t self = ::getpid();
    TiedProcess child([self] {
        const LocalBytes message{'i', 'X', '\n', 'r', 'P', '\n'};
        const auto reply = Request(kInstanceChannelName, self, message, 10000);
        return reply && *reply == LocalBytes{'1'} ? 0 : 3;
    });
    ASSERT_TRUE(child.Started()) << child.Error();
    ASSERT_TRUE(Pump([&] { return !received.empty(); })) << "no text";
    EXPECT_EQ(received[0], "iX\nrP\n");
    EXPECT_EQ(DescribeStatus(child.Wait(20000)), "exit 0");

    // A receiver that ends the link (a forwarded x closing the window) is safe.
    bool ended = false;
    link.reset();   // one endpoint per process
    link = CInstanceLink::Start([&](const std::string&) {
        link.reset();
        ended = true;
    });
    ASSERT_TRUE(link);
    TiedProcess second([self] { return Request(kInstanceChannelName, self, LocalBytes{'x', '\n'}, 10000) ? 0 : 3; });
    ASSERT_TRUE(second.Started()) << second.Error();
    ASSERT_TRUE(Pump([&] { return ended; }));
    EXPECT_FALSE(link);
    EXPECT_EQ(DescribeStatus(second.Wait(20000)), "exit 0");
}

TEST_F(InstanceLinkTest, AnotherUsersProcessIsRefused)
{
    std::vector<std::string> received;
    std::unique_ptr<CInstanceLink> link =
        CInstanceLink::Start([&](const std::string& text) { received.push_back(text); });
    ASSERT_TRUE(link);
    SetPeerUidForTesting([](int, uid_t reported) { return reported + 1; });
    const pid_t self = ::getpid();
    TiedProcess child([self] { return Request(kInstanceChannelName, self, LocalBytes{'x', '\n'}, 5000) ? 0 : 3; });
    ASSERT_TRUE(child.Started()) << child.Error();
    // Serve until the child has its answer (a refusal closes the connection unanswered).
    ASSERT_TRUE(Pump([&] { return child.Wait(0).has_value(); }, 20000));
    SetPeerUidForTesting(nullptr);
    EXPECT_EQ(DescribeStatus(child.WaitStatus()), "exit 3");
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
}

// A child that installs the handler on `folder` and faults; its wait status, and what it
// wrote to stderr in `err`.
int CrashChild(const std::string& folder, std::string& err)
{
    TiedProcess child(
        [&folder] {
            if (!InstallClientCrashHandler(folder))
                return 7;
            ::raise(SIGSEGV);
            return 8;
        },
        {ChildOutput::Inherit, ChildOutput::Read});
    const std::optional<int> status = child.Wait(30000);
    err = child.Err();
    return status ? *status : -1;
}

TEST(ClientCrash, FixedFileNamesAndDumpSettings)
{
    struct Case {
        const char* ini;   // nullptr: no file
        bool report;
    };
    const std::vector<Case> cases = {
        {nullptr, true},
        {"[dump]\ndump=1\n", true},
        {"[dump]\ndump=2\n", true},
        {"[dump]\ndump=0\n", false},
        {"[dump]\ndump=-3\n", false},
        {"[dump]\ndump=2\ncode=11\n", true},
        {"[dump]\ndump=2\ncode=8\n", false},
    };
    for (const Case& c : cases) {
        TempDir folder;
        if (c.ini)
            std::ofstream(folder.File("QVVeyra.ini")) << c.ini;
        std::string err;
        const int status = CrashChild(folder.Path(), err);
        struct stat info {};
        const bool written = ::stat(folder.File("QVVeyra.dmp").c_str(), &info) == 0;
        EXPECT_EQ(written, c.report) << (c.ini ? c.ini : "no file");
        if (c.report) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
            // The crash line, then the report's full path on a line of its own.
            EXPECT_NE(err.find("QVVeyra.dmp\n" + folder.File("QVVeyra.dmp") + "\n"), std::string::npos) << err;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        }
    }
}

#ifdef QVVEYRA_PATH

// The built program: with no client running, a forwarding command line ends at once with
// status 1 and opens no window (no display is set).
TEST(ClientProgram, ForwarderWithoutInstanceExitsOne)
{
    TempDir runtime;
    ScopedEnv env("QV_RUNTIME_DIR", runtime.Path());
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    ServerProcess forwarder(QVVEYRA_PATH, {"-exit"});
    ASSERT_TRUE(forwarder.Started());
    const std::optional<int> status = forwarder.WaitExit(30000);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << forwarder.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 1) << forwarder.Stderr();
}

// Two processes of the built program: a forwarder reaches the running instance's endpoint
// and reports delivery (the instance here is this test process's link under the same
// runtime folder, standing for a running client).
TEST_F(InstanceLinkTest, ForwarderProcessDeliversToRunningInstance)
{
    std::vector<std::string> received;
    std::unique_ptr<CInstanceLink> link =
        CInstanceLink::Start([&](const std::string& text) { received.push_back(text); }, nullptr, "X");
    ASSERT_TRUE(link);
    ServerProcess forwarder(QVVEYRA_PATH, {"-id", "X", "-select", "Gate by host", "-veskon", "-run", "P"});
    ASSERT_TRUE(forwarder.Started());
    std::optional<int> status;
    ASSERT_TRUE(Pump([&] { return (status = forwarder.WaitExit(10)).has_value(); }, 60000)) << forwarder.Stderr();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << forwarder.Stderr();
    ASSERT_TRUE(Pump([&] { return !received.empty(); }));
    EXPECT_EQ(received[0], "iX\ndGate by host\nn\nrP\n");
}

// Two clients of the built program on one runtime folder, one started with "-id X": an
// addressed -exit closes only X, an unaddressed one the other, each with its settings
// written; a forwarder run afterwards finds nobody.
class TwoClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings file is written through the configuration component.
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(std::string(PTZ_COMPONENT_DIR) + "/mhcfg.so", error)) << error;
    }
    void WriteSettings(const std::string& path)
    {
        CClientSettings settings;
        settings.net.bindings.clear();
        settings.net.servers.clear();
        ASSERT_TRUE(SerializeConfig(settings, TRUE, SettingsLocation::Default(path)));
    }
    static ino_t Inode(const std::string& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    // The endpoint of the client process, once it listens.
    bool Listening(const ServerProcess& client, int timeoutMs)
    {
        const std::string socket = LocalChannelFolder() + "/" + LocalEndpointFileName(kInstanceChannelName, client.Pid());
        struct stat info {};
        return WaitFor([&] { return ::stat(socket.c_str(), &info) == 0; }, timeoutMs);
    }
    // Forwards until a client takes the text: a client still busy with its first start
    // (component registration) does not answer within the forwarder's wait.
    static int ForwardUntilTaken(const std::vector<std::string>& args)
    {
        int code = -1;
        WaitFor([&] { return (code = Forward(args)) != 1; }, 200000);
        return code;
    }
    static int Forward(const std::vector<std::string>& args)
    {
        ServerProcess forwarder(QVVEYRA_PATH, args);
        const std::optional<int> status = forwarder.WaitExit(60000);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    ScopedEnv m_platform{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(TwoClients, AddressedExitReachesOnlyItsInstance)
{
    const std::string plainConfig = m_env.Path() + "/plain.xml";
    const std::string namedConfig = m_env.Path() + "/named.xml";
    WriteSettings(plainConfig);
    WriteSettings(namedConfig);
    const ino_t plainBefore = Inode(plainConfig);
    const ino_t namedBefore = Inode(namedConfig);

    ServerProcess plain(QVVEYRA_PATH, {"-config", plainConfig});
    ServerProcess named(QVVEYRA_PATH, {"-config", namedConfig, "-id", "X"});
    ASSERT_TRUE(plain.Started() && named.Started());
    // The first start registers the components into the temporary registry: slow under
    // the sanitizers.
    ASSERT_TRUE(Listening(plain, 200000)) << plain.Stderr();
    ASSERT_TRUE(Listening(named, 200000)) << named.Stderr();

    // Both answer (the unaddressed stop is taken by the plain one), yet neither takes a
    // command for an identifier that no instance has.
    EXPECT_EQ(ForwardUntilTaken({"-stop"}), 0);
    EXPECT_EQ(ForwardUntilTaken({"-id", "X", "-stop"}), 0);
    EXPECT_EQ(Forward({"-id", "nobody", "-exit"}), 1);
    EXPECT_FALSE(plain.WaitExit(200).has_value());
    EXPECT_FALSE(named.WaitExit(200).has_value());

    EXPECT_EQ(ForwardUntilTaken({"-id", "X", "-exit"}), 0);
    std::optional<int> status = named.WaitExit(30000);
    ASSERT_TRUE(status.has_value()) << named.Stderr();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << named.Stderr();
    EXPECT_NE(Inode(namedConfig), namedBefore);
    EXPECT_FALSE(plain.WaitExit(500).has_value());   // not addressed: still running

    EXPECT_EQ(ForwardUntilTaken({"-exit"}), 0);
    status = plain.WaitExit(30000);
    ASSERT_TRUE(status.has_value()) << plain.Stderr();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << plain.Stderr();
    EXPECT_NE(Inode(plainConfig), plainBefore);

    EXPECT_EQ(Forward({"-exit"}), 1);
}

#endif

}  // namespace
