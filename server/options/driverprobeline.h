#pragma once
// DriverProbeLine: the address search's line in the server. It makes the camera's real
// driver through the driver factory, on connections of its own (a connection registry
// that only the search uses), and receives the driver's answers through its own reply
// path (probereplysink.h), since the server's reply thread is stopped while the options
// sheet is open. Release deletes the driver, then closes the connections.
//
// Locks: the driver pointer is guarded by m_driverLock, taken by the owner's calls and by
// answer delivery; around each call into the driver the device lock is taken as well.
// ProbeAddress alone runs without either: it waits for the answer, which OnReply brings
// under the device lock on the sink's thread. The search never deletes the driver while
// a probe runs.
//
// Threads: see probeline.h.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/clock.h"
#include "server/devices/connectionsource.h"
#include "server/devices/deviceservices.h"
#include "server/devices/driverfactory.h"
#include "server/options/probeline.h"
#include "server/options/probereplysink.h"

class CConnectionRegistry;
class RegistryConnectionSource;

class DriverProbeLine final : public IProbeLine {
public:
    // drivers: null makes no driver (the search then ends at once). drivers and clock must
    // outlive the line. tweaksPath: tweaks.ini for the driver (empty: none).
    DriverProbeLine(const DriverTable* drivers, std::string tweaksPath, IClock& clock);
    ~DriverProbeLine();
    DriverProbeLine(const DriverProbeLine&) = delete;
    DriverProbeLine& operator=(const DriverProbeLine&) = delete;

    bool CreateDriver(const CCamConfig& record) override;
    bool LineReady() override;
    bool CanProbeAddress() override;
    bool ProbeAddress() override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void Release(DWORD drainMs) override;

    // Answers that reached a driver so far.
    std::size_t AnswersDelivered() const { return m_sink.Delivered(); }

private:
    // Remembers the connection the factory was given, to ask it whether its port is open.
    class GrantRecorder final : public IConnectionSource {
    public:
        explicit GrantRecorder(IConnectionSource& inner) : m_inner(inner) {}
        Grant CreateConnection(const CCamConfig& record) override;
        void CloseAll(DWORD drainMs) override;
        CConnection* Last() const { return m_last; }

    private:
        IConnectionSource& m_inner;
        CConnection* m_last = nullptr;
    };

    void Deliver(std::uint64_t generation, int replyKind, const BYTE* data, int length);
    template <class Call>
    void CallDriver(Call&& call);

    const DriverTable* m_drivers;
    DeviceServices m_services;
    std::unique_ptr<CConnectionRegistry> m_registry;
    std::unique_ptr<RegistryConnectionSource> m_source;
    std::unique_ptr<GrantRecorder> m_recorder;
    int m_connectionType = -1;
    bool m_hasConnections = false;

    std::mutex m_driverLock;   // guards m_product and m_generation
    FactoryProduct m_product;
    std::uint64_t m_generation = 0;

    ProbeReplySink m_sink;     // last: its thread calls Deliver
};
