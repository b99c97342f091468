/*
 * Keeps a stream's content in memory and drains whole streams into byte vectors. Each MemoryStream
 * has its own position over a SharedBytes block that clones hold in common, with one mutex for the
 * block. A new object has no block until Init, which has to run before its other methods are
 * called. ReadAllFromStream and TakeAllFromStream recognise a MemoryStream and copy or move its
 * vector at once; a stream of another kind is rewound and read in a loop.
 */
#include "platform/com/streams.h"

#include <algorithm>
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

    // Room for capacity bytes ahead of the writes; a hint only, so a failure is ignored.
    void Reserve(std::size_t capacity) noexcept
    {
        try {
            std::lock_guard lock(m_data->lock);
            m_data->bytes.reserve(capacity);
        } catch (...) {
        }
    }

    // The whole content moved out, the stream left empty (TakeAllFromStream).
    void TakeAll(std::vector<BYTE>& out)
    {
        std::lock_guard lock(m_data->lock);
        out = std::move(m_data->bytes);
        // A moved-from vector has no promised content, so an empty one is put in its place. Clones
        // find their content gone too, but their positions stay where they were.
        m_data->bytes = std::vector<BYTE>();
        m_pos = 0;
    }

    // The whole content, the position left at the end (ReadAllFromStream).
    void CopyAll(std::vector<BYTE>& out)
    {
        std::lock_guard lock(m_data->lock);
        out.assign(m_data->bytes.begin(), m_data->bytes.end());
        m_pos = m_data->bytes.size();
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
        // With 10 bytes and the position at 8, a read of 4 gives 2 and moves to 10. The size test
        // comes first because the position may lie past the end, where the unsigned difference
        // would wrap.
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
        // An empty write changes nothing, even past the end, where a write of one byte would
        // zero-fill the gap.
        if (cb == 0)
            return S_OK;
        std::lock_guard lock(m_data->lock);
        if (m_pos + cb > kMaxMemoryPosition)
            return STG_E_MEDIUMFULL;
        return com_detail::Guard([&] {
            auto& b = m_data->bytes;
            const auto* from = static_cast<const BYTE*>(pv);
            const std::size_t pos = static_cast<std::size_t>(m_pos);
            const std::size_t end = pos + cb;
            // Grows by doubling: a writer handing over many small pieces (a serializer's
            // output chunks) copies the bytes a constant number of times.
            if (b.capacity() < end)
                b.reserve(std::max(end, b.capacity() * 2));
            // The reserve above made room up to end, so nothing from here on allocates: a write
            // that runs out of memory leaves bytes and position as they were.
            if (b.size() < pos)
                b.resize(pos);   // zero-fills a gap before the position
            // At position 8 of 10 bytes, a write of 4 overwrites 2 and appends 2; at or past the
            // old end it appends all 4.
            const std::size_t overwritten = std::min<std::size_t>(b.size() - pos, cb);
            std::memcpy(b.data() + pos, from, overwritten);
            b.insert(b.end(), from + overwritten, from + cb);
            m_pos = end;
            if (pcbWritten)
                *pcbWritten = cb;
            return S_OK;
        }) == S_OK ? S_OK : STG_E_MEDIUMFULL;
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override
    {
        std::lock_guard lock(m_data->lock);
        // Reads the size without locking: Seek already holds the mutex, and one thread must not
        // lock a std::mutex twice.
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
            // Growth is zero-filled. Shrinking moves no position: a read past the new end gives 0
            // bytes, and a write there fills the gap with zeros.
            m_data->bytes.resize(static_cast<std::size_t>(size.QuadPart));
            return S_OK;
        }) == S_OK ? S_OK : STG_E_MEDIUMFULL;
    }

    STDMETHODIMP CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        return CopyStreamBytes(this, to, cb.QuadPart, pcbRead, pcbWritten);
    }

    // Writes go straight to the shared bytes, so Commit has nothing to do and Revert undoes
    // nothing, though both answer S_OK.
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
        // Clears pwcsName too: it stays null whatever the flags ask, as the stream has no name to
        // give.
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
        // Init comes before *out is set, so the caller does not get a stream without its bytes.
        // The reference from CreateComObject passes to the caller.
        s->Init(std::move(shared), 0);
        *out = s;
        return S_OK;
    });
}

HRESULT CreateMemoryStream(IStream** out)
{
    return CreateMemoryStreamOnBytes(nullptr, 0, out);
}

HRESULT CreateMemoryStreamWithCapacity(SIZE_T capacity, IStream** out)
{
    HRESULT hr = CreateMemoryStreamOnBytes(nullptr, 0, out);
    // A capacity of 0 or above the limit is no error; the caller gets the stream without reserved
    // room.
    if (FAILED(hr) || capacity == 0 || capacity > kMaxMemoryPosition)
        return hr;
    static_cast<MemoryStream*>(*out)->Reserve(static_cast<std::size_t>(capacity));
    return S_OK;
}

HRESULT ReadAllFromStream(IStream* stream, std::vector<BYTE>& bytes)
{
    bytes.clear();
    if (!stream)
        return E_POINTER;
    // A stream of this file hands over its bytes in one copy.
    if (auto* memory = dynamic_cast<MemoryStream*>(stream))
        return com_detail::Guard([&] {
            memory->CopyAll(bytes);
            return S_OK;
        });
    LARGE_INTEGER zero{};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    return com_detail::Guard([&] {
        // Read straight into the vector, sized once from the stream's own size when it
        // tells one; the spare chunk lets the read that meets the end find room.
        constexpr std::size_t kChunk = 16384;
        STATSTG st{};
        if (SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME)) && st.cbSize.QuadPart <= kMaxMemoryPosition)
            bytes.reserve(static_cast<std::size_t>(st.cbSize.QuadPart) + kChunk);
        // For a stream that tells a size of 100000, room for 116384 is reserved: if the first read
        // takes all 100000, the next has 16384 spare, gets 0 and ends the loop without a
        // reallocation. Only a count of 0 means the end, so short reads just take another turn.
        for (;;) {
            const std::size_t used = bytes.size();
            const std::size_t room = std::max(kChunk, bytes.capacity() - used);
            bytes.resize(used + room);
            ULONG got = 0;
            HRESULT rhr = stream->Read(bytes.data() + used, static_cast<ULONG>(std::min<std::size_t>(room, 0x40000000)), &got);
            // Cuts the vector back to what arrived. The count is held to room, so a stream that
            // claims more than it was asked for cannot lengthen the result; after a failure, the
            // bytes of earlier reads stay.
            bytes.resize(used + (SUCCEEDED(rhr) ? std::min<std::size_t>(got, room) : 0));
            if (FAILED(rhr))
                return rhr;
            if (got == 0)
                return S_OK;
        }
    });
}

HRESULT TakeAllFromStream(IStream* stream, std::vector<BYTE>& bytes)
{
    // A null stream fails the cast and gets E_POINTER from ReadAllFromStream. Streams of other
    // kinds are read, not emptied.
    if (auto* memory = dynamic_cast<MemoryStream*>(stream)) {
        bytes.clear();
        memory->TakeAll(bytes);
        return S_OK;
    }
    return ReadAllFromStream(stream, bytes);
}
