#pragma once
// QVDCOM.ProxyManager: the unmarshal class of the transport's object references. Only
// UnmarshalInterface does anything (StaticUnmarshalInterface); the rest answer E_NOTIMPL.

#include "platform/com/comobject.h"
#include "platform/com/marshal.h"
#include "transport/qvdc/transportobjref.h"

namespace qvdc {

class CProxyManager : public ComObjectRoot, public IMarshal {
public:
    BEGIN_COM_MAP(CProxyManager)
        COM_INTERFACE_ENTRY(IMarshal)
    END_COM_MAP()

    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) override
    {
        return StaticUnmarshalInterface(pStm, riid, ppv);
    }
    STDMETHODIMP ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP DisconnectObject(DWORD) override { return E_NOTIMPL; }
};

}  // namespace qvdc
