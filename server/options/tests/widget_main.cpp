// The widget tests' program: one QApplication on the offscreen platform for all tests.

#include <QApplication>
#include <gtest/gtest.h>

#include "platform/ui/qt/testing/offscreen.h"

int main(int argc, char** argv)
{
    EnsureOffscreenApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
