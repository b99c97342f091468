/*
 * Builds the small number, preset and position dialogs and the helpers they share. Each
 * constructor registers the resources before the base class uses them and creates its controls
 * under their resource ids. The number and preset dialogs take their input through DoDataExchange,
 * while the position dialog overrides accept() because it reads numbers in the operator's locale.
 * All of them gather input in locals and store it only once it has passed, so after a refused OK
 * the value getters still return the earlier values.
 */
#include "client/presets/presetdialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "client/clientresources.h"
#include "platform/ui/qt/ddx.h"

void RegisterPresetDialogResources()
{
    // Runs on the first call only; the dialog constructors rely on that and call this each time.
    static const bool done = [] {
        return AddResourceItems(ClientResources(), {
            MakeDialogItem(IDD_PARAM, kLangEnglish, DialogResource{u"Parameter", 160, 60, {
                {IDC_PARAM_LABEL, u"Value:"},
                {IDC_PARAM_VALUE, u""},
                {IDC_OK, u"OK"},
                {2, u"Cancel"},
            }}),
            MakeDialogItem(IDD_PRESET_NUM, kLangEnglish, DialogResource{u"Delete preset", 140, 60, {
                {1, u"OK"},
                {2, u"Cancel"},
            }}),
            MakeDialogItem(IDD_PRESET_SAVE, kLangEnglish, DialogResource{u"Save preset", 180, 80, {
                {IDC_PRESET_SAVE_NAMED, u"Name"},
                {1, u"OK"},
                {2, u"Cancel"},
            }}),
            MakeDialogItem(IDD_POSITION, kLangEnglish, DialogResource{u"Camera position", 160, 90, {
                {IDC_POSITION_PAN, u"Direction (0..360):"},
                {IDC_POSITION_TILT, u"Tilt (0..90):"},
                {IDC_POSITION_ZOOM, u"Zoom (0..20):"},
                {1, u"OK"},
                {2, u"Cancel"},
            }}),
            MakeStringItem(195, kLangEnglish, u"Template number"),
            MakeStringItem(196, kLangEnglish, u"Automatic panning speed"),
            MakeStringItem(197, kLangEnglish, u"Scanning speed"),
            MakeStringItem(198, kLangEnglish, u"Time"),
            MakeStringItem(199, kLangEnglish, u"Template number"),
            MakeStringItem(200, kLangEnglish, u"Preset"),
            MakeStringItem(202, kLangEnglish, u"Speed"),
        });
    }();
    (void)done;
}

QWidget* MakeSpinButtons(QLineEdit* edit, int lo, int hi, QWidget* parent)
{
    auto* box = new QWidget(parent);
    // Exactly the height of the two 11-pixel buttons stacked without spacing or margins.
    box->setFixedSize(16, 22);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Reads the edit afresh on each click, so typing and stepping mix freely. With a range of
    // 1..100, "100" stepped up stays 100, "500" stepped down becomes 499 and is clamped to 100,
    // and text that is no whole number becomes 1 whichever arrow was clicked.
    const auto step = [edit, lo, hi](int by) {
        const std::optional<long long> now = ParseDialogInteger(edit->text());
        long long next = now ? *now + by : lo;
        next = std::clamp<long long>(next, lo, hi);
        edit->setText(QString::number(next));
    };
    // Up is created first and so sits on top.
    for (const int by : {1, -1}) {
        auto* button = new QToolButton(box);
        button->setArrowType(by > 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setAutoRepeat(true);
        button->setFixedSize(16, 11);
        // The edit is the connection's context: once it is destroyed the lambda, which holds a
        // plain pointer to it, is no longer called. The step function is copied in because the
        // local one ends with this call.
        QObject::connect(button, &QToolButton::clicked, edit, [step, by] { step(by); });
        layout->addWidget(button);
    }
    return box;
}

namespace presetdialogs {

QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // accept is virtual, so OK reaches an override such as CPositionDlg::accept.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The returned row has no parent yet; the caller must add it to a layout, which then takes
// ownership.
QHBoxLayout* EditWithSpin(QLineEdit* edit, QWidget* spin)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    row->addWidget(edit);
    row->addWidget(spin, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace presetdialogs

// The comma expression makes sure that dialog 190 is registered before the base class is given its
// id. The range is kept for DoDataExchange, since the arrow buttons do not restrict what is typed.
CParamDlg::CParamDlg(UINT titleId, UINT labelId, int value, int lo, int hi, QWidget* parent)
    : CResDialog((RegisterPresetDialogResources(), ClientResources()), IDD_PARAM, parent),
      m_value(value),
      m_lo(lo),
      m_hi(hi)
{
    setWindowTitle(ModuleString(titleId));
    m_label = Register(IDC_PARAM_LABEL, new QLabel(ModuleString(labelId), this));
    m_edit = Register(IDC_PARAM_VALUE, new QLineEdit(this));
    QWidget* spin = Register(IDC_PARAM_SPIN, MakeSpinButtons(m_edit, lo, hi, this));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addLayout(presetdialogs::EditWithSpin(m_edit, spin));
    layout->addWidget(presetdialogs::OkCancel(this));
}

void CParamDlg::DoDataExchange(CDataExchange& dx)
{
    // Checked on a copy: with a range of 1..100 and 20 stored, typing 150 fails and Value() still
    // returns 20.
    int value = m_value;
    DDX_Text(dx, IDC_PARAM_VALUE, value);
    DDV_MinMaxInt(dx, IDC_PARAM_VALUE, value, m_lo, m_hi);
    if (!dx.Failed())
        m_value = value;
}

// value is both the number shown at the start and the place for the result.
bool AskParam(QWidget* owner, UINT titleId, UINT labelId, int& value, int lo, int hi)
{
    CParamDlg dialog(titleId, labelId, value, lo, hi, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.Value();
    return true;
}

CPresetNumDlg::CPresetNumDlg(int value, QWidget* parent)
    : CResDialog((RegisterPresetDialogResources(), ClientResources()), IDD_PRESET_NUM, parent),
      m_value(value)
{
    setWindowTitle(Caption());
    auto* label = new QLabel(ModuleString(200), this);
    m_edit = Register(IDC_PRESET_NUM_VALUE, new QLineEdit(this));
    // The same 0..127 stands in DoDataExchange below; keep the two equal, or the arrows could
    // reach a number that OK refuses.
    QWidget* spin = Register(IDC_PRESET_NUM_SPIN, MakeSpinButtons(m_edit, 0, 127, this));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(presetdialogs::EditWithSpin(m_edit, spin));
    layout->addWidget(presetdialogs::OkCancel(this));
}

void CPresetNumDlg::DoDataExchange(CDataExchange& dx)
{
    int value = m_value;
    DDX_Text(dx, IDC_PRESET_NUM_VALUE, value);
    DDV_MinMaxInt(dx, IDC_PRESET_NUM_VALUE, value, 0, 127);
    if (!dx.Failed())
        m_value = value;
}

CPresetSaveDlg::CPresetSaveDlg(int value, bool numberFixed, const QStringList& names, QWidget* parent)
    : CResDialog((RegisterPresetDialogResources(), ClientResources()), IDD_PRESET_SAVE, parent),
      m_value(value)
{
    setWindowTitle(Caption());
    auto* label = new QLabel(ModuleString(200), this);
    m_edit = Register(IDC_PRESET_SAVE_VALUE, new QLineEdit(this));
    m_spin = Register(IDC_PRESET_SAVE_SPIN, MakeSpinButtons(m_edit, 0, 127, this));
    m_edit->setEnabled(!numberFixed);
    // The arrows must be disabled too, because they set the edit's text from code, which works
    // even on a disabled edit.
    m_spin->setEnabled(!numberFixed);
    m_named = Register(IDC_PRESET_SAVE_NAMED, new QCheckBox(ItemText(IDC_PRESET_SAVE_NAMED), this));
    m_name = Register(IDC_PRESET_SAVE_NAME, new QComboBox(this));
    m_name->setEditable(true);
    // Pressing Enter in the combo would otherwise add the typed text to its list.
    m_name->setInsertPolicy(QComboBox::NoInsert);
    QStringList unique = names;
    // The comparison is exact and case-sensitive, and the first occurrence stays: "Gate", "gate",
    // "Gate" becomes "Gate", "gate".
    unique.removeDuplicates();
    m_name->addItems(unique);
    // Filling an empty combo selects its first entry, so the text is cleared to avoid offering a
    // stored name by default.
    m_name->setCurrentText(QString());
    // toggled fires only on a change, so the state that matches the unticked box has to be set by
    // hand.
    m_name->setEnabled(false);
    connect(m_named, &QCheckBox::toggled, m_name, &QWidget::setEnabled);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addLayout(presetdialogs::EditWithSpin(m_edit, m_spin));
    layout->addLayout(top);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_named);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    layout->addWidget(presetdialogs::OkCancel(this));
}

void CPresetSaveDlg::DoDataExchange(CDataExchange& dx)
{
    int value = m_value;
    DDX_Text(dx, IDC_PRESET_SAVE_VALUE, value);
    DDV_MinMaxInt(dx, IDC_PRESET_SAVE_VALUE, value, 0, 127);
    // Handles both directions. When loading, only the check box is set from m_hasName, and its
    // toggled signal enables the combo if it becomes ticked. When saving, a failed number returns
    // before the number, the flag or the name is stored.
    if (dx.Failed() || !dx.m_bSaveAndValidate) {
        if (!dx.m_bSaveAndValidate)
            m_named->setChecked(m_hasName);
        return;
    }
    m_value = value;
    m_hasName = m_named->isChecked();
    // Text left in the combo after the box was unticked is dropped.
    m_presetName = m_hasName ? m_name->currentText() : QString();
}

std::optional<double> ParseOperatorNumber(const QString& text)
{
    // Group separators are refused: "1.000" under a German locale is read locale-free as 1
    // rather than as a thousand.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    // The operator's locale is tried first, so "12,5" under a German one is 12.5 at once. "12.5"
    // fails there because the point is a group separator, and the locale-free parse below then
    // reads it. Text such as "inf" is not accepted by this first attempt either.
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(value))
        return value;
    return ParseDialogDouble(text);
}

CPositionDlg::CPositionDlg(const std::array<float, 3>& start, bool zoomDisabled, QWidget* parent)
    : CResDialog((RegisterPresetDialogResources(), ClientResources()), IDD_POSITION, parent),
      m_position(start)
{
    setWindowTitle(Caption());
    auto* form = new QFormLayout;
    constexpr std::array<int, 3> ids{IDC_POSITION_PAN, IDC_POSITION_TILT, IDC_POSITION_ZOOM};
    for (size_t i = 0; i < ids.size(); ++i) {
        // Seven significant digits hide the noise of widening a float: 0.1f shows as 0.1 rather
        // than 0.1000000015. The text uses the same locale that accept() parses with first.
        m_fields[i] = Register(ids[i], new QLineEdit(QLocale().toString(static_cast<double>(start[i]), 'g', 7), this));
        form->addRow(ItemText(ids[i]), m_fields[i]);
    }
    m_fields[2]->setEnabled(!zoomDisabled);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(presetdialogs::OkCancel(this));
}

// Checks the fields in order and stops at the first bad one, keeping the dialog open. With
// direction 90 and tilt 95 the tilt is refused, and Position() still returns the start values,
// including the old direction.
void CPositionDlg::accept()
{
    constexpr std::array<double, 3> highest{360.0, 90.0, 20.0};
    std::array<float, 3> taken = m_position;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // A disabled zoom field is neither parsed nor range-checked, so the start zoom is returned
        // exactly, without the rounding of its displayed text.
        if (!m_fields[i]->isEnabled())
            continue;
        const std::optional<double> value = ParseOperatorNumber(m_fields[i]->text());
        // Both limits are allowed values, so a direction of 360 passes. The test for a missing
        // value must come first, as the others dereference it.
        if (!value || *value < 0.0 || *value > highest[i]) {
            const QString message = !value ? QStringLiteral("Please enter a number.")
                                           : QStringLiteral("Please enter a number between %1 and %2.")
                                                 .arg(QLocale().toString(0.0), QLocale().toString(highest[i]));
            RefuseField(this, m_fields[i], message);
            return;
        }
        taken[i] = static_cast<float>(*value);
    }
    m_position = taken;
    QDialog::accept();
}
