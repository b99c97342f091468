#include "serversearch/engine/serversearcher.h"

#include "connectionbar/barurl.h"
#include "connectionbar/connectionbar.h"

namespace NSServerSearch {

namespace {

class CommunicatorTransport : public IProbeTransport {
public:
    void Connect(const std::u16string& bar, const std::vector<BYTE>& blob, std::u16string& addressText) override
    {
        m_communicator.Connect(bar.c_str(), blob.empty() ? nullptr : blob.data(), static_cast<DWORD>(blob.size()),
                               addressText);
    }
    void GetText(const std::u16string& path, std::u16string& body) override { m_communicator.GetText(path, body); }
    void Abort() noexcept override { m_communicator.Abort(); }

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

void CServerSearcher::CheckTimeout(std::int64_t nowMs, std::int64_t timeoutMs)
{
    std::int64_t since = m_busySince.load();
    if (since != 0 && nowMs - since > timeoutMs && m_busySince.compare_exchange_strong(since, 0))
        m_transport->Abort();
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
    if (m_stopped)
        return;
    const std::u16string bar = FormatProbeBar<char16_t>(probe.hostText, static_cast<int>(probe.port), probe.proxyText);
    m_owner.PostChecking(ConnectionBarDisplayForm<char16_t>(bar));
    const std::vector<BYTE> blob = m_owner.CredentialBlob();
    try {
        std::u16string address;
        m_owner.PostMarkBusy(this);
        m_transport->Connect(bar, blob, address);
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
