#pragma once
// CHeldKeys: one press and one release per hold of a key, whatever the key's auto-repeat
// does. The X server repeats a held key as release-press pairs that carry the same server
// time; Qt marks them as auto-repeat only when it finds the pair's press already queued, so
// under load a repeat's release arrives unmarked and looks real.
//
// Rules, per key (Qt key code):
// - a press of a key already held is nothing;
// - a release marked auto-repeat is nothing;
// - an unmarked release: when the key's real state can be read (the X server's key map)
//   and the key is still down, it is a repeat's release and nothing; when it is up, the
//   release is real. Without a reading the release is deferred by kDeferMs: a press of
//   the same key before the deferral ends was the repeat's pair and cancels it, else the
//   release happens when the deferral ends (OnTimer, through the release handler); one
//   timer serves every key, so a second deferral lengthens the first;
// - a press whose server time equals that of the key's last unmarked release is the pair
//   of a repeat whose release already ended the hold (or came after it ended): nothing.
//   So a late pair ends the hold early but never starts a second one. (Time 0, as
//   synthetic events carry, is never compared.)
//
// Time: the deferral runs on the given timer set (the injected clock) under the given id.
// Threads: the GUI thread.

#include <QtGlobal>
#include <functional>
#include <map>
#include <optional>

#include "platform/base/wintypes.h"

class CTimerSet;
class QKeyEvent;

class CHeldKeys {
public:
    static constexpr UINT kDeferMs = 40;

    // The real state of a key by its native scan code (the X key code): true down, false
    // up, nothing when it cannot be read.
    using StateProbe = std::function<std::optional<bool>(quint32 nativeScanCode)>;
    // A deferred release that turned out real.
    using ReleaseHandler = std::function<void(int key)>;

    // The platform's probe: the X server's key map on xcb, nothing elsewhere.
    static StateProbe PlatformProbe();

    CHeldKeys(CTimerSet& timers, UINT_PTR deferTimerId, ReleaseHandler onDeferredRelease,
              StateProbe probe = PlatformProbe());
    ~CHeldKeys();
    CHeldKeys(const CHeldKeys&) = delete;
    CHeldKeys& operator=(const CHeldKeys&) = delete;

    // True when the press starts a hold (act on it).
    bool Press(int key, quint32 nativeScanCode, quint64 timestamp);
    bool Press(const QKeyEvent& event);
    // True when the release ends a hold now (act on it); a deferred one comes later.
    bool Release(int key, quint32 nativeScanCode, quint64 timestamp, bool autoRepeat);
    bool Release(const QKeyEvent& event);
    // The deferral timer's tick: releases whose deferral ended go to the handler.
    void OnTimer();

    bool IsHeld(int key) const { return m_keys.count(key) != 0; }
    bool AnyHeld() const { return !m_keys.empty(); }
    // Forgets every hold without releasing (the focus went elsewhere).
    void Clear();

private:
    struct Held {
        bool releasePending = false;   // a deferred release waits for the timer
    };

    CTimerSet& m_timers;
    UINT_PTR m_timerId;
    ReleaseHandler m_onRelease;
    StateProbe m_probe;
    std::map<int, Held> m_keys;
    std::map<int, quint64> m_lastRelease;   // server time of each key's last real release
};
