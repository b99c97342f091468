#include "serversearch/engine/serversearcher.h"

#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"

namespace NSServerSearch {

namespace {

class CommunicatorTransport : public IProbeTransport {
public:
    std::uint64_t AbortGeneration() const override { return m_communicator.AbortGeneration(); }
    void Connect(const std::u16string& bar, const std::vector<BYTE>& blob, std::u16string& addressText,
                 std::uint64_t generation) override
    {
        m_communicator.Connect(bar.c_str(), blob.empty() ? nullptr : blob.data(), static_cast<DWORD>(blob.size()),
                               addressText, generation);
    }
    void GetText(const std::u16string& path, std::u16string& body) override { m_communicator.GetText(path, body); }
    void Abort() noexcept override { m_communicator.Abort(); }
    void AbortGeneration(std::uint64_t generation) noexcept override { m_communicator.AbortGeneration(generation); }

private:
    CServerCommunicator m_communicator;
};

}   // namespace

std::unique_ptr<IProbeTransport> MakeCommunicatorTransport()
{
    return std::make_unique<CommunicatorTransport>();
}

CServerSearcher::CServerSearcher(ISearcherOwner& owner, std::unique_ptr<IProbeTransport> transport)
    : m_owner(owner),
      m_transport(std::move(transport)),
      m_dispatcher([this](int kind, std::optional<SSearchProbe>& probe, bool& handled) {
          return Handle(kind, probe, handled);
      })
{
}

CServerSearcher::~CServerSearcher()
{
    m_transport->Abort();
    (void)m_dispatcher.Stop(-1);
}

void CServerSearcher::PostProbe(std::optional<SSearchProbe> probe)
{
    m_dispatcher.Post(kProbe, std::move(probe));
}

void CServerSearcher::Stop()
{
    m_dispatcher.Post(kStop, std::nullopt, true);
    m_stopped = true;   // also at once: the probe after the running one must not start
    m_transport->Abort();
}

void CServerSearcher::EndAndJoin()
{
    m_dispatcher.Post(NSThreads::kEndLoopRequest);
    (void)m_dispatcher.WaitForEnd(-1);
}

void CServerSearcher::MarkBusy(std::int64_t nowMs)
{
    std::lock_guard lock(m_busyLock);
    m_busySince = nowMs;
    m_busyGeneration = m_probeGeneration.load();
}

void CServerSearcher::CheckTimeout(std::int64_t nowMs, std::int64_t timeoutMs)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_busyLock);
        if (m_busySince == 0 || nowMs - m_busySince <= timeoutMs)
            return;
        m_busySince = 0;
        generation = m_busyGeneration;
    }
    m_transport->AbortGeneration(generation);
}

LONG CServerSearcher::Handle(int kind, std::optional<SSearchProbe>& probe, bool& handled)
{
    switch (kind) {
    case kProbe:
        if (probe)
            HandleProbe(*probe);
        else
            m_owner.PostFinished(this);
        return 0;
    case kStop:
        m_stopped = true;
        return 0;
    default:
        handled = false;
        return 0;
    }
}

void CServerSearcher::HandleProbe(const SSearchProbe& probe)
{
    // Read before the stop check: a Stop sets the flag before its Abort counts the
    // generation up, so a Stop at any point either is seen here or fails the Connect. The
    // previous probe's closing Abort came before this read and cancels nothing of this one.
    const std::uint64_t generation = m_transport->AbortGeneration();
    if (m_stopped)
        return;
    m_probeGeneration = generation;
    const std::u16string bar = FormatProbeBar<char16_t>(probe.hostText, static_cast<int>(probe.port), probe.proxyText);
    m_owner.PostChecking(ConnectionBarDisplayForm<char16_t>(bar));
    const std::vector<BYTE> blob = m_owner.CredentialBlob();
    try {
        std::u16string address;
        m_owner.PostMarkBusy(this);
        m_transport->Connect(bar, blob, address, generation);
        m_owner.PostMarkBusy(this);
        // A Stop that came while the connection was being made could not close it yet.
        if (m_stopped) {
            m_transport->Abort();
            return;
        }
        std::u16string path = u"/enum/all";
        if (!probe.queryText.empty())
            path += u"?" + probe.queryText;
        std::u16string body;
        m_transport->GetText(path, body);
        m_owner.PostResult(probe.hostText, bar, address, std::move(body));
    } catch (const CServerCommunicator::SError& e) {
        m_owner.PostError(e.m_text);
    }
    m_transport->Abort();
}

}   // namespace NSServerSearch
