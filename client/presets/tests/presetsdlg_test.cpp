// The preset buttons window offscreen: the kept buttons by camera type, the shrink, the
// codes sent and the tooltips.
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>

#include "client/presets/presetsdlg.h"
#include "testsupport/offscreen.h"

namespace presetsdlgtest {

// Checks the preset window without a screen, from the rule that picks the button count to the
// window built with that count. The count tests feed PresetButtonCount into the dialog and compare
// its size with that of a full window. The other tests act through the dialog's callbacks:
// sendCommand receives the codes, presetName supplies the tooltips and onGone reports the end of
// the window. Clicks and help events are delivered directly, so no event loop runs.
class PresetsDlg : public OffscreenTest {};

TEST_F(PresetsDlg, ButtonCountFollowsTheCameraType)
{
    struct Case {
        bool device;
        int capability;
        int type;
        int count;
    };
    // Type 3 yields 9 only with a device of capability 3; with capability 2, or without a device,
    // the same type falls back to 127.
    for (const Case& c : {Case{true, 3, 3, 9}, Case{true, 3, 8, 32}, Case{true, 3, 16, 10}, Case{true, 3, 20, 192},
                          Case{true, 3, 5, 128}, Case{true, 3, 14, 128}, Case{true, 3, 11, 127},
                          Case{true, 2, 3, 127}, Case{false, 3, 3, 127}}) {
        EXPECT_EQ(PresetButtonCount(c.device, c.capability, c.type), c.count) << c.type << "/" << c.capability;
    }
}

TEST_F(PresetsDlg, KeepsTheButtonsOfTheTypeAndShrinks)
{
    struct Case {
        int type;
        int kept;
    };
    CPresetsDlg full(127);
    const int fullHeight = full.height();
    const int fullCloseY = full.CloseButton()->y();
    // Type 20 asks for 192 buttons, but the window keeps 128, so a count above the id range is cut
    // to it.
    for (const Case& c : {Case{3, 9}, Case{8, 32}, Case{16, 10}, Case{20, 128}}) {
        CPresetsDlg dialog(PresetButtonCount(true, 3, c.type));
        dialog.show();
        int kept = 0;
        for (int id = IDC_PRESET_FIRST; id <= IDC_PRESET_LAST; ++id)
            kept += dialog.Button(id) != nullptr ? 1 : 0;
        EXPECT_EQ(kept, c.kept) << c.type;
        // The extra one is the close button. The search also finds hidden children, so surplus
        // buttons must be destroyed, not merely hidden.
        EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), c.kept + 1) << c.type;
        const int shrink = fullHeight - dialog.height();
        // The close button moves up by exactly the height the window loses, which keeps its
        // distance to the bottom edge.
        EXPECT_EQ(fullCloseY - dialog.CloseButton()->y(), shrink) << c.type;
        if (c.kept >= 127)
            EXPECT_EQ(shrink, 0);
        else
            EXPECT_GT(shrink, 0);
        EXPECT_TRUE(dialog.rect().contains(dialog.CloseButton()->geometry())) << c.type;
    }

    CPresetsDlg nine(9);
    nine.show();
    GrabToFile(&nine, "presetsdlg9");
    GrabToFile(&full, "presetsdlg127");
    for (int index = 0; index < 9; ++index)
        EXPECT_EQ(nine.Button(IDC_PRESET_FIRST + index)->text(), QString::number(index));
    EXPECT_EQ(nine.Button(IDC_PRESET_FIRST + 9), nullptr);
    // The last button's place lies outside the shrunk window.
    EXPECT_GE(full.Button(IDC_PRESET_LAST)->y(), nine.height());
}

TEST_F(PresetsDlg, ButtonSendsItsCodeAndShowsTheStoredNameAsTooltip)
{
    CPresetsDlg dialog(32);
    std::vector<int> sent;
    dialog.sendCommand = [&](int code) { sent.push_back(code); };
    // Presets are numbered from 0 here, like the buttons: preset 5 belongs to IDC_PRESET_FIRST +
    // 5.
    dialog.presetName = [](int preset) -> std::optional<std::string> {
        if (preset == 5)
            return std::string("Main gate");
        if (preset == 6)
            return std::string(100, 'x');
        return std::nullopt;
    };
    dialog.show();
    dialog.Button(IDC_PRESET_FIRST)->click();
    dialog.Button(IDC_PRESET_FIRST + 31)->click();
    // A code is the button index times 256 plus 38, so index 31 gives 7974.
    EXPECT_EQ(sent, (std::vector<int>{38, 31 * 256 + 38}));

    EXPECT_EQ(dialog.ToolTipFor(IDC_PRESET_FIRST + 5), QStringLiteral("Main gate"));
    // The name of 100 characters is cut to 79.
    EXPECT_EQ(dialog.ToolTipFor(IDC_PRESET_FIRST + 6).size(), 79);
    EXPECT_TRUE(dialog.ToolTipFor(IDC_PRESET_FIRST + 7).isEmpty());
    // With 32 buttons kept, index 40 has none, and its tooltip is empty rather than an error.
    EXPECT_TRUE(dialog.ToolTipFor(IDC_PRESET_FIRST + 40).isEmpty());

    QPushButton* button = dialog.Button(IDC_PRESET_FIRST + 5);
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Main gate"));
    // The tooltip is shared by the whole application, so it is hidden before other tests run.
    QToolTip::hideText();
}

TEST_F(PresetsDlg, CloseDeletesTheWindowAndTellsTheOwner)
{
    bool gone = false;
    QPointer<CPresetsDlg> dialog = new CPresetsDlg(9);
    dialog->onGone = [&] { gone = true; };
    dialog->show();
    dialog->CloseButton()->click();
    // Deferred deletions wait for an event loop, so they are carried out here by hand; otherwise
    // the QPointer could still be set below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(dialog.isNull());
}

}  // namespace presetsdlgtest
