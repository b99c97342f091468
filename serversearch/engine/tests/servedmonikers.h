#pragma once
// A fresh registry with the moniker server's classes served in process, so reply monikers
// parse with the code under test.

#include <gtest/gtest.h>

#include <vector>

#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

// A fresh registry with the moniker server's classes served in process.
class ServedMonikers {
public:
    ServedMonikers()
    {
        EXPECT_EQ(TheMonikerModule().RegisterServer({{u"MODULE", u"/nonexistent/qvmk.so"}}), S_OK);
        for (const CLSID* clsid : {&CLSID_NetMoniker, &CLSID_ItemMoniker, &CLSID_ComMoniker, &CLSID_BindInfoHolder}) {
            ComPtr<IUnknown> factory;
            EXPECT_EQ(TheMonikerModule().GetClassObject(*clsid, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
            DWORD cookie = 0;
            EXPECT_EQ(CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
            m_cookies.push_back(cookie);
        }
    }
    ~ServedMonikers()
    {
        for (DWORD cookie : m_cookies)
            CoRevokeClassObject(cookie);
    }

private:
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    std::vector<DWORD> m_cookies;
};
