#pragma once
// A page of the options sheet, and what its dialogs read of the sheet: the device list and
// the programs and preset names being edited. Device lines keep the device's name, not its
// index, because the list changes under the open sheet. The sheet (optionssheet.h)
// implements IOptionsSheetData; pages know it only through that interface.
//
// Threads: the GUI thread.

#include <string>
#include <vector>

#include "client/settings/settingsmodel.h"
#include "platform/ui/qt/resdialog.h"

// A device as a sheet's dialog lists it: its label "name by computer" and its plain name.
struct SSheetDevice {
    std::string label;
    std::string name;
};

// The sheet's data as its pages and their dialogs read it.
class IOptionsSheetData {
public:
    virtual std::vector<SSheetDevice> Devices() const = 0;
    virtual const SPrograms& Programs() const = 0;
    virtual const std::vector<SPresetName>& PresetNames() const = 0;

protected:
    ~IOptionsSheetData() = default;
};

class COptionsPage : public CResDialog {
public:
    COptionsPage(UINT dialogId, IOptionsSheetData& sheet, QWidget* parent = nullptr);
    // Takes the controls' values into the copy; FALSE keeps the sheet on the page.
    virtual BOOL OnKillActive() { return UpdateData(TRUE); }
    // The controls were made and filled (the page was shown once).
    bool Created() const { return m_created; }

protected:
    BOOL OnInitDialog() override;
    IOptionsSheetData& Sheet() const { return m_sheet; }

private:
    IOptionsSheetData& m_sheet;
    bool m_created = false;
};
