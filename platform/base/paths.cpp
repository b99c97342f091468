/*
 * Turns environment variables and built-in defaults into the folder paths the system uses, working
 * them out afresh on every call. The lookups try their variables in order of preference, treat an
 * empty value as missing, and trim trailing slashes from a value that was set. The registry and
 * product folders are joined onto the two data folders, so moving a data folder moves what lies
 * under it. Only EnsureFolder creates anything on disk.
 */
#include "platform/base/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// An unset or empty variable counts as unset, so `QV_APPDATA= prog` gives the default.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string ExecutablePath()
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        // readlink cuts a long path without an error and adds no terminator, so a completely
        // filled buffer may hold only part of it. The buffer then doubles (256, 512, ...) and the
        // link is read again.
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string HomeFolder()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// A lone "/" is kept, and an empty string stays empty, which RegistryDirOverride needs to report
// "unset". "/srv//" gives "/srv".
std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}   // namespace

std::string ProgramFolder()
{
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For "/prog" the slash is at 0, and the substr below would give an empty string instead of
    // the root.
    if (slash == 0)
        return "/";
    return exe.substr(0, slash);
}

std::string ProgramName()
{
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

std::string CommonAppDataFolder()
{
    const std::string value = Env("QV_COMMON_APPDATA");
    return value.empty() ? std::string("/var/lib") : StripTrailingSlashes(value);
}

std::string AppDataFolder()
{
    std::string value = Env("QV_APPDATA");
    if (value.empty())
        value = Env("XDG_CONFIG_HOME");
    if (value.empty())
        value = JoinPath(HomeFolder(), ".config");
    return StripTrailingSlashes(value);
}

std::string RegistryDirOverride()
{
    return StripTrailingSlashes(Env("QV_REGISTRY_DIR"));
}

std::string MachineRegistryFolder()
{
    return JoinPath(CommonAppDataFolder(), "Quorvel/registry");
}

std::string UserRegistryFolder()
{
    return JoinPath(AppDataFolder(), "Quorvel/registry");
}

std::string RuntimeFolder()
{
    std::string value = Env("QV_RUNTIME_DIR");
    if (value.empty())
        value = Env("XDG_RUNTIME_DIR");
    if (value.empty())
        value = "/tmp";
    return StripTrailingSlashes(value);
}

std::string MachineLockFolder()
{
    const std::string value = Env("QV_RUNTIME_DIR");
    if (!value.empty())
        return StripTrailingSlashes(value);
    // XDG_RUNTIME_DIR is per user: two users could each hold a lock there.
    struct stat st {};
    if (stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode))
        return "/run/lock";
    return "/tmp";
}

std::string VeyraDataFolder()
{
    return JoinPath(CommonAppDataFolder(), "Quorvel/Veyra");
}

std::string SerialPortsIniPath()
{
    return JoinPath(VeyraDataFolder(), "SerialPorts.ini");
}

// An empty piece yields the other one unchanged. A leading '/' in b does not make it replace a:
// "/a//" and "//b" give "/a/b", while "/" and "b" give "/b".
std::string JoinPath(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    std::string out = a;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    std::size_t start = 0;
    while (start < b.size() && b[start] == '/')
        ++start;
    if (out != "/")
        out += '/';
    out.append(b, start, std::string::npos);
    return out;
}

bool EnsureFolder(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Create each missing level in turn; another process creating one at the same time is fine.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        // Only a '/' or the end of the path completes a level: "/a/b" tries "/a" at pos 2 and
        // "/a/b" at pos 4.
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so only this check proves
    // that the result is a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
