#pragma once
// The "Programs" page, the program dialog and the step dialog. All of them work on the
// sheet's copies; a cancelled dialog changes nothing.
//
// Threads: the GUI thread.

#include <string>
#include <vector>

#include "client/anchorlayout.h"
#include "client/settings/options/optionspage.h"

class QComboBox;
class QRadioButton;
class QTreeWidget;

// The step list's action column: "Preset %d" [" (name)"], "Button %s, %d%", the command's
// name, or "Repetition %d".
std::string ProgramStepText(const SProgramCommand& step);

// The preset text of the step dialog: the number at its start and, after it, the name
// without the spaces and parentheses around it. Nothing when the text does not start with
// a number (tooBig: it does, but the number exceeds the int range).
struct SPresetText {
    long long number = 0;
    std::string name;
};
std::optional<SPresetText> ParsePresetText(const std::string& text, bool& tooBig);

class CProgCmdDlg : public CResDialog {
public:
    CProgCmdDlg(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    SProgramCommand m_step;
    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    void EnableControls();
    void UpdateOk();
    QComboBox* m_devices;
    QComboBox* m_presets;
    QComboBox* m_keys;
    QComboBox* m_commands;
    QRadioButton* m_preset;
    QRadioButton* m_button;
    QRadioButton* m_command;
    QRadioButton* m_repeat;
};

class CProgDlg : public CResDialog {
public:
    CProgDlg(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    SProgram m_program;
    QTreeWidget* Steps() const { return m_steps; }

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnUp();
    void OnDown();
    void accept() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetRow(int row);
    void Select(int row);
    void Swap(int row, int other);
    IOptionsSheetData& m_sheet;
    QTreeWidget* m_steps;
    CAnchorLayout m_anchors;
};

class CProgramsPage : public COptionsPage {
public:
    explicit CProgramsPage(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    SPrograms m_programs;
    QTreeWidget* List() const { return m_list; }
    QComboBox* ProgramCombo() const { return m_combo; }

    void OnAdd();
    void OnEdit();
    void OnDelete();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void RefillCombo();
    void EnableControls();
    QTreeWidget* m_list;
    QComboBox* m_combo;
};
