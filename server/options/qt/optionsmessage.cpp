/*
 * Passes a message to the hook if one is set and otherwise shows a modal warning box; both
 * functions share one static hook.
 */
#include "server/options/qt/optionsmessage.h"

#include <QMessageBox>

namespace {

OptionsMessageHook& Hook()
{
    static OptionsMessageHook hook;
    return hook;
}

}   // namespace

void SetOptionsMessageHook(OptionsMessageHook hook)
{
    Hook() = std::move(hook);
}

void ShowOptionsMessage(QWidget* parent, const QString& text)
{
    if (Hook()) {
        Hook()(parent, text);
        return;
    }
    QMessageBox::warning(parent, QString(), text);
}
