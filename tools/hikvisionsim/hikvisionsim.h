#pragma once
// HikvisionSimulator: an in-process stand-in for the Hikvision network SDK
// (platform/host/hikvisionsdk.h) with one simulated device behind it, for the driver's
// tests. Install() makes it the process's SDK until Uninstall() or the destructor; without
// it there is no SDK, as on a machine without the maker's library. NET_DVR_Init may be
// called any number of times.
//
// Every call is recorded as one line of text, in the order made:
//   "init"  "connecttime <ms> <tries>"  "login <host> <port> <user> <password>"
//   "logout <id>"  "lasterror"
//   "ptz <id> <channel> <command> <stop> <speed>"
//   "preset <id> <channel> <command> <index>"
//   "cruise <id> <channel> <command> <route> <point> <input>"
//   "get <id> <command> <channel>"  "set <id> <command> <channel> <block as hex>"
// A login hands out the user ids 0, 1, 2, ... in turn.
//
// Knobs (SetKnobs, any time, from any thread):
//   initFails      NET_DVR_Init answers 0
//   user, password the credentials the device accepts (login fails otherwise)
//   unreachable    every login fails
//   failCommands   every PTZ, preset, cruise and configuration read fails (still recorded)
//   failNext       the next n of those calls fail (counted down)
//   hold           each PTZ, preset, cruise or configuration call waits, once recorded,
//                  until hold is cleared (or 10 s of real time pass)
//   position       the 8-byte block a configuration read answers
//   returned       the byte count a read reports (8 by default)
//
// Threads: every accessor may be used from any thread.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

class HikvisionSimulator {
public:
    struct Knobs {
        bool initFails = false;
        std::string user = "admin";
        std::string password = "12345";
        bool unreachable = false;
        bool failCommands = false;
        int failNext = 0;
        bool hold = false;
        std::array<BYTE, 8> position{};
        DWORD returned = 8;
    };

    HikvisionSimulator();
    ~HikvisionSimulator();   // clears hold, Uninstall
    HikvisionSimulator(const HikvisionSimulator&) = delete;
    HikvisionSimulator& operator=(const HikvisionSimulator&) = delete;

    void Install();
    void Uninstall();

    Knobs GetKnobs() const;
    void SetKnobs(const Knobs& knobs);

    std::vector<std::string> Calls() const;
    // The recorded calls that begin with `prefix` ("ptz", "login").
    std::vector<std::string> CallsOf(const std::string& prefix) const;
    void ClearCalls();
    // True once a call is being held (hold set and a call recorded while it waits).
    bool IsHolding() const;

    class Sdk;

private:
    std::shared_ptr<Sdk> m_sdk;
    bool m_installed = false;
};
