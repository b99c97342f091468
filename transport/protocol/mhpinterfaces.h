#pragma once
// The interfaces of the socket protocol component MarnholtProtocol (mh/mhp.so), as its
// callers use them: the search component's HTTP client (stream side) and the remote object
// transport (message side). Method order is the vtable order the callers rely on; "slot n"
// counts IUnknown's three methods first.
//
// Stream side: ISocketProtocol::GetConnector -> ISocketConnector::Connect(connection bar)
// -> ISocketConnection (Read, Write); ISocketStream (queried from it) adds Close.
// Message side: IProtocol::RegisterConnectionSink starts the listener; OpenConnection opens
// a connection from a connection string "{MHOLT|<bar>}"; each IConnectionEx delivers every
// message whole and in order to its IConnectionExReceiver as one global-memory block.
//
// Methods marked "reserved" keep their slot for callers that count slots; they answer
// E_NOTIMPL.

#include "platform/com/bstr.h"
#include "platform/com/globalmem.h"
#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_MarnholtProtocol = MakeGuid("{D9C103E1-7465-47A2-9F1F-BCB55E0702C3}");
inline constexpr const char16_t* kMarnholtProtocolProgId = u"MarnholtProtocol.MarnholtProtocol";

// ---- stream side ----------------------------------------------------------------------

struct ISocketConnection : IUnknown {
    // Slot 3: reads up to `size` bytes, waiting for at least one. At the end of the stream
    // it fails (HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)); it never succeeds with 0 bytes.
    STDMETHOD(Read)(BYTE* buffer, DWORD size, DWORD* read) = 0;
    // Slot 4: writes every byte or fails; *written (optional) holds what went out.
    STDMETHOD(Write)(const BYTE* data, DWORD count, DWORD* written) = 0;
};
PTZ_DECLARE_IID(ISocketConnection, "{1BECCEBF-D2A6-40F4-ACE7-E3E7FC77EEAF}");

struct ISocketStream : ISocketConnection {
    // Slot 5: closes the connection; a Read or Write blocked on another thread fails at once.
    STDMETHOD(Close)() = 0;
};
PTZ_DECLARE_IID(ISocketStream, "{01155FB9-9B5D-426C-B2C2-1A7423816299}");

struct ISocketConnector : IUnknown {
    // Slot 3: an open connection to the bar's "host", through its "proxy" when one is given.
    STDMETHOD(Connect)(BSTR connectionBar, ISocketConnection** connection) = 0;
    // Slot 4: ends a Connect in progress on any thread and refuses later ones; reads of the
    // connections this connector made fail too.
    STDMETHOD(Abort)() = 0;
};
PTZ_DECLARE_IID(ISocketConnector, "{335268CB-1489-4EBD-92C0-578D5ECEA9FD}");

struct ISocketProtocol : IUnknown {
    STDMETHOD(Reserved3)() = 0;
    // Slot 4: a new connector.
    STDMETHOD(GetConnector)(ISocketConnector** connector) = 0;
};
PTZ_DECLARE_IID(ISocketProtocol, "{F48DEC81-2CD0-49C9-82DA-45EDEA9EC5EB}");

// ---- message side ---------------------------------------------------------------------

struct IConnectionExReceiver;

// One piece of a message to send.
struct SConnectionPiece {
    const void* pData;
    DWORD cbData;
};

struct IConnectionEx : IUnknown {
    // Slot 3: sets the receiver of this connection's messages (null detaches). The
    // component holds a reference until the receiver is replaced or the connection ends.
    STDMETHOD(SetReceiver)(IConnectionExReceiver* receiver) = 0;
    // Slot 4: sends 1 or 2 pieces as one message; the pieces are no longer used on return.
    STDMETHOD(Send)(const SConnectionPiece* pieces, DWORD count) = 0;
    // Slot 5: closes the connection; no null delivery follows a local close.
    STDMETHOD(Close)() = 0;
};
PTZ_DECLARE_IID(IConnectionEx, "{7C690853-0C45-4966-B6B6-7038F1CBF658}");

struct IConnectionExReceiver : IUnknown {
    // Slot 3: one message as a global-memory block of exactly its size, or null when the
    // connection is gone. Setting *taken keeps the block (the receiver frees it); otherwise
    // the component frees it when the call returns. Called on the connection's own thread.
    STDMETHOD(DataReady)(HGLOBAL message, BOOL* taken) = 0;
};
PTZ_DECLARE_IID(IConnectionExReceiver, "{F080D852-0320-495E-B744-2105888BF20F}");

// Offered by a connection (QueryInterface) to a receiver that serves a message at length on
// the delivering thread: reading goes on on another thread of the connection, so later
// messages are not held back and no extra thread hand-off is needed for the served one.
struct IConnectionReaderHandOff : IUnknown {
    // Only from inside DataReady, on the delivering thread. S_OK: another thread reads from
    // now on, and later messages (the null delivery included) may be delivered while this
    // one is still being served; this thread reads no more once DataReady returns. S_FALSE:
    // not on the delivering thread, or handed off already; E_OUTOFMEMORY: no thread could
    // be had. Nothing changes unless S_OK.
    STDMETHOD(HandOffReading)() = 0;
};
PTZ_DECLARE_IID(IConnectionReaderHandOff, "{FBC27A34-05A3-44EA-9B09-A47E14464217}");

// Offered by a connection (QueryInterface): its peer, and an incoming connection's standing
// with the listener, which makes room for a new connection by closing an incoming one that
// is neither bound nor being bound (see incomingtable.h).
struct IConnectionPeer : IUnknown {
    // Slot 3: the peer's IP address as text ("127.0.0.2").
    STDMETHOD(GetPeerAddress)(BSTR* address) = 0;
    // Slot 4: the incoming connection serves the host for good (it completed a create or a
    // connect): the listener no longer closes it to make room. S_FALSE on a connection this
    // side opened.
    STDMETHOD(MarkBound)() = 0;
    // Slot 5: a create or connect is being served on the incoming connection (TRUE), or was
    // and left it unbound (FALSE); while it is, the listener does not close it to make room.
    // An error once the connection was closed to make room; S_FALSE on one this side opened.
    STDMETHOD(MarkBinding)(BOOL binding) = 0;
};
PTZ_DECLARE_IID(IConnectionPeer, "{5B0E7C1A-3D92-4F6B-8A47-C1E2D9F03B58}");

struct IConnectionSink : IUnknown {
    // Slot 3: a connection another process opened to this side's listener.
    STDMETHOD(OnConnection)(IConnectionEx* connection) = 0;
};
PTZ_DECLARE_IID(IConnectionSink, "{41ECF112-D900-4D44-A74A-821B63DFDC1C}");

struct IProtocol : IUnknown {
    STDMETHOD(Reserved3)() = 0;
    // Slot 4: registers the sink for incoming connections and starts the listener; a null
    // sink removes it and stops the listener. `reserved` must be 0.
    STDMETHOD(RegisterConnectionSink)(DWORD reserved, IConnectionSink* sink) = 0;
    STDMETHOD(Reserved5)() = 0;
    // Slot 6: a new connection from a connection string "{MHOLT|<bar>}".
    STDMETHOD(OpenConnection)(BSTR connectionString, IConnectionEx** connection) = 0;
};
PTZ_DECLARE_IID(IProtocol, "{D52A9514-B5DF-4AA3-BD50-3BA3FDED8EAA}");

struct IProtocolInfo : IUnknown {
    // Slot 3: this side's listener as a connection string.
    STDMETHOD(GetLocalAddress)(BSTR* address) = 0;
};
PTZ_DECLARE_IID(IProtocolInfo, "{190DDA71-F724-4364-A57B-7BF1F561E6A8}");

struct IConnectionInfo : IUnknown {
    STDMETHOD(Reserved3)() = 0;
    STDMETHOD(Reserved4)() = 0;
    STDMETHOD(Reserved5)() = 0;
    STDMETHOD(Reserved6)() = 0;
    // Slot 7: this side's listener as a connection string, with the local address of this
    // connection (the address the peer reached), so the peer can connect back.
    STDMETHOD(GetAddress)(BSTR* address) = 0;
};
PTZ_DECLARE_IID(IConnectionInfo, "{6B6F87E9-33CC-4D41-AEAF-33848B1A7C2C}");

// ---- the host process's HTTP side -------------------------------------------------------
// One listener port serves messages and HTTP: a connection that does not open with the
// message preamble goes to the stream sink the host process registered, with the bytes
// already read still to be read. Without a stream sink such connections are closed.

struct IStreamConnectionSink : IUnknown {
    // Slot 3: called on the connection's own thread; the connection ends when the sink
    // has returned and released the stream.
    STDMETHOD(OnStreamConnection)(ISocketStream* stream) = 0;
};
PTZ_DECLARE_IID(IStreamConnectionSink, "{669A383B-D6E3-4F43-AFB9-E9BF07636FDB}");

struct IProtocolStreamSide : IUnknown {
    // Slot 3: registers (or with null removes) the stream sink.
    STDMETHOD(RegisterStreamSink)(IStreamConnectionSink* sink) = 0;
};
PTZ_DECLARE_IID(IProtocolStreamSide, "{4E920811-D4B0-46FC-9DF9-9D991608C6EA}");
