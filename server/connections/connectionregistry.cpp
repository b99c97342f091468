/*
 * Turns a camera record into a started connection and keeps it until the registry closes.
 * CreateConnection wraps Make, which either reuses a port's entry in one of the two maps or builds
 * a new connection for m_others, and it turns exceptions into a null result with a status text.
 * WaitAllIdle and CloseAll walk the same three containers in the same order, and both rely on the
 * maps holding no empty entries. Callers get plain pointers that are valid until CloseAll, which
 * the destructor runs too.
 */
#include "server/connections/connectionregistry.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <string>
#include <system_error>

#include "trace/trace.h"
#include "server/connections/adapterconnections.h"
#include "server/connections/commconnections.h"
#include "server/connections/httpconnection.h"
#include "server/connections/serialadapters.h"
#include "server/connections/statustext.h"

CConnectionRegistry::CConnectionRegistry(IClock& clock) : m_clock(clock)
{
}

CConnectionRegistry::~CConnectionRegistry()
{
    CloseAll();
}

bool CConnectionRegistry::IsPlaceholderType(int connectionType)
{
    return connectionType == kConnHikvision || connectionType == kConnBosch;
}

std::size_t CConnectionRegistry::Count() const
{
    return m_hubByPort.size() + m_converterByPort.size() + m_others.size();
}

namespace {

// What a camera's connection reaches, for its status text when it cannot be made.
std::string ConnectionTarget(const CCamConfig& r)
{
    // The text is meant to name the endpoint, so it differs by transport: comm 3 with addr485 5
    // gives "QVDA COM3:5" for the QVDA type but "COM3" for a local port.
    switch (r.connection) {
    case kConnQV485Comm:
    case kConnRS485Comm:
        return "COM" + std::to_string(r.comm);
    case kConnQV485QVDA:
        return "QVDA COM" + std::to_string(r.comm) + ":" + std::to_string(r.addr485);
    default:
        return r.addrINet;
    }
}

// A worker that cannot be started is as good as no connection.
template <class Connection>
std::unique_ptr<Connection> Started(std::unique_ptr<Connection> c)
{
    // Throwing lets the unique_ptr delete the unstarted connection on the way out and takes the
    // caller past the line that would have stored it.
    if (!c->Start())
        throw std::system_error(EAGAIN, std::generic_category(), "no worker thread");
    return c;
}

// An HTTP worker stamps when a camera's commands go out on the registry's clock, the one
// the automatic stop reads.
template <class Connection>
std::unique_ptr<Connection> OnClock(std::unique_ptr<Connection> c, IClock& clock)
{
    c->SetLineClock(clock);
    return c;
}

}   // namespace

// A null result has two sources. Make returns null for a type without a transport, and then
// `failure` is left untouched; an exception from Make is caught here, and only then is `failure`
// written.
CConnection* CConnectionRegistry::CreateConnection(const CCamConfig& r, std::string* failure)
{
    try {
        return Make(r);
    } catch (const std::exception& e) {
        // Nothing of the failed connection stays: a shared port's empty slot is removed.
        for (auto* group : {&m_hubByPort, &m_converterByPort})
            std::erase_if(*group, [](const auto& entry) { return entry.second == nullptr; });
        const std::string status = StatusUnableToOpen(ConnectionTarget(r));
        TRACE_MESSAGE("error", "Camera \"%s\": its connection cannot be made (%s); the camera is left out\n",
                      r.name.c_str(), e.what());
        if (failure != nullptr)
            *failure = status;
        return nullptr;
    }
}

// Reports trouble by exception, so it must be called through CreateConnection, which also cleans
// up the maps. The shared types are handled first because they reuse entries; the rest are built
// below.
CConnection* CConnectionRegistry::Make(const CCamConfig& r)
{
    switch (r.connection) {
    case kConnQV485Comm: {
        // operator[] inserts an empty entry before the connection exists. If making it throws,
        // that entry stays null until CreateConnection erases it. A second record on the port
        // finds the entry filled and just adds its camera name.
        auto& slot = m_hubByPort[r.comm];
        if (!slot)
            slot = Started(std::make_unique<CQV485CommConnection>(r.comm, m_clock));
        static_cast<CQV485CommConnection&>(*slot).AddCameraName(r.name);
        return slot.get();
    }
    case kConnRS485Comm: {
        auto& slot = m_converterByPort[r.comm];
        // The speed counts only when the entry is made: with records of 9600 and then 19200 on one
        // port, the line runs at 9600.
        if (!slot)
            slot = Started(std::make_unique<CRS485CommConnection>(r.comm, r.commSpeed, m_clock));
        static_cast<CRS485CommConnection&>(*slot).AddCameraName(r.name);
        return slot.get();
    }
    case kConnHikvision:
    case kConnBosch:
        // Neither started nor stored, so Count, WaitAllIdle and CloseAll don't see it.
        return new CHTTPConnection(std::string(), std::string(), std::string());
    default:
        break;
    }

    std::unique_ptr<CConnection> made;
    switch (r.connection) {
    case kConnQV485QVDA:
        made = Started(std::make_unique<CQV485QVDAConnection>(r.comm, r.addr485, m_clock));
        break;
    case kConnIPCamera:
    case kConnCBCIPServer:
        made = Started(OnClock(std::make_unique<CHTTPConnection>(r.addrINet, r.iNetUser, r.iNetPass), m_clock));
        break;
    case kConnRS485AxisHTTP:
        made = Started(OnClock(
            std::make_unique<CRS485AxisHTTPConnection>(r.addrINet, r.iNetUser, r.iNetPass, r.comm, r.addr485), m_clock));
        break;
    case kConnRS485QVIPHTTP:
        made = Started(OnClock(
            std::make_unique<CRS485QVIPHTTPConnection>(r.addrINet, r.iNetUser, r.iNetPass, r.comm, r.addr485), m_clock));
        break;
    case kConnRS485QVHIPHTTP:
        made = Started(OnClock(
            std::make_unique<CRS485QVHIPHTTPConnection>(r.addrINet, r.iNetUser, r.iNetPass, r.comm, r.addr485), m_clock));
        break;
    case kConnDallmeier:
        made = Started(std::make_unique<CDallmeierConnection>(r, m_clock));
        break;
    default:
        return nullptr;
    }
    // Stored only once started, so a failure above leaves m_others as it was. The returned pointer
    // survives later growth of the vector, which moves the owning pointers and not the
    // connections.
    m_others.push_back(std::move(made));
    return m_others.back().get();
}

// Waits for the connections one after another against a single deadline. With 1000 ms, if the
// first takes 700, the second gets about 300.
BOOL CConnectionRegistry::WaitAllIdle(DWORD timeoutMs)
{
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    BOOL allIdle = TRUE;
    auto wait = [&](CConnection& connection) {
        DWORD left = kWaitForever;
        if (timeoutMs != kWaitForever) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            // Once the time is used up, the remaining connections are still asked with a wait of
            // 0, so one that is already idle does not count as late.
            left = remaining > 0 ? static_cast<DWORD>(remaining) : 0;
        }
        if (!connection.WaitIdle(left))
            allIdle = FALSE;
    };
    for (auto* group : {&m_hubByPort, &m_converterByPort})
        for (auto& [port, connection] : *group)
            wait(*connection);
    for (auto& connection : m_others)
        wait(*connection);
    return allIdle;
}

void CConnectionRegistry::CloseAll()
{
    for (auto* group : {&m_hubByPort, &m_converterByPort})
        for (auto& [port, connection] : *group) {
            // The worker must have ended before its connection is deleted, hence the unlimited
            // wait ahead of the reset.
            connection->Stop(kWaitForever);
            connection.reset();
        }
    for (auto& connection : m_others) {
        connection->Stop(kWaitForever);
        connection.reset();
    }
    // The loops leave null entries behind; clearing them makes a second CloseAll, such as the
    // destructor's, do nothing.
    m_hubByPort.clear();
    m_converterByPort.clear();
    m_others.clear();
}
