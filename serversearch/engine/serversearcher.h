#pragma once
// CServerSearcher: asks hosts one at a time, on its own thread, for their enumeration reply
// ("/enum/all" over HTTP through the socket protocol component) and posts what came back to
// its manager: a "checking" message per probe, busy marks around the connect, then the
// reply or the error text.
//
// The network side is an IProbeTransport, by default the search component's HTTP client; the
// manager's tests give a stub so that no probe of an address walk leaves loopback.
//
// Threads: the manager queues probes and starts, stops and deletes the searcher; probes run
// on the searcher's thread. Abort and CheckTimeout come from the manager's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"
#include "serversearch/http/servercommunicator.h"
#include "serversearch/threads/requestdispatcher.h"

namespace NSServerSearch {

// One host to ask.
struct SSearchProbe {
    DWORD port = 0;
    std::u16string proxyText;   // proxy value of the bar; empty for none
    std::u16string hostText;    // dotted IPv4 or a name as typed
    std::u16string queryText;   // appended after "?" when not empty
    DWORD address = 0;          // host-order IPv4 of an address walk, else 0
};

// The HTTP client as a searcher uses it; failures throw CServerCommunicator::SError.
class IProbeTransport {
public:
    virtual ~IProbeTransport() = default;
    // Counted up by every Abort. Connect is given the count as read before the searcher's
    // stop check and fails as aborted when an Abort has come since.
    virtual std::uint64_t AbortGeneration() const = 0;
    virtual void Connect(const std::u16string& bar, const std::vector<BYTE>& blob, std::u16string& addressText,
                         std::uint64_t generation) = 0;
    virtual void GetText(const std::u16string& path, std::u16string& body) = 0;
    virtual void Abort() noexcept = 0;
    // Abort, only while no Abort has come since `generation`.
    virtual void AbortGeneration(std::uint64_t generation) noexcept = 0;
};
using ProbeTransportFactory = std::function<std::unique_ptr<IProbeTransport>()>;
// The real one: CServerCommunicator over mh/mhp.so.
std::unique_ptr<IProbeTransport> MakeCommunicatorTransport();

// What a searcher needs of its manager; calls come from the searcher's thread.
class ISearcherOwner {
public:
    virtual ~ISearcherOwner() = default;
    virtual std::vector<BYTE> CredentialBlob() const = 0;
    virtual void PostChecking(std::u16string displayBar) = 0;
    virtual void PostMarkBusy(class CServerSearcher* searcher) = 0;
    virtual void PostResult(std::u16string hostText, std::u16string bar, std::u16string addressText,
                            std::u16string body) = 0;
    virtual void PostError(std::u16string text) = 0;
    virtual void PostFinished(CServerSearcher* searcher) = 0;
};

class CServerSearcher {
public:
    enum : int { kProbe = 0, kStop = 1 };

    CServerSearcher(ISearcherOwner& owner, std::unique_ptr<IProbeTransport> transport);
    ~CServerSearcher();
    CServerSearcher(const CServerSearcher&) = delete;
    CServerSearcher& operator=(const CServerSearcher&) = delete;

    // A probe, or nothing: no more work follows (the searcher then reports it finished).
    void PostProbe(std::optional<SSearchProbe> probe);
    bool Start() { return m_dispatcher.Start(); }
    // Drops the remaining probes and aborts the one running.
    void Stop();
    // Ends the thread after what is queued, and waits for it (the probe running is aborted
    // by Stop first when it must end soon).
    void EndAndJoin();

    // The time-out watch: aborts the connection when the searcher has been busy longer than
    // timeoutMs; the busy mark is cleared.
    void CheckTimeout(std::int64_t nowMs, std::int64_t timeoutMs);
    void MarkBusy(std::int64_t nowMs);

private:
    LONG Handle(int kind, std::optional<SSearchProbe>& probe, bool& handled);
    void HandleProbe(const SSearchProbe& probe);

    ISearcherOwner& m_owner;
    std::unique_ptr<IProbeTransport> m_transport;
    std::atomic<bool> m_stopped{false};
    // The time-out watch's view of the probe running: when it was marked busy (0: not
    // marked) and the abort generation it began under, so a time-out aborts that probe
    // and never the one after it.
    std::mutex m_busyLock;
    std::int64_t m_busySince = 0;
    std::uint64_t m_busyGeneration = 0;
    std::atomic<std::uint64_t> m_probeGeneration{0};
    // Last: its thread ends before the members it uses go.
    NSThreads::CSerialRequestDispatcherT<std::optional<SSearchProbe>> m_dispatcher;
};

}   // namespace NSServerSearch
