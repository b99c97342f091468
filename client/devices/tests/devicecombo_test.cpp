// The device combo box of the main window (offscreen) as the device control edits it:
// its items and their list indexes after a few and after many runs, the operator's
// selection kept, and the drop-down sized to the widest text before it opens.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "client/devices/devicecombomodel.h"
#include "client/devices/mainwnddevices.h"
#include "client/mainwnd/devicecombo.h"
#include "client/mainwnd/tests/mainwndtesting.h"

namespace devicecombotest {

class DeviceCombo : public OffscreenTest {
protected:
    DeviceCombo()
    {
        SMainWndEnvironment environment;
        environment.clock = &clock;
        environment.programFolder = Temp().Path();
        environment.importRegistry = false;
        window = std::make_unique<CTolvaneCliDlg>(environment);
        devices = std::make_unique<CMainWndDevices>(*window, clock);
    }
    ~DeviceCombo() override
    {
        devices.reset();
        window.reset();
    }

    // A datagram peer at 127.0.0.<host> announcing count names: the prefix, the number
    // (0, stride, 2 x stride, ...) in three digits and the suffix.
    void Announce(int host, const std::string& computer, const std::string& prefix, int count, int stride = 1,
                  const std::string& suffix = {})
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_port = htons(5000);
        from.sin_addr.s_addr = htonl(0x7F000000u + static_cast<std::uint32_t>(host));
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%03d%s", prefix.c_str(), i * stride, suffix.c_str());
            names.emplace_back(name);
        }
        std::vector<Qvn2Device> reply;   // views into names
        for (const std::string& name : names)
            reply.push_back(Qvn2Device{name, 13 * 256 + 259});
        devices->Control().MergeDeviceList(nullptr, from, "id-" + computer, computer, reply);
    }

    // The combo shows the list in its order, item i with data i.
    ::testing::AssertionResult MatchesList() const
    {
        QComboBox* combo = window->DeviceCombo();
        const auto& listed = devices->Control().List().Devices();
        if (combo->count() != static_cast<int>(listed.size()))
            return ::testing::AssertionFailure() << combo->count() << " items for " << listed.size() << " devices";
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).toStdString() != DeviceComboText(listed[static_cast<std::size_t>(i)]) ||
                combo->itemData(i).toInt() != i || combo->findData(i) != i)
                return ::testing::AssertionFailure() << "item " << i << ": " << combo->itemText(i).toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    std::string SelectedName() const
    {
        const int current = window->State().currentDevice;
        if (current < 0 || window->DeviceCombo()->currentIndex() < 0)
            return {};
        return devices->Control().List()[static_cast<std::size_t>(current)].name;
    }

    ManualClock clock{1'000'000};
    std::unique_ptr<CTolvaneCliDlg> window;
    std::unique_ptr<CMainWndDevices> devices;
};

TEST_F(DeviceCombo, FewAndManyRunsKeepTheItemsTheirIndexesAndTheOperatorsChoice)
{
    Announce(1, "PC1", "M", 200);
    ASSERT_TRUE(MatchesList());
    // The operator picks an item, as from the drop-down.
    QComboBox* combo = window->DeviceCombo();
    combo->setCurrentIndex(120);
    devices->Control().OnSelchangeDevice();
    ASSERT_EQ(SelectedName(), "M120");

    // A peer whose names sort together: one run. One whose names fall between every other
    // device's: more runs than are told one by one.
    const struct {
        const char* what;
        int host;
        const char* computer;
        const char* prefix;
        int count;
        int stride;
        const char* suffix;
    } cases[] = {
        {"one block", 2, "PC2", "Z", 30, 1, ""},
        {"the block changes", 2, "PC2", "Y", 30, 1, ""},
        {"spread over the list", 3, "PC3", "M", 60, 3, "a"},
        {"spread anew", 3, "PC3", "M", 60, 3, "b"},
        {"spread by a few", 3, "PC3", "M", 10, 20, "c"},
        {"withdrawn to one", 3, "PC3", "M", 1, 1, "d"},
    };
    for (const auto& c : cases) {
        Announce(c.host, c.computer, c.prefix, c.count, c.stride, c.suffix);
        EXPECT_TRUE(MatchesList()) << c.what;
        EXPECT_EQ(SelectedName(), "M120") << c.what;
        EXPECT_EQ(combo->currentIndex(), window->State().currentDevice) << c.what;
    }
}

TEST_F(DeviceCombo, DropDownIsSizedToTheWidestTextBeforeItOpens)
{
    Announce(1, "PC1", "Camera", 50);
    Announce(2, "A-COMPUTER-WITH-A-VERY-LONG-NAME-INDEED", "Wide", 3);
    ASSERT_TRUE(MatchesList());
    QComboBox* combo = window->DeviceCombo();
    const QFontMetrics metrics(combo->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    ASSERT_GT(widest, combo->width());
    // What the combo's showPopup runs before it opens the drop-down.
    ASSERT_TRUE(window->DeviceComboBox()->aboutToPopUp);
    window->DeviceComboBox()->aboutToPopUp();
    EXPECT_GE(combo->view()->minimumWidth(), widest);
    // A wider device later: measured at the next opening.
    Announce(3, "PC3", "An-even-wider-camera-name-than-any-before-", 1);
    window->DeviceComboBox()->aboutToPopUp();
    EXPECT_GT(combo->view()->minimumWidth(), widest);
}

TEST_F(DeviceCombo, ModelTakesTheCombosOwnEdits)
{
    Announce(1, "PC1", "Cam", 3);
    QComboBox* combo = window->DeviceCombo();
    combo->addItem(QStringLiteral("extra"));
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(3), QStringLiteral("extra"));
    EXPECT_EQ(combo->itemData(3).toInt(), 3);
    // The control sees a combo it did not make and fills it anew.
    Announce(2, "PC2", "Other", 1);
    EXPECT_TRUE(MatchesList());
    combo->clear();
    EXPECT_EQ(combo->count(), 0);
    Announce(3, "PC3", "Last", 1);
    EXPECT_TRUE(MatchesList());
}

}  // namespace devicecombotest
