#pragma once
// QVDCOM.ProxyManager: the unmarshal class of the transport's object references
// (transportobjref.h). Only UnmarshalInterface does anything (StaticUnmarshalInterface); the
// rest answer E_NOTIMPL.
//
// The reference names an object of another process; the connect to it is the transport
// manager's, which lives above this class and implements ConnectToExportedObject.

#include "platform/com/comobject.h"
#include "platform/com/marshal.h"

namespace qvdc {

// Reads one custom data block at the stream's position and returns riid of the object it
// names: a pre-unmarshalled entry of this process (bInProcess 1), or a proxy connected to
// the owner. E_UNEXPECTED for sizes that do not add up; E_INVALIDARG for an in-process
// handle without entry or an address of another form; the read's and the connect's errors.
HRESULT StaticUnmarshalInterface(IStream* stream, REFIID riid, void** ppv);

// The call objects' pool work enters pre-unmarshalled pointers here, and a call object
// removes those of a reply it dropped.
HRESULT EnterPreUnmarshalled(IUnknown* itf, REFIID riid, DWORD* handle);
void RemovePreUnmarshalled(DWORD handle, IUnknown* itf);

// Makes the call objects' pool work use the three functions above and registers the
// ProxyManager class object in process (once).
void InstallProxyManagerHooks();

// Implemented by the transport manager: connects to the object `handle` that the process at
// `address` (cbAddress bytes with its terminator) exported, through the process's manager
// (made when there is none).
HRESULT ConnectToExportedObject(DWORD handle, REFIID riid, const char* address, DWORD cbAddress, void** ppv);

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
