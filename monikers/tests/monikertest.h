#pragma once
// Shared pieces of the moniker server's tests.
//
// RegisteredMonikers: a fresh registry with the module's classes registered (the module
// path points nowhere, so nothing is loaded) and the module's own class objects made
// reachable in process, so ProgIDs, MkParseDisplayName and composite parts resolve to the
// code under test. Without the real composite, a test may put a stand-in of its own under
// the composite's class (AddClass).
//
// CountedUnknown: a base for fakes that counts references; Refs() is the live count.
//
// FakeMoniker: a moniker that lives on the test's stack. Knobs: classId (GetClassID),
// displayName, bindResult and bindObject (what BindToObject hands back, with one new
// reference), rotData/rotLength (the comparison data it writes and the length it claims),
// answersRotData. It counts Enum and BindToObject calls and remembers the left moniker and
// the thread of the last bind. onBind, when set, runs inside BindToObject first.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "transport/qvdc/qvdcommanager.h"

namespace monikertest {

class RegisteredMonikers {
public:
    enum class Composite { Real, None };
    explicit RegisteredMonikers(Composite composite = Composite::Real)
    {
        EXPECT_EQ(TheMonikerModule().RegisterServer({{u"MODULE", u"/nonexistent/qvmk.so"}}), S_OK);
        std::vector<const CLSID*> served{&CLSID_NetMoniker, &CLSID_ItemMoniker, &CLSID_BindInfoHolder,
                                         &CLSID_QVEnumMoniker};
        if (composite == Composite::Real)
            served.push_back(&CLSID_ComMoniker);
        for (const CLSID* clsid : served) {
            ComPtr<IUnknown> factory;
            EXPECT_EQ(TheMonikerModule().GetClassObject(*clsid, IID_IUnknown, reinterpret_cast<void**>(&factory)),
                      S_OK);
            DWORD cookie = 0;
            EXPECT_EQ(CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
            m_cookies.push_back(cookie);
        }
    }
    ~RegisteredMonikers()
    {
        for (DWORD cookie : m_cookies)
            CoRevokeClassObject(cookie);
    }
    RegisteredMonikers(const RegisteredMonikers&) = delete;
    RegisteredMonikers& operator=(const RegisteredMonikers&) = delete;

    // Adds a class object of the test's own under a ProgID (the composite stand-in).
    void AddClass(const std::u16string& progId, REFCLSID clsid, IUnknown* factory)
    {
        RegisterProgId(progId, clsid);
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
        m_cookies.push_back(cookie);
    }
    static void RegisterProgId(const std::u16string& progId, REFCLSID clsid);

private:
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    std::vector<DWORD> m_cookies;
};

// MkParseDisplayName on a fresh bind context.
HRESULT Parse(const std::u16string& text, ComPtr<IMoniker>& out, ULONG* eaten = nullptr);
// The moniker's display name, or "<error>".
std::u16string DisplayName(IMoniker* moniker);

template <class... Itfs>
class CountedUnknown : public Itfs... {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_refs); }   // fakes live on the stack
    LONG Refs() const { return m_refs.load(); }

protected:
    template <class Itf>
    bool Answer(REFIID riid, void** ppv)
    {
        if (riid != IIDOf<Itf>())
            return false;
        *ppv = static_cast<Itf*>(this);
        AddRef();
        return true;
    }
    std::atomic<LONG> m_refs{1};
};

// A stand-in transport manager served as its own class object: the test registers it
// under QVDCOMManager's class id and the derived class answers the manager's calls.
class ManagerStandIn : public CountedUnknown<qvdc::IQVDCOMManager, IClassFactory> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IIDOf<qvdc::IQVDCOMManager>()) {
            *ppv = static_cast<qvdc::IQVDCOMManager*>(this);
            AddRef();
            return S_OK;
        }
        if (Answer<IClassFactory>(riid, ppv))
            return S_OK;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    using qvdc::IQVDCOMManager::CreateInstance;
};

class FakeMoniker : public CountedUnknown<IMoniker, IROTData> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IPersistStream || riid == IID_IMoniker) {
            *ppv = static_cast<IMoniker*>(this);
            AddRef();
            return S_OK;
        }
        if (answersRotData && Answer<IROTData>(riid, ppv))
            return S_OK;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = classId;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return E_NOTIMPL; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP BindToObject(IBindCtx*, IMoniker* left, REFIID, void** ppv) override
    {
        ++bindCalls;
        lastLeft = left;
        bindThread = std::this_thread::get_id();
        if (onBind)
            onBind();
        if (SUCCEEDED(bindResult) && bindObject) {
            bindObject->AddRef();
            *ppv = bindObject;
        }
        return bindResult;
    }
    STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP Enum(BOOL, IEnumMoniker**) override
    {
        ++enumCalls;
        return E_NOTIMPL;
    }
    STDMETHODIMP IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }
    STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* out) override
    {
        *out = CoTaskMemStrDup(displayName);
        return S_OK;
    }
    STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetComparisonData(BYTE* data, ULONG size, ULONG* length) override
    {
        for (std::size_t i = 0; i < rotData.size() && i < size; ++i)
            data[i] = rotData[i];
        *length = rotLength;
        return S_OK;
    }

    CLSID classId = CLSID_ItemMoniker;
    std::u16string displayName = u"ItemMoniker:fake";
    HRESULT bindResult = S_OK;
    IUnknown* bindObject = nullptr;
    std::function<void()> onBind;
    std::vector<BYTE> rotData;
    ULONG rotLength = 0;
    bool answersRotData = true;
    std::atomic<int> enumCalls{0};
    std::atomic<int> bindCalls{0};
    IMoniker* lastLeft = nullptr;
    std::thread::id bindThread;
};

}   // namespace monikertest
