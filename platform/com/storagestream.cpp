// Stream objects on the stream elements of a storage; each also answers IPropertyBag.

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/com/storagetree.h"

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/propbag.h"
#include "platform/com/streamcopy.h"

namespace storage_detail {

namespace {


// Gives a stream element two faces: a byte stream with a position, and a property bag kept in the
// same bytes. The data belongs to the shared node and only the position to the object, so several
// objects on one element see each other's writes at once but move independently. Methods that
// touch the node take the hierarchy's lock, then check that the element still exists and, for
// changes, that both the object and the tree allow writing. Init must run before any other method,
// since they use the tree without a null test.
class StorageStream : public ComObjectRoot, public ElementObject, public IStream, public IPropertyBag {
public:
    BEGIN_COM_MAP(StorageStream)
        COM_INTERFACE_ENTRY(IStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
        COM_INTERFACE_ENTRY(IPropertyBag)
    END_COM_MAP()

    void Init(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node, DWORD mode, ULONGLONG pos)
    {
        InitElement(std::move(tree), std::move(node), mode);
        m_pos = pos;
    }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv && cb)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckAlive(); FAILED(hr))
            return hr;
        const auto& b = m_node->data;
        ULONG n = 0;
        // The position can lie past the end after a seek or after another object has shrunk the
        // stream; the read then gives 0 bytes and S_OK. With 10 bytes, position 8 and cb = 5, n is
        // 2.
        if (m_pos < b.size())
            n = ULONG(std::min<ULONGLONG>(cb, b.size() - m_pos));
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
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        // An empty write neither extends the stream up to the position nor marks the file as
        // changed.
        if (cb == 0)
            return S_OK;
        const ULONGLONG end = m_pos + cb;
        if (end > kStorageMaxFileBytes)
            return STG_E_MEDIUMFULL;
        return com_detail::Guard([&] {
            auto& b = m_node->data;
            // Growing fills any gap with zeros: with 10 bytes, position 12 and cb = 3, the size
            // becomes 15 and bytes 10 and 11 are zero. The position moves only after the resize
            // has succeeded.
            if (b.size() < end)
                b.resize(std::size_t(end));
            std::memcpy(b.data() + m_pos, pv, cb);
            m_pos = end;
            Changed(*m_node);
            if (pcbWritten)
                *pcbWritten = cb;
            return S_OK;
        });
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override
    {
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckAlive(); FAILED(hr))
            return hr;
        ULONGLONG target = 0;
        // The result goes to a separate variable, so a failed seek leaves the position where it
        // was.
        const HRESULT hr = SeekTarget(
            origin, move.QuadPart, m_pos,
            [&](ULONGLONG& size) {
                size = m_node->data.size();
                return S_OK;
            },
            target, kStorageMaxFileBytes);
        if (FAILED(hr))
            return hr;
        m_pos = target;
        if (newPos)
            newPos->QuadPart = m_pos;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        if (size.QuadPart > kStorageMaxFileBytes)
            return STG_E_MEDIUMFULL;
        return com_detail::Guard([&] {
            // Growth adds zero bytes. No position is moved, neither this object's nor that of
            // others on the element, so one may end up past the new end.
            m_node->data.resize(std::size_t(size.QuadPart));
            Changed(*m_node);
            return S_OK;
        });
    }
    STDMETHODIMP CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        // Takes no lock itself, so this method does not hold this hierarchy's lock while a target
        // from another hierarchy takes its own.
        return CopyStreamBytes(this, to, cb.QuadPart, pcbRead, pcbWritten);
    }
    STDMETHODIMP Commit(DWORD) override
    {
        // Writes are already in the shared node, so there is nothing to flush. The file is written
        // by a commit of a storage or when the tree goes away.
        std::lock_guard lock(m_tree->lock);
        return CheckAlive();
    }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP Stat(STATSTG* out, DWORD flag) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckAlive(); FAILED(hr))
            return hr;
        return com_detail::Guard([&] { return FillStat(StatOf(*m_node), m_mode, flag, out); });
    }
    STDMETHODIMP Clone(IStream** out) override
    {
        if (!out)
            return STG_E_INVALIDPOINTER;
        *out = nullptr;
        std::lock_guard lock(m_tree->lock);
        // The clone starts at the current position and then moves on its own, while both keep
        // working on the same bytes.
        return CreateStorageStream(m_tree, m_node, m_mode, m_pos, out);
    }

    STDMETHODIMP Read(LPCOLESTR name, VARIANT* var, IErrorLog* log) override
    {
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckAlive(); FAILED(hr))
            return hr;
        // The bag is read from the whole data, whatever the stream position, which stays
        // unchanged.
        return PropertyBagRead(m_node->data, name, var, log);
    }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* var) override
    {
        std::lock_guard lock(m_tree->lock);
        if (HRESULT hr = CheckWrite(); FAILED(hr))
            return hr;
        return com_detail::Guard([&] {
            // Works on a copy, so a failed property write or a result over the size limit leaves
            // the stream as it was. The swap puts the new bytes in place without another
            // allocation.
            std::vector<BYTE> bag = m_node->data;
            if (HRESULT hr = PropertyBagWrite(bag, name, var); FAILED(hr))
                return hr;
            if (bag.size() > kStorageMaxFileBytes)
                return STG_E_MEDIUMFULL;
            m_node->data.swap(bag);
            Changed(*m_node);
            return S_OK;
        });
    }

private:
    ULONGLONG m_pos = 0;
};

}   // namespace

HRESULT CreateStorageStream(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node, DWORD mode, ULONGLONG pos,
                            IStream** out)
{
    ComObject<StorageStream>* obj = nullptr;
    if (HRESULT hr = CreateComObject(&obj); FAILED(hr))
        return hr;
    // The object is set up completely before the caller gets the pointer; on failure above, out is
    // not touched.
    obj->Init(std::move(tree), std::move(node), mode, pos);
    *out = obj;
    return S_OK;
}

}   // namespace storage_detail
