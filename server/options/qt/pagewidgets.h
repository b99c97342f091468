#pragma once
// What the options sheets' pages and dialogs share: the resource texts,
// controls found by their dialog identifiers, and a property-sheet dialog whose OK takes
// every page over in turn.
//
// Controls are registered under their dialog identifiers and get the object name
// "ctl<id>" (platform/ui/qt/qttext.h), so tests find them with findChild. A failed check
// is refused through RefuseField (platform/ui/qt/ddx.h).
//
// Threads: the GUI thread.

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/ui/qt/qttext.h"
#include "server/options/optionsvalidation.h"

class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QTabWidget;

// The caption of a dialog, the text of one of its controls, and of a control's label.
QString DialogCaption(UINT dialogId);
QString DialogText(UINT dialogId, int controlId);
QString DialogLabel(UINT dialogId, int controlId);
QString OptionsString(UINT id);

// A masked password box filled with the password marker. Editing takes the marker's
// characters out, so typing into the box, or deleting part of the marker, never leaves
// them in a password.
QLineEdit* NewPasswordBox(QWidget* parent);

// A page of a sheet: its title is its dialog's caption.
class COptionsPage : public QWidget {
public:
    explicit COptionsPage(UINT dialogId, QWidget* parent = nullptr);

    UINT DialogId() const { return m_dialogId; }
    QString Title() const { return DialogCaption(m_dialogId); }

    // Takes the controls over into the page's record. False, after focusing the control
    // and showing the message, when a check fails.
    virtual bool Apply() = 0;

    QWidget* Control(int controlId) const;

protected:
    // Registers a control (names it, remembers it) and returns it.
    template <class W>
    W* Register(int controlId, W* widget)
    {
        widget->setObjectName(ControlName(controlId));
        m_controls[controlId] = widget;
        return widget;
    }
    // A label for the control, with the resource text.
    QLabel* LabelFor(int controlId);
    // Shows a failed check; returns check.ok.
    bool Report(const FieldCheck& check);

private:
    UINT m_dialogId;
    std::map<int, QWidget*> m_controls;
};

// The dialog around pages: tabs, OK and Cancel. OK applies every page in order; the first
// page that refuses is brought to the front and the sheet stays open. When all accepted,
// OnApplied runs and the dialog closes with Accepted.
class CPropertySheet : public QDialog {
public:
    CPropertySheet(const QString& title, QWidget* parent);

    void AddPage(COptionsPage* page);
    QTabWidget* Tabs() const { return m_tabs; }
    const std::vector<COptionsPage*>& Pages() const { return m_pages; }
    void accept() override;

protected:
    virtual void OnApplied() {}

private:
    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons;
    std::vector<COptionsPage*> m_pages;
};
