#pragma once
// CCamsPage: the options sheet's camera list (dialog 130 "Cameras"): name, protocol (the
// model name of the type) and the short connection form, sorted by name, several rows
// selectable. "Add" opens the camera sheet on a new record; "Edit" or a double click
// opens it on the one selected camera, or the group sheet on several; "Delete" or the
// Delete key removes every selected camera at once, without asking. After a change the
// rows are sorted again and the changed camera's row is selected.
//
// The page works on the options sheet's copy of the records.
//
// Threads: the GUI thread.

#include <cstddef>
#include <vector>

#include "server/config/camconfig.h"
#include "server/options/optionsenvironment.h"
#include "server/options/qt/pagewidgets.h"

class QTreeWidget;

class CCamsPage : public COptionsPage {
public:
    // cams must outlive the page.
    CCamsPage(std::vector<CCamConfig>& cams, const OptionsEnvironment& environment, QWidget* parent = nullptr);

    bool Apply() override { return true; }

    QTreeWidget* List() const { return m_list; }
    // The record indices of the selected rows, in row order.
    std::vector<std::size_t> SelectedRecords() const;

    void OnAdd();
    void OnEdit();
    void OnDelete();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Rebuilds the rows; selects the row of record `select` (none: -1).
    void Fill(std::ptrdiff_t select);

    std::vector<CCamConfig>& m_cams;
    const OptionsEnvironment m_environment;
    QTreeWidget* m_list;
};
