#include "transport/qvdc/proxymanager.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "trace/trace.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "transport/qvdc/callobject.h"
#include "transport/qvdc/customchannel.h"
#include "transport/qvdc/referencetable.h"
#include "transport/qvdc/transportobjref.h"

namespace qvdc {

HRESULT StaticUnmarshalInterface(IStream* stream, REFIID riid, void** ppv)
{
    if (!ppv)
        return TRACE_FAILED_CHECK(ppv, E_POINTER);
    *ppv = nullptr;
    if (!stream)
        return TRACE_FAILED_CHECK(pStm, E_INVALIDARG);
    BYTE head[kIpDataHeaderSize] = {};
    ULONG read = 0;
    HRESULT hr = stream->Read(head, sizeof head, &read);
    if (SUCCEEDED(hr) && read != sizeof head)
        hr = STG_E_READFAULT;
    if (FAILED(hr)) {
        (void)TraceVerifyW(TRACE_POS(), "VERIFY",
                           "SUCCEEDED(pStm->Read(&vIpData, (ULONG)sizeof(CCustomDCOMChannel::SIpData), NULL))");
        return hr;
    }
    const SIpData ip = ReadIpData(head);
    // The size comes from the peer: nothing this transport writes is larger.
    if (ip.nBufferSize < kIpDataHeaderSize || ip.nBufferSize > kMaxIpDataSize ||
        ip.nAdditionalDataSize > ip.nBufferSize - kIpDataHeaderSize)
        return E_UNEXPECTED;
    std::vector<BYTE> rest(ip.nBufferSize - kIpDataHeaderSize, 0);
    if (!rest.empty()) {
        hr = stream->Read(rest.data(), ULONG(rest.size()), &read);
        if (SUCCEEDED(hr) && read != rest.size())
            hr = STG_E_READFAULT;
        if (FAILED(hr)) {
            (void)TraceVerifyW(TRACE_POS(), "VERIFY", "SUCCEEDED(pStm->Read(hMem, vIpData.nBufferSize, NULL))");
            return hr;
        }
    }
    if (ip.bInProcess) {
        // Only a reply this process rewrote for itself carries 1; the call objects refuse
        // such a record arriving from the wire.
        ComPtr<IUnknown> entry;
        hr = CReferenceTable::Instance().Take(ip.hObject, ReferenceKind::PreUnmarshalled, &entry);
        if (FAILED(hr))
            return E_INVALIDARG;
        return entry->QueryInterface(riid, ppv);
    }
    std::string address(reinterpret_cast<const char*>(rest.data()), ip.nAdditionalDataSize);
    address.resize(std::strlen(address.c_str()));
    if (!IsTransportAddress(address)) {
        // Shown without any password a proxy URL in it may carry.
        TraceMessage(TRACE_POS(), u"invalid data", u"refused an object reference addressed to %s\n",
                     Utf8ToUtf16(TransportAddressDisplayForm(address)).c_str());
        return E_INVALIDARG;
    }
    hr = ConnectToExportedObject(ip.hObject, riid, address.c_str(), DWORD(address.size() + 1), ppv);
    if (FAILED(hr))
        TraceMessage(TRACE_POS(), u"FAILED(hr)", u"hr=0x%x\n", static_cast<DWORD>(hr));
    return hr;
}

HRESULT EnterPreUnmarshalled(IUnknown* itf, REFIID, DWORD* handle)
{
    return CReferenceTable::Instance().Enter(ReferenceKind::PreUnmarshalled, itf, handle);
}

void RemovePreUnmarshalled(DWORD handle, IUnknown* itf)
{
    (void)CReferenceTable::Instance().RemoveIfSame(handle, ReferenceKind::PreUnmarshalled, itf);
}

void InstallProxyManagerHooks()
{
    SetProxyManagerHooks({&StaticUnmarshalInterface, &EnterPreUnmarshalled, &RemovePreUnmarshalled});
    // The unmarshal of a transport reference creates ProxyManager in process; registered
    // here once, so a program that links the transport needs no registry entry for it.
    static std::once_flag once;
    std::call_once(once, [] {
        ComObject<ComClassFactory<CProxyManager>>* factory = nullptr;
        if (FAILED(CreateComObject(&factory)))
            return;
        DWORD cookie = 0;
        (void)CoRegisterClassObject(CLSID_ProxyManager, factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie);
        factory->Release();
    });
}

}  // namespace qvdc
