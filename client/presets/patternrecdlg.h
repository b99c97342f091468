#pragma once
// CPatternRecDlg (dialog 191, modal): records a movement template for one camera. The
// title is "Template %d" with the template number; fields preset (0..255), speed (1..100)
// and time (1..255); Add appends a validated step to the list ("%d", "%d%%", "%d") while the
// camera still exists; Write sends the template through CTemplateWriter (100 ms apart on
// the dialog's own timer) and closes the dialog with OK when the last frame is out.
//
// Threads: the GUI thread.

#include <memory>
#include <string>
#include <vector>

#include "client/presets/templatewriter.h"
#include "platform/ui/qt/resdialog.h"

class CDeviceControl;
class CTimerSet;
class IClock;
class QLineEdit;
class QPushButton;
class QTreeWidget;

inline constexpr UINT IDD_PATTERN_REC = 191;
inline constexpr int IDC_PATTERN_PRESET = 1028;
inline constexpr int IDC_PATTERN_SPEED = 1029;
inline constexpr int IDC_PATTERN_TIME = 1030;
inline constexpr int IDC_PATTERN_LIST = 1067;
inline constexpr int IDC_PATTERN_ADD = 1051;
inline constexpr int IDC_PATTERN_WRITE = 1144;

class CPatternRecDlg : public CResDialog {
public:
    // label: the camera's label (the dialog finds it again by that name).
    CPatternRecDlg(CDeviceControl& devices, IClock& clock, std::string label, int templateNumber,
                   QWidget* parent = nullptr);
    ~CPatternRecDlg() override;

    QLineEdit* Field(int id) const;
    QTreeWidget* List() const { return m_list; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* WriteButton() const { return m_write; }
    const std::vector<STemplateStep>& Steps() const { return m_steps; }
    bool Writing() const { return m_writer != nullptr; }
    // The dialog's own timers (the writer's spacing).
    CTimerSet& Timers() { return *m_timers; }

    void OnAdd();
    void OnWrite();

protected:
    void DoDataExchange(CDataExchange& dx) override;
    // The three columns take a quarter of the list's width each.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool DeviceExists() const;

    CDeviceControl& m_devices;
    std::string m_label;
    int m_template;
    STemplateStep m_fields;
    std::vector<STemplateStep> m_steps;
    QTreeWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_write;
    std::unique_ptr<CTimerSet> m_timers;
    std::unique_ptr<CTemplateWriter> m_writer;
};
