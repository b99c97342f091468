#pragma once
// Tracing and the failure-trace pattern. Every module includes this header.
//
// Two builds of one library:
//   ptz_trace   wide build   (mhcfg, mhcns, qvdc): TCHAR is char16_t; trace calls take a
//                            UTF-16 format and its arguments and format inside the library.
//   ptz_tracea  narrow build (the two programs, qvmk): TCHAR is char (UTF-8); trace calls take
//                            finished text, formatted by the caller into a 1025-byte buffer;
//                            longer text is cut after 1024 bytes.
// Link one of them. ptz_tracea defines PTZ_TRACE_NARROW for its users, which selects the
// narrow forms of the macros below.
//
// Messages go to the optional logging engine (logengine.h). Without it every call is silent
// and cheap: no allocation, no formatting, and at most one search for the engine per second.
// A disabled engine drops every message that has a category and still writes those without
// one, under "DIRECT". Tracing never throws and never changes errno or the last error.
//
// ---------------------------------------------------------------------------------------
// The failure-trace pattern
//
// A failed check writes one line under "TRASSDO" with the qualified function name, the
// source file, the line and the check's source text followed by a line feed, with the
// recorded values shown in place of their markers (assertcontext.h). The text is written as
// it stands, never used as a format, so "%d" in it reaches the log unchanged. The last error
// is saved before and restored after, and the macro yields the failure code to return.
//
//   HRESULT hr = m_spDom->get_documentElement(&spRoot);
//   if (FAILED(hr))
//       return TRACE_FAILED_HR(hr);          // "SUCCEEDED(_ARE(hr))\n", returns hr
//
//   TRACE_RETURN_IF_FAILED(hr);              // the same as a statement
//
//   if (!pszName)
//       return TRACE_FAILED_CHECK(pszName, E_POINTER);        // "pszName\n"
//   TRACE_RETURN_IF_FALSE(szNamespace && szURI, E_POINTER);   // "szNamespace && szURI\n"
//
//   if (!spNode)                             // a null node traced as a failed call
//       return TRACE_FAILED_HR_AS(hr, E_FAIL);
//
//   if (!TRACE_VERIFY(m_SkinPaint.Create(this, m_ridBackground)))   // "VERIFY", goes on
//       ...
//
// The check's text is the macro argument exactly as written (spacing included), so write
// it the way the trace should read: TRACE_RETURN_IF_FALSE(VT_BSTR==v.vt, E_UNEXPECTED).
// TRACE_FAILED_HR's argument should be a variable: its name is the recorded name.
//
// Checks with several recorded values call TraceFailureW / TraceFailureA directly:
//   return TraceFailureW(TRACE_POS(), "SUCCEEDED(_ARE(hr)) && SUCCEEDED(_ARE(hr2))\n",
//                        {{"hr", hr}, {"hr2", hr2}}, hr2);
//
// ---------------------------------------------------------------------------------------
// Plain messages
//
//   TRACE_MESSAGE("error", "module %s is already localized!\n", name);
//   TRACE_TEXT("CCreateHTMLImage::DocumentComplete\n");       // category "trace"
//   TRACE_DIRECT("%d cameras\n", count);                      // no category: "DIRECT"
//
// Category and format are narrow literals in both builds. In the wide build %s takes
// char16_t or char text alike (traceformat.h); in the narrow build the format is checked by
// the compiler as printf's. Numbers are written in the "C" locale.
//
// Categories in use: "TRASSDO" (failure pattern), "VERIFY" (failed check without values),
// "trace" (TraceText), "error", "warning", "info", and "DIRECT" for a call without one.

#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <span>

#include "trace/assertcontext.h"
#include "trace/errorcode.h"
#include "trace/traceformat.h"
#include "trace/tracepos.h"
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

// The narrow build's text limit: callers format into a cleared buffer of
// kTraceTextLength + 1 bytes.
inline constexpr std::size_t kTraceTextLength = 1024;

// True when a message with (or without) a category would reach the engine. Lets a hot path
// skip building an expensive argument. Both builds.
bool TraceWanted(bool withCategory) noexcept;

// ---- wide build (ptz_trace) ------------------------------------------------------------

// Writes one message: `category` may be null ("DIRECT"); `format` is a printf-style format.
void TraceMessageArgs(const STracePos& pos, const char16_t* category, const char16_t* format,
                      std::span<const TraceArg> args) noexcept;

template <typename... Args>
void TraceMessage(const STracePos& pos, const char16_t* category, const char16_t* format, const Args&... args) noexcept
{
    if constexpr (sizeof...(Args) == 0) {
        TraceMessageArgs(pos, category, format, {});
    } else {
        const TraceArg list[] = {TraceArg(args)...};
        TraceMessageArgs(pos, category, format, list);
    }
}

// TraceMessage under the category "trace".
template <typename... Args>
void TraceText(const STracePos& pos, const char16_t* format, const Args&... args) noexcept
{
    TraceMessage(pos, u"trace", format, args...);
}

// The failure pattern (see above). Each returns `result` (TraceFailedResultW: `hr`).
HRESULT TraceFailureW(const STracePos& pos, const char* checkText, std::initializer_list<SAssertValue> values,
                      HRESULT result) noexcept;
HRESULT TraceFailedResultW(const STracePos& pos, const char* checkText, const char* name, HRESULT hr) noexcept;
// A failed check without values, its plain text under `category`. Returns false.
bool TraceVerifyW(const STracePos& pos, const char* category, const char* checkText) noexcept;

// ---- narrow build (ptz_tracea) ---------------------------------------------------------

// Writes one finished message; `category` may be null ("DIRECT"), `text` may be null and is
// passed on as null. No formatting.
void TraceMessage(const STracePos& pos, const char* category, const char* text) noexcept;

// Formats into `buffer`, which holds count + 1 bytes (callers pass a cleared 1025-byte buffer
// and 1024). Writes at most `count` bytes and a terminator, never splitting a UTF-8
// character. Returns the bytes written, or -1 on error or truncation (the buffer then holds
// the cut text).
int FormatTraceText(char* buffer, std::size_t count, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
int FormatTraceTextV(char* buffer, std::size_t count, const char* format, va_list args) noexcept;

// Formats into a 1025-byte buffer and writes the result; formats nothing when the message
// would be dropped.
void TraceMessageFormat(const STracePos& pos, const char* category, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));
// TraceMessageFormat under the category "trace".
void TraceText(const STracePos& pos, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

HRESULT TraceFailureA(const STracePos& pos, const char* checkText, std::initializer_list<SAssertValue> values,
                      HRESULT result) noexcept;
HRESULT TraceFailedResultA(const STracePos& pos, const char* checkText, const char* name, HRESULT hr) noexcept;
bool TraceVerifyA(const STracePos& pos, const char* category, const char* checkText) noexcept;

// ---- the macros, in the form of the build this module links ----------------------------

#if defined(PTZ_TRACE_NARROW)
using TCHAR = char;
#define PTZ_TRACE_BUILD(name) name##A
#define TRACE_MESSAGE(category, format, ...) \
    TraceMessageFormat(TRACE_POS(), category, format __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_DIRECT(format, ...) \
    TraceMessageFormat(TRACE_POS(), static_cast<const char*>(nullptr), format __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_TEXT(format, ...) TraceText(TRACE_POS(), format __VA_OPT__(, ) __VA_ARGS__)
#else
using TCHAR = char16_t;
#define PTZ_TRACE_BUILD(name) name##W
#define TRACE_MESSAGE(category, format, ...) \
    TraceMessage(TRACE_POS(), u"" category, u"" format __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_DIRECT(format, ...) \
    TraceMessage(TRACE_POS(), static_cast<const char16_t*>(nullptr), u"" format __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_TEXT(format, ...) TraceText(TRACE_POS(), u"" format __VA_OPT__(, ) __VA_ARGS__)
#endif

// Traces "SUCCEEDED(_ARE(hr))\n" with hr recorded; yields hr.
#define TRACE_FAILED_HR(hr) \
    PTZ_TRACE_BUILD(TraceFailedResult)(TRACE_POS(), "SUCCEEDED(_ARE(" #hr "))\n", #hr, (hr))
// The same trace; yields `result`.
#define TRACE_FAILED_HR_AS(hr, result) \
    ((void)PTZ_TRACE_BUILD(TraceFailedResult)(TRACE_POS(), "SUCCEEDED(_ARE(" #hr "))\n", #hr, (hr)), (result))
// Traces the check's text and a line feed, no values; yields `result`.
#define TRACE_FAILED_CHECK(check, result) PTZ_TRACE_BUILD(TraceFailure)(TRACE_POS(), #check "\n", {}, (result))

// In a function returning HRESULT: returns hr, traced, when it failed. Evaluates hr once.
#define TRACE_RETURN_IF_FAILED(hr)                                                                          \
    do {                                                                                                    \
        const HRESULT ptzTraceHr = (hr);                                                                    \
        if (FAILED(ptzTraceHr))                                                                             \
            return PTZ_TRACE_BUILD(TraceFailedResult)(TRACE_POS(), "SUCCEEDED(_ARE(" #hr "))\n", #hr,       \
                                                      ptzTraceHr);                                          \
    } while (0)
// Returns `result`, traced with the check's text, when the check is false.
#define TRACE_RETURN_IF_FALSE(check, result)                                                                \
    do {                                                                                                    \
        if (!(check))                                                                                       \
            return PTZ_TRACE_BUILD(TraceFailure)(TRACE_POS(), #check "\n", {}, (result));                  \
    } while (0)

// Evaluates the check once; when false, traces its plain text (no line feed) under "VERIFY"
// or the given category (the client uses "ATLVERIFY"). Yields the check's truth.
#define TRACE_VERIFY(check) (static_cast<bool>(check) || PTZ_TRACE_BUILD(TraceVerify)(TRACE_POS(), "VERIFY", #check))
#define TRACE_VERIFY_AS(category, check) \
    (static_cast<bool>(check) || PTZ_TRACE_BUILD(TraceVerify)(TRACE_POS(), category, #check))
