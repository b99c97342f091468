#pragma once
// The host window link plugged into the main window: the "vesk" reader (a datagram channel,
// platform/ipc/datagramchannel.h, in place of a mailslot), the record slot, the record
// command (direction control of associated devices and pointing of tracked domes), the
// cover window and the pointing hook over a pointer follower.
//
// Writers reach the reader by the channel's name in the user's owner-only runtime folder;
// only processes of the same user are heard. A second client finds the name owned and
// reads nothing (writers reach the first). Texts are UTF-8; a record's window field holds
// the X11 window id (or 0).
//
// Records are kept in order, one per posted command, so a quick press and release are both
// handled (a single slot would hand the release over twice and lose the press); at most
// kMaxPendingRecords wait, further ones are dropped until the GUI thread catches up.
//
// Threads: the reader thread only parses a datagram, queues it under the slot lock and
// posts the command to the GUI thread; everything else runs on the GUI thread.

#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "client/hostlink/mailslotrecord.h"
#include "client/hostlink/mousehook.h"
#include "client/hostlink/pointing.h"
#include "platform/ipc/datagramchannel.h"
#include "platform/sync/event.h"

class CDeviceControl;
class CMHCoverWnd;
class CTolvaneCliDlg;
struct SDeviceEntry;

inline constexpr char kHostLinkChannel[] = "vesk";
inline constexpr unsigned kPointingTimerMs = 500;
inline constexpr unsigned kCoverTimerMs = 300;
inline constexpr std::size_t kMaxPendingRecords = 64;

// What the link needs beyond the window and the devices; every member may stay empty.
struct SHostLinkEnvironment {
    IForeignWindows* windows = nullptr;       // not owned; null: the platform's
    IPointerFollower* follower = nullptr;     // not owned; null: the platform's
    // The Alt key at a press; empty: the keyboard's state (CurrentKeyboardModifiers).
    std::function<bool()> altHeld;
    // The pad shows the button of a pad code pressed (0: none).
    std::function<void(int code)> showPadButton;
    // A calibration window is open.
    std::function<bool()> calibrationOpen;
    // The main window shown on top without activation, translucent with the link's alpha
    // when setAlpha is set; empty: shown and raised.
    std::function<void()> showOnTop;
    // Timer 7's fade of the main window to the bottom; empty: lowered.
    std::function<void()> fadeToBottom;
    // The mouse-wheel action (down: towards the user).
    std::function<void(bool down)> wheel;
    // A pointing request went out for a record of that host window (the main window snaps
    // to it).
    std::function<void(ForeignWindowId window)> pointed;
    // Pointing of tracked domes (HandlePointingRecord of pointing.h, which brings the
    // tracking geometry); empty: records point no dome.
    PointingHandler pointing;
    // Translucent windows are available (the cover needs them).
    bool layered = true;
    std::string channel = kHostLinkChannel;
};

// What the link asks of the device list: the devices, a device by name (the device list's
// one rule: a configured server's device first, never a datagram namesake of a name a
// configured server lists or listed), the selection as the operator makes it, and text
// frames (the password line is added by the device side).
class IHostLinkDevices {
public:
    virtual ~IHostLinkDevices() = default;
    virtual const std::vector<SDeviceEntry>& Devices() const = 0;
    // Index of the device of that name; -1 when none.
    virtual int FindDevice(const std::string& name) const = 0;
    virtual void SelectDevice(int index) = 0;
    virtual void SendText(const std::string& text, int index) = 0;
};

// The device control's side of it.
std::unique_ptr<IHostLinkDevices> HostLinkDevicesOf(CDeviceControl& devices);

class CHostLink final : public IPointingHookHost {
    friend std::unique_ptr<CHostLink> PlugHostLink(CTolvaneCliDlg&, CDeviceControl&, SHostLinkEnvironment);

public:
    CHostLink(CTolvaneCliDlg& window, std::unique_ptr<IHostLinkDevices> devices, SHostLinkEnvironment environment = {});
    ~CHostLink() override;
    CHostLink(const CHostLink&) = delete;
    CHostLink& operator=(const CHostLink&) = delete;

    // The reader: owns the channel and reads it on a thread. Without the channel (another
    // client owns it, or the folder is unsafe) nothing is read; the reason is traced.
    void StartMailslotReader();
    void StopMailslotReader();
    bool ReaderRunning() const { return m_thread.joinable(); }
    bool OwnsChannel() const { return m_reader != nullptr; }
    DatagramOpen ChannelState() const { return m_channelState; }

    // A datagram of the reader (any thread): the record goes to the slot and the command
    // is posted. Other magics and lengths are ignored.
    void OnMailslotRecord(const std::uint8_t* data, std::size_t length);
    // The record command on the GUI thread.
    void OnMailslotCommand();

    // Replaces the cover window; with `flash` clear only removes the old one.
    void ShowCoverWindow(ForeignWindowId target, int zone);
    void DestroyCoverWindow();
    CMHCoverWnd* Cover() const { return m_cover.get(); }

    void InstallPointingHook(ForeignWindowId target);
    void RemovePointingHook();
    // Timer 7's expiry: the client fades out and the hook goes.
    void PointingTimeout();
    const SPointingHookState& HookState() const { return m_hook; }
    bool Proportional() const { return m_proportional; }
    const SPointingState& Pointing() const { return m_pointing; }
    // The moniker text of the last record the command took (tests wait for it).
    std::string LastRecordMoniker() const { return m_lastMoniker; }

    // IPointingHookHost
    const IForeignWindows& Windows() const override { return *m_windows; }
    void ShowCover(ForeignWindowId target, int zone) override { ShowCoverWindow(target, zone); }
    void ShowPadButton(int code) override;
    void SetMove(int code) override;
    void ClearProportional() override;
    bool HideWanted() const override;
    bool IsOwnWindowAt(QPoint screen) const override;
    void StartPointingTimer() override;
    void StopPointingTimer() override;
    void RemoveHookAndShowOpaque() override;

private:
    void DirectionControl(const SMailslotRecord& record);
    void PutOverHostWindow(ForeignWindowId target);
    void ApplyProportional();

    CTolvaneCliDlg& m_window;
    std::unique_ptr<IHostLinkDevices> m_devices;
    SHostLinkEnvironment m_env;
    std::unique_ptr<IForeignWindows> m_ownWindows;
    std::unique_ptr<IPointerFollower> m_ownFollower;
    IForeignWindows* m_windows;
    IPointerFollower* m_follower;

    std::mutex m_slotLock;
    std::deque<SMailslotRecord> m_slots;   // one per posted command, oldest first
    std::unique_ptr<DatagramReader> m_reader;
    DatagramOpen m_channelState = DatagramOpen::Failed;
    Event m_stop;
    std::jthread m_thread;

    std::unique_ptr<CMHCoverWnd> m_cover;
    SPointingHookState m_hook;
    bool m_proportional = false;
    SPointingState m_pointing;
    std::string m_lastMoniker;
    bool m_plugged = false;   // the window's hooks lead here (PlugHostLink)
    friend std::function<bool()> PointingSteersOf(const CHostLink& link);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The pointing state as the input part asks for it (CMainWndInput::pointingSteers): true
// while the hook follows a press in a host window. The answer is false once the link is
// gone.
std::function<bool()> PointingSteersOf(const CHostLink& link);

// Makes the link and fills the window's hooks (timers 7 and 8, the hook's removal, the
// reader's start and stop); lives no longer than the window and the devices.
std::unique_ptr<CHostLink> PlugHostLink(CTolvaneCliDlg& window, CDeviceControl& devices,
                                        SHostLinkEnvironment environment = {});
