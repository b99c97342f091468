// journex.so: a small logging engine that writes each trace as one line to a file, so a user
// can watch what the programs trace. It is optional: put it beside the programs (or on the
// dynamic linker's search path) and the trace library finds it.
//
// Knobs (environment, read when the engine is created and again at each activation):
//   JOURNEX_FILE     the log file; default journex.log in the program's folder
//   JOURNEX_ENABLED  "0" disables the engine: only messages without category are written
//
// Line: "2024-05-01 14:03:07.125 [tid] category function (file:line) text". The text's own
// trailing line ends are dropped, so each message is one line. Lines are appended and
// flushed one by one; the file opens on the first line and closes when the engine is
// deactivated. A file that cannot be opened loses the line silently.

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "trace/logengine.h"
#include "platform/base/paths.h"

namespace {

constexpr char kDefaultFileName[] = "journex.log";

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string_view WithoutLineEnds(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string TimeStamp()
{
    timeval now {};
    gettimeofday(&now, nullptr);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));
    return buffer;
}

class JournexEngine final : public ILogEngine {
public:
    JournexEngine() { Configure(); }

    bool IsEnabled() override
    {
        std::lock_guard lock(m_lock);
        return m_enabled;
    }

    void Write(const char* function, const char* file, std::int32_t line, const char* text,
               const char* category) override
    {
        AppendLine(category ? category : "DIRECT", function, file, line, text);
    }

    void WriteMark(const char* text, const char* function, const char* file, std::int32_t line) override
    {
        AppendLine("MARK", function, file, line, text);
    }

    void SetActive(std::int32_t active) override
    {
        if (active) {
            Configure();
            return;
        }
        std::lock_guard lock(m_lock);
        CloseFile();
    }

private:
    void Configure()
    {
        std::lock_guard lock(m_lock);
        const std::string file = Env("JOURNEX_FILE");
        const std::string path = file.empty() ? JoinPath(ProgramFolder(), kDefaultFileName) : file;
        if (path != m_path)
            CloseFile();
        m_path = path;
        m_enabled = Env("JOURNEX_ENABLED") != "0";
    }

    void AppendLine(const char* category, const char* function, const char* file, std::int32_t line, const char* text)
    {
        std::string out = TimeStamp();
        out += " [" + std::to_string(gettid()) + "] ";
        out += category;
        out += ' ';
        out += function ? function : "";
        out += " (";
        out += file ? file : "";
        out += ':' + std::to_string(line) + ") ";
        out += WithoutLineEnds(text ? text : "");
        out += '\n';

        std::lock_guard lock(m_lock);
        if (m_fd < 0)
            m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        std::string_view rest = out;
        while (!rest.empty()) {
            const ssize_t n = ::write(m_fd, rest.data(), rest.size());
            if (n <= 0)
                return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void CloseFile()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

    std::mutex m_lock;
    std::string m_path;
    bool m_enabled = true;
    int m_fd = -1;
};

}   // namespace

extern "C" __attribute__((visibility("default"))) ILogEngine* GetJournexEngine()
{
    // Never destroyed: the trace library's release at exit still calls SetActive(0).
    static JournexEngine* engine = new JournexEngine;
    return engine;
}
