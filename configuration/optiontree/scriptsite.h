#pragma once
// ScriptSite::CScriptSite: evaluates the rule scripts of option-tree descriptions. The
// scripts come from the documents being edited, so they run sandboxed: one script engine
// per site offering the language's built-ins only (no extensions, no host objects, no file,
// network or process access), and a watchdog that stops an evaluation after a time limit.
//
// The program must have a QCoreApplication (or a derived application object) before it
// creates a site. A site belongs to the thread that created it. The watchdog runs on its own thread and
// only interrupts the engine.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

class QJSEngine;

namespace ScriptSite {

// Default limit of one evaluation.
inline constexpr std::chrono::milliseconds kDefaultTimeLimit{5000};

class CScriptSite {
public:
    explicit CScriptSite(std::chrono::milliseconds timeLimit = kDefaultTimeLimit);
    ~CScriptSite();
    CScriptSite(const CScriptSite&) = delete;
    CScriptSite& operator=(const CScriptSite&) = delete;

    void SetTimeLimit(std::chrono::milliseconds timeLimit) { m_timeLimit = timeLimit; }
    [[nodiscard]] std::chrono::milliseconds TimeLimit() const { return m_timeLimit; }

    // Evaluates script as a global eval; completion gets the completion value as text
    // (empty for undefined). Results: S_OK; E_POINTER without an engine; DISP_E_EXCEPTION
    // for a syntax or run-time error or an evaluation stopped by the time limit, traced as
    // one "ScriptError: ..." line with the line number (0 when unknown).
    [[nodiscard]] HRESULT Evaluate(std::u16string_view script, std::u16string* completion = nullptr);

    // Evaluates an expression that must yield a boolean; E_INVALIDARG (traced) when it
    // yields anything else.
    [[nodiscard]] HRESULT EvaluateBool(std::u16string_view script, bool& value);

    // The text of the last script error, empty after a success.
    [[nodiscard]] const std::u16string& LastError() const { return m_lastError; }

private:
    std::unique_ptr<QJSEngine> m_engine;
    std::chrono::milliseconds m_timeLimit;
    std::u16string m_lastError;
    bool m_lastBool = false;
    bool m_lastIsBool = false;
};

}   // namespace ScriptSite
