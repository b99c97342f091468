#pragma once
// The interface release helper (module qvir): takes interface pointers over from its caller
// and releases them on threads of its own, so a Release that turns into a hanging remote
// call never blocks the caller.
//
// - AddInterfaceToRelease(p): the caller's reference passes to the helper (S_FALSE for null).
// - StartInterfacesRelease(): one new thread releases everything pending, in the order it
//   was added (S_OK with nothing pending, and then no thread). A thread that cannot be
//   started leaves the pointers pending and returns the failure.
// - FinishInterfacesRelease(ms): waits for all threads against one deadline (0xFFFFFFFF: no
//   deadline), then cancels the batch of each thread still running: the call under way and
//   every release the thread starts after it end at once (CancelThreadCallsFromNow). A
//   thread whose call cannot be cancelled is never killed: the module-wide keeper holds it
//   with its batch and joins it once it ends; DllCanUnloadNow stays S_FALSE while it holds
//   any.
// - At process exit the keeper cancels the batches it still holds and waits for their
//   threads up to kExitJoinMs; a thread still running then is left to end with the process.
// - Destroying the helper hands what is still pending to one last thread and its threads to
//   the keeper.
// Release threads accept call cancellation for their whole run. All methods are serialised
// by the object's lock.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/sync/event.h"

struct IInterfacesRelease : IUnknown {
    STDMETHOD(AddInterfaceToRelease)(IUnknown* pUnk) = 0;
    STDMETHOD(StartInterfacesRelease)() = 0;
    STDMETHOD(FinishInterfacesRelease)(ULONG ulTimeout) = 0;
};
PTZ_DECLARE_IID(IInterfacesRelease, "{763C756B-C769-4478-ACD6-C4DBD5E91744}");

inline constexpr CLSID CLSID_InterfacesRelease = MakeGuid("{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}");
// The proxy/stub class of IInterfacesRelease carries the interface's IID, as generated
// proxy/stub classes do.
inline constexpr CLSID CLSID_InterfacesReleasePS = MakeGuid("{763C756B-C769-4478-ACD6-C4DBD5E91744}");
inline constexpr GUID LIBID_RelinquoLib = MakeGuid("{96A87B72-2F53-446E-A2F2-604472E56AA0}");

namespace qvir {

// One release thread: its batch, its call-cancellation id and whether it has ended.
struct SReleaseThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<Event> finished;
    DWORD callThreadId = 0;
};

// How long process exit waits for release threads still held; a release hanging in a peer
// that ignores cancellation must not hold the process.
inline constexpr int kExitJoinMs = 2000;

// Holds threads that outlived their helper or their cancellation until they end.
class CReleaseKeeper {
public:
    static CReleaseKeeper& Instance();
    // Cancels the batches still held, joins their threads within kExitJoinMs and leaves the
    // rest to the process's end (the module is never unloaded while it holds any).
    ~CReleaseKeeper();
    void Keep(SReleaseThread thread);
    // Joins the threads that have ended; the number still running.
    std::size_t Reap();

private:
    std::mutex m_lock;
    std::vector<SReleaseThread> m_threads;
};

// Test seam: the next thread starts fail as if the system had no thread to give.
void FailThreadStartsForTesting(bool fail);

class CInterfacesRelease : public ComObjectRoot, public IInterfacesRelease {
public:
    BEGIN_COM_MAP(CInterfacesRelease)
        COM_INTERFACE_ENTRY(IInterfacesRelease)
    END_COM_MAP()

    void FinalRelease();

    STDMETHODIMP AddInterfaceToRelease(IUnknown* pUnk) override;
    STDMETHODIMP StartInterfacesRelease() override;
    STDMETHODIMP FinishInterfacesRelease(ULONG ulTimeout) override;

    std::size_t ThreadCount();
    // Threads of the list whose batch is done and that no start or finish has dropped yet.
    std::size_t EndedThreadCount();
    std::size_t PendingCount();

private:
    static HRESULT StartThread(std::vector<ComPtr<IUnknown>>& batch, SReleaseThread* started);

    std::mutex m_lock;
    std::vector<ComPtr<IUnknown>> m_pending;
    std::vector<SReleaseThread> m_threads;
};

// The module's class objects: the proxy/stub class first, then InterfacesRelease.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT RegisterModule();
HRESULT UnregisterModule();
HRESULT CanUnloadNow();

}  // namespace qvir
