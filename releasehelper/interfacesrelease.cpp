/*
 * Releases interface pointers on background threads, so that a hanging Release does not hold up
 * the caller. Pointers gather in a pending list until a start moves the whole list to one new
 * thread; finishing waits for such threads and passes those still running, their calls cancelled,
 * to a process-wide keeper. Whoever holds a thread's record learns of its end through a shared
 * flag and event, and must join it, pass it on or, at exit, detach it. The last part supplies the
 * proxy and stub, the class objects and the registry entries.
 */
#include "releasehelper/interfacesrelease.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "platform/com/callcancel.h"
#include "platform/com/classfactory.h"
#include "platform/com/comreg.h"
#include "platform/com/module.h"
#include "platform/com/psframework.h"

namespace qvir {

namespace {

std::atomic<bool> g_failStarts{false};
constexpr ULONG kInfinite = 0xFFFFFFFF;

// True once the batch has been released; the thread itself may still be on its last few
// instructions, so joining it then is brief.
bool IsFinished(const SReleaseThread& t)
{
    return t.done->load();
}

void Join(SReleaseThread& t)
{
    if (t.thread.joinable())
        t.thread.join();
}

}  // namespace

// Stays in force until called again with false: every start in between fails, not just the next
// one.
void FailThreadStartsForTesting(bool fail)
{
    g_failStarts = fail;
}

// ---- keeper ----

CReleaseKeeper& CReleaseKeeper::Instance()
{
    static CReleaseKeeper keeper;
    return keeper;
}

// Works on a list taken out under the lock, in three passes: cancel all, wait for all, then join
// or let go. Cancelling all of them before the first wait lets the threads wind down side by side.
CReleaseKeeper::~CReleaseKeeper()
{
    std::vector<SReleaseThread> threads;
    {
        std::lock_guard guard(m_lock);
        threads.swap(m_threads);
    }
    // The process is going: what is left of each batch is no longer wanted, so every call
    // its thread waits for, or starts from here on, ends at once.
    for (auto& t : threads) {
        if (!IsFinished(t))
            (void)CancelThreadCallsFromNow(t.callThreadId);
    }
    // The threads share one deadline: with 2000 ms in total, a first thread that takes 1500 leaves
    // 500 for the next. Past the deadline the wait is 0 and merely looks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitJoinMs);
    for (auto& t : threads) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        (void)t.finished->Wait(std::max<std::int64_t>(0, left));
    }
    for (auto& t : threads) {
        if (IsFinished(t))
            Join(t);
        else if (t.thread.joinable())
            t.thread.detach();  // only at exit: a release that ignores cancellation ends with the process
    }
}

// Takes the thread over. Nothing is joined here; an ended thread stays in the list until the next
// Reap or process exit.
void CReleaseKeeper::Keep(SReleaseThread thread)
{
    std::lock_guard guard(m_lock);
    m_threads.push_back(std::move(thread));
}

// Ended threads are moved out under the lock and joined after it is dropped, so Keep is not held
// up by a join.
std::size_t CReleaseKeeper::Reap()
{
    std::vector<SReleaseThread> ended;
    std::size_t running = 0;
    {
        std::lock_guard guard(m_lock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (IsFinished(*it)) {
                ended.push_back(std::move(*it));
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        running = m_threads.size();
    }
    for (auto& t : ended)
        Join(t);
    return running;
}

// ---- CInterfacesRelease ----

HRESULT CInterfacesRelease::StartThread(std::vector<ComPtr<IUnknown>>& batch, SReleaseThread* started)
{
    // Checked before the batch is touched, so the caller's pointers stay where they are.
    if (g_failStarts)
        return E_OUTOFMEMORY;
    SReleaseThread t;
    try {
        t.done = std::make_shared<std::atomic<bool>>(false);
        t.finished = std::make_shared<Event>(true, false);
        // The batch is shared between this function and the thread's closure: if no thread starts,
        // the closure is gone but the pointers can still be taken back from here.
        auto owned = std::make_shared<std::vector<ComPtr<IUnknown>>>(std::move(batch));
        auto idReady = std::make_shared<Event>(true, false);
        auto id = std::make_shared<std::atomic<DWORD>>(0);
        try {
            t.thread = std::thread([owned, done = t.done, finished = t.finished, idReady, id] {
                (void)CoEnableCallCancellation(nullptr);
                id->store(CoGetCallThreadId());
                idReady->Set();
                // Cleared one by one because a vector does not promise the order in which it
                // destroys its elements.
                for (auto& p : *owned)
                    p = nullptr;  // in the order they were added
                owned->clear();
                (void)CoDisableCallCancellation(nullptr);
                // The flag goes up before the event, so whoever wakes from the event finds
                // IsFinished true and joins instead of cancelling.
                done->store(true);
                finished->Set();
            });
        } catch (const std::system_error& e) {
            batch = std::move(*owned);  // back to pending
            // std::thread reports a lack of threads as EAGAIN, which becomes the out-of-memory
            // code; other values are passed on as they are.
            return HRESULT_FROM_WIN32(e.code().value() == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : DWORD(e.code().value()));
        }
        // The id is what a cancellation needs; the thread records it first thing.
        idReady->Wait(-1);
        t.callThreadId = id->load();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *started = std::move(t);
    return S_OK;
}

STDMETHODIMP CInterfacesRelease::AddInterfaceToRelease(IUnknown* pUnk)
{
    if (!pUnk)
        return S_FALSE;
    std::lock_guard guard(m_lock);
    try {
        ComPtr<IUnknown> p;
        // Attach adopts the caller's reference without adding one, so the release thread gives up
        // exactly that reference.
        p.Attach(pUnk);
        m_pending.push_back(std::move(p));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CInterfacesRelease::StartInterfacesRelease()
{
    std::lock_guard guard(m_lock);
    if (m_pending.empty())
        return S_OK;
    // Ended threads are dropped here so that repeated starts without a finish do not pile them up.
    // Each is joined before the erase, because moving another record over a joinable std::thread
    // would terminate the process.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (IsFinished(*it)) {
            Join(*it);
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
    SReleaseThread t;
    HRESULT hr = StartThread(m_pending, &t);
    if (FAILED(hr))
        return hr;  // the pointers stay pending
    // The vector was moved from, which leaves its content unspecified; clearing makes it surely
    // empty for the next additions.
    m_pending.clear();
    try {
        m_threads.push_back(std::move(t));
    } catch (const std::bad_alloc&) {
        // A push_back that fails to allocate has not moved its argument yet, so t is still whole
        // and the keeper can take it.
        CReleaseKeeper::Instance().Keep(std::move(t));
    }
    return S_OK;
}

// The lock is held through the waiting, so other calls on this object block until it is over. A
// timeout of 0 does not wait and goes straight to cancelling what still runs.
STDMETHODIMP CInterfacesRelease::FinishInterfacesRelease(ULONG ulTimeout)
{
    std::lock_guard guard(m_lock);
    if (m_threads.empty())
        return S_OK;
    // One deadline for all of them, however many there are.
    const auto start = std::chrono::steady_clock::now();
    for (auto& t : m_threads) {
        std::int64_t left = -1;
        if (ulTimeout != kInfinite) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            // With a timeout of 5000 and 3000 already spent on the first thread, the second gets
            // 2000; later ones get 0 once the time is used up. The -1 above waits without limit.
            left = std::max<std::int64_t>(0, std::int64_t(ulTimeout) - spent);
        }
        t.finished->Wait(left);
    }
    for (auto& t : m_threads) {
        if (IsFinished(t)) {
            Join(t);
            continue;
        }
        // The whole batch is cancelled, not just the call under way: a release that starts
        // after this ends at once too. A call that cannot be cancelled keeps its thread;
        // nothing here kills it.
        (void)CancelThreadCallsFromNow(t.callThreadId);
        CReleaseKeeper::Instance().Keep(std::move(t));
    }
    // By now each record has been joined or moved away, so no joinable thread is destroyed here.
    m_threads.clear();
    return S_OK;
}

// Both lists are emptied under the lock and dealt with outside it, so the last references are not
// released while it is held.
void CInterfacesRelease::FinalRelease()
{
    std::vector<ComPtr<IUnknown>> pending;
    std::vector<SReleaseThread> threads;
    {
        std::lock_guard guard(m_lock);
        pending.swap(m_pending);
        threads.swap(m_threads);
    }
    CReleaseKeeper& keeper = CReleaseKeeper::Instance();
    if (!pending.empty()) {
        SReleaseThread last;
        if (SUCCEEDED(StartThread(pending, &last)))
            keeper.Keep(std::move(last));
        else
            pending.clear();  // no thread to be had: released here after all
    }
    for (auto& t : threads)
        keeper.Keep(std::move(t));
    (void)keeper.Reap();
}

// Includes threads that have ended but have not been joined yet.
std::size_t CInterfacesRelease::ThreadCount()
{
    std::lock_guard guard(m_lock);
    return m_threads.size();
}

std::size_t CInterfacesRelease::EndedThreadCount()
{
    std::lock_guard guard(m_lock);
    return std::size_t(std::count_if(m_threads.begin(), m_threads.end(), [](const SReleaseThread& t) { return IsFinished(t); }));
}

std::size_t CInterfacesRelease::PendingCount()
{
    std::lock_guard guard(m_lock);
    return m_pending.size();
}

// ---- module ----

namespace {

// The pointer is turned into the interface before it becomes void*, since the two bases of P may
// lie at different addresses. DeletePart has to retrace exactly these casts.
template <class P>
void* MakePart(ProxyCore* core)
{
    auto* p = new P;
    p->m_core = core;
    return static_cast<IInterfacesRelease*>(p);
}
template <class P>
void DeletePart(void* itf)
{
    delete static_cast<P*>(static_cast<IInterfacesRelease*>(itf));
}

// Each method forwards with its index in kMethods, so the two must keep the same order.
class CInterfacesReleaseProxy : public IInterfacesRelease, public ProxyPart {
public:
    virtual ~CInterfacesReleaseProxy() = default;
    PTZ_PROXY_UNKNOWN()
    STDMETHODIMP AddInterfaceToRelease(IUnknown* pUnk) override { return Caller{m_core, 0}(pUnk); }
    STDMETHODIMP StartInterfacesRelease() override { return Caller{m_core, 1}(); }
    STDMETHODIMP FinishInterfacesRelease(ULONG ulTimeout) override { return Caller{m_core, 2}(LONG(ulTimeout)); }
};

// The timeout travels as a signed LONG and is turned back here: 0xFFFFFFFF goes out as -1 and
// arrives as 0xFFFFFFFF again, so "no deadline" survives the trip.
HRESULT StubFinish(void* object, const ArgSlot* args)
{
    return static_cast<IInterfacesRelease*>(object)->FinishInterfacesRelease(ULONG(LONG(args[0])));
}

const MethodDesc kMethods[] = {
    {"AddInterfaceToRelease", "I", &IID_IUnknown, &StubCall<&IInterfacesRelease::AddInterfaceToRelease>},
    {"StartInterfacesRelease", "", nullptr, &StubCall<&IInterfacesRelease::StartInterfacesRelease>},
    {"FinishInterfacesRelease", "L", nullptr, &StubFinish},
};
const InterfaceDesc kDesc{IIDOf<IInterfacesRelease>(), u"IInterfacesRelease", 6, kMethods, {},
                          &MakePart<CInterfacesReleaseProxy>, &DeletePart<CInterfacesReleaseProxy>};
const InterfaceDesc* const kDescs[] = {&kDesc};

ClassObjectTable& Classes()
{
    static ClassObjectTable classes{ClassEntry<CInterfacesRelease>(CLSID_InterfacesRelease)};
    return classes;
}

// Registering and unregistering both build their list here, so what is written is also what is
// removed.
std::vector<RegEntry> ClassEntries()
{
    ClassRegistration reg;
    reg.clsid = CLSID_InterfacesRelease;
    reg.description = u"InterfacesRelease Class";
    reg.threadingModel = u"Both";
    reg.hasTypeLib = true;
    reg.typeLib = LIBID_RelinquoLib;
    auto entries = ClassRegistrationEntries(reg);
    // This is CLSID_InterfacesRelease written out as text; the two have to change together.
    entries.push_back(RegKey(u"CLSID\\{6D36F07C-AFEB-42AC-BCFB-3462E575FE84}\\Programmable"));
    for (auto& e : TypeLibRegistrationEntries(LIBID_RelinquoLib, u"1.0", u"Relinquo 1.0 Type Library"))
        entries.push_back(e);
    return entries;
}

std::vector<RegEntry> ProxyStubEntries()
{
    ClassRegistration reg;
    reg.clsid = CLSID_InterfacesReleasePS;
    reg.description = u"PSFactoryBuffer";
    reg.threadingModel = u"Both";
    auto entries = ClassRegistrationEntries(reg);
    for (auto& e : InterfaceRegistrationEntries(IIDOf<IInterfacesRelease>(), u"IInterfacesRelease", 6,
                                                CLSID_InterfacesReleasePS))
        entries.push_back(e);
    return entries;
}

}  // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid == CLSID_InterfacesReleasePS) {
        // Created on the first request and kept from then on; QueryInterface gives each caller a
        // reference of its own.
        static IPSFactoryBuffer* factory = [] {
            IPSFactoryBuffer* f = nullptr;
            return SUCCEEDED(CreateTablePSFactory(kDescs, &f)) ? f : nullptr;
        }();
        if (!factory)
            return E_OUTOFMEMORY;
        return factory->QueryInterface(riid, ppv);
    }
    return Classes().GetClassObject(clsid, riid, ppv);
}

HRESULT RegisterModule()
{
    HRESULT hr = RegisterEntries(ClassEntries());
    if (FAILED(hr))
        return hr;
    return RegisterEntries(ProxyStubEntries());
}

// Goes on after a failure, so one bad entry in the first set does not leave the second behind; the
// first failure is the one reported.
HRESULT UnregisterModule()
{
    HRESULT hr = UnregisterEntries(ClassEntries());
    HRESULT hr2 = UnregisterEntries(ProxyStubEntries());
    return FAILED(hr) ? hr : hr2;
}

HRESULT CanUnloadNow()
{
    // A thread in the keeper still runs code of this module, so unloading has to wait for it even
    // when no object is left.
    if (CReleaseKeeper::Instance().Reap() != 0)
        return S_FALSE;
    return ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

}  // namespace qvir
