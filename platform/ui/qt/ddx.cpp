/*
 * Copies values between a dialog's controls and its variables, then range-checks what was read. A
 * DDX routine finds its control through PrepareCtrl and reads or writes it according to
 * m_bSaveAndValidate, with numbers going through the text helpers and the strict parsers. A
 * refusal runs through Fail into RefuseField, and the flag set on the way is what later routines
 * test before they act. The numeric range checks look at the value passed in, not at the control,
 * so each must follow the DDX call that fills that value.
 */
#include "platform/ui/qt/ddx.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/ui/qt/prompt.h"

CDataExchange::CDataExchange(CResDialog* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
{
}

// A null result does not fail the exchange: the routines here simply return, leaving the variable
// or the control as it was.
QWidget* CDataExchange::PrepareCtrl(int controlId)
{
    QWidget* control = ExchangeControl(m_pDlgWnd, controlId);
    if (control == nullptr)
        std::fprintf(stderr, "dialog %u: no control %d for data exchange\n", ExchangeDialogId(m_pDlgWnd),
                     controlId);
    return control;
}

void CDataExchange::Fail(int controlId, const QString& message)
{
    if (m_failed)
        return;
    // The flag goes up before the message is shown: a message box runs its own event loop, and a
    // second Fail on this exchange from inside it then returns at once.
    m_failed = true;
    RefuseField(ExchangeWindow(m_pDlgWnd), ExchangeControl(m_pDlgWnd, controlId), message);
}

void RefuseField(QWidget* dialog, QWidget* control, const QString& message)
{
    PromptMessage(dialog, message, MB_OK | MB_ICONWARNING);
    // The focus goes to the field after the message, so closing the box does not take it.
    if (control != nullptr) {
        control->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
            spin->selectAll();
    }
}

namespace {

// Only the saving direction stops after a refusal; filling the controls carries on regardless.
bool Skip(const CDataExchange& dx)
{
    return dx.m_bSaveAndValidate && dx.Failed();
}

// A control of another type reads as empty text, which the number parsers refuse and the string
// exchange stores as it is.
QString ControlText(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    // A spin box's text includes its prefix and suffix, so one showing "5 px" would not parse as a
    // number.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
        return spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    return QString();
}

// Text for a combo box that is not editable is dropped, since the combo matches none of the
// branches.
void SetControlText(QWidget* control, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
        // The spin box has no public setter for its text, so the line edit inside it is looked up
        // among its children.
        if (QLineEdit* inner = spin->findChild<QLineEdit*>())
            inner->setText(text);
        // Makes the spin box turn the new text into its value now, so value and text agree.
        spin->interpretText();
    } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable())
        combo->setEditText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3. The longest
// such text is well under 64 characters, and to_chars adds no terminator, so the length comes from
// the end pointer.
QString FormatDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

// Shared by the int and UINT overloads. The variable is assigned only after both parse and range
// test pass, so a refused field leaves its old value.
template <class T>
void ExchangeInteger(CDataExchange& dx, int controlId, T& value)
{
    if (Skip(dx))
        return;
    QWidget* control = dx.PrepareCtrl(controlId);
    if (control == nullptr)
        return;
    if (!dx.m_bSaveAndValidate) {
        SetControlText(control, QString::number(value));
        return;
    }
    const auto parsed = ParseDialogInteger(ControlText(control));
    // The comparison is made in long long, before narrowing: for a UINT, 4294967295 passes while
    // -1 is refused instead of wrapping round to that same number.
    if (!parsed || *parsed < static_cast<long long>(std::numeric_limits<T>::min()) ||
        *parsed > static_cast<long long>(std::numeric_limits<T>::max())) {
        dx.Fail(controlId, QStringLiteral("Please enter an integer."));
        return;
    }
    value = static_cast<T>(*parsed);
}

}   // namespace

std::optional<long long> ParseDialogInteger(const QString& text)
{
    const std::string narrow = text.trimmed().toStdString();
    std::string_view digits = narrow;
    // from_chars accepts a minus sign but no plus, so one leading plus is taken off first.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    // Refuses a lone "+" and also "+-5", which would otherwise parse as -5 once the plus is gone.
    // Testing for empty first keeps both front() calls valid.
    if (digits.empty() || (narrow.front() == '+' && digits.front() == '-'))
        return std::nullopt;
    long long value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The parse must use up the whole text: "12abc" stops after 12 and is refused, as is a number
    // too large for long long.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<double> ParseDialogDouble(const QString& text)
{
    const std::string narrow = text.trimmed().toStdString();
    std::string_view digits = narrow;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty() || (narrow.front() == '+' && digits.front() == '-'))
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars also reads "inf" and "nan" without an error, so the finite test turns them away;
    // "1e3" is accepted as 1000.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void DDX_Text(CDataExchange& dx, int controlId, int& value)
{
    ExchangeInteger(dx, controlId, value);
}

void DDX_Text(CDataExchange& dx, int controlId, UINT& value)
{
    ExchangeInteger(dx, controlId, value);
}

void DDX_Text(CDataExchange& dx, int controlId, double& value)
{
    if (Skip(dx))
        return;
    QWidget* control = dx.PrepareCtrl(controlId);
    if (control == nullptr)
        return;
    if (!dx.m_bSaveAndValidate) {
        SetControlText(control, FormatDouble(value));
        return;
    }
    const auto parsed = ParseDialogDouble(ControlText(control));
    if (!parsed) {
        dx.Fail(controlId, QStringLiteral("Please enter a number."));
        return;
    }
    value = *parsed;
}

void DDX_Text(CDataExchange& dx, int controlId, QString& value)
{
    if (Skip(dx))
        return;
    if (QWidget* control = dx.PrepareCtrl(controlId)) {
        if (dx.m_bSaveAndValidate)
            value = ControlText(control);
        else
            SetControlText(control, value);
    }
}

void DDX_Check(CDataExchange& dx, int controlId, int& value)
{
    if (Skip(dx))
        return;
    // The cast gives null both for a missing control and for one that is not a button; either way
    // nothing is exchanged.
    auto* button = qobject_cast<QAbstractButton*>(dx.PrepareCtrl(controlId));
    if (button == nullptr)
        return;
    if (dx.m_bSaveAndValidate)
        value = button->isChecked() ? 1 : 0;
    else
        button->setChecked(value != 0);
}

void DDX_CBIndex(CDataExchange& dx, int controlId, int& index)
{
    if (Skip(dx))
        return;
    auto* combo = qobject_cast<QComboBox*>(dx.PrepareCtrl(controlId));
    if (combo == nullptr)
        return;
    // An index outside the list clears the selection: with 3 entries, 2 selects the last one and 3
    // selects none.
    if (dx.m_bSaveAndValidate)
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void DDV_MinMaxInt(CDataExchange& dx, int controlId, int value, int minValue, int maxValue)
{
    // After a refusal the value may still be the old one, so checking it would be meaningless.
    if (!dx.m_bSaveAndValidate || dx.Failed())
        return;
    // Both bounds are allowed: with 1 to 10, the value 10 passes and 11 is refused.
    if (value < minValue || value > maxValue)
        dx.Fail(controlId, QStringLiteral("Please enter an integer between %1 and %2.").arg(minValue).arg(maxValue));
}

void DDV_MinMaxUInt(CDataExchange& dx, int controlId, UINT value, UINT minValue, UINT maxValue)
{
    if (!dx.m_bSaveAndValidate || dx.Failed())
        return;
    if (value < minValue || value > maxValue)
        dx.Fail(controlId, QStringLiteral("Please enter an integer between %1 and %2.").arg(minValue).arg(maxValue));
}

void DDV_MinMaxDouble(CDataExchange& dx, int controlId, double value, double minValue, double maxValue)
{
    if (!dx.m_bSaveAndValidate || dx.Failed())
        return;
    // The bounds in the message use the same format as the controls, so a limit of 0.5 reads "0.5"
    // in any locale.
    if (value < minValue || value > maxValue)
        dx.Fail(controlId, QStringLiteral("Please enter a number between %1 and %2.")
                               .arg(FormatDouble(minValue), FormatDouble(maxValue)));
}

// Works in both directions: filling caps what a line edit lets the user type, saving checks the
// length for controls of every type.
void DDV_MaxChars(CDataExchange& dx, int controlId, const QString& value, int maxChars)
{
    if (!dx.m_bSaveAndValidate) {
        // setMaxLength cuts text that is already longer, so calling this after DDX_Text can
        // shorten what is shown.
        if (auto* edit = qobject_cast<QLineEdit*>(dx.PrepareCtrl(controlId)))
            edit->setMaxLength(maxChars);
        return;
    }
    if (dx.Failed())
        return;
    // The size counts UTF-16 units, so a character outside the basic plane counts as two.
    if (value.size() > maxChars)
        dx.Fail(controlId, QStringLiteral("Please enter no more than %1 characters.").arg(maxChars));
}
