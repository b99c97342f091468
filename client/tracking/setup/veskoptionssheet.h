#pragma once
// CVeskOptionsSheet ("VESK system settings"): the tracking options on a copy. CVeskPage
// lists the speed domes (Add, Edit, double-click and Delete open or change CVeskSheet
// records); CVeskAutoPage edits the automatic re-enabling of tracking. The caller takes
// Settings() back after OK.
//
// Threads: the GUI thread.

#include <QTreeWidget>

#include "client/settings/settingsmodel.h"
#include "client/tracking/setup/veskpropsheet.h"

class IVeskSetupHost;
class CVeskOptionsSheet;

class CVeskPage : public CVeskPropertyPage {
public:
    CVeskPage(CVeskOptionsSheet& sheet, IVeskSetupHost& host, QWidget* parent = nullptr);

    QTreeWidget* List() const { return m_list; }
    void OnAdd();
    void OnEdit();
    void OnDelete();

protected:
    BOOL OnInitDialog() override;

private:
    void FillRow(int row);

    CVeskOptionsSheet& m_sheet;
    IVeskSetupHost& m_host;
    QTreeWidget* m_list;
};

class CVeskAutoPage : public CVeskPropertyPage {
public:
    CVeskAutoPage(CVeskOptionsSheet& sheet, QWidget* parent = nullptr);
    void ApplyEnabling();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    CVeskOptionsSheet& m_sheet;
};

class CVeskOptionsSheet : public CVeskPropertySheet {
public:
    CVeskOptionsSheet(STrackingSettings settings, IVeskSetupHost& host, QWidget* parent = nullptr);

    STrackingSettings& Settings() { return m_settings; }
    CVeskPage* Page() const { return m_page; }
    CVeskAutoPage* AutoPage() const { return m_autoPage; }

private:
    STrackingSettings m_settings;
    CVeskPage* m_page;
    CVeskAutoPage* m_autoPage;
};

// Runs the sheet modally over parent on the copy; true (the copy changed) for OK.
bool RunTrackingSettingsSheet(QWidget* parent, IVeskSetupHost& host, STrackingSettings& copy);
