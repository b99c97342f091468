// The template recording dialog offscreen on a manual clock: steps added after validation,
// the write sent in order by the server's reader, the dialog closed with OK at its end.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "client/devices/tests/devicetesting.h"
#include "client/presets/patternrecdlg.h"
#include "client/presets/templatewriter.h"
#include "platform/base/clock.h"
#include "testsupport/offscreen.h"
#include "platform/ui/qt/timerset.h"
#include "server/protocol/qvn2frame.h"

namespace patternrecdlgtest {

// A made-up address that serves as the identity of a connection; no socket object lies behind it.
CClientSocket* const kStream = reinterpret_cast<CClientSocket*>(0x2000);

// Gives each test a device control that knows one camera, "Gate by PC1", merged in as if a server
// had listed it, and a channel that records the frames sent.
class PatternRecDlg : public OffscreenTest {
protected:
    PatternRecDlg()
    {
        channel.streams = {kStream};
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &from.sin_addr);
        control.MergeDeviceList(kStream, from, "id1", "PC1", {Qvn2Device{"Gate", 13 * 256 + 259}});
        // Drops whatever the merge itself sent, so the tests see their own frames alone.
        channel.sent.clear();
    }

    std::vector<std::uint32_t> SentCodes()
    {
        std::vector<std::uint32_t> codes;
        for (const auto& s : channel.sent) {
            // The reader gets the frame without its last byte. Frames that do not parse or that
            // carry another verb are passed over.
            const auto request = ReadQvn2Frame(std::string_view(s.frame).substr(0, s.frame.size() - 1));
            if (request && request->verb == Qvn2Verb::Command)
                codes.push_back(request->value);
        }
        return codes;
    }

    ManualClock clock{1'000'000};
    FakeDeviceWindow window;
    FakeAsk ask;
    FakeChannel channel;
    // Declared last because it is built from the four members above: it is created after them and
    // destroyed before them.
    CDeviceControl control{window, ask, clock, channel};
};

TEST_F(PatternRecDlg, AddsValidatedStepsAndWritesThemThenClosesWithOk)
{
    PromptCatcher prompts;
    CPatternRecDlg dialog(control, clock, "Gate by PC1", 3);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Template 3"));
    EXPECT_EQ(dialog.Field(IDC_PATTERN_PRESET)->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.Field(IDC_PATTERN_SPEED)->text(), QStringLiteral("25"));
    EXPECT_EQ(dialog.Field(IDC_PATTERN_TIME)->text(), QStringLiteral("3"));

    // The dialog takes 0 as a preset, so this click adds the first row without a prompt.
    dialog.Field(IDC_PATTERN_PRESET)->setText(QStringLiteral("0"));
    dialog.AddButton()->click();
    // 101 is past the upper limit of 100, so this click adds no row and causes the one message
    // expected below.
    dialog.Field(IDC_PATTERN_SPEED)->setText(QStringLiteral("101"));
    dialog.AddButton()->click();
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"Please enter an integer between 1 and 100."});
    dialog.Field(IDC_PATTERN_PRESET)->setText(QStringLiteral("5"));
    dialog.Field(IDC_PATTERN_SPEED)->setText(QStringLiteral("100"));
    dialog.Field(IDC_PATTERN_TIME)->setText(QStringLiteral("200"));
    dialog.AddButton()->click();
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.List()->topLevelItem(1)->text(0), QStringLiteral("5"));
    EXPECT_EQ(dialog.List()->topLevelItem(1)->text(1), QStringLiteral("100%"));
    EXPECT_EQ(dialog.List()->topLevelItem(1)->text(2), QStringLiteral("200"));
    GrabToFile(&dialog, "patternrecdlg");

    dialog.WriteButton()->click();
    EXPECT_TRUE(dialog.Writing());
    // Two steps mean five pauses of 100 ms: two for the adds, two for the parameters and one at
    // the end. The loop allows 1000 ms of manual time and stops early once the dialog has closed.
    for (int step = 0; step < 100 && dialog.isVisible(); ++step) {
        clock.Advance(10);
        dialog.Timers().ProcessDue();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Six codes are expected, and a wrong order fails just as a wrong value does. Preset 0 wraps
    // to the byte 255 in them.
    EXPECT_EQ(SentCodes(), TemplateWriteCodes(3, {{0, 25, 3}, {5, 100, 200}}));
}

TEST_F(PatternRecDlg, NothingIsAddedOrWrittenOnceTheCameraIsGone)
{
    // The fixture lists no "Door", so the label finds no device from the start.
    CPatternRecDlg dialog(control, clock, "Door by PC1", 1);
    dialog.show();
    dialog.AddButton()->click();
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
    dialog.WriteButton()->click();
    EXPECT_FALSE(dialog.Writing());
    // Even the begin frame, which a write sends without a pause, must not go out.
    EXPECT_TRUE(channel.sent.empty());
}

}  // namespace patternrecdlgtest
