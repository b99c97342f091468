// mh/qvdss.so: our stand-in for the host video system's storage module. It serves the
// storage file and storage classes of platform/host/hoststorage.h and registers the class
// the operator client probes for. It also serves the proxy/stub of the host key interface
// (platform/host/hostkey.h).

#include <string>

#include "platform/base/textconv.h"
#include "platform/com/classfactory.h"
#include "platform/com/comptr.h"
#include "platform/com/comreg.h"
#include "platform/com/activation.h"
#include "platform/com/taskmem.h"
#include "platform/host/hostkey.h"
#include "platform/host/hoststorage.h"

namespace {

constexpr DWORD kOpenExisting = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kCreateNew = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Keeps the top storage of one file from Open until its own release. GetTopStorage hands out
// further references to that same storage and does not open the file again.
class CHostStorageFile : public ComObjectRoot, public IHostStorageFile {
public:
    BEGIN_COM_MAP(CHostStorageFile)
        COM_INTERFACE_ENTRY(IHostStorageFile)
    END_COM_MAP()

    HRESULT Open(LPCOLESTR path)
    {
        return StgOpenOrCreateStorageFile(Utf16ToUtf8(WideView(path)), kOpenExisting, &m_top);
    }
    STDMETHODIMP GetTopStorage(IStorage** ppstg) override
    {
        if (!ppstg)
            return E_POINTER;
        return m_top.CopyTo(ppstg);
    }

private:
    ComPtr<IStorage> m_top;
};

class CHostStorageFileClass : public ComObjectRoot, public IHostStorageFileClass {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(CHostStorageFileClass)
        COM_INTERFACE_ENTRY(IHostStorageFileClass)
    END_COM_MAP()

    STDMETHODIMP OpenFile(LPCOLESTR path, DWORD flags, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An empty path is refused like a null one, before a file object is made.
        if (!path || !*path || flags != 0)
            return E_INVALIDARG;
        ComObject<CHostStorageFile>* file = nullptr;
        HRESULT hr = CreateComObject(&file);
        if (FAILED(hr))
            return hr;
        ComPtr<IUnknown> holder;
        // Attach takes over the reference that CreateComObject gave, without adding one. Every
        // return from here on drops it, so the file object survives only if the final query added
        // a reference for the caller.
        holder.Attach(file->GetUnknown());
        hr = file->Open(path);
        return FAILED(hr) ? hr : holder->QueryInterface(riid, ppv);
    }
};

class CHostStorageClass : public ComObjectRoot, public IHostStorageClass {
public:
    PTZ_DECLARE_NO_MODULE_LOCK()
    BEGIN_COM_MAP(CHostStorageClass)
        COM_INTERFACE_ENTRY(IHostStorageClass)
    END_COM_MAP()

    STDMETHODIMP OpenStorage(IUnknown* file, DWORD flags, LPCOLESTR rootName, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!file || !rootName || flags != 0)
            return E_INVALIDARG;
        ComPtr<IHostStorageFile> hostFile;
        // This query is the test for a foreign object. Whatever error it gives, the caller sees
        // E_INVALIDARG, because the argument is what was wrong.
        if (FAILED(file->QueryInterface(&hostFile)) || !hostFile)
            return E_INVALIDARG;
        ComPtr<IStorage> top;
        HRESULT hr = hostFile->GetTopStorage(&top);
        if (FAILED(hr))
            return hr;
        // Covers a file object that reports success but has no storage to give.
        if (!top)
            return E_UNEXPECTED;
        ComPtr<IStorage> root;
        hr = top->OpenStorage(rootName, nullptr, kOpenExisting, nullptr, 0, &root);
        // Only a missing storage leads to creation. Other errors go back unchanged, since
        // kCreateNew contains STGM_CREATE, which would replace an existing storage and its
        // content.
        if (hr == STG_E_FILENOTFOUND)
            hr = top->CreateStorage(rootName, kCreateNew, 0, 0, &root);
        // The local references to the file and its top storage end on return; from then on the
        // returned storage is enough to keep the file's content alive until it is written.
        return FAILED(hr) ? hr : root->QueryInterface(riid, ppv);
    }
};

// The probed class: its objects only show that the module is there.
struct IHostStorageModuleInfo : IUnknown {};
PTZ_DECLARE_IID(IHostStorageModuleInfo, "{4B07E501-F1FE-49BC-AFE3-BD442B9D3130}");

class CHostStorageModule : public ComObjectRoot, public IHostStorageModuleInfo {
public:
    DECLARE_NOT_AGGREGATABLE(CHostStorageModule)
    BEGIN_COM_MAP(CHostStorageModule)
        COM_INTERFACE_ENTRY(IHostStorageModuleInfo)
    END_COM_MAP()
};

// Makes class objects that carry an interface of their own, where a caller reaches the work
// directly and not through IClassFactory. The single reference from CreateComObject passes to the
// caller in *out, which is left untouched on failure.
template <class ClassObject>
HRESULT CreateOwnClassObject(IUnknown** out)
{
    ComObject<ClassObject>* obj = nullptr;
    const HRESULT hr = CreateComObject(&obj);
    if (FAILED(hr))
        return hr;
    *out = obj->GetUnknown();
    return S_OK;
}

// DllGetClassObject looks up the class id here. The storage classes answer with their own class
// objects, the probed class goes through ClassEntry, and for the key interface the proxy/stub
// factory itself is the class object.
ClassObjectTable g_classes{
    ClassObjectEntry{&CLSID_HostStorageFile, &CreateOwnClassObject<CHostStorageFileClass>},
    ClassObjectEntry{&CLSID_HostStorage, &CreateOwnClassObject<CHostStorageClass>},
    ClassEntry<CHostStorageModule>(CLSID_HostStorageModule),
    ClassObjectEntry{&CLSID_HostKeyPS, &CreateHostKeyPSFactory},
};

// Builds the one list that both DllRegisterServer and DllUnregisterServer use, so a class added
// here is also removed again on unregistration.
std::vector<RegEntry> Entries()
{
    std::vector<RegEntry> all;
    const struct {
        const CLSID* clsid;
        const char16_t* description;
    } classes[] = {
        {&CLSID_HostStorageFile, u"HostStorageFile Class"},
        {&CLSID_HostStorage, u"HostStorage Class"},
        {&CLSID_HostStorageModule, u"HostStorageModule Class"},
        {&CLSID_HostKeyPS, u"PSFactoryBuffer"},
    };
    for (const auto& c : classes) {
        ClassRegistration reg;
        reg.clsid = *c.clsid;
        reg.description = c.description;
        auto entries = ClassRegistrationEntries(reg);
        all.insert(all.end(), entries.begin(), entries.end());
    }
    // The key interface's proxy/stub (the host system ships its own).
    LPOLESTR iid = nullptr;
    LPOLESTR ps = nullptr;
    StringFromIID(IIDOf<IHostKey>(), &iid);
    StringFromCLSID(CLSID_HostKeyPS, &ps);
    // If either text could not be made, the interface's keys are left out and the class entries
    // still stand.
    if (iid && ps) {
        const std::u16string key = u"Interface\\" + std::u16string(iid);
        all.push_back(RegDefault(key, u"IHostKey"));
        // This value leads from the interface id to CLSID_HostKeyPS, which the class table above
        // serves.
        all.push_back(RegDefault(key + u"\\ProxyStubClsid32", ps));
    }
    // CoTaskMemFree accepts null, so a failed conversion needs no test of its own.
    CoTaskMemFree(iid);
    CoTaskMemFree(ps);
    return all;
}

}   // namespace

PTZ_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    return g_classes.GetClassObject(clsid, riid, ppv);
}

PTZ_COM_EXPORT HRESULT DllCanUnloadNow()
{
    // The answer is S_FALSE while a storage handed out by this module lives, which keeps the code
    // behind it loaded.
    return ModuleCanUnloadNow();
}

PTZ_COM_EXPORT HRESULT DllRegisterServer()
{
    return RegisterEntries(Entries());
}

PTZ_COM_EXPORT HRESULT DllUnregisterServer()
{
    return UnregisterEntries(Entries());
}
