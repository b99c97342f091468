#include "platform/com/streams.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/streamcopy.h"

namespace {

constexpr ULONGLONG kMaxMemoryPosition = 0xFFFFFFFFull;

struct SharedBytes {
    std::mutex lock;
    std::vector<BYTE> bytes;
};

class MemoryStream : public ComObjectRoot, public IStream {
public:
    BEGIN_COM_MAP(MemoryStream)
        COM_INTERFACE_ENTRY(IStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    void Init(std::shared_ptr<SharedBytes> data, ULONGLONG pos)
    {
        m_data = std::move(data);
        m_pos = pos;
    }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(m_data->lock);
        const auto& b = m_data->bytes;
        ULONG n = 0;
        if (m_pos < b.size())
            n = static_cast<ULONG>(std::min<ULONGLONG>(cb, b.size() - m_pos));
        if (n)
            std::memcpy(pv, b.data() + m_pos, n);
        m_pos += n;
        if (pcbRead)
            *pcbRead = n;
        return S_OK;
    }

    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten)
            *pcbWritten = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        if (cb == 0)
            return S_OK;
        std::lock_guard lock(m_data->lock);
        if (m_pos + cb > kMaxMemoryPosition)
            return STG_E_MEDIUMFULL;
        return com_detail::Guard([&] {
            auto& b = m_data->bytes;
            if (b.size() < m_pos + cb)
                b.resize(m_pos + cb);   // zero-fills a gap before the position
            std::memcpy(b.data() + m_pos, pv, cb);
            m_pos += cb;
            if (pcbWritten)
                *pcbWritten = cb;
            return S_OK;
        }) == S_OK ? S_OK : STG_E_MEDIUMFULL;
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override
    {
        std::lock_guard lock(m_data->lock);
        const auto dataSize = [this](ULONGLONG& size) {
            size = m_data->bytes.size();
            return S_OK;
        };
        ULONGLONG target = 0;
        if (HRESULT hr = SeekTarget(origin, move.QuadPart, m_pos, dataSize, target, kMaxMemoryPosition); FAILED(hr))
            return hr;
        m_pos = target;
        if (newPos)
            newPos->QuadPart = m_pos;
        return S_OK;
    }

    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if (size.QuadPart > kMaxMemoryPosition)
            return STG_E_MEDIUMFULL;
        return com_detail::Guard([&] {
            std::lock_guard lock(m_data->lock);
            m_data->bytes.resize(static_cast<std::size_t>(size.QuadPart));
            return S_OK;
        }) == S_OK ? S_OK : STG_E_MEDIUMFULL;
    }

    STDMETHODIMP CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        return CopyStreamBytes(this, to, cb.QuadPart, pcbRead, pcbWritten);
    }

    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    STDMETHODIMP Stat(STATSTG* st, DWORD flags) override
    {
        if (!st)
            return STG_E_INVALIDPOINTER;
        if (flags > (STATFLAG_NONAME | STATFLAG_NOOPEN))
            return STG_E_INVALIDFLAG;
        std::memset(st, 0, sizeof *st);
        st->type = STGTY_STREAM;
        std::lock_guard lock(m_data->lock);
        st->cbSize.QuadPart = m_data->bytes.size();
        st->grfMode = STGM_READWRITE;
        return S_OK;
    }

    STDMETHODIMP Clone(IStream** out) override { return CloneSharedStream<MemoryStream>(m_data, m_pos, out); }

private:
    std::shared_ptr<SharedBytes> m_data;
    ULONGLONG m_pos = 0;   // each clone has its own; guarded by m_data->lock
};

}   // namespace

HRESULT CreateMemoryStreamOnBytes(const void* data, SIZE_T size, IStream** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!data && size)
        return E_INVALIDARG;
    if (size > kMaxMemoryPosition)
        return E_OUTOFMEMORY;
    return com_detail::Guard([&] {
        auto shared = std::make_shared<SharedBytes>();
        if (size)
            shared->bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
        ComObject<MemoryStream>* s = nullptr;
        HRESULT hr = CreateComObject(&s);
        if (FAILED(hr))
            return hr;
        s->Init(std::move(shared), 0);
        *out = s;
        return S_OK;
    });
}

HRESULT CreateMemoryStream(IStream** out)
{
    return CreateMemoryStreamOnBytes(nullptr, 0, out);
}

HRESULT ReadAllFromStream(IStream* stream, std::vector<BYTE>& bytes)
{
    bytes.clear();
    if (!stream)
        return E_POINTER;
    LARGE_INTEGER zero{};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    return com_detail::Guard([&] {
        BYTE chunk[16384];
        for (;;) {
            ULONG got = 0;
            HRESULT rhr = stream->Read(chunk, sizeof chunk, &got);
            if (FAILED(rhr))
                return rhr;
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (got == 0)
                return S_OK;
        }
    });
}
