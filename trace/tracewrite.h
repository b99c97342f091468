#pragma once
// What both builds of the trace library share between a trace call and the engine. Private
// to the library.

#include <cstddef>
#include <span>
#include <string_view>

#include "trace/assertcontext.h"
#include "trace/tracepos.h"

class ILogEngine;

// No cut: the wide build's texts have no length limit.
inline constexpr std::size_t kNoTextLimit = static_cast<std::size_t>(-1);

// The engine when a message with (or without) a category would be written; null when it is
// dropped: no engine, or a disabled engine and a category. One IsEnabled call.
ILogEngine* TraceEngineFor(bool withCategory) noexcept;

// Hands one finished message to the engine with the position's qualified function name,
// file and line. A null category is written as "DIRECT"; a null text is passed on as null.
// Keeps errno and the last error, whatever the engine does with them.
void WriteTrace(ILogEngine& engine, const STracePos& pos, const char* category, const char* text) noexcept;

// The failure pattern's trace: records `values`, expands `checkText` and writes it as text
// (never as a format) under "TRASSDO", cut to `maxLength` bytes. The last error is saved
// before and restored after. Nothing is expanded when the trace would be dropped anyway.
void WriteFailureTrace(const STracePos& pos, const char* checkText, std::span<const SAssertValue> values,
                       std::size_t maxLength) noexcept;

// A failed check without values: its plain text under `category`, cut to `maxLength` bytes.
void WriteCheckTrace(const STracePos& pos, const char* category, const char* checkText, std::size_t maxLength) noexcept;

// The longest prefix of `text` of at most `maxLength` bytes that does not end inside a UTF-8
// character. Only the first `maxLength` bytes are examined.
std::size_t Utf8CutLength(std::string_view text, std::size_t maxLength);
