#pragma once
// The "Presets" page: names given to presets of devices, sorted by device text (byte-wise),
// then by preset number, equal entries keeping their order; and its entry dialog, which
// refuses a second entry of a device with the same number or the same name.
//
// Threads: the GUI thread.

#include <string>
#include <vector>

#include "client/settings/options/optionspage.h"

class QComboBox;
class QTreeWidget;

// The page's order; stable.
void SortPresetNames(std::vector<SPresetName>& names);

class CPresetNameDlg : public CResDialog {
public:
    // others: the page's list; editing: the index of the entry being edited, -1 for a new one.
    CPresetNameDlg(const std::vector<SSheetDevice>& devices, const std::vector<SPresetName>& others, int editing,
                   QWidget* parent = nullptr);
    SPresetName m_entry{{}, 0, "#0"};
    QComboBox* Devices() const { return m_devices; }
    void accept() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    const std::vector<SPresetName>& m_others;
    int m_editing;
    QComboBox* m_devices;
};

class CPresetNamesPage : public COptionsPage {
public:
    explicit CPresetNamesPage(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    std::vector<SPresetName> m_names;
    QTreeWidget* List() const { return m_list; }

    void OnAdd();
    void OnEdit();
    void OnDelete();

protected:
    BOOL OnInitDialog() override;

private:
    // Sorts, rebuilds the rows and selects the entry that was at `keep` before sorting.
    void SortAndRefill(int keep);
    QTreeWidget* m_list;
};
