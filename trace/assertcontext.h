#pragma once
// The assertion context: turns the source text of a failed check into a readable line that
// shows the recorded values of the results the check tested.
//
// Built on the stack of a failing function and gone before it returns; belongs to one
// thread. Markers in the check's text name the recorded results:
//   _AR(name)   becomes  name(value text)
//   _TR(name)   becomes  name(value text)
//   _ARE(name)  becomes  name(readable error code, see FormatErrorCode)
// so "SUCCEEDED(_ARE(hr))\n" with hr = E_FAIL reads "SUCCEEDED(hr(0x80004005:'Unspecified
// error'))\n". Names are looked up without regard to case and keep the spelling of their
// first recording; markers match that spelling exactly.

#include <map>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

// One recorded result of a failed check: the name its marker uses and its code.
struct SAssertValue {
    const char* name;
    LONG code;
};

// Replaces every `find` in `text` by `insert`, scanning left to right and going on right
// behind each inserted text, so inserted text is never searched again. An empty `find`
// replaces nothing. Returns the number of replacements.
std::size_t ReplaceAll(std::u16string& text, std::u16string_view find, std::u16string_view insert);

class CAssertContext {
public:
    struct SValue {
        std::u16string text;   // empty unless a text setter filled it
        HRESULT code = 0;
    };

    // Records the code of one named sub-expression; a later call with the same name in any
    // case overwrites the code.
    void SetValue(const char* name, LONG value);
    // Record a number as the value text in decimal, which _AR and _TR markers show.
    void SetUnsignedValue(const char* name, ULONG value);
    void SetSignedValue(const char* name, LONGLONG value);

    // The record of `name`, inserted with an empty text and code 0 when absent.
    SValue& FindValue(std::u16string_view name);

    // The check's text with its markers replaced. Without any recorded value the text comes
    // back unchanged and nothing is stored. Otherwise the result is stored, and a later Expand
    // on the same context returns it whatever its argument.
    std::u16string Expand(const char* expression);

private:
    struct NoCaseLess {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const;
    };

    std::map<std::u16string, SValue, NoCaseLess> m_values;
    std::u16string m_expanded;
};
