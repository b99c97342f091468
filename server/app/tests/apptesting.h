#pragma once
// Helpers for the server program's tests:
//
// ServerEnvironment  a temporary data folder with QV_COMMON_APPDATA, QV_REGISTRY_DIR and
//                    QV_RUNTIME_DIR pointing into it, and SerialPorts.ini written there
//                    (MapComPort). Set up before any server thread starts.
// FakeUi             an IServerUi that records what it was asked ("AddTrayIcon",
//                    "ShowMessage(<text>)", "ShowNotice(<text>)", "ShowOptionsSheet") and runs a test's function
//                    as the options sheet. Knob: SetSheet.
// FakeStore          an IServerConfigStore that loads the lists it was given and records
//                    each save. Knobs: FailSaves, SetLoadReport.
// FakeComponents     an IComponentCheck. Knobs: creatable, registrable (the check succeeds
//                    after a registration when registrable).
// Qvn2TestClient     a TCP client of 127.0.0.1 with deadline-bound reads.
// PelcoCamera        a Pelco-D camera record on a COM port, without passwords.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/app/serverparts.h"
#include "server/config/camconfig.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

class ServerEnvironment {
public:
    ServerEnvironment();
    const std::string& Path() const { return m_dir.Path(); }
    std::string DataFolder() const;   // .../Quorvel/Veyra
    // Adds COM<number>=<devicePath> to SerialPorts.ini.
    void MapComPort(int number, const std::string& devicePath);

private:
    TempDir m_dir;
    ScopedEnv m_common;
    ScopedEnv m_registry;
    ScopedEnv m_runtime;
};

class FakeUi final : public IServerUi {
public:
    using Sheet = std::function<bool(std::vector<CCamConfig>&, std::vector<CInterfaceConfig>&)>;

    void ShowMessage(const std::u16string& text) override;
    void ShowNotice(const std::u16string& text) override;
    void AddTrayIcon() override { m_calls.push_back("AddTrayIcon"); }
    void RemoveTrayIcon() override { m_calls.push_back("RemoveTrayIcon"); }
    bool ShowOptionsSheet(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces) override;

    void SetSheet(Sheet sheet) { m_sheet = std::move(sheet); }
    const std::vector<std::string>& Calls() const { return m_calls; }

private:
    Sheet m_sheet;
    std::vector<std::string> m_calls;
};

class FakeStore final : public IServerConfigStore {
public:
    FakeStore(std::vector<CCamConfig> cams, std::vector<CInterfaceConfig> interfaces)
        : m_cams(std::move(cams)), m_interfaces(std::move(interfaces))
    {
    }
    bool Load(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
              ServerConfigLoadReport& report) override;
    bool Save(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
              std::string& failure) override;
    // Knob: saves fail with this text (empty: they succeed).
    void FailSaves(std::string failure) { m_saveFailure = std::move(failure); }
    // Knob: what loads report (a file that loaded, by default); an Unreadable one gives no lists.
    void SetLoadReport(ServerConfigLoadReport report) { m_report = std::move(report); }

    int Loads() const { return m_loads; }
    int Saves() const { return m_saves; }
    const std::vector<CCamConfig>& Cameras() const { return m_cams; }
    const std::vector<CInterfaceConfig>& Interfaces() const { return m_interfaces; }

private:
    std::vector<CCamConfig> m_cams;
    std::vector<CInterfaceConfig> m_interfaces;
    int m_loads = 0;
    int m_saves = 0;
    std::string m_saveFailure;
    ServerConfigLoadReport m_report;
};

class FakeComponents final : public IComponentCheck {
public:
    FakeComponents(bool creatable, bool registrable) : m_creatable(creatable), m_registrable(registrable) {}
    bool CanCreateConfigRoot() override
    {
        ++m_checks;
        return m_creatable;
    }
    bool RegisterConfigComponent() override
    {
        ++m_registrations;
        if (m_registrable)
            m_creatable = true;
        return m_registrable;
    }
    int Checks() const { return m_checks; }
    int Registrations() const { return m_registrations; }

private:
    bool m_creatable;
    bool m_registrable;
    int m_checks = 0;
    int m_registrations = 0;
};

class Qvn2TestClient {
public:
    // Connects to 127.0.0.1:port; Connected() tells whether it worked.
    explicit Qvn2TestClient(std::uint16_t port);
    ~Qvn2TestClient();
    Qvn2TestClient(const Qvn2TestClient&) = delete;
    Qvn2TestClient& operator=(const Qvn2TestClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    bool Send(std::string_view bytes);
    // One reply with its "\r"; empty on time-out or when the server closed.
    std::string ReadReply(int timeoutMs = 5000);
    // True once the server closed the connection within the time.
    bool WaitClosed(int timeoutMs = 5000);
    // Drops the connection at once, as a client that vanishes would (RST, no FIN wait).
    void Abort();

private:
    int m_fd = -1;
    std::string m_pending;
};

// "qvn2\ng\r"
std::string PollFrame();
// "qvn2\nn<seq>\n<name>\n<bits>\n<pan>\n<tilt>\r"
std::string MoveFrame(std::string_view name, int bits, int pan, int tilt, int seq = 1);
// The camera names of an i2 reply, in order; none when the reply is no i2.
std::optional<std::vector<std::string>> PollReplyCameras(std::string_view reply);

CCamConfig PelcoCamera(std::string name, int comNumber, int address = 1);
