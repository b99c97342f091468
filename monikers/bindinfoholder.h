#pragma once
// CBindInfoHolder (class BindInfoHolder): what a bind needs beyond the moniker. The caller
// fills it and registers it in the bind context under "_MHBI_Holder_"; the network moniker's
// bind reads the three strings, the item moniker's bind reads the credential blob.
//
// - Strings start empty and are never null. A put takes a copy; a null argument is
//   E_INVALIDARG and keeps the old value. (There is no way to probe whether a non-null
//   pointer is readable here, so only null is refused.) A get hands out a CoTaskMem copy.
// - The blob is opaque bytes, stored and returned byte for byte. It is a password
//   equivalent: every copy the holder drops (replaced, emptied, destroyed) is overwritten
//   first, and nothing here traces.
// - Clone gives a new, independent, not aggregated holder with equal strings and blob.
// - Aggregatable: created with an outer unknown, its interfaces delegate to the outer object.
// Free-threaded: one lock per holder guards every read and replacement, so a reader sees a
// whole string or blob; Clone reads its source under the source's lock.

#include <mutex>
#include <string>
#include <vector>

#include "monikers/monikerids.h"
#include "platform/com/comobject.h"

// A byte buffer that overwrites its contents whenever it lets them go.
class SecretBytes {
public:
    SecretBytes() = default;
    ~SecretBytes() { Clear(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // Replaces the contents by a copy of size bytes (none for a null data or size 0).
    // Throws std::bad_alloc with the buffer left empty.
    void Assign(const BYTE* data, std::size_t size);
    void Clear() noexcept;
    const BYTE* Data() const { return m_bytes.data(); }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::vector<BYTE> m_bytes;
};

class CBindInfoHolder : public ComObjectRoot,
                        public IBindProtocolInfo,
                        public IAuthenticationInfo,
                        public ICloneable {
public:
    BEGIN_COM_MAP(CBindInfoHolder)
        COM_INTERFACE_ENTRY(IBindProtocolInfo)
        COM_INTERFACE_ENTRY(IAuthenticationInfo)
        COM_INTERFACE_ENTRY(ICloneable)
    END_COM_MAP()

    STDMETHODIMP put_LocalProtocol(LPCOLESTR text) override { return PutText(m_local, text); }
    STDMETHODIMP get_LocalProtocol(LPOLESTR* text) override { return GetText(m_local, text); }
    STDMETHODIMP put_RemoteProtocol(LPCOLESTR text) override { return PutText(m_remote, text); }
    STDMETHODIMP get_RemoteProtocol(LPOLESTR* text) override { return GetText(m_remote, text); }
    STDMETHODIMP put_ExtraProtocol(LPCOLESTR text) override { return PutText(m_extra, text); }
    STDMETHODIMP get_ExtraProtocol(LPOLESTR* text) override { return GetText(m_extra, text); }

    STDMETHODIMP SetAuthenticationInfo(ULONG cb, const BYTE* pb) override;
    STDMETHODIMP GetAuthenticationInfo(ULONG* pcb, BYTE** ppb) override;

    STDMETHODIMP Clone(IUnknown** ppClone) override;

private:
    HRESULT PutText(std::u16string& field, LPCOLESTR text);
    HRESULT GetText(const std::u16string& field, LPOLESTR* text);

    std::mutex m_lock;
    std::u16string m_local;
    std::u16string m_remote;
    std::u16string m_extra;
    SecretBytes m_blob;
};

// The class factory's creation: a plain holder, or an aggregated one when outer is given
// (riid must then be IID_IUnknown, else CLASS_E_NOAGGREGATION).
HRESULT CreateBindInfoHolder(IUnknown* outer, REFIID riid, void** ppv);
