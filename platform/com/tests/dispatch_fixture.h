#pragma once
// The automation test component as a program finds it: copied into a temporary mh/
// folder, registered there by its own DllRegisterServer into a temporary registry, and
// created by ProgID. TearDown checks that every object is gone: the component's
// DllCanUnloadNow and this program's module lock count.
//
// Invoke helpers build rgvarg as an exact-size heap block in reverse order, so
// AddressSanitizer reports any read past cArgs.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/base/paths.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/module.h"
#include "platform/com/variant.h"
#include "platform/com/tests/dispatch_component.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

// Arguments in call order, held in reverse as Invoke takes them.
class InvokeArgs {
public:
    InvokeArgs(std::initializer_list<CComVariant> natural) : m_count(UINT(natural.size()))
    {
        m_args = std::make_unique<VARIANT[]>(m_count);
        UINT i = m_count;
        for (const CComVariant& v : natural) {
            --i;
            VariantInit(&m_args[i]);
            VariantCopy(&m_args[i], &v);
        }
    }
    ~InvokeArgs()
    {
        for (UINT i = 0; i < m_count; ++i)
            VariantClear(&m_args[i]);
    }
    InvokeArgs(const InvokeArgs&) = delete;
    InvokeArgs& operator=(const InvokeArgs&) = delete;

    DISPPARAMS Positional() { return DISPPARAMS{m_count ? m_args.get() : nullptr, nullptr, m_count, 0}; }
    // The first argument in rgvarg (the last in call order) named DISPID_PROPERTYPUT.
    DISPPARAMS Put()
    {
        m_named = std::make_unique<DISPID[]>(1);
        m_named[0] = DISPID_PROPERTYPUT;
        return DISPPARAMS{m_args.get(), m_named.get(), m_count, 1};
    }
    VARIANT* Raw() { return m_args.get(); }

private:
    UINT m_count;
    std::unique_ptr<VARIANT[]> m_args;
    std::unique_ptr<DISPID[]> m_named;
};

struct InvokeResult {
    HRESULT hr = E_UNEXPECTED;
    CComVariant value;
    UINT argErr = 0xFFFFFFFFu;
};

inline InvokeResult InvokeMember(IDispatch* d, DISPID id, WORD flags, DISPPARAMS params)
{
    InvokeResult r;
    r.hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &r.value, nullptr, &r.argErr);
    return r;
}

inline InvokeResult CallMethod(IDispatch* d, DISPID id, std::initializer_list<CComVariant> args)
{
    InvokeArgs a(args);
    return InvokeMember(d, id, DISPATCH_METHOD, a.Positional());
}

inline InvokeResult GetProperty(IDispatch* d, DISPID id)
{
    InvokeArgs a(std::initializer_list<CComVariant>{});
    return InvokeMember(d, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, a.Positional());
}

inline InvokeResult PutProperty(IDispatch* d, DISPID id, const CComVariant& value,
                                WORD flags = DISPATCH_PROPERTYPUT)
{
    InvokeArgs a({value});
    return InvokeMember(d, id, flags, a.Put());
}

inline DISPID IdOfName(IDispatch* d, const char16_t* name)
{
    DISPID id = 12345;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return DISPID_UNKNOWN;
    return id;
}

class DispatchComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_baseLocks = ModuleLockCount();
        const std::string mh = JoinPath(m_dir.Path(), "mh");
        ASSERT_TRUE(EnsureFolder(mh));
        m_modulePath = JoinPath(mh, "comtest_dispatch.so");
        std::filesystem::copy_file(COM_TEST_DISPATCH_MODULE, m_modulePath);

        // As a program registers a missing component: load it from mh/ by its absolute
        // path, let it register itself, unload it again.
        void* module = dlopen(m_modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto registerServer = reinterpret_cast<PfnDllRegisterServer>(dlsym(module, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        dlclose(module);

        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(kTestDispatchVersionIndependentProgId, &clsid), S_OK);
        ASSERT_EQ(clsid, CLSID_TestDispatch);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&m_object)),
                  S_OK);
    }

    void TearDown() override
    {
        m_object.Release();
        void* module = dlopen(m_modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module) {
            auto canUnload = reinterpret_cast<PfnDllCanUnloadNow>(dlsym(module, "DllCanUnloadNow"));
            ASSERT_NE(canUnload, nullptr);
            EXPECT_EQ(canUnload(), S_OK) << "objects of the component are still alive";
            dlclose(module);
        }
        EXPECT_EQ(ModuleLockCount(), m_baseLocks) << "objects of the test program are still alive";
        CoFreeUnusedLibraries();
    }

    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", JoinPath(m_dir.Path(), "registry")};
    std::string m_modulePath;
    LONG m_baseLocks = 0;
    ComPtr<IDispatch> m_object;
};
