#pragma once
// QvdaSimulator: an in-process stand-in for the RS-485 adapter server (platform/host/
// qvda.h), for the tests of the adapter worker. Register() makes its class object the
// one CoCreateInstance finds for CLSID_QVDAServer (CoRegisterClassObject) until Revoke()
// or the destructor; without it the class is simply missing, as on a machine without the
// adapter server.
//
// Every server object it makes shares the simulator's state: OpenPort records the port
// name and mode and returns a port object; each port call is recorded and answered.
//
// Knobs (SetKnobs, any time, from any thread):
//   refuseOpen       OpenPort fails with E_FAIL (a port the adapter server does not know)
//   noPortInterface  OpenPort returns an object that does not answer IQVDAPort
//   failCalls        the next this many port calls fail with E_FAIL (a broken link)
//   answer           the bytes every successful port call returns (none when empty)
//   status           the status byte every port call returns
//
// Threads: the objects and every accessor may be used from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

class QvdaSimulator {
public:
    struct Knobs {
        bool refuseOpen = false;
        bool noPortInterface = false;
        int failCalls = 0;
        std::vector<BYTE> answer;
        BYTE status = 0;
    };

    // One port call: slot 7 (SendPacket) or slot 8 (Transfer).
    struct Call {
        int slot = 0;
        std::string portName;       // of the port it was made on
        std::vector<BYTE> bytes;
        LONG expectedLength = 0;    // Transfer only
        LONG mode = 0;              // Transfer only
        bool failed = false;
    };

    struct Open {
        std::string portName;       // UTF-8 copy of the wide name
        LONG mode = 0;
    };

    QvdaSimulator();
    ~QvdaSimulator();   // Revoke
    QvdaSimulator(const QvdaSimulator&) = delete;
    QvdaSimulator& operator=(const QvdaSimulator&) = delete;

    // Registers the class object; S_OK, or the failure of CoRegisterClassObject.
    HRESULT Register();
    void Revoke();

    void SetKnobs(const Knobs& knobs);
    Knobs GetKnobs() const;

    int ServersCreated() const;
    std::vector<Open> Opens() const;
    std::vector<Call> Calls() const;
    // Server and port objects still alive; 0 once every caller let go.
    int LiveObjects() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    DWORD m_cookie = 0;
};
