// The wide build: trace calls take a UTF-16 format and format inside the library.

#include <string>

#include "trace/trace.h"
#include "trace/tracewrite.h"
#include "platform/base/textconv.h"

// Formatting allocates and may throw, and an exception leaving a noexcept function would end the
// process; hence the try block around all of it.
void TraceMessageArgs(const STracePos& pos, const char16_t* category, const char16_t* format,
                      std::span<const TraceArg> args) noexcept
{
    // Checked first, so neither the message nor the category is converted when no engine takes the
    // trace.
    ILogEngine* engine = TraceEngineFor(category != nullptr);
    if (!engine)
        return;
    try {
        const std::u16string message = FormatTraceMessage(WideView(format), args);
        const std::string narrowCategory = category ? Utf16ToUtf8(WideView(category)) : std::string();
        // A null category must stay null, not become "", because WriteTrace puts its default
        // category only in place of null. The temporary UTF-8 message lives until the call
        // returns.
        WriteTrace(*engine, pos, category ? narrowCategory.c_str() : nullptr, Utf16ToUtf8(message).c_str());
    } catch (...) {
        // Out of memory while formatting: the message is lost, the caller goes on.
    }
}

HRESULT TraceFailureW(const STracePos& pos, const char* checkText, std::initializer_list<SAssertValue> values,
                      HRESULT result) noexcept
{
    WriteFailureTrace(pos, checkText, std::span(values.begin(), values.size()), kNoTextLimit);
    return result;
}

// The single value is a local viewed through a span, which is enough because it is used only
// during the call.
HRESULT TraceFailedResultW(const STracePos& pos, const char* checkText, const char* name, HRESULT hr) noexcept
{
    const SAssertValue value{name, hr};
    WriteFailureTrace(pos, checkText, std::span(&value, 1), kNoTextLimit);
    return hr;
}

// The category is narrow here, unlike in TraceMessageArgs, and is passed on without conversion.
bool TraceVerifyW(const STracePos& pos, const char* category, const char* checkText) noexcept
{
    WriteCheckTrace(pos, category, checkText, kNoTextLimit);
    return false;
}
