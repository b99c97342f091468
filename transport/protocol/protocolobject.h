#pragma once
// MarnholtProtocol: the component's one class. It hands out stream-side connectors and
// opens and accepts message connections. The listener runs from the registration of a
// connection sink until its removal or the object's end; the object holds the sink until
// then.

#include <memory>
#include <mutex>

#include "platform/com/comobject.h"
#include "transport/protocol/listener.h"
#include "transport/protocol/mhpinterfaces.h"
#include "transport/protocol/protocolshared.h"

class CMarnholtProtocol : public ComObjectRoot,
                          public ISocketProtocol,
                          public IProtocol,
                          public IProtocolInfo,
                          public IProtocolStreamSide {
public:
    BEGIN_COM_MAP(CMarnholtProtocol)
        COM_INTERFACE_ENTRY(IProtocol)
        COM_INTERFACE_ENTRY(ISocketProtocol)
        COM_INTERFACE_ENTRY(IProtocolInfo)
        COM_INTERFACE_ENTRY(IProtocolStreamSide)
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    // ISocketProtocol and IProtocol share the name of their third slot.
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP GetConnector(ISocketConnector** connector) override;

    STDMETHODIMP RegisterConnectionSink(DWORD reserved, IConnectionSink* sink) override;
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP OpenConnection(BSTR connectionString, IConnectionEx** connection) override;

    STDMETHODIMP GetLocalAddress(BSTR* address) override;

    STDMETHODIMP RegisterStreamSink(IStreamConnectionSink* sink) override;

private:
    HRESULT Open(BSTR connectionString, IConnectionEx** connection);

    std::shared_ptr<ProtocolShared> m_shared;
    std::mutex m_listenerLock;
    std::shared_ptr<Listener> m_listener;   // guarded by m_listenerLock
};
