#pragma once
// KeySimulator: an in-process stand-in for the host system's key server
// (platform/host/keyserver.h), for the client's key-console polling. Register() makes its
// class object the one CoCreateInstance finds for CLSID_NivoKeyServer until Revoke() or
// the destructor; without it the class is missing, as on a machine without the server.
// Its objects offer IRunnableObject, so a test sees that they were put into the running
// state before use.
//
// Knobs (SetKnobs, any time, from any thread):
//   held            key numbers whose state reads as pressed (1); every other reads 0
//   failReads       every GetKeyState fails with E_FAIL (still counted)
//   refuseCreation  the class object refuses to make an object (E_ACCESSDENIED)
//
// Threads: the objects and every accessor may be used from any thread.

#include <memory>
#include <set>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

class KeySimulator {
public:
    struct Knobs {
        std::set<int> held;
        bool failReads = false;
        bool refuseCreation = false;
    };

    KeySimulator();
    ~KeySimulator();   // Revoke
    KeySimulator(const KeySimulator&) = delete;
    KeySimulator& operator=(const KeySimulator&) = delete;

    HRESULT Register();
    void Revoke();

    void SetKnobs(const Knobs& knobs);
    // Presses (or lets go of) one key, leaving the other knobs as they are.
    void SetKeyHeld(int key, bool held);

    int ObjectsCreated() const;
    // Objects still alive; 0 once every caller let go.
    int LiveObjects() const;
    // IRunnableObject::Run calls, and GetKeyState calls (failed ones too).
    int RunCalls() const;
    int Reads() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    DWORD m_cookie = 0;
};
