#pragma once
// The instance link: forwarded command texts between client processes of one user.
//
// Each main window listens on its own local endpoint of the channel kInstanceChannelName
// (platform/ipc: a private folder, peers of another user refused). A forwarder sends its
// text to every live endpoint and learns from the replies whether any instance took it;
// a text waits in the endpoint's queue until the instance reads it, so no instance misses
// one because it was busy at that moment.
//
// The receiving side reads the text on the GUI thread (a socket notifier) and applies it
// by the rules of ApplyForwardedText; each text reaches the receiver from the event loop,
// after its sender has had the reply.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class LocalEndpoint;
class QSocketNotifier;

inline constexpr std::string_view kInstanceChannelName = "QVVeyraCli";

// What forwarded lines act on; an empty member does nothing (a finder answers false).
struct SForwardedTargets {
    std::function<bool(const std::string& label)> selectDevice;   // empty label: the current device
    std::function<bool(const std::string& name)> runProgram;
    std::function<void()> stopProgram;
    std::function<void()> close;                                  // closes without the close rights
    std::function<bool()> trackingOn;                             // the tracking mark
    std::function<void(bool on)> setTracking;                     // marks and switches tracking
};

// Splits the text at line feeds (empty lines skipped; the text ends at a NUL). The addressee
// starts empty; an "i" line sets it, and the other letters (d, r, s, x, n, f) act only while
// it equals `identifier` byte for byte. Unknown letters are ignored.
void ApplyForwardedText(std::string_view text, std::string_view identifier, const SForwardedTargets& targets);

// True when a command line of the text is addressed to the instance with that identifier.
bool ForwardedTextAddresses(std::string_view text, std::string_view identifier);

// Sends the text to every running instance of this user; how many took it (an instance
// whose identifier the text does not address answers without taking it).
int ForwardToInstances(std::string_view text, int timeoutMs = 5000);

class CInstanceLink {
public:
    using Receiver = std::function<void(const std::string& text)>;

    // Listens on this process's endpoint for the instance with that identifier; null with
    // the reason in *error when it cannot. Must be made on the GUI thread, with a running
    // Qt application.
    static std::unique_ptr<CInstanceLink> Start(Receiver receiver, std::string* error = nullptr,
                                                std::string identifier = {});
    ~CInstanceLink();
    CInstanceLink(const CInstanceLink&) = delete;
    CInstanceLink& operator=(const CInstanceLink&) = delete;

    const std::string& Path() const;

private:
    CInstanceLink() = default;
    std::shared_ptr<Receiver> m_receiver;
    std::unique_ptr<LocalEndpoint> m_endpoint;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
