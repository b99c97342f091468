/*
 * Drives the options sheet through its widgets and checks what reaches the settings copies held by
 * the pages. A test typically sets stored values, shows the page, types into controls and then
 * leaves through SetActivePage, OnKillActive or accept, comparing the stored values, the messages
 * and the focus. Dialogs opened along the way are answered by a WhenModal callback, which has to
 * be registered before the call that opens them. Messages accumulate in m_prompts.requests, so
 * loops that compare them clear the list for each case. NetworkPage adds fixed bindings, servers
 * and local addresses to the sheet fixture.
 */
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include "client/settings/options/generalpages.h"
#include "client/settings/options/optionsresources.h"
#include "optionstesting.h"

namespace {

using Sheet = OptionsSheetTest;

// The order matters to other tests as well: they pass 0 and 1 to SetActivePage for the network and
// speed pages.
TEST_F(Sheet, PagesFollowTheTabOrderWithoutHelp)
{
    std::vector<QString> captions;
    for (int i = 0; i < m_sheet->Tabs()->count(); ++i)
        captions.push_back(m_sheet->Tabs()->tabText(i));
    EXPECT_EQ(captions, (std::vector<QString>{"Network", "Speed", "Hot keys", "Joystick", "Mouse", "Advanced", "Programs",
                                              "Access", "NIVO keys", "Marnholt keys", "Marnholt", "Toolbar", "Presets",
                                              "On-screen joystick"}));
    EXPECT_EQ(m_sheet->windowTitle(), "Options");
    EXPECT_FALSE(m_sheet->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

TEST_F(Sheet, OkCopiesThePagesBackAndCancelLeavesTheSettings)
{
    CClientSettings settings;
    settings.speed.speed[SSpeedSettings::H] = 40;
    settings.access.adminPass = "secret";
    // The same edits run twice on a fresh copy, first cancelled and then confirmed, so the way of
    // closing is the sole difference between the rounds.
    for (const bool ok : {false, true}) {
        CClientSettings copy = settings;
        WhenModal<COptionsSheet>([&](COptionsSheet* sheet) {
            ASSERT_TRUE(sheet->SetActivePage(1));
            EXPECT_EQ(Edit(sheet->Speed(), IDC_SPEED_FIRST)->text(), "40");
            Edit(sheet->Speed(), IDC_SPEED_FIRST)->setText("77");
            // Leaving the speed page succeeds in both rounds, so the cancelled one also proves
            // that a value accepted by its page still does not reach the caller's settings.
            ASSERT_TRUE(sheet->SetActivePage(sheet->Tabs()->indexOf(&sheet->Misc())));
            Check(sheet->Misc(), IDC_TRAY)->setChecked(true);
            ok ? sheet->accept() : sheet->reject();
        });
        EXPECT_EQ(RunOptionsSheet(nullptr, copy, &m_devices), ok);
        EXPECT_EQ(copy.speed.speed[SSpeedSettings::H], ok ? 77 : 40);
        EXPECT_EQ(copy.minimizeToTray, ok ? 1 : 0);
        // The password page is not opened here, yet the stored password has to survive OK instead
        // of being replaced by the placeholder or an empty text.
        EXPECT_EQ(copy.access.adminPass, "secret");
    }
}

TEST_F(Sheet, RefusedValueKeepsTheSheetOnItsPage)
{
    ShowPage(m_sheet->VirtualJoystick());
    // The limit fields are disabled while the box is off, and a disabled widget cannot take the
    // focus that is checked below.
    Check(m_sheet->VirtualJoystick(), IDC_VJ_USE)->setChecked(true);
    // 59 is one below the lower limit of 60, the nearest value that is refused.
    Edit(m_sheet->VirtualJoystick(), IDC_VJ_MAX)->setText("59");
    EXPECT_FALSE(m_sheet->SetActivePage(0));
    EXPECT_EQ(m_sheet->Tabs()->currentWidget(), &m_sheet->VirtualJoystick());
    EXPECT_EQ(FocusIn(m_sheet.get()), Edit(m_sheet->VirtualJoystick(), IDC_VJ_MAX));
    // OK validates the current page too, so it is refused like the tab change before it. That is
    // why the same message is expected twice.
    m_sheet->accept();
    EXPECT_TRUE(m_sheet->isVisible());
    EXPECT_EQ(Messages(), (std::vector<std::string>{RangeMessage(60, 500), RangeMessage(60, 500)}));
    Edit(m_sheet->VirtualJoystick(), IDC_VJ_MAX)->setText("60");
    EXPECT_TRUE(m_sheet->SetActivePage(0));
    EXPECT_EQ(m_sheet->VirtualJoystick().m_vj.max, 60);
}

TEST_F(Sheet, SpeedsOutsideOneToHundredAreRefusedInEveryField)
{
    ShowPage(m_sheet->Speed());
    for (int i = 0; i < SSpeedSettings::kCount; ++i) {
        // The values just outside both limits, and a text that is no integer, which gets its own
        // message instead of the range message.
        for (const char* value : {"0", "101", "x"}) {
            SCOPED_TRACE(std::to_string(i) + " = " + value);
            m_prompts.requests.clear();
            QLineEdit* field = Edit(m_sheet->Speed(), IDC_SPEED_FIRST + i);
            field->setText(value);
            EXPECT_FALSE(m_sheet->Speed().OnKillActive());
            EXPECT_EQ(Messages(), (std::vector<std::string>{value == std::string("x") ? "Please enter an integer."
                                                                                       : RangeMessage(1, 100)}));
            EXPECT_EQ(FocusIn(field), field);
            // The exchange stops at the first refused field, so this one has to be valid again
            // before the next is tried. If field 0 kept "x", the focus check for field 1 would
            // fail.
            field->setText("100");
        }
    }
    EXPECT_TRUE(m_sheet->Speed().OnKillActive());
    // The value 100 left in the fields by the loop also shows that the upper limit itself is
    // accepted.
    EXPECT_EQ(m_sheet->Speed().m_speed.speed, (std::array<int, 8>{100, 100, 100, 100, 100, 100, 100, 100}));
}

TEST_F(Sheet, VirtualJoystickLimits)
{
    ShowPage(m_sheet->VirtualJoystick());
    CVJPage& page = m_sheet->VirtualJoystick();
    // Checks the initial state set by OnInitDialog; the toggled signal is tested by the check that
    // follows.
    EXPECT_FALSE(Edit(page, IDC_VJ_MIN)->isEnabled());
    Check(page, IDC_VJ_USE)->setChecked(true);
    EXPECT_TRUE(Edit(page, IDC_VJ_MIN)->isEnabled());
    struct Case {
        int field;
        const char* value;
        bool accepted;
    };
    // Pairs of neighbours around each limit: 0 and 1, 50 and 51, 59 and 60, 500 and 501.
    for (const Case& c : {Case{IDC_VJ_MIN, "0", false}, Case{IDC_VJ_MIN, "1", true}, Case{IDC_VJ_MIN, "50", true},
                          Case{IDC_VJ_MIN, "51", false}, Case{IDC_VJ_MAX, "59", false}, Case{IDC_VJ_MAX, "60", true},
                          Case{IDC_VJ_MAX, "500", true}, Case{IDC_VJ_MAX, "501", false}}) {
        SCOPED_TRACE(std::string(c.value));
        m_prompts.requests.clear();
        // Both fields return to valid values so that the case's own field is the one refused. A
        // "51" left in the minimum would otherwise stop the later maximum cases first.
        Edit(page, IDC_VJ_MIN)->setText("10");
        Edit(page, IDC_VJ_MAX)->setText("300");
        Edit(page, c.field)->setText(c.value);
        EXPECT_EQ(page.OnKillActive() != FALSE, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(Messages(), (std::vector<std::string>{c.field == IDC_VJ_MIN ? RangeMessage(1, 50)
                                                                                  : RangeMessage(60, 500)}));
            EXPECT_EQ(FocusIn(&page), Edit(page, c.field));
        }
    }
    EXPECT_EQ(page.m_vj.use, 1);
}

TEST_F(Sheet, AccessPasswordIsKeptReplacedOrRemovedAndNeverShown)
{
    struct Case {
        const char* name;
        // An empty string differs from nothing here: "" clears the field, while nullopt leaves the
        // placeholder in it.
        std::optional<std::string> pass;      // nothing: fields left untouched
        std::optional<std::string> confirm;
        bool accepted;
        std::string stored;
    };
    const std::vector<Case> cases{
        {"untouched", std::nullopt, std::nullopt, true, "old"},
        {"same new text twice", "n3w", "n3w", true, "n3w"},
        {"both cleared", "", "", true, ""},
        {"mismatch", "abc", "abd", false, "old"},
        {"one cleared", "", std::nullopt, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.requests.clear();
        // A fresh sheet per case, because an accepted case replaces the stored password. The
        // password is set before the sheet is shown.
        COptionsSheet sheet;
        CAccessPage& page = sheet.Access();
        page.m_access.adminPass = "old";
        sheet.show();
        ASSERT_TRUE(sheet.SetActivePage(sheet.Tabs()->indexOf(&page)));
        for (int id : {IDC_ADMIN_PASS, IDC_CONFIRM_PASS}) {
            EXPECT_EQ(Edit(page, id)->echoMode(), QLineEdit::Password);
            EXPECT_FALSE(Edit(page, id)->text().contains("old"));
            // Three characters is the length of the placeholder. "old" is just as long, so the
            // size alone would not tell them apart; the check above does.
            EXPECT_EQ(Edit(page, id)->text().size(), 3);
        }
        if (c.pass)
            Edit(page, IDC_ADMIN_PASS)->setText(QString::fromStdString(*c.pass));
        if (c.confirm)
            Edit(page, IDC_CONFIRM_PASS)->setText(QString::fromStdString(*c.confirm));
        EXPECT_EQ(page.OnKillActive() != FALSE, c.accepted);
        // In the refused cases this is still "old": the password is written after the comparison
        // has succeeded.
        EXPECT_EQ(page.m_access.adminPass, c.stored);
        if (!c.accepted) {
            EXPECT_EQ(Messages(), (std::vector<std::string>{"Passwords do not match!"}));
            // The focus goes to the first password field even when the confirmation was the one
            // mistyped.
            EXPECT_EQ(FocusIn(&page), Edit(page, IDC_ADMIN_PASS));
        } else {
            EXPECT_TRUE(Messages().empty());
        }
        for (const std::string& message : Messages())
            EXPECT_EQ(message.find("old"), std::string::npos);
    }
}

TEST_F(Sheet, AccessRightsFollowTheirCheckBoxes)
{
    CAccessPage& page = m_sheet->Access();
    // Set before the page is shown, so that the check box is filled from it. The right to control
    // is left at its default, which the test expects to be on.
    page.m_access.menu = 0;
    ShowPage(page);
    EXPECT_FALSE(Check(page, IDC_RIGHT_MENU)->isChecked());
    EXPECT_TRUE(Check(page, IDC_RIGHT_CONTROL)->isChecked());
    Check(page, IDC_RIGHT_TERMINATE)->setChecked(false);
    Check(page, IDC_RIGHT_MENU)->setChecked(true);
    // The rights reach m_access through the exchange that OnKillActive starts, so they are
    // compared after it.
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(page.m_access.terminateClient, 0);
    EXPECT_EQ(page.m_access.menu, 1);
}

// ---- network -------------------------------------------------------------------------------

class NetworkPage : public OptionsSheetTest {
protected:
    CNetworkPage& Page() { return m_sheet->Network(); }
    // The cast yields null if the control is not a list widget, so a changed control type shows up
    // at the first use.
    QListWidget* Bindings() { return dynamic_cast<QListWidget*>(Page().Control(IDC_BINDINGS)); }
    QListWidget* Servers() { return dynamic_cast<QListWidget*>(Page().Control(IDC_SERVERS)); }
    void SetUp() override
    {
        // A fixed address list keeps the tests independent of the network setup of the computer
        // they run on. It is installed before the page is shown, together with the entries the
        // lists start with.
        Page().m_localAddresses = [] { return std::vector<std::string>{"10.0.0.12", "127.0.0.1"}; };
        Page().m_settings.bindings = {"127.0.0.1", "10.0.0.1:3000", "0.0.0.0:2500"};
        Page().m_settings.servers = {"camhost", "127.0.0.2:2300"};
        ShowPage(Page());
    }
};

TEST_F(NetworkPage, EditingABindingSplitsAtTheColonWithPort2222Otherwise)
{
    EXPECT_EQ(Bindings()->currentRow(), 0);
    EXPECT_EQ(Servers()->currentRow(), 0);
    struct Case {
        int row;
        QString shown;   // the selected address line
        QString port;
        std::string stored;
    };
    // "10.0.0.1" is no longer an address of this computer: the dialog selects the first
    // line, never "10.0.0.12" that begins with it.
    for (const Case& c : {Case{0, "127.0.0.1", "2222", "127.0.0.1:2222"}, Case{1, "0.0.0.0", "3000", "0.0.0.0:3000"}}) {
        Bindings()->setCurrentRow(c.row);
        WhenModal<CAssociateDlg>([&](CAssociateDlg* dialog) {
            EXPECT_EQ(dialog->Combo()->currentText(), c.shown);
            EXPECT_EQ(dialog->Combo()->count(), 3);
            EXPECT_EQ(dialog->Combo()->itemText(0), "0.0.0.0");
            EXPECT_EQ(Edit(*dialog, IDC_PORT)->text(), c.port);
            dialog->accept();
        });
        Page().OnEditBinding();
        EXPECT_EQ(Page().m_settings.bindings[static_cast<std::size_t>(c.row)], c.stored);
        EXPECT_EQ(Bindings()->currentRow(), c.row);
    }
}

TEST_F(NetworkPage, EditingAServerWithoutColonOpensWithPort2221)
{
    WhenModal<CServerDlg>([](CServerDlg* dialog) {
        EXPECT_EQ(Edit(*dialog, IDC_ADDRESS)->text(), "camhost");
        // Servers default to 2221, whereas bindings default to 2222.
        EXPECT_EQ(Edit(*dialog, IDC_PORT)->text(), "2221");
        Edit(*dialog, IDC_PORT)->setText("2400");
        dialog->accept();
    });
    Page().OnEditServer();
    // The stored text gains the colon and port it lacked, and the address before it stays as it
    // was.
    EXPECT_EQ(Page().m_settings.servers[0], "camhost:2400");
}

TEST_F(NetworkPage, AddAppendsAndSelectsCancelChangesNothing)
{
    WhenModal<CServerDlg>([](CServerDlg* dialog) {
        EXPECT_EQ(Edit(*dialog, IDC_ADDRESS)->text(), "");
        EXPECT_EQ(Edit(*dialog, IDC_PORT)->text(), "2221");
        // Cancelling has to leave the list at its two entries, with no blank one added before the
        // dialog opened.
        dialog->reject();
    });
    Page().OnAddServer();
    EXPECT_EQ(Page().m_settings.servers.size(), 2u);
    WhenModal<CAssociateDlg>([](CAssociateDlg* dialog) {
        EXPECT_EQ(dialog->Combo()->currentIndex(), 0);
        EXPECT_EQ(Edit(*dialog, IDC_PORT)->text(), "2222");
        dialog->Combo()->setCurrentIndex(2);
        dialog->accept();
    });
    Page().OnAddBinding();
    EXPECT_EQ(Page().m_settings.bindings.back(), "127.0.0.1:2222");
    // The fixture has three bindings, so the appended one is row 3. The new entry repeats an
    // address already in the list, which is allowed.
    EXPECT_EQ(Bindings()->currentRow(), 3);
}

TEST_F(NetworkPage, DeleteKeepsThePosition)
{
    Bindings()->setCurrentRow(1);
    Page().OnDeleteBinding();
    EXPECT_EQ(Page().m_settings.bindings, (std::vector<std::string>{"127.0.0.1", "0.0.0.0:2500"}));
    // The third binding has moved up into row 1 and is selected there.
    EXPECT_EQ(Bindings()->currentRow(), 1);
    Page().OnDeleteBinding();
    // Row 1 was the last row this time, so no entry takes its place and the selection ends up
    // empty rather than moving up to row 0.
    EXPECT_TRUE(Bindings()->selectedItems().isEmpty());
    Page().OnDeleteBinding();   // nothing selected: nothing goes
    EXPECT_EQ(Page().m_settings.bindings, (std::vector<std::string>{"127.0.0.1"}));
    Servers()->setCurrentRow(0);
    Page().OnDeleteServer();
    EXPECT_EQ(Page().m_settings.servers, (std::vector<std::string>{"127.0.0.2:2300"}));
    EXPECT_EQ(Servers()->currentRow(), 0);
}

TEST_F(NetworkPage, Socks4WithABlankAddressIsRefused)
{
    Check(Page(), IDC_USE_SOCKS)->setChecked(true);
    EXPECT_TRUE(Edit(Page(), IDC_SOCKS_ADDR)->isEnabled());
    // Spaces alone count as no address, so the text has to be trimmed before it is tested for
    // being empty.
    Edit(Page(), IDC_SOCKS_ADDR)->setText("   ");
    EXPECT_FALSE(m_sheet->SetActivePage(1));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"SOCKS4 server is not specified."}));
    EXPECT_EQ(FocusIn(m_sheet.get()), Edit(Page(), IDC_SOCKS_ADDR));
    Edit(Page(), IDC_SOCKS_ADDR)->setText("  127.0.0.3:1080 ");
    EXPECT_TRUE(m_sheet->SetActivePage(1));
    EXPECT_EQ(Page().m_settings.proxyType, 1);
    // The spaces around the address are dropped before it is stored.
    EXPECT_EQ(Page().m_settings.proxyAddr, "127.0.0.3:1080");
}

// "Auto search" is bound to nothing: it shows no stored value (which OK would drop) and
// the stored search settings pass through.
TEST_F(NetworkPage, AutoSearchIsLeftUnfilledPassesThroughAndOnlyEnablesThePort)
{
    Page().m_settings.autoSearch = 1;
    Page().m_settings.autoSearchPort = 2300;
    // The fixture has already shown the page once; it is shown again with stored values that would
    // be visible if the controls were bound to them.
    ShowPage(Page());
    EXPECT_FALSE(Check(Page(), IDC_AUTOSEARCH)->isChecked());
    EXPECT_TRUE(Edit(Page(), IDC_AUTOSEARCH_PORT)->text().isEmpty());
    EXPECT_FALSE(Page().Control(IDC_AUTOSEARCH_PORT)->isEnabled());
    Check(Page(), IDC_AUTOSEARCH)->setChecked(true);
    EXPECT_TRUE(Page().Control(IDC_AUTOSEARCH_PORT)->isEnabled());
    EXPECT_TRUE(Page().Control(IDC_AUTOSEARCH_PORT_LABEL)->isEnabled());
    // The box is now checked and the port field still empty, yet the page may be left, and the
    // stored 1 and 2300 remain.
    ASSERT_TRUE(Page().OnKillActive());
    EXPECT_EQ(Page().m_settings.autoSearch, 1);
    EXPECT_EQ(Page().m_settings.autoSearchPort, 2300);
}

TEST_F(Sheet, ServerAndAssociatingPortsOutsideTheRangeAreRefused)
{
    struct Case {
        const char* port;
        const char* address;
        std::string message;   // empty: accepted
    };
    // Both ends of the port range and their outer neighbours, then a blank address with a valid
    // port, which gets a different message.
    for (const Case& c : {Case{"0", "h", RangeMessage(1, 32767)}, Case{"32768", "h", RangeMessage(1, 32767)},
                          Case{"1", "h", ""}, Case{"32767", "h", ""}, Case{"2221", "", "Wrong parameter value"}}) {
        SCOPED_TRACE(c.port);
        m_prompts.requests.clear();
        CServerDlg server;
        server.show();
        Edit(server, IDC_ADDRESS)->setText(c.address);
        Edit(server, IDC_PORT)->setText(c.port);
        // The dialog is shown without a modal loop, so accept can be called directly; its result
        // stays Rejected when the input is refused.
        server.accept();
        EXPECT_EQ(server.result() == QDialog::Accepted, c.message.empty());
        EXPECT_EQ(Messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // The blank address concerns the server dialog, where the address is typed. The
        // associating dialog offers a list, so that case ends here.
        if (std::string(c.address).empty())
            continue;
        m_prompts.requests.clear();
        CAssociateDlg associate({});
        associate.show();
        Edit(associate, IDC_PORT)->setText(c.port);
        associate.accept();
        EXPECT_EQ(associate.result() == QDialog::Accepted, c.message.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(FocusIn(&associate), Edit(associate, IDC_PORT));
        }
    }
}

TEST(SplitHostPort, ColonSplitsElseDefaultPort)
{
    std::string address;
    int port = 0;
    // The split is at the first colon: "a" is the address, and the rest, "b:9", is not a number
    // and gives port 0.
    SplitHostPort("a:b:9", 2222, address, port);
    EXPECT_EQ(address, "a");
    EXPECT_EQ(port, 0);
    SplitHostPort("host", 2221, address, port);
    EXPECT_EQ(address, "host");
    EXPECT_EQ(port, 2221);
    // A port too large for an int also gives 0, replacing the 2221 left by the call before. Both
    // dialogs refuse 0, as their range starts at 1.
    SplitHostPort("127.0.0.1:99999999999", 2222, address, port);
    EXPECT_EQ(port, 0);
}

}  // namespace
