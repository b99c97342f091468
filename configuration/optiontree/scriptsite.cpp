#include "configuration/optiontree/scriptsite.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include "configuration/trace/trace.h"
#include "platform/base/hresult.h"
#include "platform/base/textconv.h"

namespace ScriptSite {

namespace ScriptSiteDetail {

QString ToQString(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// Interrupts the engine when the evaluation outlives the limit; stops early when the
// evaluation ends first.
class CWatchdog {
public:
    CWatchdog(QJSEngine& engine, std::chrono::milliseconds limit)
        : m_thread([this, &engine, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  m_fired = true;
                  engine.setInterrupted(true);
              }
          })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

    [[nodiscard]] bool Fired()
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;   // last: starts after the members it uses
};

}   // namespace ScriptSiteDetail

namespace ssd = ScriptSiteDetail;

CScriptSite::CScriptSite(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit)
{
    // The engine needs the program's application object; without one the site evaluates
    // nothing (E_POINTER) instead of ending the program.
    if (!QCoreApplication::instance()) {
        (void)TRACE_FAILED_CHECK(QCoreApplication::instance(), E_POINTER);
        return;
    }
    m_engine = std::make_unique<QJSEngine>();
    // No installExtensions: no console, no translation or garbage-collector functions, no
    // host objects. The global object holds the language's built-ins only.
}

CScriptSite::~CScriptSite() = default;

HRESULT CScriptSite::Evaluate(std::u16string_view script, std::u16string* completion)
{
    m_lastError.clear();
    m_lastIsBool = false;
    if (!m_engine)
        return E_POINTER;
    m_engine->setInterrupted(false);
    QJSValue result;
    bool stopped = false;
    {
        ssd::CWatchdog watchdog(*m_engine, m_timeLimit);
        result = m_engine->evaluate(ssd::ToQString(script), QString(), 1);
        stopped = watchdog.Fired();
    }
    m_engine->setInterrupted(false);
    if (stopped || result.isError() || m_engine->hasError()) {
        QJSValue error = result.isError() ? result : m_engine->catchError();
        int line = 0;
        std::u16string message;
        if (stopped) {
            message = u"the script ran longer than the time limit";
        } else {
            message = ssd::FromQString(error.toString());
            const QJSValue lineNumber = error.property(QStringLiteral("lineNumber"));
            if (lineNumber.isNumber())
                line = lineNumber.toInt();
        }
        if (m_engine->hasError())
            (void)m_engine->catchError();
        m_lastError = message;
        TRACE_MESSAGE("error", "ScriptError: %s (line %d)\n", Utf16ToUtf8(message).c_str(), line);
        return DISP_E_EXCEPTION;
    }
    m_lastIsBool = result.isBool();
    m_lastBool = m_lastIsBool && result.toBool();
    if (completion)
        *completion = result.isUndefined() ? std::u16string() : ssd::FromQString(result.toString());
    return S_OK;
}

HRESULT CScriptSite::EvaluateBool(std::u16string_view script, bool& value)
{
    const HRESULT hr = Evaluate(script);
    if (FAILED(hr))
        return hr;
    if (!m_lastIsBool)
        return TRACE_FAILED_CHECK(m_lastIsBool, E_INVALIDARG);
    value = m_lastBool;
    return S_OK;
}

}   // namespace ScriptSite
