#pragma once
// ScriptSite::CScriptSite: evaluates the rule scripts of option-tree descriptions. The
// scripts come from the documents being edited, so they run sandboxed: one script engine
// per site offering the language's built-ins and the named items the host adds (no
// extensions, no Qt objects, no file, network or process access), and a watchdog that
// stops an evaluation after a time limit.
//
// Named items are IDispatch objects. A script reaches an item by its name, and with global
// members also its members directly as globals. Members are found through GetIDsOfNames
// (so case-insensitively for the table-built objects), read as properties when the type
// information says so and called through Invoke otherwise; an IDispatch result becomes a
// script object of the same kind, which stays usable until the evaluation ends. A name the
// object does not know, or a failed HRESULT, throws a script exception.
//
// The program must have a QCoreApplication (or a derived application object) before it
// creates a site. A site belongs to the thread that created it; its methods also lock, so
// a call from another thread waits rather than corrupting the engine. The watchdog runs on
// a thread of its own and only interrupts the engine.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"

class QJSEngine;
struct ITypeInfo;

namespace ScriptSite {

// Default limit of one evaluation.
inline constexpr std::chrono::milliseconds kDefaultTimeLimit{5000};

// GetItemInfo's mask bits.
inline constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x1;
inline constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x2;

// What a script error reports.
struct SScriptErrorInfo {
    std::string description;   // UTF-8
    std::string sourceLine;    // the failing line of the script; empty when unknown
    ULONG line = 0;            // 1-based; 0 when unknown
    SHORT position = 0;        // column in the line; 0 when unknown
};

namespace ScriptSiteDetail {
class CDispatchBridge;
class CWatchdog;
}   // namespace ScriptSiteDetail

class CScriptSite {
public:
    explicit CScriptSite(std::chrono::milliseconds timeLimit = kDefaultTimeLimit);
    virtual ~CScriptSite();
    CScriptSite(const CScriptSite&) = delete;
    CScriptSite& operator=(const CScriptSite&) = delete;

    void SetTimeLimit(std::chrono::milliseconds timeLimit) { m_timeLimit = timeLimit; }
    [[nodiscard]] std::chrono::milliseconds TimeLimit() const { return m_timeLimit; }

    // Adds (or replaces) a named item; the site holds a reference until ClearItems. With
    // globalMembers its members are also reachable as globals. Without an engine: S_OK and
    // nothing stored. E_INVALIDARG for an empty name or one that is no identifier,
    // E_NOINTERFACE for an object without IDispatch.
    [[nodiscard]] HRESULT AddItem(std::string_view name, IUnknown* object, bool globalMembers);

    // The item's IUnknown (SCRIPTINFO_IUNKNOWN) and type information (SCRIPTINFO_ITYPEINFO,
    // from the object's IDispatch). Out pointers given are cleared first.
    // TYPE_E_ELEMENTNOTFOUND for a name that is not an item.
    [[nodiscard]] HRESULT GetItemInfo(std::string_view name, DWORD mask, IUnknown** unknown, ITypeInfo** typeInfo);

    // Evaluates script as a global eval. result (may be null) receives the completion
    // value: VT_EMPTY for undefined, VT_NULL, VT_BOOL, VT_I4 for whole numbers in range,
    // else VT_R8, VT_BSTR, VT_DISPATCH for an item's object, other objects as their text.
    // Results: S_OK; E_POINTER without an engine; DISP_E_EXCEPTION for a syntax or run-time
    // error or an evaluation stopped by the time limit, reported through ScriptError.
    [[nodiscard]] HRESULT Evaluate(std::u16string_view script, VARIANT* result);
    // The same with the completion value as text (empty for undefined).
    [[nodiscard]] HRESULT Evaluate(std::u16string_view script, std::u16string* completion = nullptr);

    // Evaluates an expression that must yield a boolean; E_INVALIDARG (traced) when it
    // yields anything else.
    [[nodiscard]] HRESULT EvaluateBool(std::u16string_view script, bool& value);

    // Ends the engine: S_FALSE when there is none. The items stay until ClearItems.
    HRESULT Terminate();
    // Releases every named item.
    void ClearItems();
    // Terminate, then ClearItems; Terminate's result.
    HRESULT Close();

    // The text of the last script error, empty after a success.
    [[nodiscard]] const std::u16string& LastError() const { return m_lastError; }

protected:
    // Writes one trace line: "ScriptError: '<description>' at source line '<line text>',
    // line: <n>, pos: <n>".
    virtual void ScriptError(const SScriptErrorInfo& info);

private:
    struct SItem {
        ComPtr<IUnknown> object;
        int handle = 0;
    };

    [[nodiscard]] HRESULT Run(std::u16string_view script, VARIANT* result, std::u16string* text);

    std::recursive_mutex m_lock;
    std::unique_ptr<QJSEngine> m_engine;
    std::unique_ptr<ScriptSiteDetail::CDispatchBridge> m_bridge;
    std::unique_ptr<ScriptSiteDetail::CWatchdog> m_watchdog;
    std::map<std::string, SItem> m_items;   // by name, byte order
    std::chrono::milliseconds m_timeLimit;
    std::u16string m_lastError;
    bool m_lastBool = false;
    bool m_lastIsBool = false;
};

}   // namespace ScriptSite
