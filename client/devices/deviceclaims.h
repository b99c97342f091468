#pragma once
// CDeviceClaims: the names the configured servers list or listed, kept while the server is
// configured, so that a name stays its server's while the server's connection is down (a
// restart takes seconds) and no datagram namesake takes its frames meanwhile.
//
// A claim is a device name with its server's computer, noted per configured server (its
// text in the settings' server list). Names are compared as the operator reads them:
// without case and without trailing blanks ("Gate " on "vm" is "Gate" on "VM").
//
// A server keeps at most `limit` claims (twice its per-peer cap, so its latest listing
// always fits); past it, the claims its latest listing does not hold go first. Claims of a
// server that is no longer configured go with KeepServers.
//
// Threads: the main window's thread.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/net/qvn2reply.h"

// A device or computer name as the operator reads it: case folded, trailing blanks gone.
std::string OperatorName(std::string_view name);
// A device's name and computer as one key of OperatorName forms.
std::string TwinKey(std::string_view name, std::string_view computer);

class CDeviceClaims {
public:
    // The server's listing (its devices of that computer); adds them to its claims.
    void Note(const std::string& server, std::string_view computer, const std::vector<Qvn2Device>& devices,
              std::size_t limit);
    // Some configured server lists or listed a device of that name (any computer).
    bool ClaimsName(std::string_view name) const;
    // Some configured server lists or listed that device of that computer.
    bool ClaimsTwin(std::string_view name, std::string_view computer) const;
    // The configured server that claims the name; empty when none.
    std::string ServerOf(std::string_view name) const;
    // Claims of servers not in the list go.
    void KeepServers(const std::vector<std::string>& configured);
    std::size_t Count() const;

private:
    struct SServer {
        std::set<std::string> twins;   // TwinKey of each claim
    };
    void Add(const std::string& twin, const std::string& name, int delta);

    std::map<std::string, SServer> m_servers;
    // How many claims hold each name and each twin key, over all servers.
    std::unordered_map<std::string, int> m_names;
    std::unordered_map<std::string, int> m_twins;
};
