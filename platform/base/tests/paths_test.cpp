/*
 * Checks how the program's folders follow from environment variables, and how paths are joined and
 * created. Scoped guards set or unset the variables for one block at a time, so the functions have
 * to look at the environment on each call: a remembered first answer would fail the next block.
 * Folder creation is tried for real inside a temporary folder.
 */
#include "platform/base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <filesystem>

#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

TEST(Paths, ProgramFolderIsTheExecutablesFolder)
{
    // The kernel's link to the running binary gives the expected folder without relying on the
    // working directory or on how the program was started.
    const auto exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(ProgramFolder(), exe.parent_path().string());
    // This ties the test to the file name of the executable: building it under another name makes
    // the check fail.
    EXPECT_EQ(ProgramName(), "base_tests");
}

TEST(Paths, CommonDataFolderFollowsItsVariable)
{
    {
        // The slash at the end of the variable must go, so that the paths built on it do not
        // contain a double slash.
        ScopedEnv env("QV_COMMON_APPDATA", "/srv/qv/");
        EXPECT_EQ(CommonAppDataFolder(), "/srv/qv");
        EXPECT_EQ(VeyraDataFolder(), "/srv/qv/Quorvel/Veyra");
        EXPECT_EQ(SerialPortsIniPath(), "/srv/qv/Quorvel/Veyra/SerialPorts.ini");
        EXPECT_EQ(MachineRegistryFolder(), "/srv/qv/Quorvel/registry");
    }
    // A variable that is set but empty counts as unset. With an empty base, JoinPath would return
    // a relative path.
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv env("QV_COMMON_APPDATA", value);
        EXPECT_EQ(CommonAppDataFolder(), "/var/lib");
        EXPECT_EQ(SerialPortsIniPath(), "/var/lib/Quorvel/Veyra/SerialPorts.ini");
    }
}

TEST(Paths, UserDataFolderFallsBackThroughXdgToHome)
{
    // HOME stays the same for the three blocks, so the outcome depends on the other two variables.
    // QV_APPDATA comes first, then XDG_CONFIG_HOME, and only then .config below HOME.
    ScopedEnv home("HOME", "/home/op");
    {
        ScopedEnv qv("QV_APPDATA", "/data/user");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(AppDataFolder(), "/data/user");
        EXPECT_EQ(UserRegistryFolder(), "/data/user/Quorvel/registry");
    }
    {
        ScopedEnv qv("QV_APPDATA", std::nullopt);
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(AppDataFolder(), "/xdg");
    }
    {
        ScopedEnv qv("QV_APPDATA", std::nullopt);
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(AppDataFolder(), "/home/op/.config");
        EXPECT_EQ(UserRegistryFolder(), "/home/op/.config/Quorvel/registry");
    }
}

TEST(Paths, RuntimeAndRegistryFoldersFollowTheirVariables)
{
    {
        ScopedEnv qv("QV_RUNTIME_DIR", "/run/qv");
        ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(RuntimeFolder(), "/run/qv");
    }
    {
        // The variable is unset explicitly because the environment that runs the tests may define
        // it, which would hide the fallback.
        ScopedEnv qv("QV_RUNTIME_DIR", std::nullopt);
        ScopedEnv xdg("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(RuntimeFolder(), "/run/user/1000");
    }
    {
        ScopedEnv qv("QV_RUNTIME_DIR", std::nullopt);
        ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(RuntimeFolder(), "/tmp");
    }
    {
        ScopedEnv reg("QV_REGISTRY_DIR", "/tmp/reg");
        EXPECT_EQ(RegistryDirOverride(), "/tmp/reg");
    }
}

TEST(Paths, MachineLockFolderIgnoresThePerUserRuntimeFolder)
{
    struct stat st {};
    // Not every system has /run/lock, so the expected folder is worked out from the host the test
    // runs on.
    const std::string systemLocks = stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) ? "/run/lock" : "/tmp";
    // XDG_RUNTIME_DIR differs from user to user. A lock for the whole machine placed there would
    // be a separate file for each user and would exclude nobody, so in these rows it must have no
    // effect.
    const struct {
        std::optional<std::string> qv;
        std::optional<std::string> xdg;
        std::string folder;
    } cases[] = {
        {"/run/qv/", "/run/user/1000", "/run/qv"},
        {std::nullopt, "/run/user/1000", systemLocks},
        {"", "/run/user/1000", systemLocks},
        {std::nullopt, std::nullopt, systemLocks},
    };
    for (const auto& c : cases) {
        ScopedEnv qv("QV_RUNTIME_DIR", c.qv);
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
        EXPECT_EQ(MachineLockFolder(), c.folder) << c.qv.value_or("<unset>") << " / " << c.xdg.value_or("<unset>");
    }
}

TEST(Paths, RegistryOverrideFollowsItsVariable)
{
    {
        ScopedEnv reg("QV_REGISTRY_DIR", "/tmp/reg");
        EXPECT_EQ(RegistryDirOverride(), "/tmp/reg");
    }
    ScopedEnv reg("QV_REGISTRY_DIR", std::nullopt);
    EXPECT_EQ(RegistryDirOverride(), "");
}

TEST(Paths, JoinPathUsesOneSlash)
{
    // Slashes are merged only where the two parts meet. An empty part adds none: "" with "tmp"
    // stays relative and "/tmp" with "" gains no slash at the end.
    const struct {
        const char* a;
        const char* b;
        const char* joined;
    } cases[] = {
        {"/var/lib", "Quorvel", "/var/lib/Quorvel"},
        {"/var/lib/", "Quorvel", "/var/lib/Quorvel"},
        {"/var/lib", "/Quorvel", "/var/lib/Quorvel"},
        {"/var/lib//", "//Quorvel/Veyra", "/var/lib/Quorvel/Veyra"},
        {"/", "tmp", "/tmp"},
        {"", "tmp", "tmp"},
        {"/tmp", "", "/tmp"},
        {"rel", "x", "rel/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.a, c.b), c.joined) << '"' << c.a << "\" + \"" << c.b << '"';
}

TEST(Paths, EnsureFolderCreatesParents)
{
    TempDir dir;
    const std::string deep = dir.File("Quorvel/Veyra/logs");
    EXPECT_TRUE(EnsureFolder(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(EnsureFolder(deep));   // already there
    EXPECT_TRUE(EnsureFolder(deep + "/"));

    std::ofstream(dir.File("plain")) << "x";
    // A plain file in the way makes the call fail, both as the folder itself and as one of its
    // parents.
    EXPECT_FALSE(EnsureFolder(dir.File("plain")));
    EXPECT_FALSE(EnsureFolder(dir.File("plain/sub")));
    EXPECT_FALSE(EnsureFolder(""));
}

}   // namespace
