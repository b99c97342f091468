#pragma once
// CDeviceControl: the device list, the frames and the camera movement of the operator
// client, without widgets. It receives everything the sockets read (IClientSocketOwner),
// keeps the device list, writes every camera frame to the socket a device came on, and
// drives movement, camera-menu and power modes and the menu commands. What it needs of the
// main window comes through IDeviceWindow; values for the menu commands and the password
// dialogs through IDeviceAsk.
//
// Password field of a frame that names a device: the calibrated dome's hash while a
// calibration runs, else the hash the operator accepted for that device's server (the
// server's identity and address; never stored, traced or shown, and never sent to another
// server's devices), else empty. Key-held frames carry an empty field.
//
// A password request (`a`) or busy note (`b`) is honoured only for a device that its sender
// announced itself: a stream's own server, or the datagram peer at that address. Any host
// may send datagrams to a binding; it cannot open the dialog for another server's camera.
//
// Announcements are capped per sending host (also per reply) and in total (the network
// settings' maxDevicesPerPeer and maxDevices); what is over a cap is dropped, and a burst of
// such announcements is traced once. An announcement dropped whole changes nothing. A
// stream connection's reply is always merged, datagram devices making room at the total
// cap. A sender's announcements are merged at most once per kAnnouncementPaceMs: one that comes
// sooner is held (the latest replacing the earlier) and merged on the window's timer 19,
// one per tick, so a flood of announcements leaves the window's thread free for the
// operator between merges. Every announcement still counts as hearing its sender.
//
// Datagram senders without a device listed (new senders) are merged only with a token of
// one bucket shared by all of them (SMergeBudget): a flood from changing addresses costs
// the list the bucket's rate; an announcement without a token is dropped (a burst of drops
// is traced once). Listed senders keep their pace outside the bucket, so a datagram server
// listed before a flood is not starved; while more than kPacedHostsAtFullPace hosts are
// listed, each one's pace stretches in proportion, so that together they stay within
// kPacedHostsAtFullPace merges per pace. Stream replies are outside both.
//
// Replies are checked before use: i/i2 with an empty identity or computer, a/b with an
// empty field and rc without tag, pan, tilt or zoom are ignored by the reader; rc values
// that are not finite are ignored here. A datagram never removes the devices of a stream
// connection: any host can send datagrams, only the server answers on its stream. A `q`
// read on a datagram socket withdraws only the datagram devices of its sender's address; a
// stream's own `q` withdraws every device of its server's address.
//
// One rule finds a device by name or by label (FindDevice, FindDeviceByLabel), asked by the
// host link, tracking, calibration, programs, menus, -select and automation alike: a
// configured server's device first; a name that a configured server lists or listed
// (CDeviceClaims) is never resolved to a datagram device while that server is configured,
// also while its connection is down. Such a lookup then finds nothing (traced once until the
// server lists the name again): a frame carrying a hash for the name is dropped, never sent
// to another. A datagram announcement never lists a twin of a claimed device (name and
// computer as the operator reads them, without case and trailing blanks; traced once per
// sender), and no password hash goes to a datagram device whose name a configured server
// claims. The password and busy dialogs end with the address the request came from, on a
// line of its own.
//
// The operator's camera stays selected: the device last made current (by the combo box,
// -select, automation, the host link, a program step or the calibration) is remembered by
// its name, computer, server address and kind while it is gone from the list; nothing is
// selected while it is away, and it is selected again when it returns. The first item is
// selected only while no device was ever current (a first start).
//
// Threads: the main window's thread.

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "client/devices/announcementpacer.h"
#include "client/devices/deviceclaims.h"
#include "client/devices/devicelist.h"
#include "client/devices/mergebudget.h"
#include "client/devices/devicewindow.h"
#include "client/net/qvn2reply.h"

class IClock;

// Where frames go: the real sockets, or a test's recorder.
class IFrameChannel {
public:
    virtual ~IFrameChannel() = default;
    virtual bool Send(CClientSocket* socket, const sockaddr_in& to, std::string_view frame) = 0;
    virtual bool IsStream(CClientSocket* socket) const = 0;
    // The settings' text of a stream's server (claims are kept per configured server).
    virtual std::string ServerOf(CClientSocket* socket) const = 0;
};

// The sockets themselves.
class CSocketFrameChannel final : public IFrameChannel {
public:
    bool Send(CClientSocket* socket, const sockaddr_in& to, std::string_view frame) override;
    bool IsStream(CClientSocket* socket) const override;
    std::string ServerOf(CClientSocket* socket) const override;
};

// Device caps used when the settings hold none (0 or less).
inline constexpr int kDefaultMaxDevicesPerPeer = 1000;
inline constexpr int kDefaultMaxDevices = 10000;

// Direction bits of a pad button code 0..16 (0 for other codes).
int DirectionBits(int padCode);

// Menu commands that send camera commands.
enum : unsigned {
    ID_PRESET_0 = 32782,
    ID_PRESET_4 = 32786,
    ID_CAMERA_MENU = 32788,
    ID_SAVE_PRESET = 32791,
    ID_CAMERA_POSITION = 32793,
    ID_AUTO_PAN = 32807,
    ID_SCAN = 32809,
    ID_FINISH_SCAN = 32810,
    ID_SET_INITIAL = 32823,
    ID_ROTATE_180 = 32824,
    ID_RANDOM_SCAN = 32827,
    ID_FRAME_SCAN = 32828,
    ID_ENABLE_CAMERA = 32831,
    ID_TURN_OFF_CAMERA = 32832,
    ID_DELETE_PRESET = 32835,
    ID_DELETE_ALL_PRESETS = 32836,
    ID_RESET_CAMERA = 32992,
    ID_START_TEMPLATE = 33000,
    ID_SET_A = 33003,
    ID_SET_B = 33004,
    ID_WRITE_TEMPLATE = 33011,
    ID_COMMAND_113 = 33024,
    ID_COMMAND_114 = 33025,
    ID_COMMAND_117 = 33061,
};

// "a.b.c.d:port" of an IPv4 socket address.
std::string AddressText(const sockaddr_in& address);

// Fills "%s" of format, in order, with the arguments; the arguments' own text is never
// read as a format, so a device named "%s" or "%2" stays as it is.
std::string FillFormat(const std::string& format, std::initializer_list<std::string_view> arguments);

class CDeviceControl final : public IClientSocketOwner {
public:
    CDeviceControl(IDeviceWindow& window, IDeviceAsk& ask, IClock& clock, IFrameChannel& channel);

    const CClientDeviceList& List() const { return m_list; }

    // IClientSocketOwner
    void TouchServerDevices(const sockaddr_in& from) override;
    void MergeDeviceList(CClientSocket* socket, const sockaddr_in& from, std::string_view identity,
                         std::string_view computer, const std::vector<Qvn2Device>& devices) override;
    void OnServerQuit(CClientSocket* socket, const sockaddr_in& from) override;
    void OnPasswordRequest(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                           std::string_view device) override;
    void OnDeviceBusy(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                      std::string_view device) override;
    void OnDomePosition(std::string_view tag, float pan, float tilt, float zoom, int status) override;
    void OnSocketClosed(CClientSocket* socket) override;

    // Timer 19: the held announcement that is due first is merged; the timer is set for
    // the next one.
    void MergeHeldAnnouncement();
    std::size_t HeldAnnouncements() const { return m_pacer.HeldCount(); }
    // A sender's shortest time between merges (kAnnouncementPaceMs unless set; 0: none).
    void SetAnnouncementPace(std::int64_t paceMs)
    {
        m_paceMs = paceMs;
        m_pacer.SetPace(paceMs);
    }

    // Timer 2's expiry: silent or closed devices go. A step without dropped announcements
    // also ends a burst of them.
    void ExpireDevices();
    // Bursts of announcements over the caps so far (each traced once, at its start).
    int DropBursts() const { return m_dropBursts; }
    // New senders' announcements dropped for want of a token, and their bursts so far.
    std::size_t BudgetDrops() const { return m_budgetDrops; }
    int BudgetDropBursts() const { return m_budgetBursts; }
    // Merges that changed the list so far (the flood benchmark counts them).
    std::size_t ListChanges() const { return m_listChanges; }
    // The new senders' bucket (tests and benchmarks set their own).
    void SetMergeBudget(SMergeBudget budget) { m_budget = budget; }
    // After the options sheet: the list and the combo are emptied; the claims of servers no
    // longer configured go.
    void EmptyDevices();
    // Ends every key-held move (its f frame is sent).
    void EndKeyMoves();

    // The one rule for a device by name (exact) and by label ("<name> by <computer>"; the
    // empty label is the current device); -1 when none.
    int FindDevice(std::string_view name) const;
    int FindDeviceByLabel(std::string_view label) const;
    const CDeviceClaims& Claims() const { return m_claims; }
    void SelectDevice(int index);
    void OnSelchangeDevice();
    // Brings the combo box to the list: only the items of devices that came or went change
    // (the list and the combo share one order), so a change of a few devices in a long list
    // costs the change. The remembered device is selected whenever it is listed.
    void RefreshDeviceCombo();
    // The device the operator last made current, while it is remembered.
    struct SChosenDevice {
        std::string name;
        std::string computer;
        std::array<std::uint8_t, 16> address{};
        bool stream = false;
    };
    const std::optional<SChosenDevice>& Chosen() const { return m_chosen; }

    // Frames. A device without a socket (or an index outside the list) gets nothing.
    void SendCommand(int code, int index);
    void SendCommandToCurrent(int code);
    void SendMenuCommand(int code);
    void SendCommandWithPassword(int code, int index, const std::string& hash);
    void SendText(const std::string& text, int index);
    void SendMoveFrame(int index, int bits, bool start);
    // The same with one speed for both axes (program key steps).
    void SendMoveFrameSpeed(int index, int bits, int speed, bool start);
    void SendPosition(int index, float pan, float tilt, float zoom);

    // The pad's push and release (the window has stopped the program and held the idle
    // timer already).
    void StartMove(int code);
    void StopMove(int code);
    // Timer 1's step.
    void MovementStep();

    void SetCameraMenuMode(bool on);
    // The menu commands above; false for other ids.
    bool OnMenuCommand(unsigned id);

    // A password hash may go in a frame to device index: not to a datagram device whose
    // name a configured server lists or listed (a namesake of the server's camera).
    bool HashMayGo(int index) const;
    // The password field of a frame naming device index.
    std::string PasswordField(int index) const;
    // The hash the operator accepted for the server of device index (empty: none), and
    // setting it (an empty hash forgets it).
    std::string AcceptedHash(int index) const;
    void AcceptHash(int index, std::string hash);

private:
    bool MayControl() const;
    bool ComboHasSelection() const;
    void AskPassword(int index, IDeviceAsk::BusyForm form, const std::string& message);
    void NoteDropped(const CClientDeviceList::Caps& caps);
    // A datagram sender announced twins of a configured server's cameras: traced once.
    void NoteTwins(const sockaddr_in& from);
    // A new sender's announcement found no token: counted, a burst traced once.
    void NoteOverBudget();
    // The lookup refuses a datagram device of a claimed name: traced once per name.
    void NoteClaimedAway(std::string_view name) const;
    // The listed senders' pace for the number of listed datagram hosts.
    std::int64_t ListedPaceMs() const;
    // The combo's item of the remembered device; -1 when it is not shown.
    int ChosenItem() const;
    void Choose(int index);
    CClientDeviceList::Caps Caps() const;
    void Merge(CClientSocket* socket, const sockaddr_in& from, bool fromStream, std::string_view identity,
               std::string_view computer, const std::vector<Qvn2Device>& devices);
    // Merges an announcement taken from the pacer and hands its buffers back.
    void MergeHeld(SHeldAnnouncement&& held);
    // Sets the window's timer 19 for the next held announcement, or stops it.
    void ScheduleHeld();
    // The device for an `a`/`b`: listed, or in the sender's held announcement, which is
    // merged then (FindAnnounced's rule).
    int FindAnnouncedMergingHeld(CClientSocket* socket, const sockaddr_in& from, std::string_view computer,
                                 std::string_view device);
    bool Send(int index, const std::string& frame);
    // Ends the held move with its stop frame to that device (which may have left the list).
    void StopHeldMoveOf(const SDeviceEntry& device);
    // No key bits are held any more: timer 1 stops and the pad's button comes up.
    void ReleasePad();
    // Key-held moves name their device by list index: before the list changes their devices
    // are noted, after it each move follows its device to its new index, and a move whose
    // device left ends with its stop frame sent to that device.
    void NoteKeyMoveDevices();
    void FollowKeyMoves();

    IDeviceWindow& m_window;
    IDeviceAsk& m_ask;
    IClock& m_clock;
    IFrameChannel& m_channel;
    CClientDeviceList m_list;
    CDeviceClaims m_claims;
    CAnnouncementPacer m_pacer;
    SMergeBudget m_budget;
    std::int64_t m_paceMs = kAnnouncementPaceMs;   // the listed senders' pace at full rate
    std::optional<SChosenDevice> m_chosen;
    std::int64_t m_timerDueMs = -1;   // when timer 19 is set to tick; -1: not set
    std::vector<std::optional<SDeviceEntry>> m_keyMoveDevices;   // the key-held moves' devices
    // The devices the combo box shows, item by item, as this control last made it.
    std::vector<SDeviceEntry> m_shown;
    static constexpr std::size_t kMaxTracedTwinSenders = 1024;
    std::set<std::array<std::uint8_t, 16>> m_twinSenders;
    bool m_dropping = false;
    bool m_droppedThisStep = false;
    int m_dropBursts = 0;
    std::size_t m_budgetDrops = 0;
    int m_budgetBursts = 0;
    bool m_overBudget = false;
    bool m_overBudgetThisStep = false;
    std::size_t m_listChanges = 0;
    static constexpr std::size_t kMaxTracedAwayNames = 1024;
    mutable std::set<std::string> m_awayTraced;   // names whose claimed-away lookup was traced
};
