#pragma once
// What the device list needs of the connection registry: a connection per camera record,
// and closing them all once the drivers are gone. The server adapts CConnectionRegistry
// to it (registrysource.h); tests give fakes that record what they were asked.
//
// Threads: the main thread only, while no socket worker exists (build and clear of the
// device list).

#include <string>

#include "platform/base/wintypes.h"

class CConnection;
struct CCamConfig;

class IConnectionSource {
public:
    struct Grant {
        CConnection* connection = nullptr;   // none: no transport for the type, or it failed
        bool callerOwns = false;             // a placeholder the source does not keep
        std::string failure;                 // the camera's status text when it failed
    };

    // The connection of one record. A kept connection belongs to the source until
    // CloseAll; a placeholder (callerOwns) belongs to the caller.
    virtual Grant CreateConnection(const CCamConfig& record) = 0;

    // Gives the workers up to drainMs to send what is still queued (the stops of cameras
    // that were moving), then stops and deletes every kept connection.
    virtual void CloseAll(DWORD drainMs) = 0;

protected:
    ~IConnectionSource() = default;
};
