#pragma once
// Shared pieces of the options sheet tests.
//
// OptionsSheetTest   the offscreen fixture with a prompt catcher and a device list of
//                    two cameras on two computers ("Gate" by SRV, "Yard" by NORTH).
// Edit/Check/Text    a control of a dialog by id, typed.
// ShowPage           shows the sheet and switches to a page (the page's controls filled).

#include <QCheckBox>
#include <QLineEdit>
#include <memory>

#include "client/devices/devicelist.h"
#include "client/settings/options/optionssheet.h"
#include "testsupport/offscreen.h"

class OptionsSheetTest : public OffscreenTest {
protected:
    OptionsSheetTest();
    CClientDeviceList m_devices;
    PromptCatcher m_prompts;
    std::unique_ptr<COptionsSheet> m_sheet;

    void ShowPage(COptionsPage& page);
    // The widget that holds the focus inside the window of w.
    static QWidget* FocusIn(QWidget* w) { return w->window()->focusWidget(); }
    std::vector<std::string> Messages() const { return m_prompts.Messages(); }
};

inline QLineEdit* Edit(const CResDialog& dialog, int id)
{
    return dynamic_cast<QLineEdit*>(dialog.Control(id));
}
inline QCheckBox* Check(const CResDialog& dialog, int id)
{
    return dynamic_cast<QCheckBox*>(dialog.Control(id));
}

// "Please enter an integer between <min> and <max>."
std::string RangeMessage(int minValue, int maxValue);
