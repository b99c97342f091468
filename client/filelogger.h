#pragma once
// CFileLogger: the client's text log, set up by "logger.ini" beside the program.
//
// [options] level (default 0) is the highest level written; a call with a higher level
// writes nothing, so level 0 turns off everything above 0 and Log (level 4) needs at least
// 4. [options] logfile names the log (default: "logger.log" beside the program); a relative
// name is taken relative to the working directory, as an administrator writes it. A log
// in a folder that does not exist (yet) loses its lines without an error; any other open
// that fails (a folder in the log's place, a path through a file, no permission) turns
// logging off for the rest of the run, with one trace mark naming the file and the reason.
//
// Each line is "YYYY-MM-DD hh:mm:ss.mmm: [level] (thread id) function message\n" in local
// time, the thread id being the kernel's (gettid). The file is opened, written and closed
// for every line, as administrators rely on (they may move or delete the log while the
// client runs). The line goes out in one append write, so lines of several threads and of
// several client processes sharing one log never interleave. A line that does not fit
// whole (a full disk, the file size limit) is not kept in part: the bytes that went out are
// cut off again, so the next line does not continue it. A new log is created 0600;
// What is in the log's place must be a regular file of the effective user with one link
// (no FIFO, device, symbolic link, file of another user or second name of another file):
// otherwise logging stops for the rest of the run, with a trace mark, and the file is left
// as it is. The open never waits.
//
// Threads: any thread.

#include <cstdarg>
#include <mutex>
#include <string>

class CFileLogger {
public:
    // Reads <folder>/logger.ini; folder is the program folder (with or without a trailing
    // slash).
    explicit CFileLogger(const std::string& programFolder);

    void Write(int level, const char* function, const char* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    // Write with level 4.
    void Log(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));

    int Level() const { return m_level; }
    const std::string& LogFile() const { return m_logFile; }
    // Logging stopped at a refused log file.
    bool IsOff() const
    {
        std::lock_guard guard(m_lock);
        return m_off;
    }

private:
    // Logging stops for the run; the mark names the file and why.
    void Refuse(const std::string& reason);

    int m_level = 0;
    std::string m_logFile;
    mutable std::mutex m_lock;
    bool m_off = false;   // under m_lock
};

// The program's logger, made on first use from the program folder.
CFileLogger& TheFileLogger();
