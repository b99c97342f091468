#include "server/devices/registrysource.h"

#include <chrono>
#include <thread>

#include "server/connections/connectionregistry.h"

IConnectionSource::Grant RegistryConnectionSource::CreateConnection(const CCamConfig& record)
{
    CConnection* connection = m_registry.CreateConnection(record);
    return {connection, connection != nullptr && CConnectionRegistry::IsPlaceholderType(record.connection)};
}

void RegistryConnectionSource::CloseAll(DWORD drainMs)
{
    // Runs on the main thread while it tears the server down; the grace is short and only
    // taken when a camera was stopped, so its stop leaves the line before the port closes.
    if (drainMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(drainMs));
    m_registry.CloseAll();
}
