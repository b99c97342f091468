#pragma once
// The messages of the options sheets (a failed check on OK): a warning box over the
// sheet. Tests set a hook that records the text instead, so no modal box waits for a
// click.
//
// Threads: the GUI thread.

#include <QString>
#include <functional>

class QWidget;

using OptionsMessageHook = std::function<void(QWidget* parent, const QString& text)>;

// Empty: message boxes again.
void SetOptionsMessageHook(OptionsMessageHook hook);
void ShowOptionsMessage(QWidget* parent, const QString& text);
