#pragma once
// ReadEnumerationReply: the body of a host's "/enum/all" reply (XML) turned into found-object
// records for the engine's store, one server-found event per server, and a message per
// server or for a reply that cannot be read.
//
// Reply shape: host > name (computer name), servers > server* (each with an optional
// "version" attribute, moniker, description and children > child > grandchildren >
// grandchild). After the first "server", every following sibling element is read as a
// server whatever its name. Monikers are display names parsed with the peer-restricted
// parser (only the moniker server's own classes).
//
// Limits: a body on which the parser would nest elements deeper than kMaxReplyNesting, or
// give one element more than kMaxReplyAttributes attributes, is refused before parsing (the
// parser recurses once per level, and its attribute handling grows with the square of an
// element's attributes; ScanReplyShape finds both as the parser would); so is a body beyond
// the HTTP client's limit. Any of these, or a reply without host, servers, name or server,
// gives string 208 as an error message. Every object the reply describes takes a place of
// the search's budget (searchbudget.h) before it is read; the first refusal ends the reading
// with one error message (and one trace) naming the bound; what was read before stays.
//
// Ending part way: the reading ends at the next object (and the conversions and the shape
// scan at their next piece) once the search's stop flag is set, and nothing more is stored
// or reported then; and once the context's deadline has passed on its clock, with an error
// message, keeping what was read (the last server read is kept with its children). The XML
// parser's own pass over the body is the one step that does not look.
//
// Every server's version, match flag and summary belong to that server: a server without a
// "version" attribute reports an empty version; its summary counts what was read of it.
//
// Runs on the manager's thread. The target receives owned copies.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/clock.h"
#include "serversearch/engine/replytext.h"
#include "serversearch/engine/searchbudget.h"
#include "serversearch/engine/searchobjects.h"

namespace NSServerSearch {

inline constexpr int kMaxReplyNesting = 64;
inline constexpr std::size_t kMaxReplyAttributes = 64;

// Message kinds of the manager's message event.
enum : int { kMessageChecking = 1, kMessageError = 4, kMessageServerFound = 5, kMessageSearchCompleted = 6 };

// One probe's outcome, as the searcher posts it.
struct SProbeResult {
    std::u16string hostText;
    std::u16string connectionBar;
    std::u16string addressText;
    std::u16string body;
};

class IReplyTarget {
public:
    virtual ~IReplyTarget() = default;
    virtual void StoreFoundObject(SFoundObject object) = 0;
    virtual void ServerFound(SServerInfo server) = 0;
    virtual void Message(int kind, std::u16string text) = 0;
};

struct SReplyContext {
    DWORD mask = kTypeAllServers;
    std::u16string installedVersion;   // the host system's version text; "" when not installed
    IUnknown* owner = nullptr;         // held by every info object made
    IReplyTarget* target = nullptr;
    CSearchBudget* budget = nullptr;   // the search's; null: a budget of this reply alone
    const std::atomic<bool>* stop = nullptr;   // set: the search is stopping
    const IClock* clock = nullptr;     // with deadlineMs: when the reading must end
    std::int64_t deadlineMs = -1;      // on the clock; -1: none
    DWORD timeoutMs = 0;               // the time the deadline stands for, for the message
};

// False when the reply as a whole failed (the error message has been sent) or was stopped;
// servers read before a failure keep their records.
bool ReadEnumerationReply(const SProbeResult& result, const SReplyContext& context);

}   // namespace NSServerSearch
