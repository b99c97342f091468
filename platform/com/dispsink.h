#pragma once
// The host's side of an event interface: an IDispatch built from a table of handlers, and
// the calls that connect it to a source's connection point.
//
//     ComPtr<IDispatch> sink;
//     CreateDispEventSink(DIID__IRotator2Events,
//         {{1, {kDispI4}, [this](const VARIANT* a) { StartMove(a[0].lVal); return S_OK; }},
//          {2, {kDispI4}, [this](const VARIANT* a) { StopMove(a[0].lVal); return S_OK; }}},
//         &sink);
//     m_padEvents.Connect(pad, DIID__IRotator2Events, sink);
//
// The sink answers IUnknown, IDispatch and the event IID. Invoke (DISPATCH_METHOD) finds
// the handler of the dispid, checks the count of positional arguments (optional
// parameters may be left out; no named arguments), coerces them to the declared types as
// dispinvoke.h does and passes them in declared order; they stay the caller's. A dispid
// without handler is DISP_E_MEMBERNOTFOUND, a handler that fails or throws gives
// DISP_E_EXCEPTION. The sink has no type information (GetTypeInfoCount 0) and no names.
// Handlers run on the thread that fires; the sink adds no locking of its own.

#include <functional>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispmembers.h"

using DispSinkHandler = std::function<HRESULT(const VARIANT* args)>;

struct DispSinkEntry {
    DISPID dispid;
    std::vector<DispType> params;   // at most kDispMaxParams
    DispSinkHandler handler;
};

// E_INVALIDARG for an entry with too many parameters or without a handler.
HRESULT CreateDispEventSink(const IID& eventIid, std::vector<DispSinkEntry> entries, IDispatch** out);

// Connects sink to source's connection point for iid. Errors: E_INVALIDARG for a null
// source or sink, the source's answer to QueryInterface(IConnectionPointContainer) and
// FindConnectionPoint, then the point's Advise (CONNECT_E_CANNOTCONNECT ...).
HRESULT AtlAdvise(IUnknown* source, IUnknown* sink, REFIID iid, DWORD* cookie);
HRESULT AtlUnadvise(IUnknown* source, REFIID iid, DWORD cookie);

// One sink connected to one source; disconnected at the latest on destruction. It holds
// the connection point (and so the source) while connected, never the sink.
// Not thread-safe: one owner thread.
class EventConnection {
public:
    EventConnection() = default;
    ~EventConnection();
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;

    // Disconnects a previous connection first. Errors as AtlAdvise.
    HRESULT Connect(IUnknown* source, REFIID iid, IUnknown* sink);
    // S_FALSE when not connected.
    HRESULT Disconnect();
    bool IsConnected() const { return m_point != nullptr; }
    DWORD Cookie() const { return m_cookie; }

private:
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};
