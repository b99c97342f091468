#pragma once
// Conversion of trace texts between the narrow form (UTF-8, what the engine receives) and the
// wide form (UTF-16, what the wide build formats and the assertion context expands).

#include <optional>
#include <string>

// A narrow text that converts to wide once, on first request, and keeps the result. It does
// not own the narrow text, which must outlive it.
class CTraceText {
public:
    explicit CTraceText(const char* text) : m_text(text) {}
    const char* Get() const { return m_text; }
    const std::u16string& GetWide();

private:
    const char* m_text;
    std::optional<std::u16string> m_wide;
};

// Narrow to wide; a null text gives an empty string.
std::u16string WidenText(const char* text);
// Wide to narrow, the other direction of the same conversion; null gives an empty string.
std::string NarrowText(const char16_t* text);
