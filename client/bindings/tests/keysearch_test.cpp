#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "client/bindings/keysearch.h"
#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "platform/com/comobject.h"
#include "platform/com/moniker.h"
#include "platform/com/taskmem.h"
#include "platform/ui/qt/testing/offscreen.h"
#include "securityhelper/isecurityhelper.h"
#include "serversearch/engine/searchengine.h"

namespace {

// A moniker that knows its display name and two names for the engine.
class FakeKeyMoniker : public ComObjectRoot, public IMoniker {
public:
    BEGIN_COM_MAP(FakeKeyMoniker)
        COM_INTERFACE_ENTRY(IMoniker)
    END_COM_MAP()
    explicit FakeKeyMoniker(std::u16string display = {}) : m_display(std::move(display)) {}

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

struct FakeKeyWorld {
    struct Key {
        std::u16string display, name0, name1;
    };
    struct Server {
        std::u16string name;
        std::vector<Key> keys;
    };
    std::vector<Server> servers;
    HRESULT wizard = S_OK;
    std::vector<DWORD> kinds;   // every kinds argument the engine was given
    std::vector<std::string> blobs;
};
FakeKeyWorld* g_keyWorld = nullptr;

class FakeKeyEngine : public ComObjectRoot, public NSServerSearch::IServerHostSearchEngine {
public:
    BEGIN_COM_MAP(FakeKeyEngine)
        COM_INTERFACE_ENTRY(NSServerSearch::IServerHostSearchEngine)
    END_COM_MAP()

    STDMETHODIMP SaveConfiguration(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadConfiguration(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP SaveConfigurationFile(LPOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP LoadConfigurationFile(LPOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP ShowModalWizard(DWORD kinds, HWND, BYTE* blob, DWORD size) override
    {
        g_keyWorld->kinds.push_back(kinds);
        g_keyWorld->blobs.emplace_back(blob, blob + size);
        return g_keyWorld->wizard;
    }
    STDMETHODIMP ShowModalActualizer(HWND, IMoniker*, BYTE*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectMonikerEnumerator(DWORD kinds, IMoniker* root, UINT sublevel, IEnumMoniker** out) override
    {
        g_keyWorld->kinds.push_back(kinds);
        std::vector<ComPtr<IMoniker>> keep;
        if (root == nullptr) {
            EXPECT_EQ(sublevel, 0U);
            for (const auto& server : g_keyWorld->servers)
                keep.push_back(Make(u"server:" + server.name, server.name, {}));
        } else {
            EXPECT_EQ(sublevel, 2U);
            const std::u16string name = static_cast<FakeKeyMoniker*>(root)->names[0];
            for (const auto& server : g_keyWorld->servers)
                if (server.name == name)
                    for (const auto& key : server.keys)
                        keep.push_back(Make(key.display, key.name0, key.name1));
        }
        std::vector<IMoniker*> raw;
        for (auto& m : keep)
            raw.push_back(m.Get());
        return CreateEnumMonikerOnCopy(raw, nullptr, out);
    }
    STDMETHODIMP GetObjectInfo(IMoniker*, DWORD*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectName(IMoniker* moniker, UINT level, LPOLESTR* out) override
    {
        const std::u16string& name = static_cast<FakeKeyMoniker*>(moniker)->names[level > 1 ? 1 : level];
        if (name.empty())
            return E_FAIL;
        *out = CoTaskMemStrDup(name);
        return S_OK;
    }
    STDMETHODIMP GetObjectXML(IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }

private:
    static ComPtr<IMoniker> Make(const std::u16string& display, const std::u16string& n0, const std::u16string& n1)
    {
        ComObject<FakeKeyMoniker>* p = nullptr;
        EXPECT_EQ(CreateComObject(&p, display), S_OK);
        p->names[0] = n0;
        p->names[1] = n1;
        ComPtr<IMoniker> m;
        m.Attach(static_cast<IMoniker*>(p));
        return m;
    }
};

class FakeKeySecurity : public ComObjectRoot, public ISecurityHelper {
public:
    BEGIN_COM_MAP(FakeKeySecurity)
        COM_INTERFACE_ENTRY(ISecurityHelper)
    END_COM_MAP()
    STDMETHODIMP PrepareAuthenticationInfo(LPCOLESTR name, LPCOLESTR password, ULONG* size, BYTE** blob) override
    {
        // "user|password" in bytes.
        const std::u16string text = std::u16string(name ? name : u"") + u"|" + (password ? password : u"");
        *size = static_cast<ULONG>(text.size());
        *blob = static_cast<BYTE*>(CoTaskMemAlloc(text.size() + 1));
        for (std::size_t i = 0; i < text.size(); ++i)
            (*blob)[i] = static_cast<BYTE>(text[i]);
        return S_OK;
    }
};

class KeySearch : public OffscreenTest {
protected:
    KeySearch()
    {
        g_keyWorld = &world;
        FoundKeys().clear();
    }
    ~KeySearch() override
    {
        for (DWORD cookie : m_cookies)
            (void)CoRevokeClassObject(cookie);
        FoundKeys().clear();
        g_keyWorld = nullptr;
    }
    template <class T>
    void RegisterFake(REFCLSID clsid)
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
    void RegisterBoth()
    {
        RegisterFake<FakeKeySecurity>(CLSID_SecurityHelper);
        RegisterFake<FakeKeyEngine>(NSServerSearch::CLSID_ServerHostSearchEngine);
    }
    FakeKeyWorld world;

private:
    std::vector<DWORD> m_cookies;
};

TEST_F(KeySearch, AsksForKeyServersAndKeysAndKeepsOneEntryPerMoniker)
{
    EXPECT_TRUE(FAILED(SearchHostKeys(u"op", u"pw", nullptr, FoundKeys())));   // no helper, no engine
    RegisterBoth();
    world.servers = {{u"SRV1", {{u"mk:door", u"Door", u"Hall"}, {u"", u"Broken", u"x"}}},
                     {u"SRV2", {{u"mk:door", u"Door", u"Hall"}, {u"mk:lift", u"Lift", u"Core"}}}};
    EXPECT_EQ(SearchHostKeys(u"AdMiNiStRaToR", u"pw", nullptr, FoundKeys()), S_OK);
    ASSERT_EQ(FoundKeys().size(), 2U);
    EXPECT_EQ(FoundKeys()[0].text, "Door@Hall.SRV1");
    EXPECT_EQ(FoundKeys()[0].mk, "mk:door");
    EXPECT_EQ(FoundKeys()[1].text, "Lift@Core.SRV2");
    EXPECT_EQ(world.blobs, (std::vector<std::string>{"|pw"}));   // the administrator is the empty user
    // The wizard and the server list ask for key servers, each server for its keys.
    EXPECT_EQ(world.kinds, (std::vector<DWORD>{20, 20, 16384, 16384}));

    world.wizard = S_FALSE;   // cancelled: the list stays
    world.servers[0].keys.push_back({u"mk:new", u"New", u"Hall"});
    EXPECT_EQ(SearchHostKeys(u"op", u"pw", nullptr, FoundKeys()), S_FALSE);
    EXPECT_EQ(FoundKeys().size(), 2U);
}

TEST_F(KeySearch, DialogSelectsThePreviousKeyAndHandsBackTheChoiceAndLogin)
{
    RegisterBoth();
    world.servers = {{u"SRV1", {{u"mk:door", u"Door", u"Hall"}, {u"mk:lift", u"Lift", u"Core"}}}};
    FoundKeys().push_back({"Gate@Yard.OLD", "mk:gate"});
    SHostKeyChoice choice{"Lift@Core.SRV1", "mk:lift", "op", "secret"};
    WhenModal<CMarnholtKeysDlg>([](CMarnholtKeysDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Marnholt keys");
        EXPECT_EQ(dialog->List()->topLevelItemCount(), 1);
        EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(IDC_KS_PASSWORD))->echoMode(), QLineEdit::Password);
        EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(IDC_KS_USER))->text(), "op");
        static_cast<QLineEdit*>(dialog->Control(IDC_KS_USER))->setText("op2");
        static_cast<QPushButton*>(dialog->Control(IDC_KS_SEARCH))->click();
        ASSERT_EQ(dialog->List()->topLevelItemCount(), 3);
        EXPECT_EQ(dialog->List()->headerItem()->text(0), "Key");
        // The key chosen before is selected again.
        EXPECT_EQ(dialog->List()->indexOfTopLevelItem(dialog->List()->currentItem()), 2);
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
    EXPECT_FALSE(RunHostKeySearch(nullptr, choice));
    EXPECT_EQ(choice.mk, "mk:door");
}

}  // namespace
