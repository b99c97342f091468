#pragma once
// Dialogs made from a module's resource table.
//
// CResDialog is the base of every dialog with a template: it takes its caption and its
// controls' texts from the template of (module, dialog id) in the module's chosen language
// (English, then any language, when the template lacks that one; resources.h), sizes
// itself from the template's dialog units through DialogUnits, and keeps its controls by
// dialog id under the object name "ctl<id>".
//
// Data exchange: DoDataExchange moves values between controls and members through the
// DDX_/DDV_ helpers (ddx.h). accept() (OK) runs it in the saving direction; a refused value
// shows its message, puts the focus on its field and keeps the dialog open. The first show
// runs OnInitDialog, which fills the controls (UpdateData(false)).
//
// Builders: a module registers one builder function per dialog id; CreateResourceDialog
// makes the dialog by (module name, id), so code that knows only an id (a command that
// opens a dialog, a test) reaches the right class. A later registration of the same pair
// replaces the earlier one.
//
// Threads: the GUI thread; builders may be registered from any thread.

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/wintypes.h"
#include "platform/ui/qt/dialogunits.h"
#include "platform/ui/qt/qttext.h"
#include "platform/ui/resources.h"

class CDataExchange;

class CResDialog : public QDialog {
public:
    // module may be null (a dialog without template: no caption or texts from a table).
    CResDialog(HMODULE module, UINT dialogId, QWidget* parent = nullptr);

    HMODULE Module() const { return m_module; }
    UINT DialogId() const { return m_dialogId; }
    // The template in the module's language; null when the module has none.
    const DialogResource* Template() const { return m_template.get(); }

    // The template's caption and the text of one control (empty when it has none).
    QString Caption() const;
    QString ItemText(int controlId) const;
    // A string of the dialog's module.
    QString ModuleString(UINT stringId) const;

    // The control registered under a dialog id; null when none is.
    QWidget* Control(int controlId) const;
    // Registers a control: names it "ctl<id>" and remembers it. Returns it.
    template <class W>
    W* Register(int controlId, W* widget)
    {
        widget->setObjectName(ControlName(controlId));
        m_controls[controlId] = widget;
        return widget;
    }

    const DialogUnits& Units() const { return m_units; }
    // The template's size in pixels (an invalid size when the template gives none).
    QSize TemplateSize() const;

    // FALSE when a check refused a value (its message was shown and its field focused).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    void accept() override;

protected:
    // Moves values between controls and members; empty in the base.
    virtual void DoDataExchange(CDataExchange& dx);
    // Runs once, before the first show. The base fills the controls.
    virtual BOOL OnInitDialog();

    void showEvent(QShowEvent* event) override;

private:
    HMODULE m_module;
    UINT m_dialogId;
    std::shared_ptr<const DialogResource> m_template;
    DialogUnits m_units;
    std::map<int, QWidget*> m_controls;
    bool m_initialised = false;
};

using DialogBuilder = std::function<QDialog*(QWidget* parent)>;

void RegisterDialogBuilder(std::u16string_view module, UINT dialogId, DialogBuilder builder);
// The dialog the module's builder makes for the id, owned by the caller (and by parent, as
// a Qt child); null when no builder is registered.
QDialog* CreateResourceDialog(std::u16string_view module, UINT dialogId, QWidget* parent);
