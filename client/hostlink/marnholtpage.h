#pragma once
// CMarnholtPage (dialog 149): the host link page of the options sheet, on a copy of the
// host link settings. One row per device of the main window's list with the camera
// associated with it; a record from a host window (forwarded by the link while the page
// exists) associates its camera with the focused row's device. Associations whose device
// is not in the list now (its server is offline, say) are kept as they are and written
// back with the others.
//
// Threads: the GUI thread.

#include "client/hostlink/mailslotrecord.h"
#include "client/settings/options/optionssheet.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTreeWidget;

class CMarnholtPage : public COptionsPage {
public:
    explicit CMarnholtPage(COptionsSheet& sheet, QWidget* parent = nullptr);
    ~CMarnholtPage() override;

    SHostLinkSettings m_settings;

    // A record of a host window: the focused row's device gets its camera.
    void OnHostRecord(const SMailslotRecord& record);
    // Button 1071.
    void OnRemoveAssociation();

    QTreeWidget* List() const { return m_list; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void FillList();
    void EnableControls();
    SMhCam* FindAssociation(const std::string& device);

    QTreeWidget* m_list;
    QLineEdit* m_alpha;
    QSpinBox* m_spin;
    std::vector<SSheetDevice> m_devices;
};

// The page that takes records now (the newest one alive); null when none exists.
CMarnholtPage* ActiveMarnholtPage();
