/*
 * Checks, from tables of cases, how the ini text becomes settings and which signals those settings
 * let through.
 */
#include "platform/crash/crashsettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "testsupport/tempdir.h"

namespace {

TEST(CrashSettings, ReadsTheDumpSection)
{
    // Names match in either letter case, large dump values are kept as they are, and negative ones
    // become 0, down to the smallest LONG. The code -1073741819 is the signed reading of
    // 0xC0000005.
    const struct {
        const char* ini;   // nullptr: no file
        CrashSettings expected;
    } cases[] = {
        {nullptr, {2, 0}},
        {"[other]\ndump=0\n", {2, 0}},
        {"[dump]\ndump=0\n", {0, 0}},
        {"[dump]\ndump=1\ncode=11\n", {1, 11}},
        {"[DUMP]\nDump=3\n", {3, 0}},
        {"[dump]\ndump=837\n", {837, 0}},
        {"[dump]\ndump=-1\n", {0, 0}},
        {"[dump]\ndump=-2147483648\n", {0, 0}},
        {"[dump]\ncode=-1073741819\n", {2, 0xC0000005}},
        {"[dump]\ndump=abc\n", {0, 0}},   // no digits read as 0, as the profile functions do
    };
    for (const auto& c : cases) {
        // A new folder per case, so that the case without a file cannot find one written by
        // another.
        TempDir dir;
        const std::string path = dir.File("QVVeyraSrv.ini");
        if (c.ini != nullptr)
            std::ofstream(path) << c.ini;
        EXPECT_EQ(ReadCrashSettings(path), c.expected) << (c.ini ? c.ini : "(no file)");
    }
}

TEST(CrashSettings, CodeFiltersBySignalOrExceptionCode)
{
    // 0xC0000005 accepts SIGSEGV as well as SIGBUS, while the number of SIGSEGV does not let
    // SIGFPE through. The last case shows that dump 0 wins even over a matching code.
    const struct {
        CrashSettings settings;
        int signal;
        bool wanted;
    } cases[] = {
        {{2, 0}, SIGSEGV, true},
        {{2, 0}, SIGABRT, true},
        {{0, 0}, SIGSEGV, false},
        {{1, SIGSEGV}, SIGSEGV, true},
        {{1, SIGSEGV}, SIGFPE, false},
        {{1, 0xC0000005}, SIGSEGV, true},
        {{1, 0xC0000005}, SIGBUS, true},
        {{1, 0xC0000005}, SIGILL, false},
        {{1, 0xC0000094}, SIGFPE, true},
        {{4, 0x40000015}, SIGABRT, true},
        {{0, SIGSEGV}, SIGSEGV, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashReportWanted(c.settings, c.signal), c.wanted)
            << "dump " << c.settings.dump << " code " << c.settings.code << " signal " << c.signal;
}

}   // namespace
