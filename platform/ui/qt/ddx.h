#pragma once
// Data exchange between a dialog's controls and its members, with the dialog framework's
// range checks and messages.
//
// A CDataExchange runs in one direction: filling the controls (m_bSaveAndValidate false) or
// taking their values (true). While taking values, the first refused field fails the
// exchange: its message is shown through the prompt service (prompt.h), the focus goes to
// that field (its whole text selected) and every later DDX_/DDV_ call of the exchange does
// nothing, so no member takes a value from a refused dialog.
//
// Controls: QLineEdit and spin boxes carry text and numbers, QCheckBox and QRadioButton
// check states, QComboBox its selected index. Numbers are read and written locale-free
// (surrounding blanks allowed), so "0,5" is refused rather than read as 0.5 or 5.
//
// Messages:
//   "Please enter an integer."                        a number that does not parse
//   "Please enter an integer between <min> and <max>." a number outside its range
//   "Please enter a number." / "... number between <min> and <max>." for doubles
//   "Please enter no more than <n> characters."       text over its limit
//
// Threads: the GUI thread.

#include <QString>
#include <optional>

#include "platform/base/wintypes.h"

class CResDialog;
class QWidget;

class CDataExchange {
public:
    CDataExchange(CResDialog* dialog, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate;
    CResDialog* m_pDlgWnd;

    // True once a field was refused.
    bool Failed() const { return m_failed; }
    // The control of an id; null (and traced to stderr) when the dialog has none.
    QWidget* PrepareCtrl(int controlId);
    // Refuses the field: shows the message, focuses the control, fails the exchange.
    void Fail(int controlId, const QString& message);

private:
    bool m_failed = false;
};

// The dialog's side of an exchange, defined with CResDialog (resdialog.cpp): the dialog as
// a window, its control of an id (null: none) and its dialog id. All accept a null dialog.
QWidget* ExchangeWindow(CResDialog* dialog);
QWidget* ExchangeControl(CResDialog* dialog, int controlId);
UINT ExchangeDialogId(CResDialog* dialog);

void DDX_Text(CDataExchange& dx, int controlId, int& value);
void DDX_Text(CDataExchange& dx, int controlId, UINT& value);
void DDX_Text(CDataExchange& dx, int controlId, double& value);
void DDX_Text(CDataExchange& dx, int controlId, QString& value);
void DDX_Check(CDataExchange& dx, int controlId, int& value);     // 0, 1, 2 (partly)
void DDX_CBIndex(CDataExchange& dx, int controlId, int& index);   // -1: none

void DDV_MinMaxInt(CDataExchange& dx, int controlId, int value, int minValue, int maxValue);
void DDV_MinMaxUInt(CDataExchange& dx, int controlId, UINT value, UINT minValue, UINT maxValue);
void DDV_MinMaxDouble(CDataExchange& dx, int controlId, double value, double minValue, double maxValue);
void DDV_MaxChars(CDataExchange& dx, int controlId, const QString& value, int maxChars);

// Refuses a field of a dialog: shows the message over the dialog through the prompt
// service, then puts the focus on the control (null: none) with its whole text selected.
// Every check of a dialog or page that keeps it open on a bad value goes through here.
void RefuseField(QWidget* dialog, QWidget* control, const QString& message);

// The locale-free parse the DDX helpers use; nothing when the text is not a whole number
// (or not a number) in the type's range.
std::optional<long long> ParseDialogInteger(const QString& text);
std::optional<double> ParseDialogDouble(const QString& text);
