#pragma once
// The operator's side of the device commands over the client's dialogs: numbers through
// AskParam, preset numbers through CPresetNumDlg and CPresetSaveDlg, positions through
// CPositionDlg, the device password through CDeviceBusyDlg, questions and messages through
// the prompt service. Install it with CMainWndDevices::SetAsk.
//
// Threads: the GUI thread.

#include <QStringList>
#include <functional>

#include "client/devices/devicewindow.h"

class QWidget;

class CPresetAsk final : public IDeviceAsk {
public:
    // owner: the dialogs' parent (the main window); presetNames: every stored preset name,
    // asked each time the save dialog opens.
    CPresetAsk(QWidget* owner, std::function<QStringList()> presetNames);

    std::optional<std::string> AskDevicePassword(BusyForm form, const std::string& message) override;
    std::optional<int> AskNumber(unsigned stringId, int lo, int hi, int start) override;
    bool AskYesNo(unsigned stringId) override;
    std::optional<std::pair<int, std::string>> AskSavePreset(int start, bool numberFixed) override;
    std::optional<int> AskDeletePreset() override;
    std::optional<std::array<float, 3>> AskPosition(const std::array<float, 3>& start, bool alternative) override;
    // Template recording has its own dialog; until one is installed here the request is
    // traced and nothing is sent.
    void RecordTemplate(int templateNumber, int device) override;
    void ShowMessage(const std::string& text) override;

    // Opens the template recording dialog; empty: the request is traced only.
    std::function<void(int templateNumber, int device)> recordTemplate;

private:
    QWidget* m_owner;
    std::function<QStringList()> m_presetNames;
};
