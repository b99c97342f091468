#pragma once
// Test kit of the client end to end against the built server program.
//
// PumpUntil            runs the Qt event loop until a condition holds or a limit passes.
// ServerTestCam        one camera item of the server's configuration; PelcoDomeCam and
//                      AxisDomeCam build the usual ones.
// LoopbackSettings     client settings that poll one server on 127.0.0.1 and bind nothing.
// ClientAgainstServer  fixture: a temporary data folder (ServerEnvironment) with the
//                      client's QV_APPDATA inside it, a program folder whose mh/ holds mhcfg
//                      (registered), and writers of both programs' configuration files;
//                      StartServerForClient starts the server and saves settings for it.
// PelcoLineAgainstServer  the same with COM1 mapped to a pseudo-terminal whose Pelco D
//                      frames the test reads back.
// GateAndVaultAgainstServer  the line with two domes: Gate at address 1 without a
//                      password, Vault at 2 with "secret".

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/mainwnd/tests/mainwndtesting.h"
#include "client/settings/settingsfile.h"
#include "platform/base/paths.h"
#include "platform/com/moduleregister.h"
#include "server/app/tests/apptesting.h"
#include "server/app/tests/serverprocess.h"
#include "server/shared/passwordscrambler.h"
#include "testsupport/ptypair.h"
#include "testsupport/scopedenv.h"

// Pumps Qt events (20 ms at a time) until pred holds; false once limit has passed.
template <typename P>
bool PumpUntil(P pred, std::chrono::milliseconds limit = std::chrono::milliseconds(15000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Its attributes up to the passwords; with `secret` its user and admin passwords are
// "secret" (scrambled), else empty.
struct ServerTestCam {
    std::string attributes;
    bool secret = false;
};

// A Pelco D dome on COM1 at 9600 baud with that RS-485 address.
inline ServerTestCam PelcoDomeCam(const std::string& name, int address, bool secret = false)
{
    return {"camType='13' connection='6' name='" + name + "' comm='1' commSpeed='9600' addr485='" +
                std::to_string(address) + "'",
            secret};
}

// An Axis dome (camera `comm` of the unit) behind the HTTP camera at hostPort.
inline ServerTestCam AxisDomeCam(const std::string& name, int comm, const std::string& hostPort, bool secret = false)
{
    return {"camType='12' connection='2' name='" + name + "' comm='" + std::to_string(comm) + "' addrINet='" +
                hostPort + "'",
            secret};
}

inline CClientSettings LoopbackSettings(int serverPort)
{
    CClientSettings settings;
    settings.net.bindings.clear();
    settings.net.servers = {"127.0.0.1:" + std::to_string(serverPort)};
    return settings;
}

class ClientAgainstServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    void SetUp() override
    {
        MakeProgramFolder(m_program, {"mhcfg.so"});
        std::string error;
        ASSERT_TRUE(RegisterComponentModule(JoinPath(JoinPath(m_program, "mh"), "mhcfg.so"), error)) << error;
    }

    // Writes QVVeyraSrvCfg.xml: these cameras, one interface on 127.0.0.1 at that port (0:
    // any; a server started again takes the port of the one before).
    void WriteServerConfig(const std::vector<ServerTestCam>& cams, int port = 0)
    {
        std::string scrambled;
        if (std::any_of(cams.begin(), cams.end(), [](const ServerTestCam& cam) { return cam.secret; })) {
            ASSERT_TRUE(ScramblePassword("secret", kPasswordScrambleRounds, scrambled));
        }
        std::ofstream file(m_env.DataFolder() + "/QVVeyraSrvCfg.xml");
        file << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n";
        for (const ServerTestCam& cam : cams) {
            const std::string pass = cam.secret ? scrambled : std::string();
            file << "  <item type='cam' " << cam.attributes << " userPass='" << pass << "' adminPass='" << pass
                 << "' iNetUser='' iNetPass='' releaseTime='30' offTime='300'/>\n";
        }
        file << " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='" << port
             << "'/>\n </net>\n</config>\n";
    }

    std::string ConfigPath() const { return m_env.Path() + "/client.xml"; }
    // Writes the client's settings file at ConfigPath().
    bool SaveClientSettings(CClientSettings& settings) const
    {
        return SerializeConfig(settings, TRUE, SettingsLocation::Default(ConfigPath())) != FALSE;
    }

    // Starts `program` (the built server) into `server`, its port into `port`, and saves the
    // client's settings for it: LoopbackSettings of that port as `adjust` changes them. Call
    // under ASSERT_NO_FATAL_FAILURE.
    template <typename Adjust>
    void StartServerForClient(const std::string& program, std::unique_ptr<ServerProcess>& server, int& port,
                              Adjust adjust) const
    {
        server = std::make_unique<ServerProcess>(program);
        ASSERT_TRUE(server->Started());
        port = server->WaitListening();
        ASSERT_NE(port, 0) << server->Stderr();
        CClientSettings settings = LoopbackSettings(port);
        adjust(settings);
        ASSERT_TRUE(SaveClientSettings(settings));
    }
    void StartServerForClient(const std::string& program, std::unique_ptr<ServerProcess>& server, int& port) const
    {
        StartServerForClient(program, server, port, [](CClientSettings&) {});
    }

    // A main window's surroundings: that clock and the fixture's program folder.
    SMainWndEnvironment WindowEnvironment(ManualClock& clock) const
    {
        SMainWndEnvironment environment;
        environment.clock = &clock;
        environment.programFolder = m_program;
        return environment;
    }
    // Creates the window as started with -config ConfigPath().
    bool CreateOnConfig(CTolvaneCliDlg& window) const
    {
        SStartupOptions options;
        options.config = ConfigPath();
        window.SetStartupOptions(options);
        return window.Create();
    }

    ServerEnvironment m_env;
    ScopedEnv m_appData{"QV_APPDATA", m_env.Path() + "/appdata"};
    std::string m_program = m_env.Path() + "/program";
};

struct PelcoFrame {
    int address;
    int command1;
    int command2;
    int data1;   // the pan speed of a move
};

class PelcoLineAgainstServer : public ClientAgainstServer {
protected:
    void SetUp() override
    {
        m_env.MapComPort(1, m_pty.SlavePath());
        ClientAgainstServer::SetUp();
    }

    // Pelco D frames that reached the line since the last call.
    std::vector<PelcoFrame> LineFrames(int waitMs)
    {
        const std::vector<std::uint8_t> bytes = m_pty.ReadAvailable(waitMs);
        m_line.insert(m_line.end(), bytes.begin(), bytes.end());
        std::vector<PelcoFrame> frames;
        std::size_t i = 0;
        while (i + 7 <= m_line.size()) {
            if (m_line[i] != 0xFF) {
                ++i;
                continue;
            }
            frames.push_back({m_line[i + 1], m_line[i + 2], m_line[i + 3], m_line[i + 4]});
            i += 7;
        }
        m_line.erase(m_line.begin(), m_line.begin() + static_cast<std::ptrdiff_t>(i));
        return frames;
    }

    // The first frame to that address whose bytes satisfy pred, within 10 s; the other
    // frames read with it are dropped.
    template <typename P>
    std::optional<PelcoFrame> LineWaitFor(int address, P pred)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            for (const PelcoFrame& frame : LineFrames(50))
                if (frame.address == address && pred(frame))
                    return frame;
        }
        return std::nullopt;
    }

    template <typename P>
    bool LineSeesFrame(int address, P pred)
    {
        return LineWaitFor(address, pred).has_value();
    }

    // Waits for a frame to that address with that second command byte.
    bool LineSees(int address, int command2)
    {
        return LineSeesFrame(address,
                             [command2](const PelcoFrame& f) { return f.command2 == command2 && f.command1 == 0; });
    }

    PtyPair m_pty;
    std::vector<std::uint8_t> m_line;
};

class GateAndVaultAgainstServer : public PelcoLineAgainstServer {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PelcoLineAgainstServer::SetUp());
        WriteServerConfig({PelcoDomeCam("Gate", 1), PelcoDomeCam("Vault", 2, true)});
    }
};
