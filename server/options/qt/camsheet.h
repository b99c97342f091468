#pragma once
// CCamSheet: one camera's properties (title string 107 "Camera properties") on a copy of
// its record: pages Basic, Access, NIVO and Advanced. OK takes every page over into the
// copy; the caller reads it back with Record().
//
// CGroupCamSheet (groupcamsheet.h) edits several cameras at once.
//
// Threads: the GUI thread.

#include "server/config/camconfig.h"
#include "server/options/optionsenvironment.h"
#include "server/options/qt/pagewidgets.h"

class CCamNamePage;

class CCamSheet : public CPropertySheet {
public:
    // record: a copy to work on (a new camera: a default record).
    CCamSheet(const CCamConfig& record, const OptionsEnvironment& environment, QWidget* parent = nullptr);

    const CCamConfig& Record() const { return m_record; }
    CCamNamePage* BasicPage() const { return m_basic; }

private:
    CCamConfig m_record;
    CCamNamePage* m_basic;
};
