#pragma once
// What the options pages check when they are accepted, and the password marker.
//
// A failed check names the control to focus and the message to show; the page stays open.
// Numbers are read locale-free as whole decimal numbers (surrounding blanks allowed).
// Passwords are limited to 255 bytes: the scrambled form in QVVeyraSrvCfg.xml keeps the
// length in one byte, so a longer one could not be stored.
//
// Threads: any thread.

#include <cstddef>
#include <string>
#include <string_view>

// The marker the password boxes are filled with: the characters 1, 2 and 3. A box that
// still holds it when the page is accepted leaves the stored password unchanged.
inline constexpr std::string_view kPasswordMarker = "\x01\x02\x03";
inline constexpr std::size_t kMaxPasswordBytes = 255;

struct FieldCheck {
    bool ok = true;
    int control = 0;        // the control to focus when !ok
    std::string message;    // UTF-8, shown when !ok

    static FieldCheck Pass() { return {}; }
    static FieldCheck Fail(int control, std::string message) { return {false, control, std::move(message)}; }
};

// "Wrong parameter value" for the control.
FieldCheck WrongParameter(int control);

// Reads a whole number within min..max. Messages: "<label>: "<text>" is not a whole
// number" and "<label>: <value> is outside <min>..<max>".
FieldCheck CheckNumber(int control, std::string_view label, std::string_view text, int min, int max, int& value);

// A password box's text (not the marker): at most 255 bytes, else "<label> is too long:
// <n> bytes (at most 255)". The password itself is never part of the message.
FieldCheck CheckPasswordLength(int control, std::string_view label, std::string_view password);

// Applies a password box to a stored password: the marker keeps it, any other text
// (the empty one included) replaces it.
void TakePassword(std::string_view box, std::string& stored);
