#pragma once
// BoschSimulator: an in-process stand-in for the Bosch video SDK (platform/host/boschsdk.h)
// with one simulated camera behind it, for the Bosch driver's tests. Register() makes its
// connector the one CoCreateInstance finds for CLSID_BoschConnector until Revoke() or the
// destructor; without it the class is missing, as on a machine without the SDK.
//
// Every call is recorded as one line of text, in the order made:
//   "connector"  "proxy <progId> <url>"  "connection"  "reachable"  "device <vt> <value>"
//   "controller"  "models"  "item <index>"  "bind <model>|<options>|<line>"
//   "move <pan> <tilt> <zoom> <flag>"  "goto <n>"  "store <n>"  "focus <speed>"  "iris <speed>"
//
// Knobs (SetKnobs, any time, from any thread):
//   reachable     the connection's reachable flag (true)
//   failAt        the first call whose line starts with this word fails with `failure`
//                 every time ("" none; "proxy", "connection", "device", "controller",
//                 "models", "item", "bind", "move", "goto", ...)
//   failNext      the next n controller commands (move, goto, store, focus, iris) fail
//   failure       the HRESULT of a failed call (E_FAIL)
//   hold          each controller command waits, once recorded, until hold is cleared (or
//                 10 s of real time pass)
//   models        the model list, 1-based; an index outside it is DISP_E_BADINDEX
//
// Threads: every accessor may be used from any thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

class BoschSimulator {
public:
    struct Knobs {
        bool reachable = true;
        std::string failAt;
        int failNext = 0;
        HRESULT failure = E_FAIL;
        bool hold = false;
        std::vector<std::string> models{"AutoDome", "MIC", "VG4"};
    };

    BoschSimulator();
    ~BoschSimulator();   // clears hold, Revoke
    BoschSimulator(const BoschSimulator&) = delete;
    BoschSimulator& operator=(const BoschSimulator&) = delete;

    HRESULT Register();
    void Revoke();

    Knobs GetKnobs() const;
    void SetKnobs(const Knobs& knobs);

    std::vector<std::string> Calls() const;
    // The recorded calls whose first word is `word`.
    std::vector<std::string> CallsOf(const std::string& word) const;
    void ClearCalls();
    // Objects of the simulator still alive; 0 once every caller let go.
    int LiveObjects() const;
    bool IsHolding() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    DWORD m_cookie = 0;
};
