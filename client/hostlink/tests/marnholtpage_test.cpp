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
#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "platform/com/comobject.h"
#include "platform/com/moniker.h"
#include "platform/com/taskmem.h"
#include "platform/ui/qt/testing/offscreen.h"
#include "securityhelper/isecurityhelper.h"
#include "serversearch/engine/searchengine.h"

namespace {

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
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto noStream = [](const CClientSocket*) { return false; };
        (void)m_devices.Merge(nullptr, from, "id-srv", "SRV", {{"Gate", 259}, {"Yard", 259}}, 0, false, noStream);
        m_sheet = std::make_unique<COptionsSheet>();
        m_sheet->SetDeviceList(&m_devices);
    }

    std::unique_ptr<CMarnholtPage> OpenPage(const SHostLinkSettings& settings)
    {
        auto page = std::make_unique<CMarnholtPage>(*m_sheet);
        page->m_settings = settings;
        page->show();
        EXPECT_TRUE(page->Created());
        return page;
    }

    static QString Camera(CMarnholtPage& page, int row) { return page.List()->topLevelItem(row)->text(1); }

    CClientDeviceList m_devices;
    std::unique_ptr<COptionsSheet> m_sheet;
};

TEST_F(MarnholtPageTest, RecordsAssociateTheFocusedRowAndAbsentDevicesKeepTheirs)
{
    SHostLinkSettings settings;
    settings.cams = {SMhCam{"Old cam", "mk:old", "Offline dome"}, SMhCam{"Gate cam", "mk:gate", "Gate"}};
    auto page = OpenPage(settings);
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
    static_cast<QCheckBox*>(page->Control(IDC_HL_USE))->setChecked(true);
    EXPECT_TRUE(page->Control(IDC_HL_LIST)->isEnabled());
    EXPECT_TRUE(page->Control(IDC_HL_ALPHA)->isEnabled());
    auto* alpha = static_cast<QLineEdit*>(page->Control(IDC_HL_ALPHA));
    EXPECT_EQ(alpha->text(), "90");
    PromptCatcher prompts;
    for (const char* bad : {"0", "256"}) {
        alpha->setText(bad);
        EXPECT_FALSE(page->UpdateData(TRUE)) << bad;
    }
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Please enter an integer between 1 and 255.",
                                                             "Please enter an integer between 1 and 255."}));
    alpha->setText("255");
    EXPECT_TRUE(page->UpdateData(TRUE));
    EXPECT_EQ(page->m_settings.alpha, 255);
    EXPECT_EQ(page->m_settings.use, 1);
}

// A moniker that only knows its display name.
class FakeCameraMoniker : public ComObjectRoot, public IMoniker {
public:
    BEGIN_COM_MAP(FakeCameraMoniker)
        COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()
    explicit FakeCameraMoniker(std::u16string display = {}) : m_display(std::move(display)) {}

    std::u16string m_display;
    std::u16string names[2];

    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IMoniker*) override { return S_FALSE; }
    STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* out) override
    {
        if (m_display.empty())
            return E_FAIL;
        *out = CoTaskMemStrDup(m_display);
        return S_OK;
    }
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }
};

// Knobs: the servers (name and cameras), what the wizard answers, the blobs it was given.
struct FakeSearchWorld {
    struct Camera {
        std::u16string display, name0, name1;
    };
    struct Server {
        std::u16string name;
        std::vector<Camera> cameras;
    };
    std::vector<Server> servers;
    HRESULT wizard = S_OK;
    std::vector<std::vector<BYTE>> blobs;
    int wizards = 0;
};
FakeSearchWorld* g_world = nullptr;

class FakeSearchEngine : public ComObjectRoot, public NSServerSearch::IServerHostSearchEngine {
public:
    BEGIN_COM_MAP(FakeSearchEngine)
        COM_INTERFACE_ENTRY(NSServerSearch::IServerHostSearchEngine)
    END_COM_MAP()

    STDMETHODIMP SaveConfiguration(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadConfiguration(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP SaveConfigurationFile(LPOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP LoadConfigurationFile(LPOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP ShowModalWizard(DWORD kinds, HWND, BYTE* blob, DWORD size) override
    {
        ++g_world->wizards;
        EXPECT_EQ(kinds, 5U);
        g_world->blobs.emplace_back(blob, blob + size);
        return g_world->wizard;
    }
    STDMETHODIMP ShowModalActualizer(HWND, IMoniker*, BYTE*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectMonikerEnumerator(DWORD kinds, IMoniker* root, UINT sublevel, IEnumMoniker** out) override
    {
        std::vector<ComPtr<IMoniker>> keep;
        if (root == nullptr) {
            EXPECT_EQ(kinds, 5U);
            EXPECT_EQ(sublevel, 0U);
            for (const auto& server : g_world->servers)
                keep.push_back(Make(u"server:" + server.name, server.name, {}));
        } else {
            EXPECT_EQ(kinds, 2048U);
            EXPECT_EQ(sublevel, 2U);
            const std::u16string name = static_cast<FakeCameraMoniker*>(root)->names[0];
            for (const auto& server : g_world->servers)
                if (server.name == name)
                    for (const auto& camera : server.cameras)
                        keep.push_back(Make(camera.display, camera.name0, camera.name1));
        }
        std::vector<IMoniker*> raw;
        for (auto& m : keep)
            raw.push_back(m.Get());
        return CreateEnumMonikerOnCopy(raw, nullptr, out);
    }
    STDMETHODIMP GetObjectInfo(IMoniker*, DWORD*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectName(IMoniker* moniker, UINT level, LPOLESTR* out) override
    {
        const std::u16string& name = static_cast<FakeCameraMoniker*>(moniker)->names[level > 1 ? 1 : level];
        if (name.empty())
            return E_FAIL;
        *out = CoTaskMemStrDup(name);
        return S_OK;
    }
    STDMETHODIMP GetObjectXML(IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }

private:
    static ComPtr<IMoniker> Make(const std::u16string& display, const std::u16string& n0, const std::u16string& n1)
    {
        ComObject<FakeCameraMoniker>* p = nullptr;
        EXPECT_EQ(CreateComObject(&p, display), S_OK);
        p->names[0] = n0;
        p->names[1] = n1;
        ComPtr<IMoniker> m;
        m.Attach(static_cast<IMoniker*>(p));
        return m;
    }
};

class FakeSecurityHelper : public ComObjectRoot, public ISecurityHelper {
public:
    BEGIN_COM_MAP(FakeSecurityHelper)
        COM_INTERFACE_ENTRY(ISecurityHelper)
    END_COM_MAP()
    STDMETHODIMP PrepareAuthenticationInfo(LPCOLESTR name, LPCOLESTR password, ULONG* size, BYTE** blob) override
    {
        // The blob of the fake: the user name, a bar and the password, in UTF-16 units.
        std::u16string text = std::u16string(name ? name : u"") + u"|" + (password ? password : u"");
        *size = static_cast<ULONG>(text.size());
        *blob = static_cast<BYTE*>(CoTaskMemAlloc(text.size() + 1));
        for (std::size_t i = 0; i < text.size(); ++i)
            (*blob)[i] = static_cast<BYTE>(text[i]);
        return S_OK;
    }
};

class CameraSearchTest : public OffscreenTest {
protected:
    CameraSearchTest()
    {
        g_world = &world;
        FoundCameras().clear();
    }
    ~CameraSearchTest() override
    {
        for (DWORD cookie : m_cookies)
            (void)CoRevokeClassObject(cookie);
        FoundCameras().clear();
        g_world = nullptr;
    }
    template <class T>
    void Register(REFCLSID clsid)
    {
        ComObject<ComClassFactory<T>>* factory = nullptr;
        ASSERT_EQ(CreateComObject(&factory), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(clsid, static_cast<IClassFactory*>(factory), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        factory->Release();
        m_cookies.push_back(cookie);
    }

    FakeSearchWorld world;

private:
    std::vector<DWORD> m_cookies;
};

TEST_F(CameraSearchTest, WithoutAnEngineTheListStaysAndTwoSearchesKeepOneEntry)
{
    FoundCameras().push_back({"Earlier@Hall.OLD", "mk:earlier"});
    EXPECT_TRUE(FAILED(SearchHostCameras(u"op", u"secret", nullptr, FoundCameras())));
    Register<FakeSecurityHelper>(CLSID_SecurityHelper);
    EXPECT_TRUE(FAILED(SearchHostCameras(u"op", u"secret", nullptr, FoundCameras())));
    EXPECT_EQ(FoundCameras().size(), 1U);

    Register<FakeSearchEngine>(NSServerSearch::CLSID_ServerHostSearchEngine);
    world.servers = {{u"SRV1", {{u"ComMoniker:a", u"Cam A", u"Hall"}, {u"ComMoniker:b", u"Cam B", u"Yard"},
                                {u"", u"Broken", u"x"}}},
                     {u"SRV2", {{u"ComMoniker:a", u"Cam A", u"Hall"}}},   // the same camera elsewhere
                     {u"", {{u"ComMoniker:c", u"C", u"D"}}}};            // a server without a name
    EXPECT_EQ(SearchHostCameras(u"ADMINISTRATOR", u"pw", nullptr, FoundCameras()), S_OK);
    EXPECT_EQ(SearchHostCameras(u"op", u"pw", nullptr, FoundCameras()), S_OK);
    ASSERT_EQ(FoundCameras().size(), 3U);
    EXPECT_EQ(FoundCameras()[1].text, "Cam A@Hall.SRV1");
    EXPECT_EQ(FoundCameras()[1].mk, "ComMoniker:a");
    EXPECT_EQ(FoundCameras()[2].text, "Cam B@Yard.SRV1");
    ASSERT_EQ(world.blobs.size(), 2U);
    EXPECT_EQ(std::string(world.blobs[0].begin(), world.blobs[0].end()), "|pw");   // Administrator: empty name
    EXPECT_EQ(std::string(world.blobs[1].begin(), world.blobs[1].end()), "op|pw");

    world.wizard = S_FALSE;   // cancelled: nothing changes
    world.servers[0].cameras.push_back({u"ComMoniker:new", u"New", u"Hall"});
    EXPECT_EQ(SearchHostCameras(u"op", u"pw", nullptr, FoundCameras()), S_FALSE);
    EXPECT_EQ(FoundCameras().size(), 3U);
}

TEST_F(CameraSearchTest, DialogSelectsThePreviousCameraAndHidesThePassword)
{
    FoundCameras() = {{"A@H.S", "mk:a"}, {"B@H.S", "mk:b"}};
    CMarnholtCamsDlg dialog;
    dialog.m_mk = "mk:b";
    dialog.m_user = "op";
    dialog.m_password = "secret";
    dialog.show();
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.PasswordEdit()->text(), "secret");
    EXPECT_EQ(dialog.List()->indexOfTopLevelItem(dialog.List()->currentItem()), 1);
    // The search without components leaves the list and the selection.
    static_cast<QPushButton*>(dialog.Control(IDC_HL_SEARCH))->click();
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
    dialog.List()->setCurrentItem(dialog.List()->topLevelItem(0));
    static_cast<QLineEdit*>(dialog.Control(IDC_HL_USER))->setText("other");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_name, "A@H.S");
    EXPECT_EQ(dialog.m_mk, "mk:a");
    EXPECT_EQ(dialog.m_user, "other");
    EXPECT_EQ(dialog.m_password, "secret");
}

}   // namespace
