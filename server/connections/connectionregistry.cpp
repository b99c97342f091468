#include "server/connections/connectionregistry.h"

#include <chrono>

#include "server/connections/adapterconnections.h"
#include "server/connections/commconnections.h"
#include "server/connections/httpconnection.h"
#include "server/connections/serialadapters.h"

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

CConnection* CConnectionRegistry::CreateConnection(const CCamConfig& r)
{
    switch (r.connection) {
    case kConnQV485Comm: {
        auto& slot = m_hubByPort[r.comm];
        if (!slot) {
            auto c = std::make_unique<CQV485CommConnection>(r.comm, m_clock);
            c->Start();
            slot = std::move(c);
        }
        return slot.get();
    }
    case kConnRS485Comm: {
        auto& slot = m_converterByPort[r.comm];
        if (!slot) {
            auto c = std::make_unique<CRS485CommConnection>(r.comm, r.commSpeed, m_clock);
            c->Start();
            slot = std::move(c);
        }
        return slot.get();
    }
    case kConnHikvision:
    case kConnBosch:
        return new CHTTPConnection(std::string(), std::string(), std::string());
    default:
        break;
    }

    std::unique_ptr<CConnection> made;
    switch (r.connection) {
    case kConnQV485QVDA: {
        auto c = std::make_unique<CQV485QVDAConnection>(r.comm, r.addr485, m_clock);
        c->Start();
        made = std::move(c);
        break;
    }
    case kConnIPCamera:
    case kConnCBCIPServer: {
        auto c = std::make_unique<CHTTPConnection>(r.addrINet, r.iNetUser, r.iNetPass);
        c->Start();
        made = std::move(c);
        break;
    }
    case kConnRS485AxisHTTP: {
        auto c = std::make_unique<CRS485AxisHTTPConnection>(r.addrINet, r.iNetUser, r.iNetPass, r.comm, r.addr485);
        c->Start();
        made = std::move(c);
        break;
    }
    case kConnRS485QVIPHTTP: {
        auto c = std::make_unique<CRS485QVIPHTTPConnection>(r.addrINet, r.iNetUser, r.iNetPass, r.comm, r.addr485);
        c->Start();
        made = std::move(c);
        break;
    }
    case kConnRS485QVHIPHTTP: {
        auto c = std::make_unique<CRS485QVHIPHTTPConnection>(r.addrINet, r.iNetUser, r.iNetPass, r.comm, r.addr485);
        c->Start();
        made = std::move(c);
        break;
    }
    case kConnDallmeier: {
        auto c = std::make_unique<CDallmeierConnection>(r, m_clock);
        c->Start();
        made = std::move(c);
        break;
    }
    default:
        return nullptr;
    }
    m_others.push_back(std::move(made));
    return m_others.back().get();
}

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
            connection->Stop(kWaitForever);
            connection.reset();
        }
    for (auto& connection : m_others) {
        connection->Stop(kWaitForever);
        connection.reset();
    }
    m_hubByPort.clear();
    m_converterByPort.clear();
    m_others.clear();
}
