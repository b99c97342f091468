/*
 * Lets a source object keep a list of event sinks and call them. A container creates one
 * ConnectionPoint for each outgoing interface; Advise adds a sink to it and Unadvise removes it by
 * cookie, both under the point's lock. Fire copies the list under that lock and calls the sinks
 * after letting go of it, so a sink may advise or unadvise from within its handler. Enumerators
 * likewise work on a copy taken when they are made. A point forwards its reference counting to the
 * container, so holding a point keeps the container alive.
 */
#include "platform/com/connpointimpl.h"

#include <algorithm>
#include <array>
#include <new>

#include "platform/com/comobject.h"

namespace {

// Enumerators over a list taken when they were made; clones share the list.
template <class Itf, class Item, class Out>
class ConnEnumerator : public ComObjectRoot, public Itf {
public:
    BEGIN_COM_MAP(ConnEnumerator)
        COM_INTERFACE_ENTRY(Itf)
    END_COM_MAP()

    using List = std::vector<Item>;
    std::shared_ptr<const List> m_items;
    std::size_t m_pos = 0;

    // Hands out up to count items, each with a reference the caller must release. With three items
    // and the position at 2, Next(2) writes one item, sets fetched to 1 and returns S_FALSE. A
    // null fetched is accepted only for counts of 0 and 1, where the return code alone tells how
    // many were written.
    STDMETHODIMP Next(ULONG count, Out* out, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_pos < m_items->size()) {
            Export((*m_items)[m_pos], out[n]);
            ++n;
            ++m_pos;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // Comparing with what is left, rather than adding first, keeps the position from passing
        // the end of the list.
        const std::size_t left = m_items->size() - m_pos;
        if (count > left) {
            m_pos = m_items->size();
            return S_FALSE;
        }
        m_pos += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Itf** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        ComObject<ConnEnumerator>* copy = nullptr;
        const HRESULT hr = CreateComObject(&copy);
        if (FAILED(hr))
            return hr;
        // The clone starts at the current position and then moves on its own; sharing the list is
        // possible because it is const.
        copy->m_items = m_items;
        copy->m_pos = m_pos;
        *out = copy;
        return S_OK;
    }

private:
    // The overload is chosen by the item type; each adds the reference that goes out with the raw
    // pointer.
    static void Export(const ComPtr<IConnectionPoint>& item, IConnectionPoint*& out)
    {
        out = item.Get();
        out->AddRef();
    }
    static void Export(const std::pair<DWORD, ComPtr<IUnknown>>& item, CONNECTDATA& out)
    {
        out.pUnk = item.second.Get();
        out.pUnk->AddRef();
        out.dwCookie = item.first;
    }
};

using ConnectionsEnumerator = ConnEnumerator<IEnumConnections, std::pair<DWORD, ComPtr<IUnknown>>, CONNECTDATA>;
using PointsEnumerator = ConnEnumerator<IEnumConnectionPoints, ComPtr<IConnectionPoint>, IConnectionPoint*>;

// Moves the items into a new enumerator and passes its first reference to the caller through out.
// The list must be set before the object is handed out, since the methods use m_items without a
// null test.
template <class Enumerator, class Itf>
HRESULT MakeConnEnumerator(std::vector<typename Enumerator::List::value_type> items, Itf** out)
{
    ComObject<Enumerator>* e = nullptr;
    HRESULT hr = CreateComObject(&e);
    if (FAILED(hr))
        return hr;
    hr = com_detail::Guard([&] {
        e->m_items = std::make_shared<const typename Enumerator::List>(std::move(items));
        return S_OK;
    });
    if (FAILED(hr)) {
        // The enumerator is still ours here, so it has to be released; out has not been written.
        e->Release();
        return hr;
    }
    *out = e;
    return S_OK;
}

// Fires mostly reach a handful of sinks; those are copied without a heap allocation.
constexpr std::size_t kInlineSinks = 8;

// One entry of the copy made by Fire. The sink is a raw pointer whose reference has no owner to
// drop it, so Fire must reach its release loop once the copy is made.
struct FireTarget {
    DWORD cookie;
    IDispatch* sink;   // one reference
};

}   // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, const IID& iid)
    : m_container(container), m_iid(iid)
{
}

ConnectionPoint::~ConnectionPoint()
{
    // A sink's last Release may call back (an Unadvise from its destructor); it then finds
    // an empty list rather than one being torn down.
    std::vector<Connection> released;
    {
        std::lock_guard lock(m_lock);
        released.swap(m_connections);
    }
}

// Answers for the point alone and does not pass other interfaces on to the container; clients
// reach that through GetConnectionPointContainer.
STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IConnectionPoint)
        return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ConnectionPoint::AddRef()
{
    return m_container->AddRef();
}

STDMETHODIMP_(ULONG) ConnectionPoint::Release()
{
    return m_container->Release();
}

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = m_container;
    m_container->AddRef();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    ComPtr<IUnknown> itf;
    // Asks the sink for the outgoing interface itself and stores that pointer. Fire later casts it
    // to IDispatch, so a point that is fired needs an interface derived from IDispatch. The call
    // into the sink is made before the lock is taken.
    if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&itf))) || !itf)
        return CONNECT_E_CANNOTCONNECT;
    return com_detail::Guard([&] {
        std::lock_guard lock(m_lock);
        // Cookies only grow and are not reused, so a stale cookie cannot hit a newer connection;
        // the last value is refused rather than wrapping to 0.
        if (m_lastCookie == 0xFFFFFFFFu)
            return CONNECT_E_ADVISELIMIT;
        // Appending growing cookies keeps the list sorted, which the binary searches need. The
        // counter advances after the append, so a failed append uses up no cookie.
        m_connections.push_back(Connection{m_lastCookie + 1, std::move(itf)});
        *cookie = ++m_lastCookie;
        return S_OK;
    });
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie)
{
    ComPtr<IUnknown> released;   // let go after the lock: the sink's Release may call back in
    {
        std::lock_guard lock(m_lock);
        // Finds the first cookie not below the one sought. With cookies 1, 2 and 5, looking for 3
        // stops at 5, so equality still has to be tested.
        auto it = std::lower_bound(m_connections.begin(), m_connections.end(), cookie,
                                   [](const Connection& c, DWORD k) { return c.cookie < k; });
        if (it == m_connections.end() || it->cookie != cookie)
            return CONNECT_E_NOCONNECTION;
        released = std::move(it->sink);
        m_connections.erase(it);
    }
    return S_OK;
}

// Each copied item holds its own reference, so sinks unadvised later stay alive, and are still
// listed, until the enumerator is gone.
STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> items;
    const HRESULT hr = com_detail::Guard([&] {
        std::lock_guard lock(m_lock);
        items.reserve(m_connections.size());
        for (const Connection& c : m_connections)
            items.emplace_back(c.cookie, c.sink);
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    return MakeConnEnumerator<ConnectionsEnumerator>(std::move(items), out);
}

UINT ConnectionPoint::ConnectionCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<UINT>(m_connections.size());
}

bool ConnectionPoint::IsConnected(DWORD cookie) const
{
    std::lock_guard lock(m_lock);
    auto it = std::lower_bound(m_connections.begin(), m_connections.end(), cookie,
                               [](const Connection& c, DWORD k) { return c.cookie < k; });
    return it != m_connections.end() && it->cookie == cookie;
}

// Calls every sink that was connected at the start and is still connected when its turn comes;
// sinks advised meanwhile wait for the next fire. The result covers the preparation only, as what
// each Invoke returns is ignored.
HRESULT ConnectionPoint::Fire(DISPID dispid, const VARIANT* args, UINT count)
{
    if (count && !args)
        return E_INVALIDARG;

    std::array<FireTarget, kInlineSinks> inlineTargets;
    std::vector<FireTarget> heapTargets;
    FireTarget* targets = inlineTargets.data();
    std::size_t targetCount = 0;
    HRESULT hr = com_detail::Guard([&] {
        std::lock_guard lock(m_lock);
        targetCount = m_connections.size();
        if (targetCount > kInlineSinks) {
            // Room is made before the first AddRef, so a failed allocation leaves no references
            // behind. Eight sinks fit inline; the ninth moves the whole copy to the heap.
            heapTargets.resize(targetCount);
            targets = heapTargets.data();
        }
        for (std::size_t i = 0; i < targetCount; ++i) {
            targets[i].cookie = m_connections[i].cookie;
            targets[i].sink = static_cast<IDispatch*>(m_connections[i].sink.Get());
            targets[i].sink->AddRef();
        }
        return S_OK;
    });
    if (FAILED(hr))
        return hr;

    // Arguments go to the sinks in reverse order, as Invoke takes them.
    std::array<VARIANT, 16> inlineArgs;
    std::vector<VARIANT> heapArgs;
    VARIANT* reversed = inlineArgs.data();
    if (count > inlineArgs.size()) {
        hr = com_detail::Guard([&] {
            heapArgs.resize(count);
            return S_OK;
        });
        // After a failed resize this pointer is not used: the calls are skipped, but the sinks are
        // still released below.
        reversed = heapArgs.data();
    }
    if (SUCCEEDED(hr)) {
        // For arguments a, b, c the array becomes c, b, a: args[0] lands at index 2.
        for (UINT i = 0; i < count; ++i)
            reversed[count - 1 - i] = args[i];
        DISPPARAMS params{count ? reversed : nullptr, nullptr, count, 0};
        for (std::size_t i = 0; i < targetCount; ++i) {
            // Takes the lock briefly for each sink and drops it before Invoke, so a handler that
            // disconnects a later sink stops that call.
            if (!IsConnected(targets[i].cookie))
                continue;   // unadvised since the fire began
            targets[i].sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                    nullptr, nullptr);
        }
    }
    // Runs on success and on failed argument setup alike, and balances the references taken with
    // the copy.
    for (std::size_t i = 0; i < targetCount; ++i)
        targets[i].sink->Release();
    return hr;
}

// The list is an array of IID pointers ended by a null; a null list gives a container without
// points. Its order is the order of enumeration.
ConnectionPointContainerBase::ConnectionPointContainerBase(const IID* const* iids)
{
    for (const IID* const* p = iids; p && *p; ++p)
        m_points.push_back(std::make_unique<ConnectionPoint>(this, **p));
}

ConnectionPointContainerBase::~ConnectionPointContainerBase() = default;

STDMETHODIMP ConnectionPointContainerBase::EnumConnectionPoints(IEnumConnectionPoints** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::vector<ComPtr<IConnectionPoint>> items;
    const HRESULT hr = com_detail::Guard([&] {
        items.reserve(m_points.size());
        // Each item adds a reference that counts on the container, so an enumerator keeps the
        // container alive.
        for (const auto& p : m_points)
            items.emplace_back(p.get());
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    return MakeConnEnumerator<PointsEnumerator>(std::move(items), out);
}

STDMETHODIMP ConnectionPointContainerBase::FindConnectionPoint(REFIID riid, IConnectionPoint** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ConnectionPoint* point = ConnectionPointFor(riid);
    if (!point)
        return CONNECT_E_NOCONNECTION;
    *out = point;
    point->AddRef();
    return S_OK;
}

// Returns a borrowed pointer without a reference, or null for an unknown interface;
// FindConnectionPoint adds the reference its caller receives.
ConnectionPoint* ConnectionPointContainerBase::ConnectionPointFor(REFIID iid) const
{
    for (const auto& p : m_points)
        if (p->Iid() == iid)
            return p.get();
    return nullptr;
}
