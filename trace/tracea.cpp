// The narrow build: trace calls take finished UTF-8 text; callers format into a 1025-byte
// buffer, so every message is cut after 1024 bytes.

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "trace/localescope.h"
#include "trace/trace.h"
#include "trace/tracewrite.h"

namespace {

// Common body of the variadic calls. The caller keeps ownership of args: it does the va_start and
// va_end around this call.
void TraceMessageFormatV(const STracePos& pos, const char* category, const char* format, va_list args) noexcept
{
    // The engine is asked for before any formatting, so a trace that nobody takes costs no
    // formatting work.
    ILogEngine* engine = TraceEngineFor(category != nullptr);
    if (!engine)
        return;
    // One byte longer than the count passed below, because FormatTraceTextV may write count + 1
    // bytes. The zero fill leaves an empty message when a null format makes it return early.
    char buffer[kTraceTextLength + 1] = {};
    FormatTraceTextV(buffer, kTraceTextLength, format, args);
    WriteTrace(*engine, pos, category, buffer);
}

}   // namespace

void TraceMessage(const STracePos& pos, const char* category, const char* text) noexcept
{
    if (ILogEngine* engine = TraceEngineFor(category != nullptr))
        WriteTrace(*engine, pos, category, text);
}

int FormatTraceText(char* buffer, std::size_t count, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const int result = FormatTraceTextV(buffer, count, format, args);
    va_end(args);
    return result;
}

// The buffer must hold count + 1 bytes. The result is the length, or -1 both for a failure and for
// a cut text; after a cut the buffer still holds a usable, terminated text.
int FormatTraceTextV(char* buffer, std::size_t count, const char* format, va_list args) noexcept
{
    if (!buffer || !format)
        return -1;
    const int savedErrno = errno;
    int written = 0;
    {
        CLocaleScope cLocale;
        written = std::vsnprintf(buffer, count + 1, format, args);
    }
    errno = savedErrno;
    if (written < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // A length equal to count still fits, since the terminator has its own byte.
    if (static_cast<std::size_t>(written) > count) {
        // With count 4, "abcé" needs five bytes, so the buffer holds "abc" and half of the é; the
        // terminator goes to index 3 and leaves "abc".
        buffer[Utf8CutLength(std::string_view(buffer, count + 1), count)] = '\0';
        return -1;
    }
    return written;
}

void TraceMessageFormat(const STracePos& pos, const char* category, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    TraceMessageFormatV(pos, category, format, args);
    va_end(args);
}

void TraceText(const STracePos& pos, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    TraceMessageFormatV(pos, "trace", format, args);
    va_end(args);
}

// Hands result back unchanged, so the call can stand in the caller's return statement.
HRESULT TraceFailureA(const STracePos& pos, const char* checkText, std::initializer_list<SAssertValue> values,
                      HRESULT result) noexcept
{
    WriteFailureTrace(pos, checkText, std::span(values.begin(), values.size()), kTraceTextLength);
    return result;
}

HRESULT TraceFailedResultA(const STracePos& pos, const char* checkText, const char* name, HRESULT hr) noexcept
{
    const SAssertValue value{name, hr};
    WriteFailureTrace(pos, checkText, std::span(&value, 1), kTraceTextLength);
    return hr;
}

// The result is false whether or not anything was written, so the call can serve as the value of a
// failed check.
bool TraceVerifyA(const STracePos& pos, const char* category, const char* checkText) noexcept
{
    WriteCheckTrace(pos, category, checkText, kTraceTextLength);
    return false;
}
