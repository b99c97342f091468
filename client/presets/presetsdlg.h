#pragma once
// CPresetsDlg (dialog 135): the preset buttons "0".."127" (ids 1021..1148, ten per row) and
// Close. The caller keeps the first n buttons (PresetButtonCount); with fewer than 127 the
// rest are destroyed, the window shrinks by the distance between button 1148 and the last
// kept one and Close moves up by as much. A click sends (id - 1021) x 256 + 38. A button's
// tooltip is asked for when it is about to show: the stored name of that preset of the
// current device (at most 79 characters), nothing without a current device.
//
// Modeless; the window deletes itself when closed and then calls onGone.
//
// Threads: the GUI thread.

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/qt/resdialog.h"

class QPushButton;

inline constexpr UINT IDD_PRESETS = 135;
inline constexpr int IDC_PRESET_FIRST = 1021;
inline constexpr int IDC_PRESET_LAST = 1148;
inline constexpr int IDC_PRESETS_CLOSE = 2;
inline constexpr int kPresetButtons = IDC_PRESET_LAST - IDC_PRESET_FIRST + 1;

// How many preset buttons stay: by camera type code when there is a current device whose
// capability low byte is 3, else 127.
int PresetButtonCount(bool hasDevice, int capabilityLowByte, int typeCode);

class CPresetsDlg : public CResDialog {
public:
    explicit CPresetsDlg(int buttonCount, QWidget* parent = nullptr);
    ~CPresetsDlg() override;

    // The button of an id; null once destroyed.
    QPushButton* Button(int id) const;
    QPushButton* CloseButton() const { return m_close; }
    // The tooltip text of a button (empty when none).
    QString ToolTipFor(int id) const;

    // Sends a command code to the current device (stopping a program first).
    std::function<void(int code)> sendCommand;
    // The stored name of a preset of the current device; nothing without one.
    std::function<std::optional<std::string>(int preset)> presetName;
    std::function<void()> onGone;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnPreset(int id);

    QPushButton* m_close;
    int m_kept;
};
