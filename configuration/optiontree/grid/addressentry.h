#pragma once
// What an edit of one field of the address item becomes. The address control hands over
// the four field texts it had accepted, the field the user changed and that field's new
// text (a typed character, a paste or a drop already applied); the answer says which texts
// the fields take, where the focus goes and, for a refused edit, the text the user sees.
//
// - Digits: at most three, 0..255; a third digit moves on to the next field.
// - A typed "." moves on to the next field (nothing in an empty or the rightmost field).
// - Anything else is refused, and a value outside 0..255 is named in the message. An edit
//   that brings several characters at once, or dots, is a paste that was not handed to
//   Paste: it is refused without quoting the field, whose old digits are joined to it.
//
// A paste (keys, context menu, middle button, drop) is judged whole by the pasted text
// alone (Paste), blanks and line ends around it trimmed: a whole dotted address replaces
// the four fields wherever the caret or the selection is; anything else (a part of an
// address, a lone number, a host name, two addresses) is refused with the pasted text,
// cut to a readable length, in the message, or the field and value outside 0..255. What
// a field already holds is never joined to a paste.
//
// Pure and widget-free; any thread.

#include <QString>
#include <array>

namespace AddressEntry {

struct SResult {
    enum class EKind {
        Take,     // the fields take `fields`
        Ignore,   // the edit is dropped without a word (a letter, a stray dot)
        Refuse,   // the edit is dropped and `message` is shown
    };
    EKind kind = EKind::Ignore;
    std::array<QString, 4> fields;   // Take: the new texts; otherwise the accepted ones
    int focus = -1;                  // the field that gets the focus; -1 leaves it
    bool selectFocus = false;        // that field's text is selected, so typing replaces it
    QString message;
};

// before: the accepted texts, field 0 leftmost; field: 0..3; edited: its new text.
[[nodiscard]] SResult Edit(const std::array<QString, 4>& before, int field, const QString& edited);

// The longest part of a refused text a message quotes; longer texts end in "...".
inline constexpr int kQuotedChars = 40;

// A paste of `pasted` into field `field`, wherever its caret or selection is.
[[nodiscard]] SResult Paste(const std::array<QString, 4>& before, int field, const QString& pasted);

}   // namespace AddressEntry
