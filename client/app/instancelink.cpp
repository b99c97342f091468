#include "client/app/instancelink.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "client/app/commandline.h"
#include "platform/ipc/localchannel.h"

namespace {

// One byte of reply: the text was read.
const LocalBytes kInstanceTaken{'1'};
const LocalBytes kInstanceLeft{'0'};

// Calls take(command, argument) for every command line that an "i" line before it addresses
// to identifier (lines before any "i" line address the empty identifier); the text ends at
// its first NUL.
template <class Take>
void ForEachAddressedLine(std::string_view text, std::string_view identifier, Take&& take)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::string_view addressee;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty())
            continue;
        if (line[0] == 'i')
            addressee = line.substr(1);
        else if (addressee == identifier)
            take(line[0], line.substr(1));
    }
}

}  // namespace

void ApplyForwardedText(std::string_view text, std::string_view identifier, const SForwardedTargets& targets)
{
    ForEachAddressedLine(text, identifier, [&](char command, std::string_view line) {
        const std::string argument(line);
        switch (command) {
        case 'd':
            if (targets.selectDevice)
                targets.selectDevice(argument);
            break;
        case 'r':
            if (targets.runProgram)
                targets.runProgram(argument);
            break;
        case 's':
            if (targets.stopProgram)
                targets.stopProgram();
            break;
        case 'x':
            if (targets.close)
                targets.close();
            break;
        case 'n':
            if (targets.setTracking && !(targets.trackingOn && targets.trackingOn()))
                targets.setTracking(true);
            break;
        case 'f':
            if (targets.setTracking && targets.trackingOn && targets.trackingOn())
                targets.setTracking(false);
            break;
        default:
            break;
        }
    });
}

int ForwardToInstances(std::string_view text, int timeoutMs)
{
    const std::string_view cut = CutAtCharacter(text, kForwardedTextLimit);
    const LocalBytes message(cut.begin(), cut.end());
    // Every instance answers; only those the text addresses take it.
    return SendToAll(kInstanceChannelName, message, timeoutMs, nullptr,
                     [](const LocalBytes& reply) { return reply == kInstanceTaken; });
}

bool ForwardedTextAddresses(std::string_view text, std::string_view identifier)
{
    bool addressed = false;
    ForEachAddressedLine(text, identifier, [&](char, std::string_view) { addressed = true; });
    return addressed;
}

std::unique_ptr<CInstanceLink> CInstanceLink::Start(Receiver receiver, std::string* error, std::string identifier)
{
    // The text is handed on after the connection is answered and closed, from the event
    // loop: a text that closes the window may end this link, which must not happen while
    // the endpoint is serving. The weak reference drops texts that arrive after the end.
    auto shared = std::make_shared<Receiver>(std::move(receiver));
    std::weak_ptr<Receiver> weak = shared;
    auto handler = [weak, identifier = std::move(identifier)](const LocalBytes& message) {
        std::string text(message.begin(), message.end());
        text.resize(CutAtCharacter(text, kForwardedTextLimit).size());
        if (!ForwardedTextAddresses(text, identifier))
            return kInstanceLeft;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, text = std::move(text)] {
                if (const std::shared_ptr<Receiver> live = weak.lock(); live && *live)
                    (*live)(text);
            },
            Qt::QueuedConnection);
        return kInstanceTaken;
    };
    std::unique_ptr<LocalEndpoint> endpoint =
        LocalEndpoint::Create(kInstanceChannelName, std::move(handler), error, kForwardedTextLimit + 1);
    if (!endpoint)
        return nullptr;
    std::unique_ptr<CInstanceLink> link(new CInstanceLink);
    link->m_receiver = std::move(shared);
    link->m_endpoint = std::move(endpoint);
    link->m_notifier = std::make_unique<QSocketNotifier>(link->m_endpoint->Fd(), QSocketNotifier::Read);
    LocalEndpoint* served = link->m_endpoint.get();
    QObject::connect(link->m_notifier.get(), &QSocketNotifier::activated, link->m_notifier.get(),
                     [served] { served->ServePending(); });
    return link;
}

CInstanceLink::~CInstanceLink()
{
    m_notifier.reset();
    m_endpoint.reset();
}

const std::string& CInstanceLink::Path() const
{
    return m_endpoint->Path();
}
