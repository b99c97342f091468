#pragma once
// CServerSearcherManager: runs one search (address ranges with several searchers, one host,
// or the host of a known server again) on a thread of its own, reads the replies there, and
// reports through its event notifier:
//   event kServerFound: payload.server, an owned copy of the server's description;
//   event kMessage:     wParam = message kind (1 checking, 4 error, 5 server found,
//                       6 search completed), payload.text.
// "Search completed" comes exactly once per search, after every event queued before it:
// from the manager's thread when the last searcher finished or a Stop has ended the search,
// or from Stop when no search ran.
//
// Stopping: RequestStop returns at once. The searchers' connections are aborted, the reply
// being read stores and reports nothing more from the next object on (enumreply.h), and the
// manager's thread ends once its searchers have; the search's events end with "Search
// completed". Stop does the same and waits for that end. A window thread only ever asks.
//
// Bounds: a range search deals at most kMaxSearchAddresses addresses (a message says when
// the ranges hold more). What the replies describe is read within one budget per search
// (searchbudget.h), and a reply is read within the search's reply time-out from when its
// reading starts (no limit for kNoTimeout), as its probe was.
//
// Threads: the entries, RequestStop and Stop on the dialog's thread; requests, the reply
// reader, the engine's store and the events on the manager's thread; probes on the
// searchers' threads. The time-out watch and the reading's deadline read the injected
// monotonic clock.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "platform/base/clock.h"
#include "serversearch/engine/enumreply.h"
#include "serversearch/engine/searchbudget.h"
#include "serversearch/engine/serversearcher.h"
#include "serversearch/threads/eventnotifier.h"

namespace NSServerSearch {

enum class EServerSearchEvents { kServerFound = 0, kMessage = 1 };

struct SSearchEvent {
    SServerInfo server;    // kServerFound
    std::u16string text;   // kMessage
};

inline constexpr std::size_t kMaxSearchAddresses = 65536;
inline constexpr DWORD kNoTimeout = 0xFFFFFFFF;

struct SAddressPair {
    DWORD first = 0;   // host order
    DWORD last = 0;
};

// What a search needs of the engine, copied when the manager is made.
struct SSearchSetup {
    DWORD mask = kTypeAllServers;
    std::vector<BYTE> credentialBlob;
    std::u16string installedVersion;
    ComPtr<IUnknown> owner;                         // held by the info objects
    std::function<void(SFoundObject)> store;        // the engine's store
};

class CServerSearcherManager : public CEventNotifier<EServerSearchEvents, SSearchEvent>, private ISearcherOwner {
public:
    CServerSearcherManager(SSearchSetup setup, const IClock& clock,
                           ProbeTransportFactory transports = MakeCommunicatorTransport);
    ~CServerSearcherManager();
    CServerSearcherManager(const CServerSearcherManager&) = delete;
    CServerSearcherManager& operator=(const CServerSearcherManager&) = delete;

    // Each returns once the work has been dealt out (1); 0 while a search is running.
    int SearchRange(const std::u16string& proxyText, DWORD port, std::vector<SAddressPair> ranges, int parallel,
                    DWORD timeoutMs);
    int SearchHost(const std::u16string& proxyText, DWORD port, const std::u16string& hostText, DWORD timeoutMs);
    int ActualizeServer(IMoniker* moniker, DWORD timeoutMs);
    // Asks the running search to end and returns at once (see above).
    void RequestStop();
    // RequestStop, then waits for the manager's thread to end; fires "Search completed"
    // when no search ran to fire it.
    void Stop();
    bool IsRunning() const { return m_dispatcher.IsRunning(); }

private:
    enum : int {
        kResult = 0, kFinished = 1, kMessageRequest = 2, kMarkBusy = 3, kRange = 5, kHost = 6, kActualize = 7,
        kStartSearchers = 8, kStopSearchers = 9,
    };
    struct SMessage { std::u16string text; int kind = 0; };
    struct SRange { std::u16string proxy; DWORD port = 0; std::vector<SAddressPair> ranges; };
    struct SHost { std::u16string proxy; DWORD port = 0; std::u16string host; };
    using Payload = std::variant<std::monostate, SProbeResult, CServerSearcher*, SMessage, SRange, SHost, ComPtr<IMoniker>>;

    // ISearcherOwner, from the searchers' threads.
    std::vector<BYTE> CredentialBlob() const override { return m_setup.credentialBlob; }
    void PostChecking(std::u16string displayBar) override;
    void PostMarkBusy(CServerSearcher* searcher) override;
    void PostResult(std::u16string hostText, std::u16string bar, std::u16string addressText,
                    std::u16string body) override;
    void PostError(std::u16string text) override;
    void PostFinished(CServerSearcher* searcher) override;

    LONG Handle(int kind, Payload& payload, bool& handled);
    void WatchTimeouts();
    CServerSearcher& AddSearcher();
    void DealOneHost(const std::u16string& proxy, DWORD port, const std::u16string& host, const std::u16string& query);
    void HandleRange(SRange& range);
    void HandleActualize(IMoniker* moniker);
    void HandleFinished(CServerSearcher* searcher);
    void HandleStopSearchers();
    void HandleResult(const SProbeResult& result);
    void FireMessage(int kind, std::u16string text);
    void FireCompleted();
    int Begin(DWORD timeoutMs);
    static void KeepProxyPassword(const std::u16string& proxyText);

    SSearchSetup m_setup;
    const IClock& m_clock;
    ProbeTransportFactory m_transports;
    std::atomic<DWORD> m_timeoutMs{0};
    int m_parallel = 1;
    std::vector<std::unique_ptr<CServerSearcher>> m_searchers;   // the manager's thread only
    std::atomic<bool> m_completed{true};   // "Search completed" fired for the current search
    std::atomic<bool> m_stopping{false};   // the current search was asked to end
    CSearchBudget m_budget;                // the manager's thread only
    std::mutex m_entryLock;                // one entry or Stop at a time
    // Last: its thread ends before the members it uses go.
    NSThreads::CSerialRequestDispatcherT<Payload> m_dispatcher;
};

}   // namespace NSServerSearch
