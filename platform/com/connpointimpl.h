#pragma once
// Connection points for a source object: a class lists its outgoing interfaces in a map and
// derives from ConnectionPointContainerImpl; each listed interface gets a ConnectionPoint
// that lives inside the object.
//
//     class CRotator2 : public ComObjectRoot, ..., public ConnectionPointContainerImpl<CRotator2> {
//         BEGIN_CONNECTION_POINT_MAP(CRotator2)
//             CONNECTION_POINT_ENTRY(DIID__IRotator2Events)
//         END_CONNECTION_POINT_MAP()
//         void Fire_OnBtnPushed(LONG code)
//         {
//             ConnectionPointFor(DIID__IRotator2Events)->FireArgs(1, CComVariant(code));
//         }
//     };
//
// Rules of a point:
// - Advise asks the sink for the point's IID (CONNECT_E_CANNOTCONNECT when it has none) and
//   keeps that pointer; cookies start at 1 and are never given twice while the point lives
//   (CONNECT_E_ADVISELIMIT once they run out). Unadvise of a cookie not connected:
//   CONNECT_E_NOCONNECTION.
// - Fire (for dispatch event interfaces, whose sinks are IDispatch) calls
//   Invoke(DISPATCH_METHOD) on every sink connected when the fire starts, in connection order. It works on a copy of the list, each sink held by a reference, so a
//   sink may unadvise itself or others, or advise new sinks, from inside its handler: a sink
//   unadvised before its turn is skipped, one advised during the fire first hears the next
//   one, and none is called after it is freed. A sink's failure does not stop the rest.
// - The point's reference count is its object's; QueryInterface answers IUnknown and
//   IConnectionPoint. Sinks are released when the object dies.
// Thread-safe: Advise, Unadvise and Fire may run on any threads at once; no lock is held
// while a sink runs.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* container, const IID& iid);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** out) override;

    // args in declared order (not reversed); they stay the caller's. S_OK, or E_OUTOFMEMORY
    // when the copy of the list cannot be made. The sinks' results are not reported.
    HRESULT Fire(DISPID dispid, const VARIANT* args, UINT count);
    template <class... A>
    HRESULT FireArgs(DISPID dispid, const A&... args)
    {
        if constexpr (sizeof...(A) == 0) {
            return Fire(dispid, nullptr, 0);
        } else {
            const VARIANT list[] = {static_cast<const VARIANT&>(args)...};
            return Fire(dispid, list, UINT(sizeof...(A)));
        }
    }

    const IID& Iid() const { return m_iid; }
    UINT ConnectionCount() const;

private:
    struct Connection {
        DWORD cookie;
        ComPtr<IUnknown> sink;   // the sink's interface of the point's IID
    };

    bool IsConnected(DWORD cookie) const;

    IConnectionPointContainer* m_container;   // the object this point lives in
    const IID m_iid;
    mutable std::mutex m_lock;
    std::vector<Connection> m_connections;    // in cookie order, which is connection order
    DWORD m_lastCookie = 0;
};

// The part of the container that does not depend on the class.
class ConnectionPointContainerBase : public IConnectionPointContainer {
public:
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

    // The point of a listed IID, or nullptr. No reference is added.
    ConnectionPoint* ConnectionPointFor(REFIID iid) const;

protected:
    // iids: the class's map, ending in nullptr.
    explicit ConnectionPointContainerBase(const IID* const* iids);
    ~ConnectionPointContainerBase();
    ConnectionPointContainerBase(const ConnectionPointContainerBase&) = delete;
    ConnectionPointContainerBase& operator=(const ConnectionPointContainerBase&) = delete;

private:
    std::vector<std::unique_ptr<ConnectionPoint>> m_points;
};

template <class T>
class ConnectionPointContainerImpl : public ConnectionPointContainerBase {
protected:
    ConnectionPointContainerImpl() : ConnectionPointContainerBase(T::ConnectionPointMap()) {}
};

#define BEGIN_CONNECTION_POINT_MAP(Class)                                                   \
    static const IID* const* ConnectionPointMap()                                           \
    {                                                                                       \
        static const IID* const kPoints_[] = {
#define CONNECTION_POINT_ENTRY(iidValue) &(iidValue),
#define END_CONNECTION_POINT_MAP()                                                          \
        nullptr};                                                                           \
        return kPoints_;                                                                    \
    }
