/*
 * Carries a search from the caller's thread to the manager's and back out as events. An entry
 * resets the state, starts the dispatcher's thread and posts one request; its handler makes the
 * searchers, deals them their probes and queues their start. The searchers post replies, messages
 * and their own end into the same queue, where replies are read into the engine's store and the
 * notifier. When the last searcher has ended, or a stop request is handled, the queue is emptied,
 * the loop is told to end and completion is fired once.
 */
#include "serversearch/engine/searchermanager.h"

#include "monikers/monikerids.h"
#include "platform/base/guid.h"
#include "platform/base/textconv.h"
#include "platform/com/taskmem.h"
#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"
#include "connectionbar/socksstore.h"

namespace NSServerSearch {

namespace {

constexpr std::int64_t kIdlePollMs = 10;

std::u16string DottedAddress(DWORD a)
{
    return Utf8ToUtf16(std::to_string((a >> 24) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) + "." +
                       std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF));
}

// A plain text replacement, so percent signs inside value mean nothing. A format without "%s"
// comes back unchanged and value is dropped.
std::u16string ReplaceFirstS(std::u16string format, const std::u16string& value)
{
    const auto at = format.find(u"%s");
    if (at != std::u16string::npos)
        format.replace(at, 2, value);
    return format;
}

}   // namespace

CServerSearcherManager::CServerSearcherManager(SSearchSetup setup, const IClock& clock, ProbeTransportFactory transports)
    : m_setup(std::move(setup)),
      m_clock(clock),
      m_transports(std::move(transports)),
      m_dispatcher([this](int kind, Payload& payload, bool& handled) { return Handle(kind, payload, handled); },
                   [this] { WatchTimeouts(); }, kIdlePollMs)
{
}

CServerSearcherManager::~CServerSearcherManager()
{
    // The manager's thread has to be gone before m_searchers is touched below, as that list is
    // otherwise used on that thread without a lock.
    if (IsRunning())
        Stop();
    (void)m_dispatcher.Stop(-1);
    // The searchers' threads end before the dispatcher's members go.
    for (auto& s : m_searchers)
        s->Stop();
    // Cleared by hand because m_dispatcher, declared last, is destroyed first, and the searchers
    // post to it.
    m_searchers.clear();
}

// Called with m_entryLock held. The flags, budget and queue are reset before Start, while no
// manager's thread can be reading them.
int CServerSearcherManager::Begin(DWORD timeoutMs)
{
    if (IsRunning())
        return 0;
    m_timeoutMs = timeoutMs;
    m_completed = false;
    m_stopping = false;
    m_budget.Reset();
    m_dispatcher.ClearQueue();
    if (!m_dispatcher.Start()) {
        // With no search begun there is no end to tell, so a later Stop must not fire one.
        m_completed = true;
        return 0;
    }
    return 1;
}

void CServerSearcherManager::KeepProxyPassword(const std::u16string& proxyText)
{
    // Found monikers carry the bar without the proxy password (enumreply.cpp); the user's
    // store keeps it for the connections their binds make. When it cannot be stored the
    // search still runs, and a later bind through the proxy fails its login.
    (void)RememberSocksPassword(proxyText);
}

int CServerSearcherManager::SearchRange(const std::u16string& proxyText, DWORD port, std::vector<SAddressPair> ranges,
                                        int parallel, DWORD timeoutMs)
{
    std::lock_guard lock(m_entryLock);
    if (!Begin(timeoutMs))
        return 0;
    KeepProxyPassword(proxyText);
    // At least one searcher, or HandleRange would deal into an empty list and divide by its size
    // 0.
    m_parallel = parallel < 1 ? 1 : parallel;
    (void)m_dispatcher.PostAndWait(kRange, SRange{proxyText, port, std::move(ranges)}, false, -1);
    return 1;
}

int CServerSearcherManager::SearchHost(const std::u16string& proxyText, DWORD port, const std::u16string& hostText,
                                       DWORD timeoutMs)
{
    std::lock_guard lock(m_entryLock);
    if (!Begin(timeoutMs))
        return 0;
    KeepProxyPassword(proxyText);
    (void)m_dispatcher.PostAndWait(kHost, SHost{proxyText, port, hostText}, false, -1);
    return 1;
}

// The ComPtr in the payload holds a reference to the moniker while the request passes to the
// manager's thread.
int CServerSearcherManager::ActualizeServer(IMoniker* moniker, DWORD timeoutMs)
{
    std::lock_guard lock(m_entryLock);
    if (!Begin(timeoutMs))
        return 0;
    (void)m_dispatcher.PostAndWait(kActualize, ComPtr<IMoniker>(moniker), false, -1);
    return 1;
}

void CServerSearcherManager::RequestStop()
{
    std::lock_guard lock(m_entryLock);
    if (!IsRunning()) {
        // Does nothing if the last search already told of its end. m_completed starts out true, so
        // a stop before the first search fires nothing.
        FireCompleted();
        return;
    }
    // The first request alone posts the stop. The flag is up before that post, so Handle drops
    // other kinds at once and a reply being read can see it.
    if (m_stopping.exchange(true))
        return;
    // At the front: the reply being read ends at its next object, and nothing queued
    // before the stop is read after it.
    m_dispatcher.Post(kStopSearchers, {}, true);
}

// Waits for the manager's thread, so it must not be called from an event handler, which runs on
// that thread and would wait for itself.
void CServerSearcherManager::Stop()
{
    RequestStop();
    (void)m_dispatcher.WaitForEnd(-1);
    FireCompleted();
}

// ---- from the searchers' threads -------------------------------------------------------

void CServerSearcherManager::PostChecking(std::u16string displayBar)
{
    m_dispatcher.Post(kMessageRequest, SMessage{std::move(displayBar), kMessageChecking});
}

// Marked at once on the searcher's thread rather than through the queue: the mark then
// holds the moment of the connect, not the moment the manager got round to it.
void CServerSearcherManager::PostMarkBusy(CServerSearcher* searcher)
{
    searcher->MarkBusy(m_clock.NowMs());
}

void CServerSearcherManager::PostResult(std::u16string hostText, std::u16string bar, std::u16string addressText,
                                        std::u16string body)
{
    m_dispatcher.Post(kResult, SProbeResult{std::move(hostText), std::move(bar), std::move(addressText), std::move(body)});
}

void CServerSearcherManager::PostError(std::u16string text)
{
    m_dispatcher.Post(kMessageRequest, SMessage{std::move(text), kMessageError});
}

// The searcher's thread cannot join itself, so it posts its pointer and HandleFinished joins and
// destroys it on the manager's thread.
void CServerSearcherManager::PostFinished(CServerSearcher* searcher)
{
    m_dispatcher.Post(kFinished, searcher);
}

// ---- the manager's thread ----------------------------------------------------------------

LONG CServerSearcherManager::Handle(int kind, Payload& payload, bool& handled)
{
    // After a stop request only the stop itself is handled: nothing more is read or told.
    if (m_stopping && kind != kStopSearchers)
        return 0;
    switch (kind) {
    case kResult:
        // With no searcher left the search is over, and a late reply is dropped.
        if (!m_searchers.empty())
            HandleResult(std::get<SProbeResult>(payload));
        break;
    case kFinished:
        HandleFinished(std::get<CServerSearcher*>(payload));
        break;
    case kMessageRequest: {
        SMessage& m = std::get<SMessage>(payload);
        if (!m_searchers.empty())
            FireMessage(m.kind, m.kind == kMessageChecking ? ReplaceFirstS(SearchString(1119), m.text) : m.text);
        break;
    }
    case kMarkBusy:
        for (auto& s : m_searchers)
            if (s.get() == std::get<CServerSearcher*>(payload))
                s->MarkBusy(m_clock.NowMs());
        break;
    case kRange:
        HandleRange(std::get<SRange>(payload));
        break;
    case kHost: {
        SHost& h = std::get<SHost>(payload);
        DealOneHost(h.proxy, h.port, h.host, u"");
        break;
    }
    case kActualize:
        HandleActualize(std::get<ComPtr<IMoniker>>(payload));
        break;
    case kStartSearchers:
        for (auto& s : m_searchers)
            (void)s->Start();
        break;
    case kStopSearchers:
        HandleStopSearchers();
        break;
    default:
        handled = false;
        break;
    }
    return 0;
}

void CServerSearcherManager::WatchTimeouts()
{
    const DWORD timeout = m_timeoutMs.load();
    if (timeout == kNoTimeout)
        return;
    const std::int64_t now = m_clock.NowMs();
    for (auto& s : m_searchers)
        s->CheckTimeout(now, timeout);
}

// The cast is made here because ISearcherOwner is a private base, which make_unique could not
// convert to. The returned reference outlasts growth of the vector, which holds pointers.
CServerSearcher& CServerSearcherManager::AddSearcher()
{
    m_searchers.push_back(std::make_unique<CServerSearcher>(static_cast<ISearcherOwner&>(*this), m_transports()));
    return *m_searchers.back();
}

void CServerSearcherManager::DealOneHost(const std::u16string& proxy, DWORD port, const std::u16string& host,
                                         const std::u16string& query)
{
    CServerSearcher& searcher = AddSearcher();
    searcher.PostProbe(SSearchProbe{port, proxy, host, query, 0});
    searcher.PostProbe(std::nullopt);
    m_dispatcher.Post(kStartSearchers);
}

// Deals the addresses in turn: with 3 searchers and 5 addresses, the first gets 1 and 4, the
// second 2 and 5, the third 3. Nothing starts until all are dealt.
void CServerSearcherManager::HandleRange(SRange& range)
{
    for (int i = 0; i < m_parallel; ++i)
        AddSearcher();
    std::size_t dealt = 0, next = 0;
    bool capped = false;
    bool ended = false;
    for (const SAddressPair& pair : range.ranges) {
        // The end is tested after dealing, so last = 0xFFFFFFFF cannot wrap the loop round. A pair
        // whose first lies above its last still deals that first address.
        for (DWORD a = pair.first;; ++a) {
            if (a == 0) {   // the walk ends at the first address 0
                ended = true;
                break;
            }
            if (dealt == kMaxSearchAddresses) {
                capped = true;
                ended = true;
                break;
            }
            m_searchers[next]->PostProbe(SSearchProbe{range.port, range.proxy, DottedAddress(a), u"", a});
            next = (next + 1) % m_searchers.size();
            ++dealt;
            if (a >= pair.last)
                break;
        }
        // Past 255.255.255.255 the next address would be 0: nothing follows.
        if (ended || pair.last == 0xFFFFFFFF)
            break;
    }
    if (capped)
        FireMessage(kMessageError, u"The address ranges hold more than " +
                                       Utf8ToUtf16(std::to_string(kMaxSearchAddresses)) +
                                       u" addresses; only the first ones are searched");
    // Each searcher gets the closing empty probe, even one that was dealt no address; completion
    // waits until every searcher has finished.
    for (auto& s : m_searchers)
        s->PostProbe(std::nullopt);
    m_dispatcher.Post(kStartSearchers);
}

// Takes the host, port and proxy from the moniker's connection bar and searches that host like a
// single one. A missing or unreadable host deals nothing; a missing proxy becomes an empty text.
void CServerSearcherManager::HandleActualize(IMoniker* moniker)
{
    ComPtr<IBindInfo> bindInfo;
    if (!moniker || FAILED(moniker->QueryInterface(IIDOf<IBindInfo>(), reinterpret_cast<void**>(&bindInfo))))
        return;
    LPOLESTR text = nullptr;
    if (FAILED(bindInfo->GetBindInfo(&text)))
        return;
    const std::u16string barText = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    CConnectionBar bar;
    if (!bar.Parse(barText))
        return;
    const CConnectionBar* host = bar.Find(u"host");
    BarUrl url;
    if (!host || host->Value().empty() || !ReadBarUrl<char16_t>(host->Value(), url))
        return;
    const CConnectionBar* proxy = bar.Find(u"proxy");
    std::u16string query;
    ComPtr<IMonikerInfo> monikerInfo;
    CLSID clsid{};
    // The class id narrows nothing here but travels as the probe's query; without one the query
    // stays empty and the host is still probed.
    if (SUCCEEDED(moniker->QueryInterface(IIDOf<IMonikerInfo>(), reinterpret_cast<void**>(&monikerInfo))) &&
        SUCCEEDED(monikerInfo->GetObjectClsid(&clsid)))
        query = GuidToString16(clsid);
    DealOneHost(proxy ? proxy->Value() : std::u16string(), url.port, url.host, query);
}

void CServerSearcherManager::HandleFinished(CServerSearcher* searcher)
{
    for (auto it = m_searchers.begin(); it != m_searchers.end(); ++it) {
        if (it->get() != searcher)
            continue;
        searcher->Stop();
        searcher->EndAndJoin();
        m_searchers.erase(it);
        if (m_searchers.empty()) {
            // Emptied before the end request is posted, or that request would be thrown away too.
            m_dispatcher.ClearQueue();
            m_dispatcher.Post(NSThreads::kEndLoopRequest);
            FireCompleted();
        }
        return;
    }
}

void CServerSearcherManager::HandleStopSearchers()
{
    m_timeoutMs = 0;
    // All are told to stop before one is waited for, so they wind down side by side instead of one
    // after another.
    for (auto& s : m_searchers)
        s->Stop();
    for (auto& s : m_searchers)
        s->EndAndJoin();
    m_searchers.clear();
    // Also removes finish notices whose pointers name the searchers just destroyed.
    m_dispatcher.ClearQueue();
    m_dispatcher.Post(NSThreads::kEndLoopRequest);
    FireCompleted();
}

namespace {

// Hands the reader's output to the engine's store and the notifier.
class ManagerReplyTarget : public IReplyTarget {
public:
    ManagerReplyTarget(const std::function<void(SFoundObject)>& store,
                       CEventNotifier<EServerSearchEvents, SSearchEvent>& notifier)
        : m_store(store), m_notifier(notifier)
    {
    }
    void StoreFoundObject(SFoundObject object) override
    {
        if (m_store)
            m_store(std::move(object));
    }
    void ServerFound(SServerInfo server) override
    {
        m_notifier.Notify(EServerSearchEvents::kServerFound, 0, 0, SSearchEvent{std::move(server), {}});
    }
    void Message(int kind, std::u16string text) override
    {
        m_notifier.Notify(EServerSearchEvents::kMessage, kind, 0, SSearchEvent{{}, std::move(text)});
    }

private:
    const std::function<void(SFoundObject)>& m_store;
    CEventNotifier<EServerSearchEvents, SSearchEvent>& m_notifier;
};

}   // namespace

void CServerSearcherManager::HandleResult(const SProbeResult& result)
{
    ManagerReplyTarget target(m_setup.store, *this);
    SReplyContext context{m_setup.mask, m_setup.installedVersion, m_setup.owner.Get(), &target};
    context.budget = &m_budget;
    // Passed as a pointer because this thread is busy reading and cannot handle the queued stop;
    // the reader has to see the flag itself.
    context.stop = &m_stopping;
    context.clock = &m_clock;
    const DWORD timeout = m_timeoutMs.load();
    // The deadline counts from now, not from when the reply came: at clock 5000 with a time-out of
    // 30000 it is 35000.
    if (timeout != kNoTimeout) {
        context.deadlineMs = m_clock.NowMs() + timeout;
        context.timeoutMs = timeout;
    }
    (void)ReadEnumerationReply(result, context);
}

void CServerSearcherManager::FireMessage(int kind, std::u16string text)
{
    Notify(EServerSearchEvents::kMessage, kind, 0, SSearchEvent{{}, std::move(text)});
}

void CServerSearcherManager::FireCompleted()
{
    // The exchange lets one caller through when the manager's thread and Stop both arrive here.
    if (m_completed.exchange(true))
        return;
    FireMessage(kMessageSearchCompleted, SearchString(1123));
}

}   // namespace NSServerSearch
