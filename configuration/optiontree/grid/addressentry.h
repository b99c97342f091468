#pragma once
// What an edit of one field of the address item becomes. The address control hands over
// the four field texts it had accepted, the field the user changed and that field's new
// text (a typed character, a paste or a drop already applied); the answer says which texts
// the fields take, where the focus goes and, for a refused edit, the text the user sees.
//
// - Digits: at most three, 0..255; a third digit moves on to the next field.
// - A typed "." moves on to the next field (nothing in an empty or the rightmost field).
// - A whole dotted address fills the four fields, whichever field it was pasted into; a
//   dotted part of one fills the fields from the changed one on.
// - Anything else is refused, and a value outside 0..255 is named in the message.
//
// A paste is judged by the pasted text first (Paste): a whole dotted address replaces the
// four fields wherever the caret or the selection is; a text that holds anything but
// digits, dots and blanks (a host name) is refused with the text, cut to a readable
// length, in the message; a part of an address fills the fields from the pasted-into one
// on; digits go into the field at the caret as typing would.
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

// A paste of `pasted` into field `field`, whose text is `fieldText` with the characters
// selStart .. selStart + selLength selected (selLength 0: the caret at selStart).
[[nodiscard]] SResult Paste(const std::array<QString, 4>& before, int field, const QString& fieldText, int selStart,
                            int selLength, const QString& pasted);

}   // namespace AddressEntry
