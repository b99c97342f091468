/*
 * Checks the helpers other tests lean on: temporary folders, environment changes, a
 * pseudo-terminal pair, polling with a deadline, hex text and a loopback TCP server. Where a test
 * needs the state left behind by a destructor, the helper sits in an inner scope and the check
 * follows it. The socket tests act as a plain client through ConnectLoopback, so the server is
 * judged from outside its own code. The last test looks at a sanitizer setting and skips itself in
 * a build without one.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testsupport/loopback.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"

namespace {

// Takes the port in host byte order and returns a connected descriptor that the caller closes, or
// -1. A failed socket() needs no test of its own: connect() on -1 fails too and leads to the same
// result.
int ConnectLoopback(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The loop ends at end of file or at a read error and has no time limit, so the echo test also
// relies on the server closing the connection after its handler.
std::string ReadUntilClosed(int fd)
{
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

TEST(TempDir, IsUniqueAndRemovedWithItsContents)
{
    std::string kept;
    {
        TempDir a;
        TempDir b;
        ASSERT_FALSE(a.Path().empty());
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_TRUE(std::filesystem::is_directory(a.Path()));
        std::filesystem::create_directories(a.File("sub/deeper"));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the folder is removed.
        std::ofstream(a.File("sub/deeper/file.txt")) << "x";
        EXPECT_EQ(a.File("x.ini"), a.Path() + "/x.ini");
        kept = a.Path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, HonoursTmpdir)
{
    TempDir outer;
    // Destruction runs backwards: inner is removed, then TMPDIR is restored, and outer goes last.
    ScopedEnv env("TMPDIR", outer.Path() + "/");
    TempDir inner;
    EXPECT_EQ(std::filesystem::path(inner.Path()).parent_path().string(), outer.Path());
}

TEST(ScopedEnv, RestoresTheOldValueOrAbsence)
{
    ::unsetenv("PTZ_TEST_VARIABLE");
    {
        ScopedEnv env("PTZ_TEST_VARIABLE", "one");
        EXPECT_STREQ(std::getenv("PTZ_TEST_VARIABLE"), "one");
        {
            // No value means the variable is absent within this scope; the scope's end must bring
            // back "one", not the absence from before the outer scope.
            ScopedEnv inner("PTZ_TEST_VARIABLE", std::nullopt);
            EXPECT_EQ(std::getenv("PTZ_TEST_VARIABLE"), nullptr);
        }
        EXPECT_STREQ(std::getenv("PTZ_TEST_VARIABLE"), "one");
    }
    EXPECT_EQ(std::getenv("PTZ_TEST_VARIABLE"), nullptr);
}

TEST(PtyPair, PassesEveryByteUnchangedBothWays)
{
    PtyPair pty;
    ASSERT_GE(pty.MasterFd(), 0);
    const int port = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(port, 0) << pty.SlavePath();

    // CR, LF, ^C, XON/XOFF and 0xFF would be changed or swallowed by a cooked terminal.
    const auto frame = FromHex("ff 0d 0a 03 11 13 7f 00 04");
    ASSERT_EQ(write(port, frame.data(), frame.size()), ssize_t(frame.size()));
    EXPECT_EQ(ToHex(pty.ReadExactly(frame.size(), 2000)), "ff 0d 0a 03 11 13 7f 00 04");

    ASSERT_TRUE(pty.WriteAll(frame));
    std::vector<std::uint8_t> got(frame.size());
    std::size_t have = 0;
    // A read may bring only part of the nine bytes, so each try appends at have and asks for no
    // more than the rest: with 4 in hand it asks for 5.
    ASSERT_TRUE(WaitFor([&] {
        const ssize_t n = read(port, got.data() + have, got.size() - have);
        if (n > 0)
            have += static_cast<std::size_t>(n);
        return have == got.size();
    }));
    EXPECT_EQ(got, frame);
    close(port);

    // With the port closed the pair's own slave keeps the line up: silence, not an error.
    EXPECT_TRUE(pty.ReadAvailable(20).empty());
}

TEST(WaitFor, ReportsWhetherTheConditionCameTrue)
{
    std::atomic<bool> flag{false};
    std::jthread setter([&] { flag = true; });
    EXPECT_TRUE(WaitFor([&] { return flag.load(); }, 5000));
    EXPECT_FALSE(WaitFor([] { return false; }, 10));
}

TEST(Hex, ReadsAndWritesSpacedPairs)
{
    EXPECT_EQ(ToHex(std::vector<std::uint8_t>{0xff, 0x01, 0x00}), "ff 01 00");
    EXPECT_EQ(ToHex(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(FromHex("FF0100"), (std::vector<std::uint8_t>{0xff, 0x01, 0x00}));
    EXPECT_EQ(FromHex("a0 B1"), (std::vector<std::uint8_t>{0xa0, 0xb1}));
    EXPECT_FALSE(TryFromHex("f").has_value());
    EXPECT_FALSE(TryFromHex("f 0").has_value());
    EXPECT_FALSE(TryFromHex("zz").has_value());
}

TEST(LoopbackServer, RunsTheHandlerForEachConnection)
{
    LoopbackServer server([](LoopbackConnection& c) {
        const std::string request = c.ReadUntil("\r\n\r\n", 5000);
        c.WriteAll("echo:" + request);
    });
    ASSERT_NE(server.Port(), 0);
    for (int i = 0; i < 3; ++i) {
        const int fd = ConnectLoopback(server.Port());
        ASSERT_GE(fd, 0);
        const std::string request = "GET /" + std::to_string(i) + " HTTP/1.0\r\n\r\n";
        ASSERT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
        EXPECT_EQ(ReadUntilClosed(fd), "echo:" + request);
        close(fd);
    }
    EXPECT_EQ(server.Accepted(), 3);
}

TEST(LoopbackServer, AListenerIsSeenWithoutAConnection)
{
    std::uint16_t port = 0;
    {
        LoopbackServer server([](LoopbackConnection&) {});
        port = server.Port();
        EXPECT_TRUE(WaitForLoopbackListener(port, 5000));
        // Zero shows that the probe did not connect; a connection would have been counted here.
        EXPECT_EQ(server.Accepted(), 0);
    }
    EXPECT_FALSE(WaitForLoopbackListener(port, 50));
}

TEST(LoopbackServer, StopWakesAWaitingHandler)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> sawStop{false};
    LoopbackServer server([&](LoopbackConnection& c) {
        entered = true;
        const std::string got = c.Read(60'000);   // a silent peer; only Stop ends this
        sawStop = got.empty() && c.Stopping();
    });
    const int fd = ConnectLoopback(server.Port());
    ASSERT_GE(fd, 0);
    // Without this wait Stop could come before the handler runs, and the test would not show a
    // wake-up.
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    // sawStop is checked next with no further wait, so the handler must have finished by the time
    // Stop returns.
    server.Stop();
    EXPECT_TRUE(sawStop);
    close(fd);
}

}   // namespace

// The sanitizer build runs every test with the stack-use-after-return check: from CTest's
// ASAN_OPTIONS, or from the test program's defaults when it is run by hand.
extern "C" __attribute__((weak)) int __asan_option_detect_stack_use_after_return;

TEST(Sanitizer, ChecksAStackUseAfterReturn)
{
    // The weak reference has a null address when no sanitizer runtime defines the variable, so the
    // address is tested before the value is read.
    if (&__asan_option_detect_stack_use_after_return == nullptr)
        GTEST_SKIP() << "not a sanitizer build";
    const char* options = std::getenv("ASAN_OPTIONS");
    EXPECT_NE(__asan_option_detect_stack_use_after_return, 0)
        << "ASAN_OPTIONS=" << (options ? options : "(unset)") << " turns the check off";
}
