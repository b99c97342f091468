#pragma once
// Text between the system's strings (UTF-8 narrow, UTF-16 wide) and QString, and the
// object names under which dialog controls are registered.
//
// Threads: any thread.

#include <QString>
#include <string>

QString FromUtf8(const std::string& text);
QString FromUtf16(const std::u16string& text);
std::string ToUtf8(const QString& text);
std::u16string ToUtf16(const QString& text);

// Object name of a dialog control: "ctl1007". Tests find controls with findChild by it.
QString ControlName(int controlId);
