// The options sheet on a configuration read from QVVeyraSrvCfg.xml: its lists, editing a
// camera through the camera sheet, adding and deleting, the group sheet, the interface
// list with its binding dialog, and the edited lists saved back to the file.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "server/config/placeholderpassword.h"
#include "server/config/serverconfigfile.h"
#include "server/options/optionsresources.h"
#include "server/options/qt/bindingdlg.h"
#include "server/options/qt/camsheet.h"
#include "server/options/qt/camspage.h"
#include "server/options/qt/groupcamsheet.h"
#include "server/options/qt/netpage.h"
#include "server/options/qt/optionssheet.h"
#include "server/options/qt/runoptionssheet.h"
#include "server/options/tests/widgettesting.h"
#include "server/shared/passwordscrambler.h"
#include "testsupport/tempdir.h"

namespace {

// Uses a non-fatal check because a fatal one needs a function that returns void. The tests write
// scrambled passwords to the file and compare against plain ones after loading.
std::string Scrambled(const std::string& password)
{
    std::string out;
    EXPECT_TRUE(ScramblePassword(password, kPasswordScrambleRounds, out));
    return out;
}

// Reads rows from top to bottom, so comparing the result also checks the sort order.
std::vector<std::string> ColumnTexts(QTreeWidget* list, int column)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.push_back(list->topLevelItem(i)->text(column).toStdString());
    return texts;
}

// Replaces the selection with the rows whose first column matches. A name that is not in the list
// is passed over silently, so a misspelt name selects nothing. The last match in list order
// becomes the current row.
void SelectRows(QTreeWidget* list, const std::vector<std::string>& names)
{
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (std::find(names.begin(), names.end(), item->text(0).toStdString()) != names.end()) {
            item->setSelected(true);
            // NoUpdate moves the current row without touching the selection. The default behaviour
            // could drop the rows selected earlier in the loop.
            list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
    }
}

// sendEvent delivers the press before it returns and does not take ownership, so the event can
// live on the stack and the effect can be checked on the next line. The target does not need the
// keyboard focus.
void PressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Each test starts from a fresh file with three cameras and two interfaces. The cameras are stored
// as Gate, yard, Bosch but listed as Bosch, Gate, yard, so code that mistakes a row number for a
// stored index is caught. The loaded lists stay unchanged and serve as the reference for
// comparisons.
class OptionsSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureFolder(where.dataFolder));
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // LoadServerConfig reads it.
        std::ofstream(where.dataFolder + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n"
               "<config><cams>"
               "<item type='cam' camType='13' connection='6' name='Gate' comm='3' commSpeed='2400' addr485='1'"
               " userPass='" << Scrambled("gate-user") << "' adminPass='" << Scrambled("gate-admin")
            << "' iNetUser='' iNetPass=''/>"
               "<item type='cam' camType='12' connection='2' name='yard' addrINet='10.1.2.3:80' userPass=''"
               " adminPass='' iNetUser='root' iNetPass='" << Scrambled("yard-cam") << "'/>"
               "<item type='cam' camType='36' connection='12' name='Bosch' addrINet='10.1.2.4' userPass=''"
               " adminPass='' iNetUser='admin' iNetPass='" << Scrambled("bosch-cam") << "' model='5'/>"
               "</cams><net><item type='interface' address='0.0.0.0' port='2221'/>"
               "<item type='interface' address='127.0.0.1' port='3000'/></net></config>\n";
        // Fatal failures here keep the test body from running, so the tests can index cams without
        // checking its size again.
        ASSERT_TRUE(LoadServerConfig(where, cams, interfaces));
        ASSERT_EQ(cams.size(), 3u);
    }

    TempDir program;
    TempDir data;
    // Built from the two folders above, so it must stay declared after them: members are
    // initialised in the order of declaration.
    ServerConfigLocation where{program.Path(), data.Path() + "/Quorvel/Veyra"};
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> interfaces;
    OptionsEnvironment environment;
    MessageCatcher catcher;
};

TEST_F(OptionsSheetTest, ListsShowTheConfigurationSortedByName)
{
    COptionsSheet sheet(cams, interfaces, environment);
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Options");
    ASSERT_EQ(sheet.Tabs()->count(), 2);
    EXPECT_EQ(sheet.Tabs()->tabText(0).toStdString(), "Cameras");
    EXPECT_EQ(sheet.Tabs()->tabText(1).toStdString(), "Network");

    QTreeWidget* list = sheet.CamsPage()->List();
    EXPECT_EQ(list->headerItem()->text(0).toStdString(), "Name");
    EXPECT_EQ(list->headerItem()->text(1).toStdString(), "Protocol");
    EXPECT_EQ(list->headerItem()->text(2).toStdString(), "Connecting");
    // The three column checks use the same row order, so position 0 is Bosch in each. Its
    // connection text is empty because connection 12 has no short form.
    EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"Bosch", "Gate", "yard"}));
    EXPECT_EQ(ColumnTexts(list, 1), (std::vector<std::string>{"Bosch", "Pelco D (Veyra)", "Axis IP-Cam"}));
    EXPECT_EQ(ColumnTexts(list, 2), (std::vector<std::string>{"", "RS485 COM3:1", "IP 10.1.2.3:80"}));

    QTreeWidget* net = sheet.NetPage()->List();
    EXPECT_EQ(net->headerItem()->text(0).toStdString(), "Interface");
    EXPECT_EQ(ColumnTexts(net, 0), (std::vector<std::string>{"0.0.0.0", "127.0.0.1"}));
    EXPECT_EQ(ColumnTexts(net, 1), (std::vector<std::string>{"2221", "3000"}));
}

TEST_F(OptionsSheetTest, AnEditedCameraIsSavedToTheFileWithItsPasswordsKept)
{
    COptionsSheet sheet(cams, interfaces, environment);
    QTreeWidget* list = sheet.CamsPage()->List();
    SelectRows(list, {"Gate"});
    // The handler has to be in place before OnEdit, which runs the camera sheet modally and hands
    // control back only once the sheet is closed. The handler must therefore end by accepting or
    // rejecting.
    WhenModal<CCamSheet>([](CCamSheet* camSheet) {
        EXPECT_EQ(camSheet->windowTitle().toStdString(), "Camera properties");
        ASSERT_EQ(camSheet->Tabs()->count(), 4);
        EXPECT_EQ(camSheet->Tabs()->tabText(0).toStdString(), "Basic");
        EXPECT_EQ(camSheet->Tabs()->tabText(1).toStdString(), "Access");
        EXPECT_EQ(camSheet->Tabs()->tabText(2).toStdString(), "NIVO");
        EXPECT_EQ(camSheet->Tabs()->tabText(3).toStdString(), "Advanced");
        // The pages' control identifiers overlap (1007: name on Basic, auto off on
        // Advanced), so controls are looked up per page.
        QWidget* basic = camSheet->Pages()[0];
        Ctl<QLineEdit>(basic, IDC_CAM_NAME)->setText("Gate 2");
        Ctl<QLineEdit>(basic, IDC_ADDR485)->setText("9");
        QComboBox* speed = Ctl<QComboBox>(basic, IDC_SPEED);
        // Looks the speed up by the item's data, so the test depends neither on the label nor on
        // the position in the list.
        speed->setCurrentIndex(speed->findData(19200));
        Ctl<QLineEdit>(camSheet->Pages()[3], IDC_OFF_TIME)->setText("750");
        camSheet->accept();
    });
    sheet.CamsPage()->OnEdit();

    // Read after OnEdit, this shows that the list was refreshed with the new name. The selection
    // has to survive that refresh.
    EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"Bosch", "Gate 2", "yard"}));
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems()[0]->text(0).toStdString(), "Gate 2") << "the edited row is selected";

    sheet.accept();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    std::vector<CCamConfig> edited = sheet.Cams();
    std::vector<CInterfaceConfig> editedInterfaces = sheet.Interfaces();
    ASSERT_TRUE(SaveServerConfig(where, edited, editedInterfaces));

    // Loading into empty vectors proves that the values came from the file. The file keeps the
    // stored order, so the edited camera is at index 0 although the list shows it in the second
    // row.
    std::vector<CCamConfig> reloaded;
    std::vector<CInterfaceConfig> reloadedInterfaces;
    ASSERT_TRUE(LoadServerConfig(where, reloaded, reloadedInterfaces));
    ASSERT_EQ(reloaded.size(), 3u);
    EXPECT_EQ(reloaded[0].name, "Gate 2");
    EXPECT_EQ(reloaded[0].addr485, 9);
    EXPECT_EQ(reloaded[0].commSpeed, 19200);
    EXPECT_EQ(reloaded[0].offTime, 750);
    EXPECT_EQ(reloaded[0].userPass, "gate-user") << "untouched password boxes keep the passwords";
    EXPECT_EQ(reloaded[0].adminPass, "gate-admin");
    // Whole records are compared, so an edit that leaks into a neighbouring camera fails in
    // whichever field it touches.
    EXPECT_EQ(reloaded[1], cams[1]);
    EXPECT_EQ(reloaded[2], cams[2]);
    EXPECT_EQ(reloadedInterfaces, interfaces);
}

TEST_F(OptionsSheetTest, RunOptionsSheetHandsBackTheListsOnlyOnOk)
{
    // RunOptionsSheet writes its result into the lists it is given, so it gets copies and the
    // fixture's lists remain for comparison.
    std::vector<CCamConfig> c = cams;
    std::vector<CInterfaceConfig> i = interfaces;
    WhenModal<COptionsSheet>([](COptionsSheet* sheet) {
        SelectRows(sheet->CamsPage()->List(), {"yard"});
        sheet->CamsPage()->OnDelete();
        // The camera is already deleted inside the sheet at this point. Rejecting must discard
        // that, which shows that the sheet works on its own lists until OK.
        sheet->reject();
    });
    EXPECT_FALSE(RunOptionsSheet(nullptr, c, i, environment));
    EXPECT_EQ(c, cams);

    WhenModal<COptionsSheet>([](COptionsSheet* sheet) {
        SelectRows(sheet->CamsPage()->List(), {"yard"});
        sheet->CamsPage()->OnDelete();
        sheet->accept();
    });
    EXPECT_TRUE(RunOptionsSheet(nullptr, c, i));
    // Yard was stored between the other two, so Gate and Bosch close up and keep their stored
    // order, not the order of the list.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].name, "Gate");
    EXPECT_EQ(c[1].name, "Bosch");
    EXPECT_EQ(i, interfaces);
}

TEST_F(OptionsSheetTest, AddAppendsANewCameraAndSelectsIt)
{
    COptionsSheet sheet(cams, interfaces, environment);
    WhenModal<CCamSheet>([](CCamSheet* camSheet) {
        EXPECT_EQ(camSheet->Record(), CCamConfig{}) << "a new camera starts from the defaults";
        camSheet->accept();
        // A refused accept leaves the result at 0 and the sheet open, which is why the same
        // handler can type a name and accept again.
        EXPECT_EQ(camSheet->result(), 0) << "a camera needs a name";
        Ctl<QLineEdit>(camSheet->Pages()[0], IDC_CAM_NAME)->setText("Added");
        camSheet->accept();
    });
    sheet.CamsPage()->OnAdd();
    // Exactly one message is expected: the first accept complains and the second does not.
    EXPECT_EQ(catcher.messages, (std::vector<std::string>{"Wrong parameter value"}));
    ASSERT_EQ(sheet.Cams().size(), 4u);
    // The new camera is stored at the end although its name puts it in the top row of the list.
    EXPECT_EQ(sheet.Cams()[3].name, "Added");
    EXPECT_EQ(sheet.Cams()[3].camType, 0);
    EXPECT_EQ(sheet.Cams()[3].connection, 0);
    QTreeWidget* list = sheet.CamsPage()->List();
    EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"Added", "Bosch", "Gate", "yard"}));
    EXPECT_EQ(list->selectedItems()[0]->text(0).toStdString(), "Added");
}

TEST_F(OptionsSheetTest, DeleteKeyRemovesEverySelectedCameraAtOnce)
{
    COptionsSheet sheet(cams, interfaces, environment);
    QTreeWidget* list = sheet.CamsPage()->List();
    // These are rows 0 and 2 but stored indices 2 and 1. Removing them one by one by index could
    // hit the wrong camera once the first removal has moved the others.
    SelectRows(list, {"Bosch", "yard"});
    PressKey(list, Qt::Key_A);
    EXPECT_EQ(sheet.Cams().size(), 3u) << "other keys delete nothing";
    PressKey(list, Qt::Key_Delete);
    ASSERT_EQ(sheet.Cams().size(), 1u);
    EXPECT_EQ(sheet.Cams()[0].name, "Gate");
    EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"Gate"}));

    // The remaining row still opens its own camera.
    SelectRows(list, {"Gate"});
    // Gate has moved from row 1 to row 0. Opening it again shows that the link between rows and
    // stored cameras was rebuilt after the deletion.
    WhenModal<CCamSheet>([](CCamSheet* camSheet) {
        EXPECT_EQ(Ctl<QLineEdit>(camSheet->Pages()[0], IDC_CAM_NAME)->text().toStdString(), "Gate");
        camSheet->reject();
    });
    sheet.CamsPage()->OnEdit();
}

TEST_F(OptionsSheetTest, GroupEditShowsTheSentinelAndChangesOnlyWhatWasTyped)
{
    COptionsSheet sheet(cams, interfaces, environment);
    // With two rows selected, the same OnEdit opens the group sheet instead of the camera sheet.
    // The two cameras have different network users, root and admin, so a value written by mistake
    // would show.
    SelectRows(sheet.CamsPage()->List(), {"yard", "Bosch"});
    WhenModal<CGroupCamSheet>([](CGroupCamSheet* group) {
        ASSERT_EQ(group->Tabs()->count(), 2);
        QWidget* basic = group->Pages()[0];
        EXPECT_EQ(Ctl<QLineEdit>(basic, IDC_INET_USER)->text().toStdString(), "<user_name>");
        EXPECT_TRUE(Ctl<QLineEdit>(basic, IDC_INET_USER)->isEnabled());
        EXPECT_TRUE(Ctl<QLineEdit>(basic, IDC_INET_PASS)->isEnabled());
        EXPECT_EQ(Ctl<QLineEdit>(basic, IDC_INET_PASS)->text().toStdString(), std::string(kPasswordMarker));
        EXPECT_FALSE(Ctl<QLineEdit>(basic, IDC_CAM_NAME)->isEnabled());
        EXPECT_FALSE(Ctl<QComboBox>(basic, IDC_CAM_TYPE)->isEnabled());
        EXPECT_FALSE(Ctl<QLineEdit>(basic, IDC_ADDR485)->isEnabled());
        // The control is missing from the group's second page altogether, not merely disabled.
        EXPECT_EQ(group->Pages()[1]->findChild<QLineEdit*>(ControlName(IDC_RELEASE_TIME)), nullptr);
        group->accept();
    });
    sheet.CamsPage()->OnEdit();
    // The placeholder and the password marker are still in the boxes on OK. If they were taken as
    // typed text, they would overwrite the credentials of both cameras.
    EXPECT_EQ(sheet.Cams(), cams) << "OK without changes leaves all credentials";

    // Relies on both rows still being selected after the first OK, since nothing selects them
    // again.
    WhenModal<CGroupCamSheet>([](CGroupCamSheet* group) {
        Ctl<QLineEdit>(group->Pages()[1], IDC_USER_PASS)->setText("shared");
        Ctl<QLineEdit>(group->Pages()[1], IDC_USER_PASS_CONFIRM)->setText("shared");
        group->accept();
    });
    sheet.CamsPage()->OnEdit();
    // Gate was not selected and must be equal to its loaded record in every field, while the other
    // two take the shared password.
    for (const CCamConfig& c : sheet.Cams()) {
        if (c.name == "Gate") {
            EXPECT_EQ(c, cams[0]);
            continue;
        }
        EXPECT_EQ(c.userPass, "shared") << c.name;
    }
    // Only the user password was typed, so the network users and the network password keep their
    // own values per camera.
    EXPECT_EQ(sheet.Cams()[1].iNetUser, "root");
    EXPECT_EQ(sheet.Cams()[2].iNetUser, "admin");
    EXPECT_EQ(sheet.Cams()[1].iNetPass, "yard-cam");
}

TEST_F(OptionsSheetTest, InterfacesAreAddedEditedAndDeleted)
{
    COptionsSheet sheet(cams, interfaces, environment);
    CNetPage* page = sheet.NetPage();
    // One handler makes three attempts in the same dialog: an empty address, a port that is too
    // high, and a valid pair. Each refused accept leaves the result at 0 and the dialog open for
    // the next.
    WhenModal<CBindingDlg>([](CBindingDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Associating");
        auto* address = Ctl<QComboBox>(dialog, IDC_BIND_ADDRESS);
        EXPECT_EQ(address->currentText().toStdString(), "0.0.0.0");
        EXPECT_EQ(address->itemText(0).toStdString(), "0.0.0.0");
        EXPECT_EQ(Ctl<QLineEdit>(dialog, IDC_BIND_PORT)->text().toStdString(), "2221");
        address->setEditText("");
        dialog->accept();
        EXPECT_EQ(dialog->result(), 0);
        address->setEditText("192.168.7.7");
        Ctl<QLineEdit>(dialog, IDC_BIND_PORT)->setText("40000");
        dialog->accept();
        EXPECT_EQ(dialog->result(), 0);
        Ctl<QLineEdit>(dialog, IDC_BIND_PORT)->setText("4000");
        dialog->accept();
    });
    page->OnAdd();
    // The order matches the attempts. The port message names the value and its range, and 4000
    // passes without adding a third.
    EXPECT_EQ(catcher.messages,
              (std::vector<std::string>{"Wrong parameter value", "Port: 40000 is outside 1..32767"}));
    ASSERT_EQ(sheet.Interfaces().size(), 3u);
    EXPECT_EQ(sheet.Interfaces()[2], (CInterfaceConfig{"192.168.7.7", 4000}));

    page->List()->setCurrentItem(page->List()->topLevelItem(1));
    WhenModal<CBindingDlg>([](CBindingDlg* dialog) {
        EXPECT_EQ(Ctl<QComboBox>(dialog, IDC_BIND_ADDRESS)->currentText().toStdString(), "127.0.0.1");
        Ctl<QLineEdit>(dialog, IDC_BIND_PORT)->setText("3001");
        dialog->accept();
    });
    page->OnEdit();
    EXPECT_EQ(sheet.Interfaces()[1], (CInterfaceConfig{"127.0.0.1", 3001}));

    // Selects the first and last rows and leaves the edited one between them. Both must go with
    // one key press, and the survivor is recognised by its new port, 3001.
    page->List()->clearSelection();
    page->List()->topLevelItem(0)->setSelected(true);
    page->List()->topLevelItem(2)->setSelected(true);
    PressKey(page->List(), Qt::Key_Insert);
    EXPECT_EQ(sheet.Interfaces().size(), 3u) << "other keys delete nothing";
    PressKey(page->List(), Qt::Key_Delete);
    ASSERT_EQ(sheet.Interfaces().size(), 1u);
    EXPECT_EQ(sheet.Interfaces()[0].port, 3001);
}

}   // namespace
