// The host link page offscreen (associations from records, kept associations of absent
// devices, alpha's range) and the camera search against a fake search engine.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <cstdlib>

#include "client/devices/devicelist.h"
#include "client/hostlink/camerasearch.h"
#include "client/hostlink/hostlinkresources.h"
#include "client/hostlink/marnholtcamsdlg.h"
#include "client/hostlink/marnholtpage.h"
#include "client/hostlink/tests/hostsearchtesting.h"
#include "testsupport/offscreen.h"

namespace {

// Builds a button press on a 640 by 480 window. The calls differ only in camera name and moniker,
// which is what the page stores as an association.
SMailslotRecord HostRecord(const std::string& name, const std::string& mk)
{
    SMailslotRecord r;
    r.message = kMsgButtonDown;
    r.right = 640;
    r.bottom = 480;
    r.SetName(name);
    r.SetMoniker(mk);
    return r;
}

class MarnholtPageTest : public OffscreenTest {
protected:
    MarnholtPageTest()
    {
        // The merge below puts two devices of one loopback server into the list, Gate and Yard.
        // They become rows 0 and 1 of the page, so the tests' row numbers depend on this order.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)m_devices.Merge(nullptr, from, "id-srv", "SRV", {{"Gate", 259}, {"Yard", 259}}, 0, true);
        m_sheet = std::make_unique<COptionsSheet>();
        m_sheet->SetDeviceList(&m_devices);
    }

    // The settings go in before show(), so the rows and fields already reflect them when the
    // caller first looks. The page is built on the sheet by reference, so the caller must let it
    // go before m_sheet.
    std::unique_ptr<CMarnholtPage> OpenPage(const SHostLinkSettings& settings)
    {
        auto page = std::make_unique<CMarnholtPage>(*m_sheet);
        page->m_settings = settings;
        page->show();
        EXPECT_TRUE(page->Created());
        return page;
    }

    // Column 1 holds the name of the associated camera and is empty without one. The row must
    // exist, because topLevelItem gives null outside the list.
    static QString Camera(CMarnholtPage& page, int row) { return page.List()->topLevelItem(row)->text(1); }

    // Declared before m_sheet so that it is destroyed after it: the sheet holds a pointer to this
    // list.
    CClientDeviceList m_devices;
    std::unique_ptr<COptionsSheet> m_sheet;
};

TEST_F(MarnholtPageTest, RecordsAssociateTheFocusedRowAndAbsentDevicesKeepTheirs)
{
    SHostLinkSettings settings;
    // Offline dome is not among the merged devices, so its association has no row and must survive
    // in the settings alone.
    settings.cams = {SMhCam{"Old cam", "mk:old", "Offline dome"}, SMhCam{"Gate cam", "mk:gate", "Gate"}};
    auto page = OpenPage(settings);
    // The sheet has a page of its own, yet the page opened last is the one that takes the records.
    EXPECT_EQ(ActiveMarnholtPage(), page.get());
    ASSERT_EQ(page->List()->topLevelItemCount(), 2);
    EXPECT_EQ(Camera(*page, 0), "Gate cam");
    EXPECT_EQ(Camera(*page, 1), "");

    // No focused row: the record changes nothing.
    page->OnHostRecord(HostRecord("Cam 7", "mk:7"));
    EXPECT_EQ(page->m_settings.cams.size(), 2U);

    page->List()->setCurrentItem(page->List()->topLevelItem(1));
    page->OnHostRecord(HostRecord("Cam 7", "mk:7"));
    EXPECT_EQ(Camera(*page, 1), "Cam 7");
    page->OnHostRecord(HostRecord("Cam 8", "mk:8"));   // a second replaces the first
    EXPECT_EQ(Camera(*page, 1), "Cam 8");
    page->List()->setCurrentItem(page->List()->topLevelItem(0));
    page->OnHostRecord(HostRecord("Cam 9", "mk:9"));

    ASSERT_TRUE(page->UpdateData(TRUE));
    // Cam 7 is missing because Cam 8 replaced it on Yard, and Gate cam gave way to Cam 9. Old cam
    // comes through the update although no row shows it.
    const std::vector<SMhCam> expected = {
        {"Old cam", "mk:old", "Offline dome"}, {"Cam 9", "mk:9", "Gate"}, {"Cam 8", "mk:8", "Yard"}};
    ASSERT_EQ(page->m_settings.cams.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(page->m_settings.cams[i].name, expected[i].name);
        EXPECT_EQ(page->m_settings.cams[i].mk, expected[i].mk);
        EXPECT_EQ(page->m_settings.cams[i].device, expected[i].device);
    }

    // Remove association on the focused row (Gate).
    static_cast<QPushButton*>(page->Control(IDC_HL_REMOVE))->click();
    EXPECT_EQ(Camera(*page, 0), "");
    // The click alone changes the settings, with no UpdateData in between: three associations less
    // Gate's leave two.
    ASSERT_EQ(page->m_settings.cams.size(), 2U);
    EXPECT_EQ(page->m_settings.cams[0].device, "Offline dome");
    EXPECT_EQ(page->m_settings.cams[1].device, "Yard");

    if (const char* dir = std::getenv("PTZ_SCREENSHOT_DIR"))
        page->grab().save(QString::fromUtf8(dir) + "/marnholtpage.png");
    // The sheet's own page takes the records again; none once the sheet is gone too.
    page.reset();
    EXPECT_EQ(ActiveMarnholtPage(), &m_sheet->Marnholt());
    m_sheet.reset();
    EXPECT_EQ(ActiveMarnholtPage(), nullptr);
}

TEST_F(MarnholtPageTest, UseSwitchEnablesTheControlsAndAlphaIsChecked)
{
    SHostLinkSettings settings;
    settings.use = 0;
    settings.alpha = 90;
    auto page = OpenPage(settings);
    EXPECT_FALSE(page->Control(IDC_HL_LIST)->isEnabled());
    EXPECT_FALSE(page->Control(IDC_HL_ALPHA)->isEnabled());
    // setChecked emits toggled but not clicked, so the enabling has to follow the state of the box
    // and not a mouse click.
    static_cast<QCheckBox*>(page->Control(IDC_HL_USE))->setChecked(true);
    EXPECT_TRUE(page->Control(IDC_HL_LIST)->isEnabled());
    EXPECT_TRUE(page->Control(IDC_HL_ALPHA)->isEnabled());
    auto* alpha = static_cast<QLineEdit*>(page->Control(IDC_HL_ALPHA));
    EXPECT_EQ(alpha->text(), "90");
    PromptCatcher prompts;
    // The two values lie just outside the range, one on each side. Each refused update gives one
    // prompt, hence the same message twice below.
    for (const char* bad : {"0", "256"}) {
        alpha->setText(bad);
        EXPECT_FALSE(page->UpdateData(TRUE)) << bad;
    }
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Please enter an integer between 1 and 255.",
                                                             "Please enter an integer between 1 and 255."}));
    // The upper limit itself is accepted, and the same update stores the switch set above as use =
    // 1.
    alpha->setText("255");
    EXPECT_TRUE(page->UpdateData(TRUE));
    EXPECT_EQ(page->m_settings.alpha, 255);
    EXPECT_EQ(page->m_settings.use, 1);
}

// The camera search's kinds: servers with cameras, the cameras below them.
class CameraSearchTest : public HostSearchTest {
protected:
    CameraSearchTest()
    {
        world.expectServerKinds = 5;
        world.expectObjectKind = 2048;
        // The list of found cameras outlives a test, so it is emptied before and after each one.
        // Otherwise entries would carry over and upset the counts.
        FoundCameras().clear();
    }
    ~CameraSearchTest() override { FoundCameras().clear(); }
};

TEST_F(CameraSearchTest, WithoutAnEngineTheListStaysAndTwoSearchesKeepOneEntry)
{
    FoundCameras().push_back({"Earlier@Hall.OLD", "mk:earlier"});
    EXPECT_TRUE(FAILED(SearchHostCameras(u"op", u"secret", nullptr, FoundCameras())));
    // The helper alone is not enough: without the engine the search still fails and the earlier
    // entry stays.
    Register<FakeSecurityHelper>(CLSID_SecurityHelper);
    EXPECT_TRUE(FAILED(SearchHostCameras(u"op", u"secret", nullptr, FoundCameras())));
    EXPECT_EQ(FoundCameras().size(), 1U);

    Register<FakeSearchEngine>(NSServerSearch::CLSID_ServerHostSearchEngine);
    // Of the five cameras offered only two are new entries: one has no moniker, one repeats
    // ComMoniker:a, and one sits on the nameless server.
    world.servers = {{u"SRV1", {{u"ComMoniker:a", u"Cam A", u"Hall"}, {u"ComMoniker:b", u"Cam B", u"Yard"},
                                {u"", u"Broken", u"x"}}},
                     {u"SRV2", {{u"ComMoniker:a", u"Cam A", u"Hall"}}},   // the same camera elsewhere
                     {u"", {{u"ComMoniker:c", u"C", u"D"}}}};            // a server without a name
    EXPECT_EQ(SearchHostCameras(u"ADMINISTRATOR", u"pw", nullptr, FoundCameras()), S_OK);
    EXPECT_EQ(SearchHostCameras(u"op", u"pw", nullptr, FoundCameras()), S_OK);
    // One earlier entry plus Cam A and Cam B. The second search finds the same monikers and adds
    // nothing.
    ASSERT_EQ(FoundCameras().size(), 3U);
    EXPECT_EQ(FoundCameras()[1].text, "Cam A@Hall.SRV1");
    EXPECT_EQ(FoundCameras()[1].mk, "ComMoniker:a");
    EXPECT_EQ(FoundCameras()[2].text, "Cam B@Yard.SRV1");
    // One blob for each search that reached the engine; the two failed searches left none.
    ASSERT_EQ(world.blobs.size(), 2U);
    EXPECT_EQ(std::string(world.blobs[0].begin(), world.blobs[0].end()), "|pw");   // Administrator: empty name
    EXPECT_EQ(std::string(world.blobs[1].begin(), world.blobs[1].end()), "op|pw");

    world.wizard = S_FALSE;   // cancelled: nothing changes
    world.servers[0].objects.push_back({u"ComMoniker:new", u"New", u"Hall"});
    // S_FALSE passes the SUCCEEDED test, so a caller must compare with S_OK to tell a cancelled
    // search from a finished one.
    EXPECT_EQ(SearchHostCameras(u"op", u"pw", nullptr, FoundCameras()), S_FALSE);
    EXPECT_EQ(FoundCameras().size(), 3U);
}

TEST_F(CameraSearchTest, DialogSelectsThePreviousCameraAndHidesThePassword)
{
    // Filled before the dialog is made, since its rows come from this shared list.
    FoundCameras() = {{"A@H.S", "mk:a"}, {"B@H.S", "mk:b"}};
    CMarnholtCamsDlg dialog;
    dialog.m_mk = "mk:b";
    dialog.m_user = "op";
    dialog.m_password = "secret";
    dialog.show();
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.PasswordEdit()->text(), "secret");
    // The row is found by moniker: mk:b is the second entry, so index 1 and not the first row.
    EXPECT_EQ(dialog.List()->indexOfTopLevelItem(dialog.List()->currentItem()), 1);
    GrabToFile(&dialog, "mhcamsdlg");
    // The search without components leaves the list and the selection.
    static_cast<QPushButton*>(dialog.Control(IDC_HL_SEARCH))->click();
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
    dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
    static_cast<QLineEdit*>(dialog.Control(IDC_HL_USER))->setText("other");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Accepting copies the chosen row and the edited user into the members. The password comes
    // back unchanged because its field was not touched.
    EXPECT_EQ(dialog.m_name, "A@H.S");
    EXPECT_EQ(dialog.m_mk, "mk:a");
    EXPECT_EQ(dialog.m_user, "other");
    EXPECT_EQ(dialog.m_password, "secret");
}

}   // namespace
