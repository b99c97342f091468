#pragma once
// The proxy/stub framework's interfaces: channel buffers, proxy and stub buffers, their
// factory, call objects of asynchronous interfaces, and the call message.
//
// RPCOLEMESSAGE has a 64-bit layout of our own (pointers are 8 bytes); only code of this
// runtime builds and reads it. Buffer and cbBuffer belong to the channel that gave them out
// (GetBuffer) and go back through its FreeBuffer. dataRepresentation is always
// kNdrLittleEndian: the codec writes little-endian only.
//
// Call interception does not exist here: CoGetInterceptor answers E_NOINTERFACE, and callers
// fall back to the interface's proxy/stub factory.

#include "platform/com/unknwn.h"

inline constexpr HRESULT RPC_X_NULL_REF_POINTER = HRESULT_FROM_WIN32(1780);
inline constexpr HRESULT RPC_X_BAD_STUB_DATA = HRESULT_FROM_WIN32(1783);
inline constexpr HRESULT RPC_S_PROCNUM_OUT_OF_RANGE = HRESULT_FROM_WIN32(1745);
inline constexpr DWORD RPC_S_CALL_CANCELLED = 1818;
inline constexpr HRESULT RPC_S_CALLPENDING = HR(0x80010115);
inline constexpr HRESULT RPC_E_CALL_COMPLETE = HR(0x80010117);
inline constexpr HRESULT RPC_E_RETRY = HR(0x80010109);
inline constexpr HRESULT CO_E_CANCEL_DISABLED = HR(0x8001013A);
inline constexpr ULONG kNdrLittleEndian = 0x10;

struct RPCOLEMESSAGE {
    void* reserved1;
    ULONG dataRepresentation;
    void* Buffer;
    ULONG cbBuffer;
    ULONG iMethod;
    void* reserved2[5];
    ULONG rpcFlags;
};

struct ISynchronize : IUnknown {
    STDMETHOD(Wait)(DWORD dwFlags, DWORD dwMilliseconds) = 0;
    STDMETHOD(Signal)() = 0;
    STDMETHOD(Reset)() = 0;
};
PTZ_DECLARE_IID(ISynchronize, "{00000030-0000-0000-C000-000000000046}");

struct ISynchronizeHandle : IUnknown {
    STDMETHOD(GetHandle)(HANDLE* ph) = 0;
};
PTZ_DECLARE_IID(ISynchronizeHandle, "{00000031-0000-0000-C000-000000000046}");

struct ICancelMethodCalls : IUnknown {
    STDMETHOD(Cancel)(ULONG ulSeconds) = 0;
    STDMETHOD(TestCancel)() = 0;
};
PTZ_DECLARE_IID(ICancelMethodCalls, "{00000029-0000-0000-C000-000000000046}");

// GetBuffer gives msg->Buffer with at least msg->cbBuffer bytes; on the server side (inside
// a stub's Invoke) it replaces the request buffer with the reply's, and the channel frees the
// request. SendReceive replaces the request with the reply on success and frees the request
// on failure (Buffer is null then). FreeBuffer takes any buffer the channel gave out.
struct IRpcChannelBuffer : IUnknown {
    STDMETHOD(GetBuffer)(RPCOLEMESSAGE* pMessage, REFIID riid) = 0;
    STDMETHOD(SendReceive)(RPCOLEMESSAGE* pMessage, ULONG* pStatus) = 0;
    STDMETHOD(FreeBuffer)(RPCOLEMESSAGE* pMessage) = 0;
    STDMETHOD(GetDestCtx)(DWORD* pdwDestContext, void** ppvDestContext) = 0;
    STDMETHOD(IsConnected)() = 0;
};
PTZ_DECLARE_IID(IRpcChannelBuffer, "{D5F56B60-593B-101A-B569-08002B2DBF7A}");

struct IRpcChannelBuffer2 : IRpcChannelBuffer {
    STDMETHOD(GetProtocolVersion)(DWORD* pdwVersion) = 0;
};
PTZ_DECLARE_IID(IRpcChannelBuffer2, "{594F31D0-7F19-11D0-B194-00A0C90DC8BF}");

struct IAsyncRpcChannelBuffer : IRpcChannelBuffer2 {
    STDMETHOD(Send)(RPCOLEMESSAGE* pMsg, ISynchronize* pSync, ULONG* pulStatus) = 0;
    STDMETHOD(Receive)(RPCOLEMESSAGE* pMsg, ULONG* pulStatus) = 0;
    STDMETHOD(GetDestCtxEx)(RPCOLEMESSAGE* pMsg, DWORD* pdwDestContext, void** ppvDestContext) = 0;
};
PTZ_DECLARE_IID(IAsyncRpcChannelBuffer, "{A5029FB6-3C34-11D1-9C99-00C04FB998AA}");

struct IRpcProxyBuffer : IUnknown {
    STDMETHOD(Connect)(IRpcChannelBuffer* pRpcChannelBuffer) = 0;
    STDMETHOD_(void, Disconnect)() = 0;
};
PTZ_DECLARE_IID(IRpcProxyBuffer, "{D5F56A34-593B-101A-B569-08002B2DBF7A}");

struct IRpcStubBuffer : IUnknown {
    STDMETHOD(Connect)(IUnknown* pUnkServer) = 0;
    STDMETHOD_(void, Disconnect)() = 0;
    STDMETHOD(Invoke)(RPCOLEMESSAGE* pMsg, IRpcChannelBuffer* pChannel) = 0;
    STDMETHOD_(IRpcStubBuffer*, IsIIDSupported)(REFIID riid) = 0;
    STDMETHOD_(ULONG, CountRefs)() = 0;
    STDMETHOD(DebugServerQueryInterface)(void** ppv) = 0;
    STDMETHOD_(void, DebugServerRelease)(void* pv) = 0;
};
PTZ_DECLARE_IID(IRpcStubBuffer, "{D5F56AFC-593B-101A-B569-08002B2DBF7A}");

struct IPSFactoryBuffer : IUnknown {
    // ppv gets the interface of the new proxy with one reference counted on pUnkOuter.
    STDMETHOD(CreateProxy)(IUnknown* pUnkOuter, REFIID riid, IRpcProxyBuffer** ppProxy, void** ppv) = 0;
    STDMETHOD(CreateStub)(REFIID riid, IUnknown* pUnkServer, IRpcStubBuffer** ppStub) = 0;
};
PTZ_DECLARE_IID(IPSFactoryBuffer, "{D5F569D0-593B-101A-B569-08002B2DBF7A}");

struct ICallFactory : IUnknown {
    STDMETHOD(CreateCall)(REFIID riid, IUnknown* pCtrlUnk, REFIID riid2, IUnknown** ppv) = 0;
};
PTZ_DECLARE_IID(ICallFactory, "{1C733A30-2A1C-11CE-ADE5-00AA0044773D}");

struct AsyncIUnknown : IUnknown {
    STDMETHOD(Begin_QueryInterface)(REFIID riid) = 0;
    STDMETHOD(Finish_QueryInterface)(void** ppvObject) = 0;
    STDMETHOD(Begin_AddRef)() = 0;
    STDMETHOD_(ULONG, Finish_AddRef)() = 0;
    STDMETHOD(Begin_Release)() = 0;
    STDMETHOD_(ULONG, Finish_Release)() = 0;
};
PTZ_DECLARE_IID(AsyncIUnknown, "{000E0000-0000-0000-C000-000000000046}");

// Call interception: declared with the members callers use, so that a proxy built on an
// interceptor compiles and can be tested over a frame of its own; no object of this runtime
// implements them. Marshal and Unmarshal take and give the buffer's data representation.
struct CALLFRAME_MARSHALCONTEXT {
    BOOL fIn;
    DWORD dwDestContext;
    void* pvDestContext;
    IUnknown* punkReserved;
    GUID guidTransferSyntax;
};

struct ICallFrame : IUnknown {
    STDMETHOD(GetIIDAndMethod)(IID* pIID, ULONG* piMethod) = 0;
    STDMETHOD(GetMarshalSizeMax)(CALLFRAME_MARSHALCONTEXT* pmshlContext, DWORD mshlflags, ULONG* pcbBufferNeeded) = 0;
    STDMETHOD(Marshal)(CALLFRAME_MARSHALCONTEXT* pmshlContext, DWORD mshlflags, void* pBuffer, ULONG cbBuffer,
                       ULONG* pcbBufferUsed, ULONG* pdataRep, ULONG* prpcFlags) = 0;
    STDMETHOD(Unmarshal)(void* pBuffer, ULONG cbBuffer, ULONG dataRep, CALLFRAME_MARSHALCONTEXT* pcontext,
                         ULONG* pcbUnmarshalled) = 0;
};
PTZ_DECLARE_IID(ICallFrame, "{D573B4B0-894E-11D2-B8B6-00C04FB9618A}");

struct ICallFrameEvents : IUnknown {
    STDMETHOD(OnCall)(ICallFrame* pFrame) = 0;
};
PTZ_DECLARE_IID(ICallFrameEvents, "{FD5E0843-FC91-11D0-97D7-00C04FB9618A}");

struct ICallInterceptor : IUnknown {
    STDMETHOD(RegisterSink)(ICallFrameEvents* psink) = 0;
};
PTZ_DECLARE_IID(ICallInterceptor, "{60C7CA75-896D-11D2-B8B6-00C04FB9618A}");

// E_NOINTERFACE always (*ppv null), E_POINTER for a null ppv.
HRESULT CoGetInterceptor(REFIID iidIntercepted, IUnknown* punkOuter, REFIID iid, void** ppv);

// The proxy/stub class of riid: HKEY_CLASSES_ROOT\Interface\{iid}\ProxyStubClsid32.
// REGDB_E_IIDNOTREG when the interface or its value is not registered, E_INVALIDARG for a
// null pclsid, REGDB_E_INVALIDVALUE for a value that is not a class id.
HRESULT CoGetPSClsid(REFIID riid, CLSID* pclsid);
