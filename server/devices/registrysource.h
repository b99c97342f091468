#pragma once
// The server's connection registry seen as the device list's connection source.

#include "server/devices/connectionsource.h"

class CConnectionRegistry;

class RegistryConnectionSource final : public IConnectionSource {
public:
    // `registry` must outlive this object.
    explicit RegistryConnectionSource(CConnectionRegistry& registry) : m_registry(registry) {}

    Grant CreateConnection(const CCamConfig& record) override;

    // Waits up to drainMs in all for every connection to write what it still holds (the
    // list passes 0 when it queued no stop), then the registry stops and deletes them all.
    void CloseAll(DWORD drainMs) override;

private:
    CConnectionRegistry& m_registry;
};
