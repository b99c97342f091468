/*
 * Remembers which server listed which device, and answers lookups by name or by name and computer.
 * Note and KeepServers change a server's set of keys and pass each change to Add, which keeps two
 * counters over all servers. The counters let ClaimsName and ClaimsTwin answer without walking the
 * servers, so a set must never change without them.
 */
#include "client/devices/deviceclaims.h"

#include <QString>
#include <algorithm>

std::string OperatorName(std::string_view name)
{
    std::size_t end = name.size();
    while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\t'))
        --end;
    name = name.substr(0, end);
    // Pure ASCII is folded by hand, which avoids the conversion to QString and back.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded(name);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    // Names come from any peer: bytes that are no UTF-8 fold to the replacement character,
    // which errs towards taking two names for one.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toCaseFolded().toStdString();
}

std::string TwinKey(std::string_view name, std::string_view computer)
{
    // A line of the protocol never holds a line feed, so it parts the two names.
    return OperatorName(name) + '\n' + OperatorName(computer);
}

// A key leaves its map when its count reaches zero, so being present means being claimed. Two
// servers with the same twin count 2, and it survives the loss of one.
void CDeviceClaims::Add(const std::string& twin, const std::string& name, int delta)
{
    const auto count = [delta](std::unordered_map<std::string, int>& counts, const std::string& key) {
        const int now = (counts[key] += delta);
        if (now <= 0)
            counts.erase(key);
    };
    count(m_twins, twin);
    count(m_names, name);
}

void CDeviceClaims::Note(const std::string& server, std::string_view computer, const std::vector<Qvn2Device>& devices,
                         std::size_t limit)
{
    SServer& claims = m_servers[server];
    const std::string folded = OperatorName(computer);
    std::set<std::string> listed;
    for (const Qvn2Device& device : devices) {
        std::string name = OperatorName(device.name);
        std::string twin = name + '\n' + folded;
        // A device listed twice, or known from an earlier listing, is not inserted again and so is
        // counted once per server.
        if (claims.twins.insert(twin).second)
            Add(twin, name, +1);
        listed.insert(std::move(twin));
    }
    // With a limit of 4, 6 claims and 3 of them just listed, two unlisted ones go, in key order
    // rather than by age. The larger bound stops the loop from running on when the listing alone
    // exceeds the limit.
    for (auto it = claims.twins.begin(); claims.twins.size() > std::max(limit, listed.size()) && it != claims.twins.end();) {
        if (listed.count(*it) != 0) {
            ++it;
            continue;
        }
        // The counters are lowered while the key still exists; erase destroys it.
        Add(*it, it->substr(0, it->find('\n')), -1);
        it = claims.twins.erase(it);
    }
}

bool CDeviceClaims::ClaimsName(std::string_view name) const
{
    return !m_names.empty() && m_names.count(OperatorName(name)) != 0;
}

bool CDeviceClaims::ClaimsTwin(std::string_view name, std::string_view computer) const
{
    return !m_twins.empty() && m_twins.count(TwinKey(name, computer)) != 0;
}

std::string CDeviceClaims::ServerOf(std::string_view name) const
{
    const std::string prefix = OperatorName(name) + '\n';
    for (const auto& [server, claims] : m_servers) {
        // Keys are sorted, so the first one not below "gate\n" starts with it if any does. The
        // line feed keeps "gate2" from matching.
        const auto at = claims.twins.lower_bound(prefix);
        if (at != claims.twins.end() && at->compare(0, prefix.size(), prefix) == 0)
            return server;
    }
    return {};
}

void CDeviceClaims::KeepServers(const std::vector<std::string>& configured)
{
    for (auto server = m_servers.begin(); server != m_servers.end();) {
        if (std::find(configured.begin(), configured.end(), server->first) != configured.end()) {
            ++server;
            continue;
        }
        // Uncount the claims before the server's set is erased, or its names would stay claimed
        // for good.
        for (const std::string& twin : server->second.twins)
            Add(twin, twin.substr(0, twin.find('\n')), -1);
        server = m_servers.erase(server);
    }
}

// A twin claimed by two servers counts twice.
std::size_t CDeviceClaims::Count() const
{
    std::size_t count = 0;
    for (const auto& [server, claims] : m_servers)
        count += claims.twins.size();
    return count;
}
