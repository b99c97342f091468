/*
 * Brings finished or expanded texts to the log engine without disturbing the traced code.
 * TraceEngineFor decides whether there is an engine to write to; the failure and check writers
 * then prepare their text, cut it to the caller's limit and pass it to WriteTrace, which makes the
 * actual engine call. Exceptions end inside the writers, and the thread's last error is put back
 * before they return.
 */
#include "trace/tracewrite.h"

#include <cerrno>
#include <string>

#include "trace/functionname.h"
#include "trace/logengine.h"
#include "trace/trace.h"
#include "platform/base/hresult.h"
#include "platform/base/textconv.h"

namespace {

constexpr char kCategoryDirect[] = "DIRECT";
constexpr char kCategoryAssert[] = "TRASSDO";

std::string Cut(std::string text, std::size_t maxLength)
{
    text.resize(Utf8CutLength(text, maxLength));
    return text;
}

}   // namespace

ILogEngine* TraceEngineFor(bool withCategory) noexcept
{
    ILogEngine* engine = LoadLogEngine();
    if (!engine)
        return nullptr;
    // Only traces with a category depend on IsEnabled; those without one go out whenever an engine
    // is loaded.
    if (withCategory && !engine->IsEnabled())
        return nullptr;
    return engine;
}

void WriteTrace(ILogEngine& engine, const STracePos& pos, const char* category, const char* text) noexcept
{
    // Both error values are saved before any other work, since allocation and the engine call may
    // change them.
    const int savedErrno = errno;
    const DWORD lastError = GetLastError();
    try {
        const std::string function = QualifiedFunctionName(pos.function ? pos.function : "");
        engine.Write(function.c_str(), pos.file ? pos.file : "", pos.line, text, category ? category : kCategoryDirect);
    } catch (...) {
        // A trace is never worth a failure of the traced code.
    }
    SetLastError(lastError);
    errno = savedErrno;
}

void WriteFailureTrace(const STracePos& pos, const char* checkText, std::span<const SAssertValue> values,
                       std::size_t maxLength) noexcept
{
    // WriteTrace restores only what it found on entry, so the engine lookup and the expansion here
    // need a save of their own.
    const DWORD lastError = GetLastError();
    try {
        if (ILogEngine* engine = TraceEngineFor(true)) {
            CAssertContext context;
            for (const SAssertValue& value : values)
                context.SetValue(value.name, value.code);
            // Expanded only after the loop, when all values are in the context, and cut only after
            // conversion, because the limit counts UTF-8 bytes.
            const std::u16string expanded = context.Expand(checkText);
            const std::string text = Cut(Utf16ToUtf8(expanded), maxLength);
            WriteTrace(*engine, pos, kCategoryAssert, text.c_str());
        }
    } catch (...) {
    }
    SetLastError(lastError);
}

void WriteCheckTrace(const STracePos& pos, const char* category, const char* checkText, std::size_t maxLength) noexcept
{
    const DWORD lastError = GetLastError();
    try {
        if (ILogEngine* engine = TraceEngineFor(category != nullptr)) {
            const std::string text = Cut(checkText ? checkText : "", maxLength);
            WriteTrace(*engine, pos, category, text.c_str());
        }
    } catch (...) {
    }
    SetLastError(lastError);
}

// Gives the longest length up to maxLength that does not split a UTF-8 character. "aé€" has 6
// bytes: a limit of 5 falls inside the €, which starts at index 3, so the result is 3; a limit of
// 3 ends right behind the é and stays 3.
std::size_t Utf8CutLength(std::string_view text, std::size_t maxLength)
{
    if (text.size() <= maxLength)
        return text.size();
    // Only the first maxLength bytes are looked at: a formatter that cut its output has
    // already overwritten the byte behind them.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t lead = maxLength;
    // Steps back over continuation bytes to find the last lead byte. The bound of four keeps the
    // search short in malformed text, which is then cut at maxLength.
    while (lead > 0 && maxLength - lead < 4 && (byte(lead - 1) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return maxLength;
    --lead;
    const unsigned char c = byte(lead);
    const std::size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return lead + needed > maxLength ? lead : maxLength;
}

// Applies the same test as the writers, so a caller can skip preparing a text that would be
// dropped.
bool TraceWanted(bool withCategory) noexcept
{
    return TraceEngineFor(withCategory) != nullptr;
}
