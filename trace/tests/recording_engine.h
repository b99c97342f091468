#pragma once
// A logging engine that records every call, for the trace library's tests. Used in-process
// through the loader's entry seam and, built into trace_fake_engine.so, through the real
// library load.
//
// Knobs:
//   SetEnabled(bool)        what IsEnabled answers (default true)
//   SetOnWrite(function)    runs inside each Write, e.g. to disturb errno or the last error
//   SetOnActive(function)   runs inside each SetActive with its flag
// Records: Writes(), Marks(), ActiveFlags() (every SetActive argument in order),
// IsEnabledCalls(), WritesBeforeActivation() (writes that came before any SetActive).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trace/logengine.h"

struct SRecordedWrite {
    std::string function;
    std::string file;
    int line = 0;
    std::optional<std::string> text;   // nullopt: the engine received a null text
    std::string category;
};

class RecordingEngine final : public ILogEngine {
public:
    bool IsEnabled() override
    {
        ++m_isEnabledCalls;
        return m_enabled.load();
    }

    void Write(const char* function, const char* file, std::int32_t line, const char* text,
               const char* category) override
    {
        if (m_onWrite)
            m_onWrite();
        std::lock_guard lock(m_lock);
        if (m_activeFlags.empty())
            ++m_writesBeforeActivation;
        m_writes.push_back({function ? function : "(null)", file ? file : "(null)", line,
                            text ? std::optional<std::string>(text) : std::nullopt,
                            category ? category : "(null)"});
    }

    void WriteMark(const char* text, const char* function, const char* file, std::int32_t line) override
    {
        std::lock_guard lock(m_lock);
        m_marks.push_back({function ? function : "", file ? file : "", line,
                           text ? std::optional<std::string>(text) : std::nullopt, "MARK"});
    }

    void SetActive(std::int32_t active) override
    {
        if (m_onActive)
            m_onActive(active);
        std::lock_guard lock(m_lock);
        m_activeFlags.push_back(active);
    }

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void SetOnWrite(std::function<void()> onWrite) { m_onWrite = std::move(onWrite); }
    void SetOnActive(std::function<void(int)> onActive) { m_onActive = std::move(onActive); }

    std::vector<SRecordedWrite> Writes() const
    {
        std::lock_guard lock(m_lock);
        return m_writes;
    }
    std::vector<SRecordedWrite> Marks() const
    {
        std::lock_guard lock(m_lock);
        return m_marks;
    }
    std::vector<int> ActiveFlags() const
    {
        std::lock_guard lock(m_lock);
        return m_activeFlags;
    }
    int IsEnabledCalls() const { return m_isEnabledCalls.load(); }
    int WritesBeforeActivation() const
    {
        std::lock_guard lock(m_lock);
        return m_writesBeforeActivation;
    }

private:
    mutable std::mutex m_lock;
    std::vector<SRecordedWrite> m_writes;
    std::vector<SRecordedWrite> m_marks;
    std::vector<int> m_activeFlags;
    int m_writesBeforeActivation = 0;
    std::atomic<bool> m_enabled{true};
    std::atomic<int> m_isEnabledCalls{0};
    std::function<void()> m_onWrite;
    std::function<void(int)> m_onActive;
};
