#pragma once
// CGroupCamSheet: several selected cameras edited together (title string 107), on a copy
// of all camera records: a Basic page with only the user name and password, and an Access
// page without the release timeout. OK writes what changed to every selected camera
// (groupedit.h); the caller takes the copy over with Records().
//
// Threads: the GUI thread.

#include <cstddef>
#include <vector>

#include "server/config/camconfig.h"
#include "server/options/optionsenvironment.h"
#include "server/options/qt/pagewidgets.h"

class CGroupCamSheet : public CPropertySheet {
public:
    CGroupCamSheet(std::vector<CCamConfig> records, std::vector<std::size_t> selected,
                   const OptionsEnvironment& environment, QWidget* parent = nullptr);

    const std::vector<CCamConfig>& Records() const { return m_records; }
    const CCamConfig& Working() const { return m_working; }

protected:
    void OnApplied() override;

private:
    std::vector<CCamConfig> m_records;
    std::vector<std::size_t> m_selected;
    CCamConfig m_working;
};
