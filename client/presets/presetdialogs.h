#pragma once
// The operator's dialogs for camera parameters, presets and positions:
//   CParamDlg (190)      one whole number in a range; AskParam runs it.
//   CPresetNumDlg (143)  a preset number 0..127 (delete preset).
//   CPresetSaveDlg (138) a preset number 0..127, optionally fixed, and an optional name
//                        picked or typed in a combo of every stored preset name.
//   CPositionDlg (141)   direction 0..360, tilt 0..90, zoom 0..20 typed in the operator's
//                        locale; the zoom field disabled on request.
// Every number field refuses a bad value with the framework's range message, keeps the
// dialog open and puts the focus on the field.
//
// Threads: the GUI thread.

#include <QString>
#include <QStringList>
#include <array>

#include "platform/ui/qt/resdialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

inline constexpr UINT IDD_PARAM = 190;
inline constexpr UINT IDD_PRESET_NUM = 143;
inline constexpr UINT IDD_PRESET_SAVE = 138;
inline constexpr UINT IDD_POSITION = 141;

inline constexpr int IDC_PARAM_LABEL = 1138;
inline constexpr int IDC_PARAM_VALUE = 1139;
inline constexpr int IDC_PARAM_SPIN = 1072;
inline constexpr int IDC_PRESET_NUM_VALUE = 1044;
inline constexpr int IDC_PRESET_NUM_SPIN = 1045;
inline constexpr int IDC_PRESET_SAVE_VALUE = 1028;
inline constexpr int IDC_PRESET_SAVE_SPIN = 1072;
inline constexpr int IDC_PRESET_SAVE_NAMED = 1098;
inline constexpr int IDC_PRESET_SAVE_NAME = 1146;
inline constexpr int IDC_POSITION_PAN = 1041;
inline constexpr int IDC_POSITION_TILT = 1042;
inline constexpr int IDC_POSITION_ZOOM = 1043;

// Registers the dialogs and their strings in the client's resource module (once).
void RegisterPresetDialogResources();

// An edit with up/down buttons stepping its whole number within lo..hi; the edit itself
// takes any text, so a bad value reaches the dialog's range check.
QWidget* MakeSpinButtons(QLineEdit* edit, int lo, int hi, QWidget* parent);

class CParamDlg : public CResDialog {
public:
    CParamDlg(UINT titleId, UINT labelId, int value, int lo, int hi, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return m_edit; }
    QLabel* Label() const { return m_label; }
    int Value() const { return m_value; }

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    QLineEdit* m_edit;
    QLabel* m_label;
    int m_value;
    int m_lo;
    int m_hi;
};

// Asks one whole number lo..hi; on OK writes it to value and returns true, on Cancel
// leaves value as it was.
bool AskParam(QWidget* owner, UINT titleId, UINT labelId, int& value, int lo, int hi);

class CPresetNumDlg : public CResDialog {
public:
    explicit CPresetNumDlg(int value = 0, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return m_edit; }
    int Value() const { return m_value; }

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    QLineEdit* m_edit;
    int m_value;
};

class CPresetSaveDlg : public CResDialog {
public:
    // names: the combo's list (every stored preset name, duplicates shown once).
    CPresetSaveDlg(int value, bool numberFixed, const QStringList& names, QWidget* parent = nullptr);
    QLineEdit* Edit() const { return m_edit; }
    QWidget* Spin() const { return m_spin; }
    QCheckBox* Named() const { return m_named; }
    QComboBox* Name() const { return m_name; }
    int Value() const { return m_value; }
    // After OK: the combo's text when the check box is set, else empty.
    const QString& PresetName() const { return m_presetName; }
    bool HasName() const { return m_hasName; }

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    QLineEdit* m_edit;
    QWidget* m_spin;
    QCheckBox* m_named;
    QComboBox* m_name;
    int m_value;
    QString m_presetName;
    bool m_hasName = false;
};

class CPositionDlg : public CResDialog {
public:
    CPositionDlg(const std::array<float, 3>& start, bool zoomDisabled, QWidget* parent = nullptr);
    QLineEdit* Field(int index) const { return m_fields[static_cast<size_t>(index)]; }
    const std::array<float, 3>& Position() const { return m_position; }

    void accept() override;

private:
    std::array<QLineEdit*, 3> m_fields{};
    std::array<float, 3> m_position;
};

// A number typed in the operator's locale ("12,5" under a German locale), or locale-free
// ("12.5"); nothing for other text.
std::optional<double> ParseOperatorNumber(const QString& text);
