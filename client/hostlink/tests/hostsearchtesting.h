#pragma once
// Fakes of the host search's components (camerasearch.h) for the camera and key search
// tests:
//
// FakeHostSearchWorld  what the fakes answer and what they saw. Knobs: servers (a name and
//                      the objects below it: moniker display name, name 0, name 1; an empty
//                      display name fails GetDisplayName, an empty name GetObjectName),
//                      wizard (ShowModalWizard's answer), expectServerKinds and
//                      expectObjectKind (when non-zero, the engine checks every kinds
//                      argument against them). Records: kinds (every kinds argument the
//                      engine was given, in order) and blobs (the wizard's blobs).
// FakeSearchEngine     the server search engine over g_hostSearchWorld: the wizard, the
//                      servers at level 0, the objects of the server named by a root at
//                      sublevel 2, and the names of both.
// FakeSecurityHelper   makes the blob "<user>|<password>", one byte per UTF-16 unit.
// HostSearchTest       an offscreen fixture that points g_hostSearchWorld at its world;
//                      Register<T>(clsid) registers a fake's class and RegisterBoth() both
//                      fakes, revoked when the test ends.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "platform/com/comobject.h"
#include "testsupport/offscreen.h"
#include "securityhelper/isecurityhelper.h"
#include "serversearch/engine/searchengine.h"

struct FakeHostSearchWorld {
    struct Object {
        std::u16string display, name0, name1;
    };
    struct Server {
        std::u16string name;
        std::vector<Object> objects;
    };
    std::vector<Server> servers;
    HRESULT wizard = S_OK;
    unsigned expectServerKinds = 0;
    unsigned expectObjectKind = 0;
    std::vector<DWORD> kinds;
    std::vector<std::string> blobs;
};

// The world the fakes serve; set by HostSearchTest for its lifetime.
extern FakeHostSearchWorld* g_hostSearchWorld;

class FakeSearchEngine : public ComObjectRoot, public NSServerSearch::IServerHostSearchEngine {
public:
    BEGIN_COM_MAP(FakeSearchEngine)
        COM_INTERFACE_ENTRY(NSServerSearch::IServerHostSearchEngine)
    END_COM_MAP()

    STDMETHODIMP SaveConfiguration(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadConfiguration(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP SaveConfigurationFile(LPOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP LoadConfigurationFile(LPOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP ShowModalWizard(DWORD kinds, HWND, BYTE* blob, DWORD size) override;
    STDMETHODIMP ShowModalActualizer(HWND, IMoniker*, BYTE*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectMonikerEnumerator(DWORD kinds, IMoniker* root, UINT sublevel, IEnumMoniker** out) override;
    STDMETHODIMP GetObjectInfo(IMoniker*, DWORD*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectName(IMoniker* moniker, UINT level, LPOLESTR* out) override;
    STDMETHODIMP GetObjectXML(IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
};

class FakeSecurityHelper : public ComObjectRoot, public ISecurityHelper {
public:
    BEGIN_COM_MAP(FakeSecurityHelper)
        COM_INTERFACE_ENTRY(ISecurityHelper)
    END_COM_MAP()
    STDMETHODIMP PrepareAuthenticationInfo(LPCOLESTR name, LPCOLESTR password, ULONG* size, BYTE** blob) override;
};

class HostSearchTest : public OffscreenTest {
protected:
    HostSearchTest() { g_hostSearchWorld = &world; }
    ~HostSearchTest() override
    {
        for (DWORD cookie : m_cookies)
            (void)CoRevokeClassObject(cookie);
        g_hostSearchWorld = nullptr;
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
    void RegisterBoth()
    {
        Register<FakeSecurityHelper>(CLSID_SecurityHelper);
        Register<FakeSearchEngine>(NSServerSearch::CLSID_ServerHostSearchEngine);
    }

    FakeHostSearchWorld world;

private:
    std::vector<DWORD> m_cookies;
};
