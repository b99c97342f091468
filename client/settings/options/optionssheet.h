#pragma once
// The options sheet: one modal dialog with a tab per page. Each page edits its own copy of
// the settings it owns; RunOptionsSheet fills the copies from the settings and takes them
// back only after OK.
//
// Leaving a page (another tab, or OK) runs the page's OnKillActive; a refused value keeps
// the sheet on that page with the focus on the field. Pages never shown keep their copies
// as filled.
//
// The sheet fits its screen's work area: its tab row scrolls, so it is as wide as its widest
// page, and when it is shown its frame is moved (and, on a screen smaller than the sheet,
// shrunk) into the work area.
//
// The dialogs of the pages reach the device list and the program list being edited through
// the sheet's data they are given (IOptionsSheetData, optionspage.h).
//
// Threads: the GUI thread.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "client/settings/options/optionspage.h"
#include "client/settings/settingsmodel.h"

class CClientDeviceList;
class QTabWidget;

class CNetworkPage;
class CSpeedPage;
class CMiscPage;
class CProgramsPage;
class CAccessPage;
class CPresetNamesPage;
class CToolbarPage;
class CVJPage;
class CHotKeysPage;
class CJoystickPage;
class CMousePage;
class CNIVOKeysPage;
class CMarnholtKeysPage;
class CMarnholtPage;

class COptionsSheet : public QDialog, public IOptionsSheetData {
public:
    explicit COptionsSheet(QWidget* parent = nullptr);
    ~COptionsSheet() override;

    // The main window's device list (null: none); read when a dialog opens.
    void SetDeviceList(const CClientDeviceList* devices) { m_devices = devices; }
    std::vector<SSheetDevice> Devices() const override;
    // The programs and preset names as edited on their pages.
    const SPrograms& Programs() const override;
    const std::vector<SPresetName>& PresetNames() const override;

    // Copies into the pages / back out of them.
    void FillFrom(const CClientSettings& settings);
    void CopyTo(CClientSettings& settings) const;

    QTabWidget* Tabs() const { return m_tabs; }
    COptionsPage* Page(int index) const { return m_pages.at(static_cast<std::size_t>(index)); }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    // Switches to a page as a tab click does: refused when the current page keeps it.
    bool SetActivePage(int index);

    CNetworkPage& Network() const { return *m_network; }
    CSpeedPage& Speed() const { return *m_speed; }
    CMiscPage& Misc() const { return *m_misc; }
    CProgramsPage& ProgramsPage() const { return *m_programs; }
    CAccessPage& Access() const { return *m_access; }
    CToolbarPage& Toolbar() const { return *m_toolbar; }
    CPresetNamesPage& PresetNamesPage() const { return *m_presetNames; }
    CVJPage& VirtualJoystick() const { return *m_vj; }
    CHotKeysPage& HotKeys() const { return *m_hotKeys; }
    CJoystickPage& Joystick() const { return *m_joystick; }
    CMousePage& Mouse() const { return *m_mouse; }
    CNIVOKeysPage& NivoKeys() const { return *m_nivoKeys; }
    CMarnholtKeysPage& MarnholtKeys() const { return *m_mhKeys; }
    CMarnholtPage& Marnholt() const { return *m_marnholt; }

    void accept() override;

protected:
    // The sheet's frame is kept within its screen's work area.
    void showEvent(QShowEvent* event) override;

private:
    void FitToScreen();
    void AddPage(COptionsPage* page);
    void OnTabChanged(int index);

    const CClientDeviceList* m_devices = nullptr;
    QTabWidget* m_tabs;
    std::vector<COptionsPage*> m_pages;
    int m_current = 0;
    bool m_reverting = false;
    CNetworkPage* m_network;
    CSpeedPage* m_speed;
    CMiscPage* m_misc;
    CProgramsPage* m_programs;
    CAccessPage* m_access;
    CToolbarPage* m_toolbar;
    CPresetNamesPage* m_presetNames;
    CVJPage* m_vj;
    CHotKeysPage* m_hotKeys;
    CJoystickPage* m_joystick;
    CMousePage* m_mouse;
    CNIVOKeysPage* m_nivoKeys;
    CMarnholtKeysPage* m_mhKeys;
    CMarnholtPage* m_marnholt;
};

// The main window's ShowOptionsSheet hook: the sheet on a copy of the settings; true (and
// the copy changed) for OK.
bool RunOptionsSheet(QWidget* parent, CClientSettings& copy, const CClientDeviceList* devices);
