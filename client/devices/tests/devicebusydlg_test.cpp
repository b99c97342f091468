// The device-busy dialog: only the hash of a typed password leaves it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "client/devices/devicebusydlg.h"
#include "testsupport/offscreen.h"
#include "server/shared/accesshash.h"

namespace devicebusydlgtest {

// Adds nothing to the offscreen fixture; it gives the dialog's tests their suite name.
class DeviceBusyDlg : public OffscreenTest {};

TEST_F(DeviceBusyDlg, OkGivesTheHashAndWipesTheTypedText)
{
    // The tag and the %s are there because the message can hold device names: the label must be
    // plain text, so markup is not rendered.
    CDeviceBusyDlg dialog("Device <b>%s</b> on computer PC1 is used by another user.");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Device is busy"));
    EXPECT_EQ(dialog.Message()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.Password()->echoMode(), QLineEdit::Password);
    dialog.show();
    GrabToFile(&dialog, "devicebusy");
    dialog.Password()->setText("secret");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // If hashing failed, "?" would stand in and the comparison would fail instead of reading an
    // empty optional.
    EXPECT_EQ(dialog.Hash(), AccessHash("secret").value_or("?"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(dialog.Hash().rfind("$1$$", 0), 0u);
    EXPECT_TRUE(dialog.Password()->text().isEmpty());
}

TEST_F(DeviceBusyDlg, EmptyPasswordGivesAnEmptyHash)
{
    CDeviceBusyDlg dialog("message");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Hash(), "");

    // The helper takes the string by reference and empties it, so the expected hash is computed
    // from a fresh literal.
    std::string typed = "pw";
    const std::optional<std::string> hash = HashTypedPassword(typed);
    EXPECT_TRUE(typed.empty());
    EXPECT_EQ(hash, AccessHash("pw"));
}

}  // namespace devicebusydlgtest
