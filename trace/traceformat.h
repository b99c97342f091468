#pragma once
// printf-style formatting of wide trace messages.
//
// The wide build's trace calls take a UTF-16 format and its arguments. The arguments are
// captured with their types (TraceArg), so a format that does not match its arguments cannot
// read beyond them: a missing argument leaves its conversion as written, and an argument of
// another kind is shown in its own natural form (%s given a number shows the number).
//
// Conversions: d i u o x X c C s S Z p e E f F g G a A and %%, with the flags "-+ #0", a width
// and a precision (each may be '*'), and the length modifiers h hh l ll L j z t q w I I32 I64.
// %s and %S take narrow (UTF-8) or wide (UTF-16) text alike. Integers keep their own width:
// %x of a negative HRESULT shows eight digits; h and hh cut to 16 and 8 bits as printf does.
// Numbers use the "C" locale. %n is not supported and stays as written.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class TraceArg {
public:
    enum class Kind : unsigned char { Signed, Unsigned, Floating, Narrow, Wide, Pointer };

    template <typename T>
        requires std::is_integral_v<T>
    constexpr TraceArg(T value) : m_size(static_cast<unsigned char>(sizeof(T)))
    {
        if constexpr (std::is_same_v<T, bool>) {
            m_kind = Kind::Signed;
            m_size = sizeof(int);
            m_int = value ? 1 : 0;
        } else if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::Signed;
            m_int = value;
        } else {
            m_kind = Kind::Unsigned;
            m_uint = value;
        }
    }
    template <typename E>
        requires std::is_enum_v<E>
    constexpr TraceArg(E value) : TraceArg(static_cast<std::underlying_type_t<E>>(value))
    {
    }
    constexpr TraceArg(double value) : m_kind(Kind::Floating), m_double(value) {}
    constexpr TraceArg(float value) : m_kind(Kind::Floating), m_double(value) {}
    constexpr TraceArg(long double value) : m_kind(Kind::Floating), m_double(static_cast<double>(value)) {}

    constexpr TraceArg(const char* text) : m_kind(Kind::Narrow), m_pointer(text), m_length(kZeroTerminated) {}
    constexpr TraceArg(const char16_t* text) : m_kind(Kind::Wide), m_pointer(text), m_length(kZeroTerminated) {}
    constexpr TraceArg(std::string_view text) : m_kind(Kind::Narrow), m_pointer(text.data()), m_length(text.size()) {}
    constexpr TraceArg(std::u16string_view text) : m_kind(Kind::Wide), m_pointer(text.data()), m_length(text.size()) {}
    TraceArg(const std::string& text) : TraceArg(std::string_view(text)) {}
    TraceArg(const std::u16string& text) : TraceArg(std::u16string_view(text)) {}

    constexpr TraceArg(std::nullptr_t) : m_kind(Kind::Pointer), m_pointer(nullptr) {}
    template <typename T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, char16_t>)
    constexpr TraceArg(T* pointer) : m_kind(Kind::Pointer), m_pointer(pointer)
    {
    }

    Kind GetKind() const { return m_kind; }
    // Signed value at the argument's own width, or narrowed to `bits` (8, 16, 32, 64).
    std::int64_t AsSigned(unsigned bits) const;
    std::uint64_t AsUnsigned(unsigned bits) const;
    double AsDouble() const;
    const void* AsPointer() const { return m_pointer; }
    // The text in UTF-16; "(null)" for a null pointer.
    std::u16string AsWide() const;
    unsigned Bits() const { return m_size * 8u; }

private:
    static constexpr std::size_t kZeroTerminated = static_cast<std::size_t>(-1);

    Kind m_kind = Kind::Signed;
    unsigned char m_size = sizeof(std::int64_t);
    union {
        std::int64_t m_int = 0;
        std::uint64_t m_uint;
        double m_double;
        const void* m_pointer;   // texts too
    };
    std::size_t m_length = 0;
};

// The message that `format` and `args` produce. Never throws anything but std::bad_alloc.
std::u16string FormatTraceMessage(std::u16string_view format, std::span<const TraceArg> args);
