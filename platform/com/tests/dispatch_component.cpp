// The automation test component: a class with a dual interface served from its member
// table, class information and one event source. It registers its class, ProgIDs, type
// library and interface keys as data.
#include <mutex>
#include <stdexcept>

#include "platform/com/classfactory.h"
#include "platform/com/comreg.h"
#include "platform/com/connpointimpl.h"
#include "platform/com/dispimpl.h"
#include "platform/com/tests/dispatch_component.h"

namespace {

// Serves ITestDual to callers of its table and, through DispatchImpl and the member map, to
// callers of IDispatch::Invoke; both ways end in the same methods. Most property accessors go
// through the Get and Put templates, while text and object properties have their own bodies
// because they own memory or references. The fields are shared by all callers and are read and
// written under the single m_lock. Below the class, one function builds the registry entries, and
// the exported register and unregister functions both use it, so they act on the same set of keys.
class CTestDispatch : public ComObjectRoot,
                      public CComCoClass<CTestDispatch, &CLSID_TestDispatch>,
                      public DispatchImpl<CTestDispatch, ITestDual>,
                      public ProvideClassInfoImpl<CTestDispatch>,
                      public ConnectionPointContainerImpl<CTestDispatch> {
public:
    // IDispatch is answered with the ITestDual pointer, so late-bound and early-bound callers hold
    // the same table.
    BEGIN_COM_MAP(CTestDispatch)
        COM_INTERFACE_ENTRY(ITestDual)
        COM_INTERFACE_ENTRY2(IDispatch, ITestDual)
        COM_INTERFACE_ENTRY(IProvideClassInfo2)
        COM_INTERFACE_ENTRY(IProvideClassInfo)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_DISP_MAP(CTestDispatch, ITestDual, u"ITestDual Interface", true)
        DISP_PROPGET(u"Short", kIdShort, get_Short, kDispI2)
        DISP_PROPPUT(u"Short", kIdShort, put_Short, kDispI2)
        DISP_PROPGET(u"Long", kIdLong, get_Long, kDispI4)
        DISP_PROPPUT(u"Long", kIdLong, put_Long, kDispI4)
        DISP_PROPGET(u"Flag", kIdFlag, get_Flag, kDispBool)
        DISP_PROPPUT(u"Flag", kIdFlag, put_Flag, kDispBool)
        DISP_PROPGET(u"Text", kIdText, get_Text, kDispBstr)
        DISP_PROPPUT(u"Text", kIdText, put_Text, kDispBstr)
        DISP_PROPGET(u"Real", kIdReal, get_Real, kDispR8)
        DISP_PROPPUT(u"Real", kIdReal, put_Real, kDispR8)
        DISP_PROPGET(u"Unknown", kIdUnknown, get_Unknown, kDispUnknown)
        DISP_PROPPUT(u"Unknown", kIdUnknown, put_Unknown, kDispUnknown)
        DISP_PROPGET(u"Object", kIdObject, get_Object, kDispDispatch)
        DISP_PROPPUTREF(u"Object", kIdObject, put_Object, kDispDispatch)
        DISP_PROPGET(u"BackColor", DISPID_BACKCOLOR, get_BackColor, kDispColor)
        DISP_PROPPUT(u"BackColor", DISPID_BACKCOLOR, put_BackColor, kDispColor)
        DISP_METHOD(u"Add", kIdAdd, Add, kDispI4, kDispI4, kDispI4)
        DISP_METHOD(u"Join", kIdJoin, Join, kDispBstr, kDispBstr, DispOptional(kDispVariant))
        DISP_METHOD(u"Fail", kIdFail, Fail, kDispVoid, kDispI4)
        DISP_METHOD(u"FireValue", kIdFireValue, FireValue, kDispVoid, kDispI4, kDispI4)
        DISP_PROPGET(u"Calls", kIdCalls, get_Calls, kDispI4)
    END_DISP_MAP()

    DECLARE_DISP_COCLASS(CLSID_TestDispatch, u"TestDispatch", u"TestDispatch Class", &kTestEvents)

    BEGIN_CONNECTION_POINT_MAP(CTestDispatch)
        CONNECTION_POINT_ENTRY(DIID__ITestEvents)
    END_CONNECTION_POINT_MAP()

    STDMETHODIMP get_Short(SHORT* value) override { return Get(m_short, value); }
    STDMETHODIMP put_Short(SHORT value) override { return Put(m_short, value); }
    STDMETHODIMP get_Long(LONG* value) override { return Get(m_long, value); }
    STDMETHODIMP put_Long(LONG value) override { return Put(m_long, value); }
    STDMETHODIMP get_Flag(VARIANT_BOOL* value) override { return Get(m_flag, value); }
    STDMETHODIMP put_Flag(VARIANT_BOOL value) override { return Put(m_flag, value); }
    STDMETHODIMP get_Real(DOUBLE* value) override { return Get(m_real, value); }
    STDMETHODIMP put_Real(DOUBLE value) override { return Put(m_real, value); }
    STDMETHODIMP get_BackColor(OLE_COLOR* value) override { return Get(m_color, value); }
    STDMETHODIMP put_BackColor(OLE_COLOR value) override { return Put(m_color, value); }

    STDMETHODIMP get_Text(BSTR* value) override
    {
        // Checked before the lock, as in the other getters that test their pointer.
        if (!value)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *value = m_text.Copy();
        // A text that was never set is a null BSTR and still returns S_OK; only a null copy of
        // existing text means that memory ran out.
        return (m_text.m_str && !*value) ? E_OUTOFMEMORY : S_OK;
    }
    STDMETHODIMP put_Text(BSTR value) override
    {
        // The copy is allocated before the lock is taken, so a failed allocation leaves the stored
        // text as it was.
        CComBSTR copy(BstrView(value));
        if (value && !copy.m_str)
            return E_OUTOFMEMORY;
        std::lock_guard lock(m_lock);
        // The old text moves into copy, which was declared before lock and is therefore freed
        // after the mutex is released.
        std::swap(m_text.m_str, copy.m_str);
        return S_OK;
    }
    STDMETHODIMP get_Unknown(IUnknown** value) override
    {
        std::lock_guard lock(m_lock);
        return m_unknown.CopyTo(value);
    }
    STDMETHODIMP put_Unknown(IUnknown* value) override
    {
        // Declared before lock on purpose: locals are destroyed in reverse order, so the mutex is
        // released first and the old object second. That last Release can run foreign code that
        // calls back into this object, and would deadlock on a held std::mutex.
        ComPtr<IUnknown> old;
        std::lock_guard lock(m_lock);
        old = std::exchange(m_unknown, ComPtr<IUnknown>(value));
        return S_OK;
    }
    STDMETHODIMP get_Object(IDispatch** value) override
    {
        std::lock_guard lock(m_lock);
        return m_object.CopyTo(value);
    }
    STDMETHODIMP put_Object(IDispatch* value) override
    {
        // Same order as in put_Unknown: the old object is released only after the mutex.
        ComPtr<IDispatch> old;
        std::lock_guard lock(m_lock);
        old = std::exchange(m_object, ComPtr<IDispatch>(value));
        return S_OK;
    }

    // The sum is formed in unsigned arithmetic because signed overflow is undefined: 2147483647 +
    // 1 wraps to -2147483648.
    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override
    {
        if (!sum)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        // Reached only after the pointer check, so a call with a null sum is not counted.
        ++m_calls;
        *sum = static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b));
        return S_OK;
    }
    // The text is written only at the end, when Detach passes ownership to the caller; on an
    // earlier return *text stays untouched and result frees what was built.
    STDMETHODIMP Join(BSTR a, VARIANT b, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        CComBSTR result(BstrView(a));
        // VT_ERROR with DISP_E_PARAMNOTFOUND is the Automation marker for an omitted argument, so
        // no comma is added then.
        if (!(b.vt == VT_ERROR && b.scode == DISP_E_PARAMNOTFOUND)) {
            CComVariant asText;
            // Converts into a separate variant and leaves the caller's b alone: a = "a" and b = 5
            // give "5" here and "a,5" in the end.
            HRESULT hr = VariantChangeType(&asText, &b, 0, VT_BSTR);
            if (FAILED(hr))
                return hr;
            if (FAILED(hr = result.Append(u",")) || FAILED(hr = result.Append(BstrView(asText.bstrVal))))
                return hr;
        }
        *text = result.Detach();
        return S_OK;
    }
    // Any value other than 1 returns E_INVALIDARG. Through Invoke both outcomes arrive as
    // DISP_E_EXCEPTION, the throw with scode E_FAIL and its message as the description.
    STDMETHODIMP Fail(LONG how) override
    {
        if (how == 1)
            throw std::runtime_error("broken on purpose");   // only ever reached through Invoke
        return E_INVALIDARG;
    }
    STDMETHODIMP FireValue(LONG a, LONG b) override
    {
        // Needs the DIID__ITestEvents entry in the connection point map, as the returned pointer
        // is used directly. m_lock is not held here, so a sink may read or set properties while it
        // handles the event.
        return ConnectionPointFor(DIID__ITestEvents)->FireArgs(kIdOnValue, CComVariant(a), CComVariant(b));
    }
    STDMETHODIMP get_Calls(LONG* count) override { return Get(m_calls, count); }

private:
    // T is deduced from both the field and the pointer, so a field whose type differs from its
    // accessor's does not compile.
    template <class T>
    HRESULT Get(const T& field, T* out)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *out = field;
        return S_OK;
    }
    template <class T>
    HRESULT Put(T& field, T value)
    {
        std::lock_guard lock(m_lock);
        field = value;
        return S_OK;
    }

    // Not recursive: code that holds it must not call Get, Put or another locking accessor.
    std::mutex m_lock;
    SHORT m_short = 0;
    LONG m_long = 0;
    VARIANT_BOOL m_flag = VARIANT_FALSE;
    DOUBLE m_real = 0;
    CComBSTR m_text;
    ComPtr<IUnknown> m_unknown;
    ComPtr<IDispatch> m_object;
    OLE_COLOR m_color = 0xFFFFFFFFu;
    // Raised by Add alone.
    LONG m_calls = 0;
};

ClassObjectTable g_dispatchClasses{ClassEntry<CTestDispatch>(CLSID_TestDispatch)};

std::vector<RegEntry> DispatchEntries()
{
    ClassRegistration reg;
    reg.clsid = CLSID_TestDispatch;
    reg.description = u"TestDispatch Class";
    reg.progId = kTestDispatchProgId;
    reg.versionIndependentProgId = kTestDispatchVersionIndependentProgId;
    reg.hasTypeLib = true;
    reg.typeLib = LIBID_TestDispatch;
    std::vector<RegEntry> all = ClassRegistrationEntries(reg);
    auto lib = TypeLibRegistrationEntries(LIBID_TestDispatch, u"1.0", u"ComTest Dispatch 1.0 Type Library");
    all.insert(all.end(), lib.begin(), lib.end());
    // 28 is the length of the ITestDual table: 3 methods of IUnknown, 4 of IDispatch and 21 of its
    // own. It must follow when a method is added.
    auto dual = InterfaceRegistrationEntries(IIDOf<ITestDual>(), u"ITestDual", 28, IIDOf<ITestDual>());
    all.insert(all.end(), dual.begin(), dual.end());
    // 7 covers IUnknown and IDispatch only, since events have dispids but no table slots.
    auto events = InterfaceRegistrationEntries(DIID__ITestEvents, u"_ITestEvents", 7, DIID__ITestEvents);
    all.insert(all.end(), events.begin(), events.end());
    return all;
}

}   // namespace

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return g_dispatchClasses.GetClassObject(clsid, riid, ppv);
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return ModuleCanUnloadNow();
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    // The entries are built inside the lambda, so an exception from the vectors or strings is
    // raised under Guard and not directly in the exported function.
    return com_detail::Guard([] { return RegisterEntries(DispatchEntries()); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return com_detail::Guard([] { return UnregisterEntries(DispatchEntries()); });
}
