// The one rule by which every part of the client finds a device by name or by label, and
// what follows from it for password hashes.
#include <string>

#include "client/devices/devicecontrol.h"
#include "client/tracemark.h"

int CDeviceControl::FindDevice(std::string_view name) const
{
    const int found = m_list.FindDevice(name, [this](const SDeviceEntry& device) {
        return m_claims.ClaimsName(device.name);
    });
    if (found >= 0 && m_list[static_cast<std::size_t>(found)].stream) {
        if (!m_awayTraced.empty())
            m_awayTraced.erase(std::string(name));
        return found;
    }
    if (found < 0 && m_claims.ClaimsName(name))
        NoteClaimedAway(name);
    return found;
}

int CDeviceControl::FindDeviceByLabel(std::string_view label) const
{
    if (label.empty())
        return m_window.State().currentDevice;
    // A datagram device is refused for a label only as a twin of a claimed device: a
    // namesake of another computer is what its label names.
    return m_list.FindDeviceByLabel(label, [this](const SDeviceEntry& device) {
        return m_claims.ClaimsTwin(device.name, device.serverComputer);
    });
}

void CDeviceControl::NoteClaimedAway(std::string_view name) const
{
    if (m_awayTraced.size() >= kMaxTracedAwayNames)
        m_awayTraced.clear();
    if (!m_awayTraced.insert(std::string(name)).second)
        return;
    const std::string text = "qvn2 device \"" + std::string(name) + "\" of the configured server " +
                             m_claims.ServerOf(name) +
                             " is not listed now; nothing is sent for it until that server lists it again "
                             "(a namesake of another peer is not taken)";
    TraceMark(text.c_str(), __func__, __FILE__, __LINE__);
}

bool CDeviceControl::HashMayGo(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return false;
    const SDeviceEntry& device = m_list[static_cast<std::size_t>(index)];
    return device.stream || !m_claims.ClaimsName(device.name);
}
