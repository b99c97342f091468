/*
 * Shows message boxes, file dialogs and popup menus, each through a function that first looks for
 * a replacement in one shared set of hooks. With a prompt hook set, the arguments are packed into
 * a PromptRequest and the hook's answer is returned; otherwise the Qt dialog runs and its result
 * is translated for the caller. The hooks have no lock, so set them on the thread that prompts.
 */
#include "platform/ui/qt/prompt.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>

#include "platform/ui/qt/qttext.h"

namespace {

struct PromptSeams {
    PromptHook prompt;
    PopupMenuHook popup;
    std::optional<Qt::KeyboardModifiers> modifiers;
};

// Built on first use, so a hook can be installed even during static initialisation.
PromptSeams& Seams()
{
    static PromptSeams seams;
    return seams;
}

// The type packs buttons and icon into one number, hence the mask: MB_YESNO | MB_ICONQUESTION
// gives Yes and No here and the question mark in IconOf. An unlisted button set gets a single OK.
QMessageBox::StandardButtons ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Any button not listed, Cancel included, comes back as IDCANCEL, so callers never see a Qt button
// code.
int AnswerOf(int button)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Retry: return IDRETRY;
    default: return IDCANCEL;
    }
}

}   // namespace

void SetPromptHook(PromptHook hook)
{
    Seams().prompt = std::move(hook);
}

int PromptMessage(QWidget* parent, const QString& text, UINT type, const QString& caption)
{
    // Setting an empty hook brings the real dialogs back. The hook gets the caption as passed; an
    // empty one is replaced by the application name only for the real box.
    if (Seams().prompt) {
        PromptRequest request;
        request.kind = PromptRequest::Kind::Message;
        request.parent = parent;
        request.text = text;
        request.caption = caption;
        request.type = type;
        return Seams().prompt(request).result;
    }
    QMessageBox box(IconOf(type), caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption, text,
                    ButtonsOf(type), parent);
    return AnswerOf(box.exec());
}

int PromptMessageId(QWidget* parent, HMODULE module, UINT stringId, UINT type)
{
    const auto text = LoadResourceString(module, stringId);
    // A string that cannot be loaded still gives a visible message, such as "String 120" for id
    // 120.
    return PromptMessage(parent, text ? FromUtf16(*text) : QStringLiteral("String %1").arg(stringId), type);
}

namespace {

std::optional<QString> PromptFile(PromptRequest::Kind kind, QWidget* parent, const QString& caption,
                                  const QString& folder, const QString& filter)
{
    if (Seams().prompt) {
        PromptRequest request;
        request.kind = kind;
        request.parent = parent;
        // For file requests the dialog's caption travels in the text field, and the caption field
        // stays unset.
        request.text = caption;
        request.folder = folder;
        request.filter = filter;
        return Seams().prompt(request).path;
    }
    const QString chosen = kind == PromptRequest::Kind::OpenFile
                               ? QFileDialog::getOpenFileName(parent, caption, folder, filter)
                               : QFileDialog::getSaveFileName(parent, caption, folder, filter);
    // Qt reports a cancelled dialog as an empty path; callers get an empty optional instead.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

}   // namespace

std::optional<QString> PromptOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                                      const QString& filter)
{
    return PromptFile(PromptRequest::Kind::OpenFile, parent, caption, folder, filter);
}

std::optional<QString> PromptSaveFile(QWidget* parent, const QString& caption, const QString& folder,
                                      const QString& filter)
{
    return PromptFile(PromptRequest::Kind::SaveFile, parent, caption, folder, filter);
}

void SetPopupMenuHook(PopupMenuHook hook)
{
    Seams().popup = std::move(hook);
}

QAction* ExecPopupMenu(QMenu& menu, const QPoint& globalPos)
{
    // The hook picks an action from the menu and is not told the position.
    if (Seams().popup)
        return Seams().popup(menu);
    return menu.exec(globalPos);
}

Qt::KeyboardModifiers CurrentKeyboardModifiers()
{
    // An optional keeps "no keys held" apart from "no override": a stored empty set still replaces
    // the real keyboard.
    if (Seams().modifiers)
        return *Seams().modifiers;
    // Asks for the keys held right now, where keyboardModifiers() would give the state as of the
    // last event received.
    return QGuiApplication::queryKeyboardModifiers();
}

void SetKeyboardModifiersForTesting(std::optional<Qt::KeyboardModifiers> modifiers)
{
    Seams().modifiers = modifiers;
}
