#pragma once
// CStateDlg: the Status window. One row per camera in list order with the columns
// "Camera", "Status", "Client" (lease holder and seconds left) and "Package errors"; the
// button "Reset error counter" resets every camera's counter and fills the list again.
// The list is filled when the window opens and after a reset (staterows.h).
//
// Threads: the GUI thread, which is also the server's main thread, so the device list
// cannot be rebuilt while the window is open.

#include <QTreeWidget>

#include <vector>

#include "platform/ui/qt/sameplacedlg.h"
#include "server/app/staterows.h"

class CDeviceList;
class QPushButton;

class CStateDlg : public CSamePlaceDlg {
    Q_OBJECT
public:
    // `devices` must outlive the window; null shows an empty list. `refused`: rows of the
    // cameras that got no driver, shown after the devices.
    explicit CStateDlg(const CDeviceList* devices, std::vector<StateRow> refused = {}, QWidget* parent = nullptr);

    // Fills the list from the device list.
    void FillList();
    void OnResetErrors();

    QTreeWidget* List() const { return m_list; }
    QPushButton* ResetButton() const { return m_reset; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SizeColumns();

    const CDeviceList* m_devices;
    std::vector<StateRow> m_refused;
    QTreeWidget* m_list;
    QPushButton* m_reset;
};
