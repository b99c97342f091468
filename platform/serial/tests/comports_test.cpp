/*
 * Checks how a COM number becomes a port name and a device path, where an ini entry takes
 * precedence over the ttyS default. Both path tests set QV_COMMON_APPDATA to a temporary folder of
 * their own.
 */
#include "platform/serial/comports.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/paths.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

TEST(ComPorts, NameIsComAndNumber)
{
    EXPECT_EQ(ComPortName(1), "COM1");
    EXPECT_EQ(ComPortName(12), "COM12");
}

TEST(ComPorts, DevicePathComesFromTheIniOrDefaultsToTtyS)
{
    TempDir dir;
    ScopedEnv env("QV_COMMON_APPDATA", dir.Path());
    ASSERT_TRUE(EnsureFolder(VeyraDataFolder()));
    {
        // The inner scope closes the stream, so the text is in the file before the first lookup.
        std::ofstream ini(SerialPortsIniPath());
        ini << "[Ports]\nCOM1=/dev/ttyUSB0\ncom3 = /dev/pts/7\nCOM4=\n";
    }
    // The default is one below the COM number, so 2 gives ttyS1; 0 and -1 give an empty path.
    const struct {
        int com;
        const char* path;
    } cases[] = {
        {1, "/dev/ttyUSB0"},
        {3, "/dev/pts/7"},   // keys are case-insensitive
        {4, "/dev/ttyS3"},   // an empty value counts as no mapping
        {2, "/dev/ttyS1"},
        {0, ""},
        {-1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComPortDevicePath(c.com), c.path) << "COM" << c.com;
}

TEST(ComPorts, WithoutIniEveryPortIsTtyS)
{
    TempDir dir;
    ScopedEnv env("QV_COMMON_APPDATA", dir.Path());
    EXPECT_EQ(ComPortDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(ComPortDevicePath(16), "/dev/ttyS15");
}
