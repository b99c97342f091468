#pragma once
// Shared pieces of the moniker server's tests.
//
// RegisteredMonikers: a fresh registry with the module's classes registered (the module
// path points nowhere, so nothing is loaded) and the module's own class objects made
// reachable in process, so ProgIDs, MkParseDisplayName and composite parts resolve to the
// code under test.
//
// CountedUnknown: a base for fakes that counts references; Refs() is the live count.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace monikertest {

class RegisteredMonikers {
public:
    RegisteredMonikers()
    {
        EXPECT_EQ(TheMonikerModule().RegisterServer({{u"MODULE", u"/nonexistent/qvmk.so"}}), S_OK);
        for (const CLSID* clsid : {&CLSID_NetMoniker, &CLSID_ItemMoniker, &CLSID_BindInfoHolder}) {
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

}   // namespace monikertest
