#include "platform/net/resolve.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/hresult.h"
#include "platform/net/socket.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"

namespace {

// One lookup, shared by the caller and the thread that runs it; whichever lets go last
// frees the answer.
struct Lookup {
    Lookup(std::string h, std::string s, int f) : host(std::move(h)), service(std::move(s)), family(f) {}
    ~Lookup()
    {
        if (result)
            ::freeaddrinfo(result);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    const std::string host;
    const std::string service;
    const int family;
    Event done{true, false};
    std::mutex lock;
    bool finished = false;     // guarded by lock
    int rc = 0;                // guarded by lock
    int systemError = 0;       // guarded by lock
    addrinfo* result = nullptr;   // guarded by lock
};

addrinfo Hints(int family, int flags)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

void RunLookup(Lookup& lookup)
{
    const addrinfo hints = Hints(lookup.family, 0);
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(lookup.host.c_str(), lookup.service.c_str(), &hints, &result);
    const int systemError = errno;
    {
        std::lock_guard guard(lookup.lock);
        lookup.rc = rc;
        lookup.systemError = systemError;
        lookup.result = result;
        lookup.finished = true;
    }
    lookup.done.Set();
}

// The owner of every lookup thread. Finished threads are joined when the next lookup
// starts; the rest at exit, which may wait as long as the name server's own time-out.
class LookupThreads {
public:
    ~LookupThreads()
    {
        std::lock_guard guard(m_lock);
        m_running.clear();
    }

    bool Start(const std::shared_ptr<Lookup>& lookup)
    {
        std::lock_guard guard(m_lock);
        m_running.remove_if([](const Entry& entry) {
            std::lock_guard entryGuard(entry.lookup->lock);
            return entry.lookup->finished;   // its thread has only its return left
        });
        if (m_running.size() >= static_cast<std::size_t>(kMaxLookupThreads))
            return false;
        try {
            m_running.push_back(Entry{lookup, std::jthread([lookup] { RunLookup(*lookup); })});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    struct Entry {
        std::shared_ptr<Lookup> lookup;
        std::jthread thread;
    };
    std::mutex m_lock;
    std::list<Entry> m_running;   // guarded by m_lock
};

LookupThreads& Threads()
{
    static LookupThreads threads;
    return threads;
}

DWORD ErrorFromGai(int rc, int systemError)
{
    switch (rc) {
    case 0:
        return ERROR_SUCCESS;
    case EAI_NONAME:
    case EAI_FAIL:
        return WSAHOST_NOT_FOUND;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SYSTEM:
        return WsaErrorFromErrno(systemError);
    default:
        return WSAEINVAL;
    }
}

void CopyAddresses(const addrinfo* list, std::vector<ResolvedAddress>& out)
{
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || !ai->ai_addr ||
            ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ResolvedAddress address;
        std::memcpy(&address.address, ai->ai_addr, ai->ai_addrlen);
        address.length = ai->ai_addrlen;
        address.family = ai->ai_family;
        out.push_back(address);
    }
}

}   // namespace

std::string ResolvedAddress::Text() const
{
    return FormatAddress(Address());
}

DWORD ResolveHost(const std::string& host, std::uint16_t port, int family, int timeoutMs, const Event* stop,
                  std::vector<ResolvedAddress>& out)
{
    out.clear();
    if (host.empty() || host.find('\0') != std::string::npos ||
        (family != AF_INET && family != AF_INET6 && family != AF_UNSPEC))
        return WSAEINVAL;
    if (stop && stop->IsSet())
        return ERROR_OPERATION_ABORTED;
    const std::string service = std::to_string(port);

    // A numeric address needs no name server and cannot hang.
    const addrinfo numericHints = Hints(family, AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo* numeric = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &numericHints, &numeric) == 0) {
        CopyAddresses(numeric, out);
        ::freeaddrinfo(numeric);
        return out.empty() ? WSANO_DATA : ERROR_SUCCESS;
    }

    auto lookup = std::make_shared<Lookup>(host, service, family);
    if (!Threads().Start(lookup))
        return WSATRY_AGAIN;

    // Both are watched as descriptors so that an auto-reset stop event is not consumed
    // here and still reaches the caller's own loop.
    const WaitItem items[] = {WaitItem::ForFd(lookup->done.Fd(), POLLIN),
                              WaitItem::ForFd(stop ? stop->Fd() : -1, POLLIN)};
    const int which = WaitAny(std::span<const WaitItem>(items, stop ? 2 : 1), timeoutMs);
    if (which == 1 || (which != 0 && stop && stop->IsSet()))
        return ERROR_OPERATION_ABORTED;
    if (which != 0)
        return which == kWaitTimeout ? WSAETIMEDOUT : WSAEINVAL;

    std::lock_guard guard(lookup->lock);
    if (const DWORD error = ErrorFromGai(lookup->rc, lookup->systemError); error != ERROR_SUCCESS)
        return error;
    CopyAddresses(lookup->result, out);
    return out.empty() ? WSANO_DATA : ERROR_SUCCESS;
}
