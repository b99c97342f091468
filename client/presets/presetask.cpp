/*
 * Answers the device commands' questions by running modal dialogs with m_owner as parent. Each
 * exec() blocks the caller in a nested event loop, and the result is read from the dialog before
 * it leaves the stack. The methods returning an optional give nothing unless the dialog was
 * accepted, so a cancelled question differs from an answer of 0.
 */
#include "client/presets/presetask.h"

#include <QDialog>
#include <cstdio>

#include "client/clientresources.h"
#include "client/devices/devicebusydlg.h"
#include "client/presets/presetdialogs.h"
#include "platform/ui/qt/prompt.h"

CPresetAsk::CPresetAsk(QWidget* owner, std::function<QStringList()> presetNames)
    : m_owner(owner),
      m_presetNames(std::move(presetNames))
{
}

// The form plays no part: each one gets the same dialog with the given message.
std::optional<std::string> CPresetAsk::AskDevicePassword(BusyForm /*form*/, const std::string& message)
{
    CDeviceBusyDlg dialog(message, m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Hash();
}

std::optional<int> CPresetAsk::AskNumber(unsigned stringId, int lo, int hi, int start)
{
    int value = start;
    // One string serves as both window title and label. The start value is shown first and is
    // replaced only on OK.
    if (!AskParam(m_owner, stringId, stringId, value, lo, hi))
        return std::nullopt;
    return value;
}

bool CPresetAsk::AskYesNo(unsigned stringId)
{
    // Registered first, so that the lookup of stringId can find the strings it adds. Any answer
    // other than Yes counts as no.
    RegisterDeviceBusyResources();
    return PromptMessageId(m_owner, ClientResources(), stringId, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::optional<std::pair<int, std::string>> CPresetAsk::AskSavePreset(int start, bool numberFixed)
{
    CPresetSaveDlg dialog(start, numberFixed, m_presetNames ? m_presetNames() : QStringList(), m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An unticked name box and a ticked one with no text both come back as an empty name.
    return std::make_pair(dialog.Value(), dialog.HasName() ? dialog.PresetName().toStdString() : std::string());
}

std::optional<int> CPresetAsk::AskDeletePreset()
{
    CPresetNumDlg dialog(0, m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Value();
}

std::optional<std::array<float, 3>> CPresetAsk::AskPosition(const std::array<float, 3>& start, bool alternative)
{
    CPositionDlg dialog(start, alternative, m_owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Position();
}

void CPresetAsk::RecordTemplate(int templateNumber, int device)
{
    // Calling an empty std::function would throw, hence the test.
    if (recordTemplate)
        recordTemplate(templateNumber, device);
    else
        std::fprintf(stderr, "presets: no template recording dialog for template %d, device %d\n", templateNumber,
                     device);
}

void CPresetAsk::ShowMessage(const std::string& text)
{
    (void)PromptMessage(m_owner, QString::fromStdString(text));
}
