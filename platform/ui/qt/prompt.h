#pragma once
// The prompt service: message boxes (by text or by string id from a module's resource
// table), file dialogs and popup menus, each behind one seam so offscreen tests answer
// them without a modal loop waiting for a click.
//
// Without a hook the real Qt dialog runs modally. With a hook set, the hook gets the
// request and its answer is returned as the dialog's; nothing is shown.
//
// The keyboard state seam serves the code that acts on a held key at the moment a window
// opens (Ctrl held while a dialog with a stored place opens).
//
// Threads: the GUI thread only; hooks are set by tests while no dialog is open.

#include <QString>
#include <functional>
#include <optional>

#include "platform/base/wintypes.h"
#include "platform/ui/resources.h"

class QAction;
class QMenu;
class QPoint;
class QWidget;

// Message box types and answers, with the values the system's callers pass and test.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDRETRY = 4;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct PromptRequest {
    enum class Kind { Message, OpenFile, SaveFile };
    Kind kind = Kind::Message;
    QWidget* parent = nullptr;
    QString text;      // the message, or the file dialog's caption
    QString caption;   // a message box's caption (empty: the application's name)
    UINT type = MB_OK;
    QString folder;    // file dialogs: the folder or file to start with
    QString filter;    // file dialogs: "Text files (*.txt)"
};

struct PromptAnswer {
    int result = IDOK;                 // a message box's answer
    std::optional<QString> path;       // a file dialog's choice; nothing when cancelled
};

using PromptHook = std::function<PromptAnswer(const PromptRequest&)>;
// An empty hook brings the real dialogs back.
void SetPromptHook(PromptHook hook);

// A message box; returns IDOK, IDCANCEL, IDYES, IDNO or IDRETRY.
int PromptMessage(QWidget* parent, const QString& text, UINT type = MB_OK, const QString& caption = {});
// The text of string `stringId` of the module (in its chosen language); a missing string
// shows "String <id>" so the operator still sees that something went wrong.
int PromptMessageId(QWidget* parent, HMODULE module, UINT stringId, UINT type = MB_OK);

// File dialogs; nothing when cancelled.
std::optional<QString> PromptOpenFile(QWidget* parent, const QString& caption, const QString& folder,
                                      const QString& filter);
std::optional<QString> PromptSaveFile(QWidget* parent, const QString& caption, const QString& folder,
                                      const QString& filter);

// Popup menus: the hook picks the action (null: none) instead of QMenu::exec.
using PopupMenuHook = std::function<QAction*(QMenu& menu)>;
void SetPopupMenuHook(PopupMenuHook hook);
QAction* ExecPopupMenu(QMenu& menu, const QPoint& globalPos);

// The keyboard modifiers held now; a test may fix them (nothing: the real state).
Qt::KeyboardModifiers CurrentKeyboardModifiers();
void SetKeyboardModifiersForTesting(std::optional<Qt::KeyboardModifiers> modifiers);
