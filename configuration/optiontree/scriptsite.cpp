/*
 * Evaluates script text in one QJSEngine that sees COM objects as global names, while a second
 * thread interrupts runs that last too long. Both Evaluate overloads and EvaluateBool end in Run,
 * which arms the watchdog, evaluates, disarms, and then either builds an error report or converts
 * the completion value. AddItem keeps the COM reference in m_items and puts the bridge's wrapper
 * on the global object. A recursive mutex guards this shared state, so Close can call Terminate
 * and ClearItems while holding it. Once the engine is gone, evaluations return E_POINTER.
 */
#include "configuration/optiontree/scriptsite.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>
#include <QStringList>

#include "configuration/optiontree/dispbridge.h"
#include "trace/trace.h"
#include "platform/base/hresult.h"
#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/typeinfo.h"
#include "platform/com/variant.h"

namespace ScriptSite {

namespace ScriptSiteDetail {

// The explicit length allows a view without a terminator or with embedded nulls. The constructor
// copies, so the result may outlive the view.
QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// One thread per site that interrupts the engine when an armed evaluation outlives its
// limit. While evaluations keep coming the thread checks them at a fraction of the limit,
// so arming costs an uncontended lock and no wake-up; after a quiet check it sleeps until
// the next arm wakes it.
class CWatchdog {
public:
    // The thread starts at once and sleeps in Run until the first Arm. The engine is held by
    // reference and must outlive this object.
    explicit CWatchdog(QJSEngine& engine)
        : m_engine(engine)
        , m_thread([this](std::stop_token stop) { Run(stop); })
    {
    }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;
    // Both waits in Run take the stop token, so the request wakes either one. Joining here means
    // the thread has ended before the mutex and the engine reference go away.
    ~CWatchdog()
    {
        m_thread.request_stop();
        m_thread.join();
    }

    void Arm(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_armed = true;
        m_fired = false;
        m_used = true;
        m_limit = limit;
        m_started = std::chrono::steady_clock::now();
        // Only the untimed wait needs a wake-up; in the timed loop the thread notices m_armed at
        // its next check.
        if (m_sleeping) {
            lock.unlock();
            m_wake.notify_one();
        }
    }
    // True when the watchdog interrupted the evaluation. After it returns, nothing more is
    // interrupted.
    bool Disarm()
    {
        // The thread interrupts the engine while holding this mutex, so an interrupt either came
        // before this point and is reported, or can no longer come.
        std::lock_guard lock(m_mutex);
        m_armed = false;
        return m_fired;
    }

private:
    void Run(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        while (!stop.stop_requested()) {
            m_sleeping = true;
            m_wake.wait(lock, stop, [this] { return m_armed; });
            m_sleeping = false;
            while (!stop.stop_requested()) {
                // Cleared before the wait, so an Arm during the period leaves its mark even when
                // Disarm follows before the check.
                m_used = false;
                // A limit of 400 ms is checked every 50 ms; 5000 ms gives 625, cut to 500, and 40
                // ms gives 5, raised to 10. An evaluation can thus overrun its limit by about one
                // period.
                const auto period = std::clamp(m_limit / 8, std::chrono::milliseconds(10),
                                               std::chrono::milliseconds(500));
                (void)m_wake.wait_for(lock, stop, period, [] { return false; });
                if (m_armed && std::chrono::steady_clock::now() - m_started >= m_limit) {
                    m_fired = true;
                    m_armed = false;
                    m_engine.setInterrupted(true);
                }
                // Staying in the loop while arms keep coming is what spares short scripts a
                // wake-up each; one period without any leads back to the untimed wait.
                if (!m_armed && !m_used)
                    break;
            }
        }
    }

    QJSEngine& m_engine;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_armed = false;
    // Stays set after firing until the next Arm, so that Disarm can still report it.
    bool m_fired = false;
    bool m_used = false;       // armed since the last check
    bool m_sleeping = false;   // waiting for an arm without a time-out
    std::chrono::milliseconds m_limit{0};
    std::chrono::steady_clock::time_point m_started;
    std::jthread m_thread;   // last: starts after the members it uses
};

// Accepts ASCII only, with digits after the first character: a1 passes, while 1a and an empty name
// fail.
bool IsIdentifier(std::string_view name)
{
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

std::string LineOf(std::u16string_view script, int line)
{
    if (line < 1)
        return {};
    std::size_t start = 0;
    for (int i = 1; i < line; ++i) {
        const std::size_t next = script.find(u'\n', start);
        if (next == std::u16string_view::npos)
            return {};
        start = next + 1;
    }
    std::size_t end = script.find(u'\n', start);
    if (end == std::u16string_view::npos)
        end = script.size();
    if (end > start && script[end - 1] == u'\r')
        --end;
    return Utf16ToUtf8(script.substr(start, end - start));
}

}   // namespace ScriptSiteDetail

namespace ssd = ScriptSiteDetail;

CScriptSite::CScriptSite(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit)
{
    // The engine needs the program's application object; without one the site evaluates
    // nothing (E_POINTER) instead of ending the program.
    if (!QCoreApplication::instance()) {
        (void)TRACE_FAILED_CHECK(QCoreApplication::instance(), E_POINTER);
        // Leaves m_engine null, the same state that Terminate produces.
        return;
    }
    // No installExtensions: no console, no translation or garbage-collector functions, no
    // host objects. The global object holds the language's built-ins and the named items.
    auto engine = std::make_unique<QJSEngine>();
    auto bridge = std::make_unique<ssd::CDispatchBridge>(*engine);
    if (!bridge->Install()) {
        bridge->Detach();
        (void)TRACE_FAILED_CHECK(bridge->Install(), E_FAIL);
        return;
    }
    m_watchdog = std::make_unique<ssd::CWatchdog>(*engine);
    // The parts move into the members only after every step succeeded, so a non-null m_engine
    // implies a bridge and a watchdog; the other methods test the engine alone.
    m_engine = std::move(engine);
    m_bridge = std::move(bridge);
}

CScriptSite::~CScriptSite()
{
    (void)Close();
}

HRESULT CScriptSite::Terminate()
{
    std::lock_guard lock(m_lock);
    if (!m_engine)
        return S_FALSE;
    // The watchdog goes first because its thread uses the engine, and its destructor joins that
    // thread. The bridge is detached while the engine still exists, since it is destroyed after
    // it.
    m_watchdog.reset();
    m_bridge->Detach();
    m_engine.reset();
    m_bridge.reset();
    // The handles belonged to the bridge just destroyed. The object references stay, so
    // GetItemInfo still answers.
    for (auto& [name, item] : m_items)
        item.handle = 0;
    return S_OK;
}

void CScriptSite::ClearItems()
{
    std::lock_guard lock(m_lock);
    for (auto& [name, item] : m_items) {
        // With a live engine the global is deleted before its handle is released, so the name
        // never leads to a released handle. After Terminate only the references are dropped.
        if (m_engine && item.handle) {
            m_engine->globalObject().deleteProperty(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
            m_bridge->ReleaseHandle(item.handle);
        }
    }
    m_items.clear();
}

HRESULT CScriptSite::Close()
{
    std::lock_guard lock(m_lock);
    const HRESULT hr = Terminate();
    ClearItems();
    return hr;
}

HRESULT CScriptSite::AddItem(std::string_view name, IUnknown* object, bool globalMembers)
{
    std::lock_guard lock(m_lock);
    // Tested before the arguments, so without an engine even a bad name or a null object gives
    // S_OK.
    if (!m_engine)
        return S_OK;
    if (!ssd::IsIdentifier(name))
        return TRACE_FAILED_CHECK(IsIdentifier(name), E_INVALIDARG);
    if (!object)
        return TRACE_FAILED_CHECK(object, E_INVALIDARG);
    ComPtr<IDispatch> dispatch;
    HRESULT hr = object->QueryInterface(&dispatch);
    if (FAILED(hr) || !dispatch)
        return TRACE_FAILED_HR_AS(hr, E_NOINTERFACE);
    const std::string key(name);
    const QString qname = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    // Reached only when all checks passed, so a refused call leaves an existing item of that name
    // as it was. A new entry starts with handle 0, meaning none to release.
    SItem& item = m_items[key];
    if (item.handle)
        m_bridge->ReleaseHandle(item.handle);
    item.object = object;
    item.handle = m_bridge->AddHandle(dispatch.Get(), true);
    m_bridge->SetGlobalMembers(item.handle, globalMembers);
    m_engine->globalObject().setProperty(qname, m_bridge->Wrap(item.handle));
    return S_OK;
}

HRESULT CScriptSite::GetItemInfo(std::string_view name, DWORD mask, IUnknown** unknown, ITypeInfo** typeInfo)
{
    std::lock_guard lock(m_lock);
    if (unknown)
        *unknown = nullptr;
    if (typeInfo)
        *typeInfo = nullptr;
    const auto it = m_items.find(std::string(name));
    if (it == m_items.end())
        return TYPE_E_ELEMENTNOTFOUND;
    // Done before the IUnknown part: if it fails, *unknown is still null and the caller has no
    // reference to release.
    if ((mask & SCRIPTINFO_ITYPEINFO) && typeInfo) {
        ComPtr<IDispatch> dispatch;
        HRESULT hr = it->second.object->QueryInterface(&dispatch);
        if (SUCCEEDED(hr))
            hr = dispatch->GetTypeInfo(0, LOCALE_SYSTEM_DEFAULT, typeInfo);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
    }
    if ((mask & SCRIPTINFO_IUNKNOWN) && unknown) {
        *unknown = it->second.object.Get();
        (*unknown)->AddRef();
    }
    return S_OK;
}

// Run calls this with m_lock held and m_lastError already set, so an override can read LastError.
void CScriptSite::ScriptError(const SScriptErrorInfo& info)
{
    TRACE_TEXT("ScriptError: '%s' at source line '%s', line: %d, pos: %d\n", info.description.c_str(),
               info.sourceLine.c_str(), static_cast<int>(info.line), static_cast<int>(info.position));
}

HRESULT CScriptSite::Run(std::u16string_view script, VARIANT* result, std::u16string* text)
{
    std::lock_guard lock(m_lock);
    m_lastError.clear();
    m_lastIsBool = false;
    if (!m_engine)
        return E_POINTER;
    m_engine->setInterrupted(false);
    QJSValue value;
    QStringList stack;
    m_watchdog->Arm(m_timeLimit);
    value = m_engine->evaluate(ssd::ToQString(script), QString(), 1, &stack);
    // Disarm must precede the reset below; otherwise a late interrupt could stay set. If the limit
    // passes just before Disarm, the run counts as stopped even though it finished.
    const bool stopped = m_watchdog->Disarm();
    m_engine->setInterrupted(false);
    HRESULT hr = S_OK;
    // No single test covers every failure: "throw 1" yields a number, not an error object, but
    // fills the stack. A script whose completion value is an Error object also counts as failed.
    if (stopped || !stack.isEmpty() || value.isError() || m_engine->hasError()) {
        const QJSValue error = m_engine->hasError() ? m_engine->catchError() : value;
        SScriptErrorInfo info;
        if (stopped) {
            info.description = "the script ran longer than the time limit";
        } else {
            info.description = ssd::FromQString(error.toString()).empty() ? "script error"
                                                                            : error.toString().toStdString();
            const QJSValue lineNumber = error.property(QStringLiteral("lineNumber"));
            if (lineNumber.isNumber() && lineNumber.toInt() > 0)
                info.line = static_cast<ULONG>(lineNumber.toInt());
            const QJSValue column = error.property(QStringLiteral("columnNumber"));
            // The column must fit a SHORT; a larger one leaves position at 0, unknown.
            if (column.isNumber() && column.toInt() > 0 && column.toInt() <= 0x7FFF)
                info.position = static_cast<SHORT>(column.toInt());
            info.sourceLine = ssd::LineOf(script, static_cast<int>(info.line));
        }
        m_lastError = Utf8ToUtf16(info.description);
        ScriptError(info);
        hr = DISP_E_EXCEPTION;
    } else {
        m_lastIsBool = value.isBool();
        m_lastBool = m_lastIsBool && value.toBool();
        if (result)
            hr = m_bridge->ToVariant(value, *result);
        if (text && SUCCEEDED(hr)) {
            if (value.isUndefined())
                text->clear();
            else if (m_bridge->HandleOf(value) >= 0)
                *text = u"[object]";
            else
                *text = ssd::FromQString(value.toString());
        }
    }
    // Objects the script got from calls live as long as the evaluation.
    value = QJSValue();
    m_bridge->ReleaseTemporaries();
    return hr;
}

HRESULT CScriptSite::Evaluate(std::u16string_view script, VARIANT* result)
{
    // Initialised before Run so that every failure leaves VT_EMPTY. VariantInit frees nothing, so
    // the caller must not pass a variant that still owns a value.
    if (result)
        VariantInit(result);
    return Run(script, result, nullptr);
}

HRESULT CScriptSite::Evaluate(std::u16string_view script, std::u16string* completion)
{
    if (completion)
        completion->clear();
    return Run(script, nullptr, completion);
}

HRESULT CScriptSite::EvaluateBool(std::u16string_view script, bool& value)
{
    const HRESULT hr = Evaluate(script);
    if (FAILED(hr))
        return hr;
    // Truthiness is not enough: a script yielding 1 or 'true' is refused, and value stays
    // unchanged on every failure.
    if (!m_lastIsBool)
        return TRACE_FAILED_CHECK(m_lastIsBool, E_INVALIDARG);
    value = m_lastBool;
    return S_OK;
}

}   // namespace ScriptSite
