#pragma once
// CConnectionRegistry: makes the connection a camera record asks for and owns it.
//
// Connections over a local COM port are shared: every record of type 0 naming COM<n>
// gets the one hub connection of that port (9600 baud), every record of type 6 the one
// converter connection (at the speed of the first record that named the port). The two
// kinds never share, so a type 0 and a type 6 record on one port make two connections
// that compete for the port; the one that loses reports "Unable to open COM<n>" and
// retries. Every other type gets a connection of its own.
//
// Used by the device list on the main thread only, while no driver uses the connections
// being closed; the registry has no lock of its own.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "server/config/camconfig.h"
#include "server/connections/connection.h"

class CConnectionRegistry {
public:
    explicit CConnectionRegistry(IClock& clock = SystemClock::Instance());
    ~CConnectionRegistry();   // CloseAll
    CConnectionRegistry(const CConnectionRegistry&) = delete;
    CConnectionRegistry& operator=(const CConnectionRegistry&) = delete;

    // The record's connection, started and owned by the registry; or none for a type
    // without a transport (4, 5, 7, above 13). Types 10 and 12 (Hikvision, Bosch) get a
    // new, unstarted placeholder that the registry does NOT keep: the caller owns it and
    // deletes it (IsPlaceholderType tells them apart).
    //
    // A connection that cannot be made (its events, its worker thread or its memory are
    // not to be had, as when the process runs out of descriptors) is none as well; then
    // `failure` (optional) gets the camera's status text ("Unable to open <what>"), the
    // failure is traced and nothing of it stays in the registry.
    CConnection* CreateConnection(const CCamConfig& record, std::string* failure = nullptr);

    // Stops (without time limit) and deletes every connection: the hub connections, then
    // the converter connections, then the rest in creation order. Drivers must be gone.
    void CloseAll();

    // Waits until every kept connection has nothing left to write (CConnection::WaitIdle),
    // all of them within one limit of timeoutMs real time (kWaitForever = no limit); TRUE
    // when each drained in time. A connection that does not drain in time still leaves
    // the others their share of the limit, since the next in line may be idle already.
    BOOL WaitAllIdle(DWORD timeoutMs);

    static bool IsPlaceholderType(int connectionType);

    // What the registry holds, for the Status window and tests.
    std::size_t Count() const;

private:
    CConnection* Make(const CCamConfig& record);

    IClock& m_clock;
    std::map<int, std::unique_ptr<CConnection>> m_hubByPort;         // type 0
    std::map<int, std::unique_ptr<CConnection>> m_converterByPort;   // type 6
    std::vector<std::unique_ptr<CConnection>> m_others;              // creation order
};
