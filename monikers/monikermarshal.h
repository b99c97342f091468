#pragma once
// MonikerMarshalImpl<T>: marshalling by value through the display name, shared by the
// moniker kinds of this module. The marshal data is
//     n (unsigned 32-bit, little-endian) = 2 x (display-name characters + 1)
//     n bytes: the display name in UTF-16LE with its terminator
// whatever the interface, destination context or flags; the unmarshal class is T's own, so
// the receiver makes a fresh T and fills it from the text.
//
// T provides:
//   static const CLSID& GetObjectCLSID();
//   HRESULT GetDisplayNameText(std::u16string& text);         // the current display name
//   HRESULT ParseMarshalledText(LPCOLESTR text);             // fills T, all or nothing; the
//                                                            // text comes from a peer
//   HRESULT InternalQueryInterface(REFIID, void**);          // from its COM map
//
// UnmarshalInterface refuses (kBadMarshalledMoniker) a count that is odd, below 2 or above
// kMaxMarshalledMonikerBytes, bytes that end early, and a text without its terminator; the
// moniker is then unchanged. Stream errors come back unchanged.

#include <array>
#include <string>
#include <vector>

#include "monikers/monikerids.h"
#include "platform/com/marshal.h"

namespace monikermarshal_detail {

// Reads exactly size bytes; S_OK, a stream error, or S_FALSE when the stream ended first.
HRESULT ReadExactly(IStream* stream, void* data, ULONG size);
HRESULT WriteDisplayName(IStream* stream, const std::u16string& text);
// The text of one marshalled display name at the stream's position (terminator dropped).
HRESULT ReadDisplayName(IStream* stream, std::u16string& text);

}   // namespace monikermarshal_detail

template <class T>
class MonikerMarshalImpl : public IMarshal {
public:
    STDMETHODIMP GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* pCid) override
    {
        if (!pCid)
            return E_POINTER;
        *pCid = T::GetObjectCLSID();
        return S_OK;
    }

    STDMETHODIMP GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* pSize) override
    {
        if (!pSize)
            return E_POINTER;
        std::u16string text;
        const HRESULT hr = Self()->GetDisplayNameText(text);
        if (FAILED(hr))
            return hr;
        *pSize = static_cast<DWORD>(2 * text.size() + 6);
        return S_OK;
    }

    STDMETHODIMP MarshalInterface(IStream* pStm, REFIID, void*, DWORD, void*, DWORD) override
    {
        if (!pStm)
            return E_INVALIDARG;
        std::u16string text;
        const HRESULT hr = Self()->GetDisplayNameText(text);
        if (FAILED(hr))
            return hr;
        return monikermarshal_detail::WriteDisplayName(pStm, text);
    }

    STDMETHODIMP UnmarshalInterface(IStream* pStm, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!pStm)
            return E_INVALIDARG;
        std::u16string text;
        HRESULT hr = monikermarshal_detail::ReadDisplayName(pStm, text);
        if (FAILED(hr))
            return hr;
        hr = Self()->ParseMarshalledText(text.c_str());
        if (FAILED(hr))
            return hr;
        return Self()->InternalQueryInterface(riid, ppv);
    }

    STDMETHODIMP ReleaseMarshalData(IStream*) override { return S_OK; }
    STDMETHODIMP DisconnectObject(DWORD) override { return S_OK; }

private:
    T* Self() { return static_cast<T*>(this); }
};
