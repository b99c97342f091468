#pragma once
// The transport manager QVDCOMManager: CreateInstance of a class in another process by
// connection string, ConnectToObject for an object another process exported, and the local
// address. At most one manager lives in a process: its class object hands out the current
// one and makes a fresh one (new protocol object, new worker) once the last reference went.
//
// Start-up: the channel manager (protocol object, worker), its listener (a failure is
// traced and ignored), the stub side's request server, and ThreadPoolMaxSize (REG_DWORD
// under HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel\Marnholt; 0, absent or of another type changes
// nothing) as the transport pool's maximum. The final release takes the instance out under
// the class object's lock and shuts it down after leaving it, so threads that still need
// the class object never wait on a shutdown.

#include <atomic>
#include <mutex>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/unknwn.h"
#include "transport/qvdc/channelmanager.h"

namespace qvdc {

inline constexpr CLSID CLSID_QVDCOMManager = MakeGuid("{4E8C074A-6FEF-4AE0-B452-BC41720ED941}");

struct IQVDCOMManager : IUnknown {
    STDMETHOD(CreateInstance)(BSTR connection, REFCLSID clsid, REFIID riid, DWORD reserved, void** ppv) = 0;
    STDMETHOD(ConnectToObject)(DWORD handle, REFIID riid, const char* address, DWORD cbAddress, void** ppv) = 0;
    STDMETHOD(GetLocalMoniker)(BSTR* address) = 0;
};
PTZ_DECLARE_IID(IQVDCOMManager, "{8363C120-E99B-4977-BD38-CE4CAB084F29}");

class CStubRequestServer;

class CQVDCOMManager final : public IQVDCOMManager {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(BSTR connection, REFCLSID clsid, REFIID riid, DWORD reserved, void** ppv) override;
    STDMETHODIMP ConnectToObject(DWORD handle, REFIID riid, const char* address, DWORD cbAddress,
                                 void** ppv) override;
    STDMETHODIMP GetLocalMoniker(BSTR* address) override;

    CChannelManager* Channels() const { return m_channels; }

    // The class object's work: the current manager, or a new one (riid of it).
    static HRESULT CreateOrGet(IUnknown* outer, REFIID riid, void** ppv);
    // The class object (IClassFactory) of QVDCOMManager, one per process.
    static HRESULT GetClassObject(REFIID riid, void** ppv);

private:
    CQVDCOMManager();
    ~CQVDCOMManager();
    HRESULT FinalConstruct();
    void Shutdown();

    std::atomic<ULONG> m_refs{0};
    ComObject<CChannelManager>* m_channels = nullptr;
    std::shared_ptr<CStubRequestServer> m_server;
};

}  // namespace qvdc
