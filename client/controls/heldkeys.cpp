/*
 * Tells real key presses and releases from those that keyboard repeat produces. Press and Release
 * return true only for a change that is certain at once. When no probe can tell whether a key is
 * still down, the release waits for a timer and a press in the meantime cancels it. The owner has
 * to call OnTimer when that timer fires, and the release handler then reports the keys that stayed
 * up.
 */
#include "client/controls/heldkeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

#include "platform/ui/qt/timerset.h"

// The probe returns no value when it can't tell, which sends Release down the timer path.
CHeldKeys::StateProbe CHeldKeys::PlatformProbe()
{
    return [](quint32 code) -> std::optional<bool> {
        if (code == 0 || code > 255 || QGuiApplication::platformName() != QLatin1String("xcb"))
            return std::nullopt;
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return std::nullopt;
        // One round trip to the server; the key map is the keys' state now, after every
        // repeat the server generated so far.
        xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
        if (!reply)
            return std::nullopt;
        // The map holds one bit per key code, eight to a byte: code 38 is bit 6 of byte 4.
        const bool down = (reply->keys[code / 8] >> (code % 8)) & 1;
        std::free(reply);
        return down;
    };
}

CHeldKeys::CHeldKeys(CTimerSet& timers, UINT_PTR deferTimerId, ReleaseHandler onDeferredRelease, StateProbe probe)
    : m_timers(timers), m_timerId(deferTimerId), m_onRelease(std::move(onDeferredRelease)), m_probe(std::move(probe))
{
}

CHeldKeys::~CHeldKeys()
{
    m_timers.KillTimer(m_timerId);
}

bool CHeldKeys::Press(int key, quint32, quint64 timestamp)
{
    const auto held = m_keys.find(key);
    if (held != m_keys.end()) {
        held->second.releasePending = false;   // the deferred release was a repeat's
        return false;
    }
    const auto last = m_lastRelease.find(key);
    // A repeat's release and press carry the same time, so a press at the moment of the last
    // release isn't new. A time of 0 means unknown and is not compared.
    if (timestamp != 0 && last != m_lastRelease.end() && last->second == timestamp)
        return false;
    m_keys.emplace(key, Held{});
    return true;
}

bool CHeldKeys::Press(const QKeyEvent& event)
{
    return Press(event.key(), event.nativeScanCode(), event.timestamp());
}

bool CHeldKeys::Release(int key, quint32 nativeScanCode, quint64 timestamp, bool autoRepeat)
{
    const auto held = m_keys.find(key);
    if (autoRepeat)
        return false;
    if (held == m_keys.end()) {
        // A repeat's release after the hold ended early: its pair's press is no new press.
        if (timestamp != 0)
            m_lastRelease[key] = timestamp;
        return false;
    }
    const std::optional<bool> down = m_probe ? m_probe(nativeScanCode) : std::nullopt;
    if (down) {
        // Still physically down, so this release came from a repeat and the key stays held.
        if (*down)
            return false;
        m_keys.erase(held);
        if (timestamp != 0)
            m_lastRelease[key] = timestamp;
        return true;
    }
    held->second.releasePending = true;
    // One timer serves all keys, so OnTimer handles whatever is pending at that moment.
    m_timers.SetTimer(m_timerId, kDeferMs);
    if (timestamp != 0)
        m_lastRelease[key] = timestamp;
    return false;
}

bool CHeldKeys::Release(const QKeyEvent& event)
{
    return Release(event.key(), event.nativeScanCode(), event.timestamp(), event.isAutoRepeat());
}

void CHeldKeys::OnTimer()
{
    m_timers.KillTimer(m_timerId);
    std::vector<int> released;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it->second.releasePending) {
            released.push_back(it->first);
            it = m_keys.erase(it);
        } else {
            ++it;
        }
    }
    // The handler may clear or press keys; the list is ours.
    for (const int key : released)
        if (m_onRelease)
            m_onRelease(key);
}

// Forgets the held keys without calling the release handler. The release times stay, so a repeat
// still running can be recognised by Press.
void CHeldKeys::Clear()
{
    m_keys.clear();
    m_timers.KillTimer(m_timerId);
}
