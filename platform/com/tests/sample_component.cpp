// A small in-process component: a class with a delegating interface map, and a
// singleton class. It registers itself, its AppID, type library and interface keys.
#include "platform/com/classfactory.h"
#include "platform/com/comreg.h"
#include "platform/com/marshal.h"
#include "platform/com/tests/sample_component.h"

namespace {

// The target of CSample's delegation. It is a separate object with its own map, which does not
// list ISample.
class CSampleHelper : public ComObjectRoot, public ISampleHelper {
public:
    BEGIN_COM_MAP(CSampleHelper)
        COM_INTERFACE_ENTRY(ISampleHelper)
    END_COM_MAP()
    STDMETHODIMP_(LONG) HelperId() override { return kHelperId; }
};

// ISample by its map; everything else is delegated to the wrapped helper.
class CSample : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CSample, &CLSID_Sample>,
                public ISample {
public:
    // ISample is answered here first. A request for another interface goes on to m_spHelper, so
    // ISampleHelper is reachable from a CSample without being listed in its map.
    BEGIN_COM_MAP(CSample)
        COM_INTERFACE_ENTRY(ISample)
        COM_INTERFACE_ENTRY_DELEGATE_BLIND(m_spHelper)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // Runs as part of creating the object, before a client can query it, so the delegating map
        // entry finds the helper in place. A failure is returned so that creation fails instead of
        // leaving a CSample without its helper.
        ComObject<CSampleHelper>* helper = nullptr;
        HRESULT hr = CreateComObject(&helper);
        if (FAILED(hr))
            return hr;
        // Attach takes over the helper's reference without adding one, and m_spHelper releases it
        // together with this object.
        m_spHelper.Attach(helper->GetUnknown());
        return S_OK;
    }

    STDMETHODIMP GetValue(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_value;
        return S_OK;
    }
    STDMETHODIMP SetValue(LONG value) override
    {
        m_value = value;
        return S_OK;
    }

private:
    ComPtr<IUnknown> m_spHelper;
    // Belongs to one object, so each new CSample starts at 0.
    LONG m_value = 0;
};

class CSampleSingleton : public ComObjectRoot, public ISample {
public:
    // The class factory hands out one shared object instead of a new one per request, so a value
    // set by one client is what the next client reads.
    DECLARE_CLASSFACTORY_SINGLETON(CSampleSingleton)
    BEGIN_COM_MAP(CSampleSingleton)
        COM_INTERFACE_ENTRY(ISample)
    END_COM_MAP()
    STDMETHODIMP GetValue(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_value;
        return S_OK;
    }
    STDMETHODIMP SetValue(LONG value) override
    {
        m_value = value;
        return S_OK;
    }

private:
    LONG m_value = 0;
};

// Both interfaces derive from IUnknown, so a conversion to IUnknown has to go through one of them.
class CSampleMarshaler : public ComObjectRoot, public ISample, public ISampleMarshaler {
public:
    BEGIN_COM_MAP(CSampleMarshaler)
        COM_INTERFACE_ENTRY(ISample)
        COM_INTERFACE_ENTRY(ISampleMarshaler)
    END_COM_MAP()
    STDMETHODIMP GetValue(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_value;
        return S_OK;
    }
    STDMETHODIMP SetValue(LONG value) override
    {
        m_value = value;
        return S_OK;
    }
    STDMETHODIMP MarshalSelf(IStream* stream) override
    {
        // The cast picks the ISample base, which matches the IID passed and avoids the ambiguous
        // IUnknown. MSHCTX_LOCAL is for an unmarshaling process on the same machine, and
        // MSHLFLAGS_NORMAL makes a reference that can be unmarshaled once.
        return CoMarshalInterface(stream, IIDOf<ISample>(), static_cast<ISample*>(this), MSHCTX_LOCAL, nullptr,
                                  MSHLFLAGS_NORMAL);
    }

private:
    LONG m_value = 0;
};

// Maps each CLSID to its class for DllGetClassObject. CSample knows its CLSID through CComCoClass;
// the other two have no such base, so theirs are named here.
ClassObjectTable g_classes{ClassEntry<CSample>(CSample::GetObjectCLSID()), ClassEntry<CSampleSingleton>(CLSID_SampleSingleton),
                           ClassEntry<CSampleMarshaler>(CLSID_SampleMarshaler)};

// Registering and unregistering both build their list here, so an entry added to it is also
// removed again. The order is AppID, classes, type library, interface.
std::vector<RegEntry> Entries()
{
    std::vector<RegEntry> all = AppIdRegistrationEntries(APPID_Sample, u"ComTest", u"comtest_sample.so");
    ClassRegistration sample;
    sample.clsid = CLSID_Sample;
    sample.description = u"Sample Class";
    sample.progId = kSampleProgId;
    sample.versionIndependentProgId = kSampleVersionIndependentProgId;
    sample.hasAppId = true;
    // A placeholder, filled from kReplacements when the entries are processed.
    sample.appId = u"%APPID%";
    sample.hasTypeLib = true;
    sample.typeLib = LIBID_Sample;
    ClassRegistration single;
    single.clsid = CLSID_SampleSingleton;
    single.description = u"Singleton Class";
    single.progId = kSingletonProgId;
    for (const ClassRegistration* r : {&sample, &single}) {
        auto e = ClassRegistrationEntries(*r);
        all.insert(all.end(), e.begin(), e.end());
    }
    auto lib = TypeLibRegistrationEntries(LIBID_Sample, u"1.0", u"ComTest 1.0 Type Library");
    all.insert(all.end(), lib.begin(), lib.end());
    auto itf = InterfaceRegistrationEntries(IIDOf<ISample>(), u"ISample", 5, IIDOf<ISample>());
    all.insert(all.end(), itf.begin(), itf.end());
    return all;
}

// The class scripts leave the AppID value empty.
const RegReplacements kReplacements{{u"APPID", u""}};

}   // namespace

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return g_classes.GetClassObject(clsid, riid, ppv);
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    return ModuleCanUnloadNow();
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    // Building the list allocates and can throw, so it happens inside the guarded call and not
    // before it.
    return com_detail::Guard([] { return RegisterEntries(Entries(), kReplacements); });
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    // Needs the same replacements as registration, so that the placeholders resolve to the same
    // text.
    return com_detail::Guard([] { return UnregisterEntries(Entries(), kReplacements); });
}
