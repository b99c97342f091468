/*
 * Tests the search for keys on the host servers, first as a function and then through its dialog,
 * against a fake world that records the logins and the object kinds asked for. Results gather in
 * the shared list returned by FoundKeys, which is why the fixture empties it on both sides of a
 * test. Servers have to be set up and registered before a search can succeed.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "client/bindings/keysearch.h"
#include "client/hostlink/tests/hostsearchtesting.h"

namespace {

class KeySearch : public HostSearchTest {
protected:
    KeySearch() { FoundKeys().clear(); }
    ~KeySearch() override { FoundKeys().clear(); }
};

TEST_F(KeySearch, AsksForKeyServersAndKeysAndKeepsOneEntryPerMoniker)
{
    // Runs before RegisterBoth on purpose: a search with nothing registered must report failure.
    EXPECT_TRUE(FAILED(SearchHostKeys(u"op", u"pw", nullptr, FoundKeys())));   // no helper, no engine
    RegisterBoth();
    // The entry with an empty moniker is dropped, and mk:door on the second server is a duplicate
    // of the first. Four objects thus give two results, and the text of Door names SRV1, where it
    // was met first.
    world.servers = {{u"SRV1", {{u"mk:door", u"Door", u"Hall"}, {u"", u"Broken", u"x"}}},
                     {u"SRV2", {{u"mk:door", u"Door", u"Hall"}, {u"mk:lift", u"Lift", u"Core"}}}};
    // The administrator's name is recognised whatever its case, and is sent as an empty user.
    EXPECT_EQ(SearchHostKeys(u"AdMiNiStRaToR", u"pw", nullptr, FoundKeys()), S_OK);
    ASSERT_EQ(FoundKeys().size(), 2U);
    EXPECT_EQ(FoundKeys()[0].text, "Door@Hall.SRV1");
    EXPECT_EQ(FoundKeys()[0].mk, "mk:door");
    EXPECT_EQ(FoundKeys()[1].text, "Lift@Core.SRV2");
    EXPECT_EQ(world.blobs, (std::vector<std::string>{"|pw"}));   // the administrator is the empty user
    // The wizard and the server list ask for key servers, each server for its keys.
    EXPECT_EQ(world.kinds, (std::vector<DWORD>{20, 20, 16384, 16384}));

    world.wizard = S_FALSE;   // cancelled: the list stays
    // A key that only a completed search could add, so the unchanged count of 2 shows that
    // cancelling stops before the results are touched.
    world.servers[0].objects.push_back({u"mk:new", u"New", u"Hall"});
    EXPECT_EQ(SearchHostKeys(u"op", u"pw", nullptr, FoundKeys()), S_FALSE);
    EXPECT_EQ(FoundKeys().size(), 2U);
}

TEST_F(KeySearch, DialogSelectsThePreviousKeyAndHandsBackTheChoiceAndLogin)
{
    RegisterBoth();
    world.servers = {{u"SRV1", {{u"mk:door", u"Door", u"Hall"}, {u"mk:lift", u"Lift", u"Core"}}}};
    // Left from an earlier search: the dialog lists it at once, and the new search adds Door and
    // Lift after it, giving three rows with Lift at index 2.
    FoundKeys().push_back({"Gate@Yard.OLD", "mk:gate"});
    SHostKeyChoice choice{"Lift@Core.SRV1", "mk:lift", "op", "secret"};
    WhenModal<CMarnholtKeysDlg>([](CMarnholtKeysDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Marnholt keys");
        EXPECT_EQ(dialog->List()->topLevelItemCount(), 1);
        EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(IDC_KS_PASSWORD))->echoMode(), QLineEdit::Password);
        EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(IDC_KS_USER))->text(), "op");
        // The changed name has to reach both the login used for the search and the choice handed
        // back.
        static_cast<QLineEdit*>(dialog->Control(IDC_KS_USER))->setText("op2");
        static_cast<QPushButton*>(dialog->Control(IDC_KS_SEARCH))->click();
        ASSERT_EQ(dialog->List()->topLevelItemCount(), 3);
        EXPECT_EQ(dialog->List()->headerItem()->text(0), "Key");
        // The key chosen before is selected again.
        EXPECT_EQ(dialog->List()->indexOfTopLevelItem(dialog->List()->currentItem()), 2);
        GrabToFile(dialog, "mhkeysdlg");
        dialog->List()->setCurrentItem(dialog->List()->topLevelItem(1));
        dialog->accept();
    });
    ASSERT_TRUE(RunHostKeySearch(nullptr, choice));
    EXPECT_EQ(choice.name, "Door@Hall.SRV1");
    EXPECT_EQ(choice.mk, "mk:door");
    EXPECT_EQ(choice.user, "op2");
    EXPECT_EQ(choice.pass, "secret");
    EXPECT_EQ(world.blobs, (std::vector<std::string>{"op2|secret"}));

    WhenModal<CMarnholtKeysDlg>([](CMarnholtKeysDlg* dialog) { dialog->reject(); });
    // After a cancel the caller's choice keeps its previous values.
    EXPECT_FALSE(RunHostKeySearch(nullptr, choice));
    EXPECT_EQ(choice.mk, "mk:door");
}

}  // namespace
