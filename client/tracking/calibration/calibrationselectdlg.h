#pragma once
// CVeskCalibrationSelectDlg (dialog 173, "Calibration"): picks the speed dome (list 1067,
// sorted, "<cam> (<device>)"), one of its monitoring cameras (list 1068) and the
// calibration type (combo 1048, "Speed dome by monitoring camera" when the pair can be
// calibrated). OK is enabled only with a type; a double-click in list 1068 acts as OK.
//
// Threads: the GUI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/settings/settingsmodel.h"
#include "platform/ui/qt/resdialog.h"

class QComboBox;
class QListWidget;
class QPushButton;

inline constexpr UINT kCalibrationSelectDialog = 173;
inline constexpr int kIdcControlledList = 1067;
inline constexpr int kIdcControllingList = 1068;
inline constexpr int kIdcCalibrationType = 1048;

struct SCalibrationChoice {
    int dome = -1;
    int camera = -1;
    int type = 0;
};

// The capability of the device of that name in the device list; nothing when absent.
using DeviceCapabilityLookup = std::function<std::optional<std::int32_t>(const std::string& device)>;

class CVeskCalibrationSelectDlg : public CResDialog {
public:
    CVeskCalibrationSelectDlg(const STrackingSettings& tracking, DeviceCapabilityLookup lookup,
                              QWidget* parent = nullptr);

    // Valid after an accepted exec().
    const SCalibrationChoice& Choice() const { return m_choice; }

    QListWidget* Controlled() const { return m_controlled; }
    QListWidget* Controlling() const { return m_controlling; }
    QComboBox* Type() const { return m_type; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

private:
    void FillControlling();
    void FillType();

    const STrackingSettings& m_tracking;
    DeviceCapabilityLookup m_lookup;
    SCalibrationChoice m_choice;
    QListWidget* m_controlled;
    QListWidget* m_controlling;
    QComboBox* m_type;
    QPushButton* m_ok;
};

// Runs the dialog modally; nothing when cancelled.
std::optional<SCalibrationChoice> RunCalibrationSelectDialog(QWidget* parent, const STrackingSettings& tracking,
                                                             DeviceCapabilityLookup lookup);
