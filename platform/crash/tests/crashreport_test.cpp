/*
 * Calls the report writer and its helpers directly, without a real crash, and checks the text they
 * leave in a temporary file. The crash markers are shared by the whole process, so the tests that
 * depend on them clear them before and after. Signal data is made up in a siginfo_t or left out,
 * which shows that the optional parts of the report follow their inputs.
 */
#include "platform/crash/crashreport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/crash/crashmarkers.h"
#include "testsupport/tempdir.h"

namespace {

std::string ReportText(const CrashReportInput& input)
{
    TempDir dir;
    const std::string path = dir.File("report");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_GE(fd, 0);
    WriteCrashReport(fd, input);
    ::close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CrashReport, HoldsSignalAddressMarkersAndCallChain)
{
    ClearCrashMarkers();
    AppendCrashMarker("OnOK;");
    AppendCrashMarker("OnExit;");

    siginfo_t info{};
    info.si_signo = SIGSEGV;
    // SEGV_MAPERR is 1, and a positive code is what makes the report say that the fault raised the
    // signal.
    info.si_code = SEGV_MAPERR;
    info.si_addr = reinterpret_cast<void*>(std::uintptr_t{0x1234});
    CrashReportInput input;
    input.program = "QVVeyraSrv";
    input.signal = SIGSEGV;
    input.info = &info;
    input.level = 1;
    const std::string text = ReportText(input);

    EXPECT_EQ(text.rfind("QVVeyraSrv crash report\n", 0), 0u) << text;
    EXPECT_NE(text.find("signal: 11 SIGSEGV\n"), std::string::npos) << text;
    EXPECT_NE(text.find("exception code: 0xc0000005\n"), std::string::npos) << text;
    EXPECT_NE(text.find("signal code: 1 (raised by the fault)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("address: 0x0000000000001234\n"), std::string::npos) << text;
    EXPECT_NE(text.find("process: " + std::to_string(::getpid()) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("markers: OnOK;OnExit;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("call chain:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("memory map:"), std::string::npos) << "level 1 keeps the map out";
    EXPECT_NE(text.find("end of report\n"), std::string::npos);
    ClearCrashMarkers();
}

TEST(CrashReport, LevelTwoAddsTheMemoryMap)
{
    CrashReportInput input;
    input.program = "QVVeyra";
    input.signal = SIGABRT;
    input.level = 2;
    const std::string text = ReportText(input);
    EXPECT_NE(text.find("signal: 6 SIGABRT\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("address:"), std::string::npos) << "no siginfo, no address";
    const auto map = text.find("memory map:\n");
    ASSERT_NE(map, std::string::npos);
    // Linux names the main thread's stack this way in the map, so finding it after the heading
    // shows that the file's contents were copied.
    EXPECT_NE(text.find("[stack]", map), std::string::npos);
}

TEST(CrashReport, NumbersAreFormattedByHand)
{
    TempDir dir;
    const std::string path = dir.File("numbers");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    CrashWriteDecimal(fd, 0);
    CrashWrite(fd, " ");
    // The smallest long long, written as a subtraction because 9223372036854775808 alone does not
    // fit the type.
    CrashWriteDecimal(fd, -9223372036854775807LL - 1);
    CrashWrite(fd, " ");
    CrashWriteHex(fd, 0xC0000005, 8);
    CrashWrite(fd, " ");
    CrashWriteHex(fd, 0x1F, 4);
    CrashWrite(fd, " ");
    // minDigits is a lower bound only: all 16 digits appear although 1 is asked for.
    CrashWriteHex(fd, 0xFFFFFFFFFFFFFFFFull, 1);
    ::close(fd);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0 -9223372036854775808 0xc0000005 0x001f 0xffffffffffffffff");
}

TEST(CrashMarkers, KeepEventsUpToTheirCapacity)
{
    ClearCrashMarkers();
    AppendCrashMarker("already running;");
    EXPECT_EQ(CrashMarkers(), "already running;");

    ClearCrashMarkers();
    const std::string block(1000, 'x');
    for (int i = 0; i < 5; ++i)
        AppendCrashMarker(block);
    // Four blocks fit and the fifth is cut to 95 bytes, giving 4095; an append that does not fit
    // is shortened, not refused.
    EXPECT_EQ(CrashMarkers().size(), kCrashMarkerCapacity - 1);
    ClearCrashMarkers();
}

TEST(CrashMarkers, CallChainIsHexWithinItsLimit)
{
    ClearCrashMarkers();
    AppendCrashCallChain(208);
    const std::string chain = CrashMarkers();
    ASSERT_FALSE(chain.empty());
    EXPECT_LE(chain.size(), 208u);
    // An entry is eight digits and a semicolon, so a length divisible by 9 means that no entry was
    // cut: 208 leaves room for 23 entries, or 207 characters.
    EXPECT_EQ(chain.size() % 9, 0u) << chain;
    for (std::size_t i = 0; i < chain.size(); i += 9) {
        EXPECT_EQ(chain[i + 8], ';') << chain;
        EXPECT_EQ(chain.substr(i, 8).find_first_not_of("0123456789abcdef"), std::string::npos) << chain;
    }

    ClearCrashMarkers();
    AppendCrashCallChain(20);
    EXPECT_LE(CrashMarkers().size(), 20u);
    ClearCrashMarkers();
}

}   // namespace
