#pragma once
// CVeskSheet ("Monitoring"): one speed dome's record on a copy, with its three pages:
//   CVeskControlledPage   the dome: device (sorted list with "<Static camera>"), password,
//                         the dome's camera from the host search, centre shift, home
//                         position and time-outs
//   CVeskControllingPage  the monitoring cameras (CVeskListCtrl), their order, the zoom
//                         rule, the infrared group and each camera's detection mask
//   CVeskSelfGuidePage    self direction and the dome's own detection mask
// The caller takes Record() back after OK.
//
// Threads: the GUI thread.

#include <vector>

#include "client/settings/settingsmodel.h"
#include "client/tracking/setup/veskpropsheet.h"

class IVeskSetupHost;
class CVeskListCtrl;
class CVeskSheet;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CVeskControlledPage : public CVeskPropertyPage {
public:
    CVeskControlledPage(CVeskSheet& sheet, IVeskSetupHost& host, QWidget* parent = nullptr);

    QComboBox* DeviceCombo() const { return m_device; }
    void OnBrowseCamera();
    void ApplyEnabling();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    CVeskSheet& m_sheet;
    IVeskSetupHost& m_host;
    QComboBox* m_device;
    QString m_static;
};

class CVeskControllingPage : public CVeskPropertyPage {
public:
    CVeskControllingPage(CVeskSheet& sheet, IVeskSetupHost& host, QWidget* parent = nullptr);

    CVeskListCtrl* List() const { return m_list; }
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnUp();
    void OnDown();
    void OnMask();
    void OnInfrared();
    void ApplyZoomEnabling();
    // The infrared flags of the rows (kept while the sheet is open only).
    const std::vector<bool>& InfraredFlags() const { return m_infrared; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Columns 60 % / 20 % / 20 % of the list's client width less a vertical scroll bar,
    // once the list is shown with the width its layout gives it.
    void SizeColumns();
    void InsertRow(int row);
    void RefreshRow(int row);
    void OnItemChanged(int row);
    void LoadInfrared(int row);
    void Swap(int row, int other);

    CVeskSheet& m_sheet;
    IVeskSetupHost& m_host;
    CVeskListCtrl* m_list;
    std::vector<bool> m_infrared;
    bool m_columnsSized = false;
};

class CVeskSelfGuidePage : public CVeskPropertyPage {
public:
    CVeskSelfGuidePage(CVeskSheet& sheet, IVeskSetupHost& host, QWidget* parent = nullptr);
    void OnMask();
    void ApplyEnabling();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    CVeskSheet& m_sheet;
    IVeskSetupHost& m_host;
};

class CVeskSheet : public CVeskPropertySheet {
public:
    CVeskSheet(SControlledCamera record, IVeskSetupHost& host, QWidget* parent = nullptr);

    SControlledCamera& Record() { return m_record; }
    CVeskControlledPage* ControlledPage() const { return m_controlled; }
    CVeskControllingPage* ControllingPage() const { return m_controlling; }
    CVeskSelfGuidePage* SelfGuidePage() const { return m_selfGuide; }

private:
    SControlledCamera m_record;
    CVeskControlledPage* m_controlled;
    CVeskControllingPage* m_controlling;
    CVeskSelfGuidePage* m_selfGuide;
};
