/*
 * Turns operator input and incoming qvn2 announcements into frames for the listed devices, and
 * keeps the list, the combo box and the held moves in step. An announcement is cut to the caps,
 * perhaps held by the pacer, then merged; a merge that changes the list moves the key-held moves
 * to their new indices and refreshes the combo. Outgoing frames take a device index into the same
 * list, so an index is good only until the list next changes. Code that changes the list therefore
 * copies the key-held devices beforehand and matches them again afterwards.
 */
#include "client/devices/devicecontrol.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "client/net/clientsocket.h"
#include "client/tracemark.h"
#include "client/devices/devicecodes.h"
#include "client/devices/qvn2frames.h"
#include "platform/base/clock.h"

namespace {

// Takes the place of the configured pan and tilt speeds while the camera menu is open, see
// MovementStep.
constexpr int kMenuSpeed = 50;

// String 104 and the busy dialog's message (control 1018).
constexpr char kPasswordRequired[] = "Password is required to access '%s' device on '%s'.";
// FillFormat fills the markers by position, so the device has to come before the computer here and
// in the callers' argument lists.
constexpr char kDeviceBusy[] =
    "Device %s on computer %s is used by another user. Please, retry later or enter the password to access the "
    "device.";

}  // namespace

// A device can stay listed after its socket is gone, so a null socket counts as a failed send.
bool CSocketFrameChannel::Send(CClientSocket* socket, const sockaddr_in& to, std::string_view frame)
{
    return socket != nullptr && socket->SendTo(frame, to);
}

// A null socket is not a stream, so a quit that arrives with one can withdraw datagram devices
// only.
bool CSocketFrameChannel::IsStream(CClientSocket* socket) const
{
    return socket != nullptr && socket->GetKind() == CClientSocket::kStream;
}

std::string CSocketFrameChannel::ServerOf(CClientSocket* socket) const
{
    return socket != nullptr ? socket->Server() : std::string();
}

// Codes outside 0 to 16 give no bits. Among codes 1 to 8 an even code joins the bits of its
// neighbours: code 2 gives 3, which is 1 from code 1 and 2 from code 3, and code 8 gives 9, which
// is 8 from code 7 and 1 from code 1. This lets two held buttons add up to the same mask as the
// one between them.
int DirectionBits(int padCode)
{
    static constexpr int kBits[17] = {0, 1, 3, 2, 6, 4, 12, 8, 9, 16, 32, 64, 128, 256, 512, 1024, 2048};
    return padCode >= 0 && padCode <= 16 ? kBits[padCode] : 0;
}

std::string AddressText(const sockaddr_in& address)
{
    // Zero-filled, so a failed conversion leaves an empty text rather than unset bytes.
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
    // The port is kept in network byte order: the bytes 1F 90 print as 8080 on any host.
    return std::string(dotted) + ":" + std::to_string(ntohs(address.sin_port));
}

// Replaces each %s with the next argument and copies everything else, a lone % included. Inserted
// text is not scanned again, so a device name that contains %s stays as it is. A marker without an
// argument left vanishes, and surplus arguments are ignored.
std::string FillFormat(const std::string& format, std::initializer_list<std::string_view> arguments)
{
    std::string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next != arguments.end())
                out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

CDeviceControl::CDeviceControl(IDeviceWindow& window, IDeviceAsk& ask, IClock& clock, IFrameChannel& channel)
    : m_window(window), m_ask(ask), m_clock(clock), m_channel(channel)
{
}

// A calibration hash takes precedence over the accepted one. When HashMayGo refuses it for this
// device the field goes out empty; it does not fall back to the accepted hash.
std::string CDeviceControl::PasswordField(int index) const
{
    if (std::optional<std::string> calibration = m_window.CalibrationHash())
        return HashMayGo(index) ? *calibration : std::string();
    return AcceptedHash(index);
}

std::string CDeviceControl::AcceptedHash(int index) const
{
    // The index is checked before the cast, since -1 would become a huge unsigned position.
    if (index < 0)
        return {};
    return m_list.AcceptedHash(static_cast<std::size_t>(index));
}

void CDeviceControl::AcceptHash(int index, std::string hash)
{
    if (index >= 0)
        m_list.AcceptHash(static_cast<std::size_t>(index), std::move(hash));
}

// The last step for frames addressed by index. False means no such device, no socket, or a send
// that the channel reports as failed; most callers here ignore it.
bool CDeviceControl::Send(int index, const std::string& frame)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return false;
    const SDeviceEntry& device = m_list[static_cast<std::size_t>(index)];
    if (device.socket == nullptr)
        return false;
    return m_channel.Send(device.socket, device.Address(), frame);
}

void CDeviceControl::TouchServerDevices(const sockaddr_in& from)
{
    m_list.Touch(from, m_clock.NowMs());
}

// A setting of zero or less selects the default. The test comes before the cast, because a
// negative number cast to size_t would lift the cap altogether.
CClientDeviceList::Caps CDeviceControl::Caps() const
{
    const SNetworkSettings& net = m_window.Settings().net;
    CClientDeviceList::Caps caps;
    caps.perPeer = static_cast<std::size_t>(net.maxDevicesPerPeer > 0 ? net.maxDevicesPerPeer : kDefaultMaxDevicesPerPeer);
    caps.total = static_cast<std::size_t>(net.maxDevices > 0 ? net.maxDevices : kDefaultMaxDevices);
    return caps;
}

// Cuts and paces one announcement, then merges it now or leaves it with the pacer. A held one
// reaches Merge later, through the timer or through a question about a device it names.
void CDeviceControl::MergeDeviceList(CClientSocket* socket, const sockaddr_in& from, std::string_view identity,
                                     std::string_view computer, const std::vector<Qvn2Device>& devices)
{
    // Without both names the sender cannot be told apart from others, so nothing is held or
    // merged.
    if (identity.empty() || computer.empty())
        return;
    const CClientDeviceList::Caps caps = Caps();
    // A reply longer than a peer may list is cut first, so its repetitions count as unchanged.
    std::vector<Qvn2Device> capped;
    // A pointer, so that a reply within the cap is used without a copy.
    const std::vector<Qvn2Device>* reply = &devices;
    if (devices.size() > caps.perPeer) {
        capped.assign(devices.begin(), devices.begin() + static_cast<std::ptrdiff_t>(caps.perPeer));
        reply = &capped;
        NoteDropped(caps);
    }
    const bool fromStream = m_channel.IsStream(socket);
    // The pacer has one pace, so it is set for this kind of sender just before Hold uses it:
    // streams keep the plain pace, datagrams the one stretched by the number of hosts.
    m_pacer.SetPace(fromStream ? m_paceMs : ListedPaceMs());
    if (m_pacer.Hold(socket, from, fromStream, identity, computer, *reply, m_clock.NowMs())) {
        ScheduleHeld();
        return;
    }
    Merge(socket, from, fromStream, identity, computer, *reply);
}

void CDeviceControl::Merge(CClientSocket* socket, const sockaddr_in& from, bool fromStream, std::string_view identity,
                           std::string_view computer, const std::vector<Qvn2Device>& devices)
{
    // Read anew, since a held announcement gets here later than it was cut and the settings may
    // differ by then.
    const CClientDeviceList::Caps caps = Caps();
    const std::int64_t now = m_clock.NowMs();
    // A sender without a listed device draws on the new senders' bucket: changing source
    // addresses cannot buy merges.
    if (!fromStream && !m_list.ListsDatagramHost(from) && !m_budget.Take(now)) {
        NoteOverBudget();
        return;
    }
    std::vector<Qvn2Device> untwinned;
    const std::vector<Qvn2Device>* reply = &devices;
    if (fromStream) {
        // What the server lists stays its own while it is configured, also while it is away.
        const std::size_t limit = caps.perPeer > SIZE_MAX / 2 ? SIZE_MAX : 2 * caps.perPeer;
        // The limit is twice the per-sender cap, 200 for a cap of 100, and SIZE_MAX where doubling
        // would wrap round.
        m_claims.Note(m_channel.ServerOf(socket), computer, devices, limit);
    } else {
        // A datagram twin of a configured server's camera would take its lookups and its
        // password: only the server speaks for the cameras it lists or listed.
        for (const Qvn2Device& device : devices)
            if (m_claims.ClaimsTwin(device.name, computer)) {
                // The copy is made only once a first twin is found; the inner loop then filters
                // the whole reply, which is why the outer loop ends right after it.
                untwinned.reserve(devices.size());
                for (const Qvn2Device& kept : devices)
                    if (!m_claims.ClaimsTwin(kept.name, computer))
                        untwinned.push_back(kept);
                reply = &untwinned;
                NoteTwins(from);
                break;
            }
    }
    // FollowKeyMoves needs the key-held devices as they were under the old indices, so the list is
    // given the snapshot as a callback instead of it being taken for every merge.
    const CClientDeviceList::MergeResult merged =
        m_list.Merge(socket, from, identity, computer, *reply, now, fromStream, caps, [this] { NoteKeyMoveDevices(); });
    m_pacer.Merged(from, fromStream, now);
    if (merged.dropped != 0)
        NoteDropped(caps);
    if (merged.changed) {
        ++m_listChanges;
        // The indices in the key-held moves still refer to the old list until this call.
        FollowKeyMoves();
        RefreshDeviceCombo();
    }
}

// Up to kPacedHostsAtFullPace hosts the pace is unchanged; beyond that it grows with their number,
// so the total merge rate stays about level.
std::int64_t CDeviceControl::ListedPaceMs() const
{
    const std::size_t hosts = m_list.DatagramHostCount();
    if (hosts <= kPacedHostsAtFullPace || m_paceMs <= 0)
        return m_paceMs;
    // Multiplying first keeps the fraction: if the constant were 10, a pace of 300 with 15 hosts
    // gives 450, while dividing first would give 300.
    return m_paceMs * static_cast<std::int64_t>(hosts) / static_cast<std::int64_t>(kPacedHostsAtFullPace);
}

// Counts each dropped announcement but traces only the first of a burst. ExpireDevices ends the
// burst after a step without drops.
void CDeviceControl::NoteOverBudget()
{
    ++m_budgetDrops;
    m_overBudgetThisStep = true;
    if (m_overBudget)
        return;
    m_overBudget = true;
    ++m_budgetBursts;
    const std::string text = "qvn2 announcements from new senders over " + std::to_string(m_budget.perSecond) +
                             " a second (burst " + std::to_string(m_budget.burst) + "): the rest are dropped";
    TraceMark(text.c_str(), __func__, __FILE__, __LINE__);
}

void CDeviceControl::MergeHeldAnnouncement()
{
    // Also makes ScheduleHeld arm the timer again: with the old time kept, an equal due time would
    // look already armed.
    m_timerDueMs = -1;   // the window stops the timer before it calls
    // One announcement is merged per call; if another is already due, ScheduleHeld asks for a
    // timer of zero.
    if (std::optional<SHeldAnnouncement> held = m_pacer.TakeDue(m_clock.NowMs()))
        MergeHeld(std::move(*held));
    ScheduleHeld();
}

// Goes straight to Merge, past the pacer's Hold, which would otherwise see the same announcement
// again. Recycling comes last because Merge reads the texts and devices inside the held object.
void CDeviceControl::MergeHeld(SHeldAnnouncement&& held)
{
    Merge(held.socket, held.from, held.fromStream, held.identity, held.computer, held.Devices());
    m_pacer.Recycle(std::move(held));
}

// Call after anything that adds to or takes from the pacer. The value -1 stands for no timer, both
// in m_timerDueMs and towards the window.
void CDeviceControl::ScheduleHeld()
{
    const std::optional<std::int64_t> next = m_pacer.NextDueMs();
    const std::int64_t due = next ? *next : -1;
    if (due == m_timerDueMs)
        return;
    m_timerDueMs = due;
    // Due at 5000 and now 4200 gives 800; at 5300 it gives 0, not a negative delay.
    m_window.SetAnnouncementTimer(next ? std::max<std::int64_t>(0, *next - m_clock.NowMs()) : -1);
}

int CDeviceControl::FindAnnouncedMergingHeld(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                                             std::string_view device)
{
    // A device that the sender's held announcement names is asked about once that is merged
    // (only then, so asking about other names does not hurry the sender's merges).
    const SHeldAnnouncement* held = m_pacer.Held(socket, from);
    if (held != nullptr && held->Lists(computer, device)) {
        // Merging can shift indices and refresh the combo, so the lookup below has to come after
        // it. The held pointer must not be used past this point.
        MergeHeld(std::move(*m_pacer.TakeFrom(socket, from)));
        ScheduleHeld();
    }
    return m_list.FindAnnounced(socket, from, computer, device);
}

// Same burst scheme as NoteOverBudget: one trace until a step passes without drops.
void CDeviceControl::NoteDropped(const CClientDeviceList::Caps& caps)
{
    m_droppedThisStep = true;
    if (m_dropping)
        return;
    m_dropping = true;
    ++m_dropBursts;
    const std::string text = "qvn2 announcements over the device caps (" + std::to_string(caps.perPeer) +
                             " per sender, " + std::to_string(caps.total) + " in total): the rest are dropped";
    TraceMark(text.c_str(), __func__, __FILE__, __LINE__);
}

void CDeviceControl::NoteTwins(const sockaddr_in& from)
{
    // Once per sender; a spray of senders starts the record again rather than growing it.
    if (m_twinSenders.size() >= kMaxTracedTwinSenders)
        m_twinSenders.clear();
    // The insert fails for a sender already recorded, which has had its trace.
    if (!m_twinSenders.insert(AddressBytes(from)).second)
        return;
    const std::string text = "qvn2 datagram from " + AddressText(from) +
                             " announces devices that a configured server lists or listed; those are dropped";
    TraceMark(text.c_str(), __func__, __FILE__, __LINE__);
}

void CDeviceControl::OnServerQuit(CClientSocket* socket, const sockaddr_in& from)
{
    // Any host can send a datagram from a server's address and port: only the server's
    // own connection withdraws its cameras.
    const bool datagramsOnly = !m_channel.IsStream(socket);
    // Held announcements go first; one merged later would bring the withdrawn devices back.
    m_pacer.DropFrom(from, datagramsOnly);
    ScheduleHeld();
    // Taken before the removal, while the moves' indices still match the list.
    NoteKeyMoveDevices();
    (void)m_list.RemoveFrom(from, datagramsOnly);
    FollowKeyMoves();
    RefreshDeviceCombo();
}

void CDeviceControl::OnSocketClosed(CClientSocket* socket)
{
    // The shown rows are copies with their own socket pointers, and RefreshDeviceCombo may send a
    // stop through such a copy. The pointer is cleared here so that no frame goes to a closed
    // socket; the rows themselves stay.
    for (SDeviceEntry& shown : m_shown)
        if (shown.socket == socket)
            shown.socket = nullptr;
    m_pacer.DropSocket(socket);
    ScheduleHeld();
    m_list.ForgetSocket(socket);
}

void CDeviceControl::ExpireDevices()
{
    // A burst of dropped announcements ends with a step that dropped none.
    if (!m_droppedThisStep)
        m_dropping = false;
    m_droppedThisStep = false;
    if (!m_overBudgetThisStep)
        m_overBudget = false;
    m_overBudgetThisStep = false;
    // Forget is not about one kind of sender, so it works with the longer of the stream and
    // datagram paces.
    m_pacer.SetPace(std::max(m_paceMs, ListedPaceMs()));
    m_pacer.Forget(m_clock.NowMs());
    // Needed before Expire, which may remove entries and shift the indices after them.
    NoteKeyMoveDevices();
    if (!m_list.Expire(m_clock.NowMs()))
        return;
    FollowKeyMoves();
    RefreshDeviceCombo();
}

// Held announcements are cleared as well, or the timer would merge them into the emptied list.
void CDeviceControl::EmptyDevices()
{
    m_pacer.Clear();
    ScheduleHeld();
    m_list.Clear();
    // Cleared together with the combo: RefreshDeviceCombo compares the two sizes and refills
    // everything when they differ.
    m_shown.clear();
    m_window.FillCombo({});
    m_window.State().currentDevice = -1;
    // The remembered device stays: the sockets come back with the same servers.
    m_claims.KeepServers(m_window.Settings().net.servers);
}

// Takes the moves out of the shared state first, then sends a stop for each one. Moves whose index
// is no longer listed are skipped by SendMoveFrame.
void CDeviceControl::EndKeyMoves()
{
    SMainWndState& state = m_window.State();
    const std::vector<SKeyHeldMove> moves = std::move(state.keyHeld);
    state.keyHeld.clear();
    for (const SKeyHeldMove& move : moves)
        SendMoveFrame(move.device, move.bits, false);
    m_window.KillKeyHeldTimer();
}

// Copies the device under each key-held move, entry k for move k, with an empty entry where the
// index is not listed. FollowKeyMoves uses up the copy after the list has changed.
void CDeviceControl::NoteKeyMoveDevices()
{
    m_keyMoveDevices.clear();
    for (const SKeyHeldMove& move : m_window.State().keyHeld)
        m_keyMoveDevices.push_back(move.device >= 0 && static_cast<std::size_t>(move.device) < m_list.Size()
                                       ? std::optional<SDeviceEntry>(m_list[static_cast<std::size_t>(move.device)])
                                       : std::nullopt);
}

void CDeviceControl::FollowKeyMoves()
{
    std::vector<SKeyHeldMove>& moves = m_window.State().keyHeld;
    // Unequal sizes mean the snapshot belongs to other moves and cannot be paired by position, so
    // the moves are left alone.
    if (moves.empty() || moves.size() != m_keyMoveDevices.size()) {
        m_keyMoveDevices.clear();
        return;
    }
    const SSpeedSettings& speeds = m_window.Settings().speed;
    std::vector<SKeyHeldMove> kept;
    for (std::size_t k = 0; k < moves.size(); ++k) {
        const std::optional<SDeviceEntry>& device = m_keyMoveDevices[k];
        // No device was known for this move, so there is nobody to send a stop to and the move is
        // dropped.
        if (!device)
            continue;
        const auto& listed = m_list.Devices();
        const auto at = std::find_if(listed.begin(), listed.end(), [&](const SDeviceEntry& entry) {
            return entry.socket == device->socket && SameComboRow(entry, *device);
        });
        // A device that went from index 5 to 3 because two before it left keeps its move under
        // index 3.
        if (at != listed.end()) {
            kept.push_back({static_cast<int>(at - listed.begin()), moves[k].bits});
        } else if (device->socket != nullptr) {
            // Its device left the list: the stop goes to it, as the key's release would.
            (void)m_channel.Send(device->socket, device->Address(),
                                 WriteKeyMoveFrame(false, Qvn2Tick(m_clock), device->name, moves[k].bits,
                                                   speeds.speed[SSpeedSettings::H], speeds.speed[SSpeedSettings::V]));
        }
    }
    m_keyMoveDevices.clear();
    moves = std::move(kept);
    if (moves.empty())
        m_window.KillKeyHeldTimer();
}

void CDeviceControl::SendCommand(int code, int index)
{
    // Send checks the index too, but the name is read from the list before that.
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return;
    (void)Send(index, WriteCommandFrame(m_list[static_cast<std::size_t>(index)].name, code, PasswordField(index)));
}

void CDeviceControl::SendCommandToCurrent(int code)
{
    const int current = m_window.State().currentDevice;
    if (current >= 0 && static_cast<std::size_t>(current) < m_list.Size())
        SendCommand(code, current);
}

void CDeviceControl::SendMenuCommand(int code)
{
    const int item = m_window.ComboSelection();
    if (item < 0)
        return;
    // The item data is checked against the list because the list changes before the combo is
    // refreshed.
    const int index = m_window.ComboItemData(item);
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return;
    if (m_list[static_cast<std::size_t>(index)].AcceptsMenu())
        SendCommand(code, index);
}

// The given hash is used for this one command and not stored. When HashMayGo refuses it, the
// command still goes, with an empty field.
void CDeviceControl::SendCommandWithPassword(int code, int index, const std::string& hash)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return;
    (void)Send(index, WriteCommandFrame(m_list[static_cast<std::size_t>(index)].name, code,
                                        HashMayGo(index) ? hash : std::string()));
}

void CDeviceControl::SendText(const std::string& text, int index)
{
    (void)Send(index, WriteTextFrame(text, AcceptedHash(index)));
}

// Starts or stops a key-held move with the plain H and V speeds, whatever modifier keys are down.
// Unlike MovementStep's frames it carries no password field. The stop in FollowKeyMoves is built
// the same way and should change along with this one.
void CDeviceControl::SendMoveFrame(int index, int bits, bool start)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return;
    const SSpeedSettings& speeds = m_window.Settings().speed;
    (void)Send(index, WriteKeyMoveFrame(start, Qvn2Tick(m_clock), m_list[static_cast<std::size_t>(index)].name, bits,
                                        speeds.speed[SSpeedSettings::H], speeds.speed[SSpeedSettings::V]));
}

// As SendMoveFrame, with one speed for both axes in place of the settings.
void CDeviceControl::SendMoveFrameSpeed(int index, int bits, int speed, bool start)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return;
    (void)Send(index, WriteKeyMoveFrame(start, Qvn2Tick(m_clock), m_list[static_cast<std::size_t>(index)].name, bits,
                                        speed, speed));
}

void CDeviceControl::SendPosition(int index, float pan, float tilt, float zoom)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return;
    (void)Send(index, WritePositionFrame(m_list[static_cast<std::size_t>(index)].name, pan, tilt, zoom,
                                         AcceptedHash(index)));
}

bool CDeviceControl::MayControl() const
{
    return m_window.State().adminMode || m_window.Settings().access.control;
}

bool CDeviceControl::ComboHasSelection() const
{
    return m_window.ComboSelection() >= 0;
}

// Handles a pad button going down: tracking and power codes act at once, the others add their bits
// to the held mask and start the repeating move.
void CDeviceControl::StartMove(int code)
{
    SMainWndState& state = m_window.State();
    // Code 13 is left out because it toggles tracking below; switching it off first would spoil
    // the toggle.
    if (code != 0 && code != 13 && !state.cameraMenuMode)
        m_window.DisableTracking();
    if (!MayControl() || !ComboHasSelection() || state.reentrancyGuard)
        return;
    if (code == 13) {
        m_window.ToggleTracking();
        return;
    }
    // With powerButtonMode 1 and no camera menu this is a power switch and ends here. Otherwise
    // the indicator still flips, and the code goes on as a held button with bit 512.
    if (code == 14) {
        const bool on = !m_window.PowerIndicator();
        m_window.SetPowerIndicator(on);
        if (!state.cameraMenuMode && m_window.Settings().powerButtonMode == 1) {
            SendCommandToCurrent(on ? kPowerOnCode : kPowerOffCode);
            return;
        }
    }
    // Bits add up: code 1 and then code 3 give 3, the same as code 2 alone.
    state.heldKeyBits |= static_cast<unsigned>(DirectionBits(code));
    // The first frame goes at once, without waiting for the timer.
    MovementStep();
    m_window.SetMoveTimer();
}

// Stops the move of a device given by copy, for when its index is gone or belongs to another
// device. Without a socket no frame is sent, but the held bits and the pad are still cleared.
void CDeviceControl::StopHeldMoveOf(const SDeviceEntry& device)
{
    SMainWndState& state = m_window.State();
    if (state.reentrancyGuard)
        return;
    if (device.socket != nullptr) {
        const std::optional<std::string> calibration = m_window.CalibrationHash();
        (void)m_channel.Send(device.socket, device.Address(),
                             WriteStopFrame(Qvn2Tick(m_clock), device.name, static_cast<int>(state.heldKeyBits),
                                            calibration ? *calibration : m_list.AcceptedHashOf(device)));
    }
    state.heldKeyBits = 0;
    ReleasePad();
}

void CDeviceControl::ReleasePad()
{
    // The pad's release event must not come back into StopMove.
    SMainWndState& state = m_window.State();
    m_window.KillMoveTimer();
    state.reentrancyGuard = true;
    m_window.ReleasePadButton();
    state.reentrancyGuard = false;
}

// Sends one frame for the current move. The joystick comes before the held buttons; for buttons
// the speed is the menu's, else the override, else the one set for the modifier keys.
void CDeviceControl::MovementStep()
{
    SMainWndState& state = m_window.State();
    const int current = state.currentDevice;
    if (current < 0 || static_cast<std::size_t>(current) >= m_list.Size())
        return;
    if (state.heldKeyBits == 0 && !state.joystickMove)
        return;
    const std::string& name = m_list[static_cast<std::size_t>(current)].name;
    if (state.joystickMove) {
        (void)Send(current, WriteVectorFrame(Qvn2Tick(m_clock), name, state.joystickPan, state.joystickTilt,
                                             PasswordField(current)));
        return;
    }
    int pan = 0;
    int tilt = 0;
    if (state.cameraMenuMode) {
        pan = tilt = kMenuSpeed;
    } else if (state.speedOverride) {
        pan = state.overridePanSpeed;
        tilt = state.overrideTiltSpeed;
    } else {
        const SSpeedSettings& speeds = m_window.Settings().speed;
        const bool shift = m_window.ShiftHeld();
        const bool ctrl = m_window.CtrlHeld();
        // Each tilt speed must directly follow its pan speed in SSpeedSettings, as h + 1 picks it:
        // with both keys down pan is at HCS and tilt right after it.
        const int h = ctrl ? (shift ? SSpeedSettings::HCS : SSpeedSettings::HC) : (shift ? SSpeedSettings::HS : SSpeedSettings::H);
        pan = speeds.speed[static_cast<std::size_t>(h)];
        tilt = speeds.speed[static_cast<std::size_t>(h + 1)];
    }
    (void)Send(current, WriteMoveFrame(Qvn2Tick(m_clock), name, static_cast<int>(state.heldKeyBits), pan, tilt,
                                       PasswordField(current)));
}

// Code 0 ends everything held, any other code only its own bits. With 3 held, releasing code 3
// sends a stop for bit 2 and leaves 1 moving.
void CDeviceControl::StopMove(int code)
{
    SMainWndState& state = m_window.State();
    if (state.reentrancyGuard || code == 13)
        return;
    const unsigned bits = code == 0 ? state.heldKeyBits : static_cast<unsigned>(DirectionBits(code));
    const int current = state.currentDevice;
    if (bits != 0 && current >= 0 && static_cast<std::size_t>(current) < m_list.Size())
        (void)Send(current, WriteStopFrame(Qvn2Tick(m_clock), m_list[static_cast<std::size_t>(current)].name,
                                           static_cast<int>(bits), PasswordField(current)));
    // Cleared even when no device could be told, so the mask does not keep a move nobody runs.
    state.heldKeyBits &= ~bits;
    // The timer and the pad stay on while another button is held.
    if (state.heldKeyBits != 0)
        return;
    ReleasePad();
}

// Switching on stops a running program and restarts the idle timer even when no device is
// selected, but the mode then stays as it was. Switching off resets mode and look in any case;
// without a selection only the command is left out.
void CDeviceControl::SetCameraMenuMode(bool on)
{
    SMainWndState& state = m_window.State();
    if (on) {
        m_window.StopProgram();
        m_window.RestartIdleTimer();
        if (!ComboHasSelection())
            return;
        state.cameraMenuMode = true;
        SendMenuCommand(kMenuOpenCode);
        m_window.SetCameraMenuLook(true);
    } else {
        state.cameraMenuMode = false;
        SendMenuCommand(kMenuCloseCode);
        m_window.SetCameraMenuLook(false);
    }
}

// The index must be valid on entry. The hash is stored with the first entry of the same server,
// which need not be the device that asked; if that server has left meanwhile, the hash is dropped.
void CDeviceControl::AskPassword(int index, IDeviceAsk::BusyForm form, const std::string& message)
{
    // The dialog runs an event loop: the list may change under it, so the server is taken
    // by its identity and address, not by the index.
    const SDeviceEntry asking = m_list[static_cast<std::size_t>(index)];
    // This also keeps a second dialog from opening: both request handlers return while the window
    // is disabled.
    m_window.EnableWindow(false);
    std::optional<std::string> hash = m_ask.AskDevicePassword(form, message);
    m_window.EnableWindow(true);
    // Cancelling keeps whatever hash was accepted before.
    if (!hash)
        return;
    for (std::size_t i = 0; i < m_list.Size(); ++i)
        if (m_list[i].serverIdentity == asking.serverIdentity && m_list[i].serverAddress == asking.serverAddress &&
            m_list[i].stream == asking.stream) {
            m_list.AcceptHash(i, std::move(*hash));
            return;
        }
}

void CDeviceControl::OnPasswordRequest(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                                       std::string_view device)
{
    // Requests are ignored during tracking, which the dialog would otherwise interrupt;
    // OnDeviceBusy has no such condition.
    if (computer.empty() || device.empty() || !m_window.IsWindowEnabled() || m_window.State().tracking)
        return;
    const int index = FindAnnouncedMergingHeld(socket, from, computer, device);
    if (index < 0)
        return;
    // The held move ends before the dialog takes over, so it does not run on behind it. StopMove
    // leaves the list alone, so the index found above still holds.
    StopMove(0);
    m_window.DisableTracking();
    AskPassword(index, IDeviceAsk::BusyForm::Request,
                FillFormat(kPasswordRequired, {device, computer}) + "\n" + AddressText(from));
}

void CDeviceControl::OnDeviceBusy(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                                  std::string_view device)
{
    if (computer.empty() || device.empty() || !m_window.IsWindowEnabled())
        return;
    const int index = FindAnnouncedMergingHeld(socket, from, computer, device);
    if (index < 0)
        return;
    // Comes after the lookup, so a message about an unlisted device does not break off the
    // operator's move.
    StopMove(0);
    AskPassword(index, IDeviceAsk::BusyForm::Busy, FillFormat(kDeviceBusy, {device, computer}) + "\n" + AddressText(from));
}

void CDeviceControl::OnDomePosition(std::string_view tag, float pan, float tilt, float zoom, int status)
{
    // Values beyond the float range would reach the tracked-dome records and the tracking
    // arithmetic: such a reply counts as an empty one.
    if (tag.empty() || !std::isfinite(pan) || !std::isfinite(tilt) || !std::isfinite(zoom))
        return;
    // Only the tag and the three floats are checked; the status is passed on as received.
    m_window.OnDomePosition(std::string(tag), pan, tilt, zoom, status);
}
