#pragma once
// CNetPage: the options sheet's list of listening interfaces (dialog 137 "Network"):
// address and port. "Add" opens the binding dialog with its defaults and appends;
// "Edit" or a double click opens it on the focused row and replaces that row; "Delete"
// or the Delete key removes every selected row. Other keys change nothing.
//
// The page works on the options sheet's copy of the interfaces.
//
// Threads: the GUI thread.

#include <cstddef>
#include <vector>

#include "server/config/camconfig.h"
#include "server/options/qt/pagewidgets.h"

class QTreeWidget;

class CNetPage : public COptionsPage {
public:
    // interfaces must outlive the page.
    explicit CNetPage(std::vector<CInterfaceConfig>& interfaces, QWidget* parent = nullptr);

    bool Apply() override { return true; }
    QTreeWidget* List() const { return m_list; }

    void OnAdd();
    void OnEdit();
    void OnDelete();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill(int current);

    std::vector<CInterfaceConfig>& m_interfaces;
    QTreeWidget* m_list;
};
