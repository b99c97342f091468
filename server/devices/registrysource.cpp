#include "server/devices/registrysource.h"

#include "server/connections/connectionregistry.h"

IConnectionSource::Grant RegistryConnectionSource::CreateConnection(const CCamConfig& record)
{
    std::string failure;
    CConnection* connection = m_registry.CreateConnection(record, &failure);
    return {connection, connection != nullptr && CConnectionRegistry::IsPlaceholderType(record.connection),
            std::move(failure)};
}

void RegistryConnectionSource::CloseAll(DWORD drainMs)
{
    // Runs on the main thread while it tears the server down; the wait is only taken when
    // a camera was stopped, so its stop leaves the line before the port closes, and ends
    // as soon as every connection has written what it holds. A connection that cannot
    // drain in time (its port is down) is closed with the others at the limit.
    if (drainMs > 0)
        (void)m_registry.WaitAllIdle(drainMs);
    m_registry.CloseAll();
}
