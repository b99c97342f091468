// The widget tests' program: one QApplication on the offscreen platform for all tests.

#include <QApplication>
#include <gtest/gtest.h>

#include "testsupport/offscreen.h"

// Fontconfig keeps its caches until exit on purpose; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    EnsureOffscreenApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
