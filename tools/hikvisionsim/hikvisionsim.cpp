/*
 * Plays a Hikvision SDK inside the test process: it writes each SDK call down as a line of text
 * and answers from a set of knobs. Install hands the inner Sdk object to the process, and the
 * driver's calls then land there. Device commands and configuration calls run through Command,
 * which applies hold and the failure knobs, while the simpler calls only go through Record. The
 * simulator's own accessors reach into the same Sdk object, so calls, knobs, last error and hold
 * count all share the one mutex m_lock. A test sets the knobs, runs the driver, then reads the
 * lines back with Calls or CallsOf.
 */
#include "tools/hikvisionsim/hikvisionsim.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/host/hikvisionsdk.h"

namespace {

// A held call gives up after this long, so a test that forgets to release it still ends.
constexpr auto kHikvisionHoldLimit = std::chrono::seconds(10);

// Error codes the simulated SDK reports; their values are its own.
constexpr DWORD kSimErrorNone = 0;
constexpr DWORD kSimErrorLogin = 1;
constexpr DWORD kSimErrorCommand = 23;
constexpr DWORD kSimErrorInit = 41;

// Two hex digits per byte with single spaces between: the bytes 0a ff become "0a ff". Size 0 gives
// an empty text and never touches the buffer, so a null buffer is fine with it.
std::string HexBlock(const void* buffer, DWORD size)
{
    std::string text;
    const auto* bytes = static_cast<const BYTE*>(buffer);
    for (DWORD i = 0; i < size; ++i) {
        // Room for the longest piece: a space, two digits and the closing zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    return text;
}

// Building a std::string from a null pointer is undefined, so null is turned into a visible word
// first. A null user name is therefore recorded, and compared with the knob, as "(null)".
std::string Text(const char* s)
{
    return s ? s : "(null)";
}

}   // namespace

// The object the driver talks to. Its members are public to the simulator, which must take m_lock
// before touching them. The mutex is not recursive, so a method holding it must not call Record or
// Command.
class HikvisionSimulator::Sdk final : public IHikvisionSdk {
public:
    BOOL NET_DVR_Init() override
    {
        std::lock_guard hold(m_lock);
        m_calls.push_back("init");
        // Both outcomes set the last error, so a successful init clears an earlier failure.
        m_lastError = m_knobs.initFails ? kSimErrorInit : kSimErrorNone;
        return m_knobs.initFails ? FALSE : TRUE;
    }
    BOOL NET_DVR_SetConnectTime(DWORD waitMs, DWORD tryTimes) override
    {
        Record("connecttime " + std::to_string(waitMs) + " " + std::to_string(tryTimes));
        return TRUE;
    }
    LONG NET_DVR_Login_V30(const char* host, WORD port, const char* user, const char* password,
                           HikvisionDeviceInfo* info) override
    {
        std::lock_guard hold(m_lock);
        m_calls.push_back("login " + Text(host) + " " + std::to_string(port) + " " + Text(user) + " " +
                          Text(password));
        // The call is recorded before this check, so refused logins show up in the list too. A
        // refusal returns -1 and uses up no user id: after one failed and one good login the good
        // one still gets 0.
        if (m_knobs.unreachable || Text(user) != m_knobs.user || Text(password) != m_knobs.password) {
            m_lastError = kSimErrorLogin;
            return -1;
        }
        // Fills the device information with a fixed pattern, so it differs from a zeroed
        // structure.
        if (info)
            std::memset(info->bytes, 0x5a, sizeof info->bytes);
        return m_nextUserId++;
    }
    BOOL NET_DVR_Logout_V30(LONG userId) override
    {
        Record("logout " + std::to_string(userId));
        return TRUE;
    }
    BOOL NET_DVR_PTZControlWithSpeed_Other(LONG userId, LONG channel, DWORD command, DWORD stop,
                                           DWORD speed) override
    {
        return Command("ptz " + std::to_string(userId) + " " + std::to_string(channel) + " " +
                       std::to_string(command) + " " + std::to_string(stop) + " " + std::to_string(speed));
    }
    BOOL NET_DVR_PTZPreset_Other(LONG userId, LONG channel, DWORD command, DWORD presetIndex) override
    {
        return Command("preset " + std::to_string(userId) + " " + std::to_string(channel) + " " +
                       std::to_string(command) + " " + std::to_string(presetIndex));
    }
    BOOL NET_DVR_PTZCruise_Other(LONG userId, LONG channel, DWORD command, BYTE route, BYTE point,
                                 WORD input) override
    {
        return Command("cruise " + std::to_string(userId) + " " + std::to_string(channel) + " " +
                       std::to_string(command) + " " + std::to_string(route) + " " + std::to_string(point) + " " +
                       std::to_string(input));
    }
    BOOL NET_DVR_GetDVRConfig(LONG userId, DWORD command, LONG channel, void* buffer, DWORD size,
                              DWORD* returned) override
    {
        // Command takes and releases m_lock itself, so the lock below can only be taken once it
        // has returned.
        const BOOL ok = Command("get " + std::to_string(userId) + " " + std::to_string(command) + " " +
                                std::to_string(channel));
        if (!ok)
            return FALSE;
        std::lock_guard hold(m_lock);
        // The smallest of the caller's room, the knob and the 8 bytes position holds, so the copy
        // overruns neither side. With size 4 and returned 8, 4 bytes are copied and 4 reported;
        // with returned 20 and size 64 it is 8.
        const DWORD count = std::min<DWORD>({size, m_knobs.returned, 8});
        if (buffer)
            std::memcpy(buffer, m_knobs.position.data(), count);
        if (returned)
            *returned = count;
        return TRUE;
    }
    BOOL NET_DVR_SetDVRConfig(LONG userId, DWORD command, LONG channel, const void* buffer, DWORD size) override
    {
        // Goes through Command, so hold and the failure knobs act on a write as well. The block is
        // only recorded and does not change what a later read answers. A null buffer counts as an
        // empty block.
        return Command("set " + std::to_string(userId) + " " + std::to_string(command) + " " +
                       std::to_string(channel) + " " + HexBlock(buffer, buffer ? size : 0));
    }
    DWORD NET_DVR_GetLastError() override
    {
        std::lock_guard hold(m_lock);
        m_calls.push_back("lasterror");
        // Asking does not clear the error; it stays until a later call sets it.
        return m_lastError;
    }

    void Record(std::string line)
    {
        std::lock_guard hold(m_lock);
        m_calls.push_back(std::move(line));
    }

    // Records the line, waits while hold is set, then decides the outcome. The failure knobs are
    // read after the wait, so a test can hold a call, change the knobs and release it with the new
    // ones in force.
    BOOL Command(std::string line)
    {
        std::unique_lock hold(m_lock);
        m_calls.push_back(std::move(line));
        if (m_knobs.hold) {
            ++m_holding;
            m_changed.notify_all();
            // Waiting gives up m_lock, which lets SetKnobs clear hold and other calls be recorded
            // meanwhile. The condition is checked again at each wake-up, so a knob change that
            // leaves hold set does not end the wait.
            m_changed.wait_for(hold, kHikvisionHoldLimit, [&] { return !m_knobs.hold; });
            --m_holding;
        }
        bool fail = m_knobs.failCommands;
        if (m_knobs.failNext > 0) {
            // Counted down in the knobs themselves, so GetKnobs shows how many failures remain. It
            // also counts down while failCommands is set.
            --m_knobs.failNext;
            fail = true;
        }
        m_lastError = fail ? kSimErrorCommand : kSimErrorNone;
        return fail ? FALSE : TRUE;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    Knobs m_knobs;
    std::vector<std::string> m_calls;
    LONG m_nextUserId = 0;
    DWORD m_lastError = kSimErrorNone;
    int m_holding = 0;
};

HikvisionSimulator::HikvisionSimulator() : m_sdk(std::make_shared<Sdk>())
{
}

HikvisionSimulator::~HikvisionSimulator()
{
    // Only hold is changed, so a call still waiting in Command wakes up and ends under the other
    // knobs as they were.
    Knobs knobs = GetKnobs();
    knobs.hold = false;
    SetKnobs(knobs);
    Uninstall();
}

void HikvisionSimulator::Install()
{
    InstallHikvisionSdk(m_sdk);
    m_installed = true;
}

void HikvisionSimulator::Uninstall()
{
    // Clears the process's SDK only if this object installed one, so destroying a simulator that
    // was never installed leaves the current SDK in place.
    if (m_installed)
        InstallHikvisionSdk(nullptr);
    m_installed = false;
}

HikvisionSimulator::Knobs HikvisionSimulator::GetKnobs() const
{
    std::lock_guard hold(m_sdk->m_lock);
    return m_sdk->m_knobs;
}

void HikvisionSimulator::SetKnobs(const Knobs& knobs)
{
    {
        std::lock_guard hold(m_sdk->m_lock);
        m_sdk->m_knobs = knobs;
    }
    // Notified after the lock is released, so a woken call can take it at once.
    m_sdk->m_changed.notify_all();
}

std::vector<std::string> HikvisionSimulator::Calls() const
{
    std::lock_guard hold(m_sdk->m_lock);
    return m_sdk->m_calls;
}

std::vector<std::string> HikvisionSimulator::CallsOf(const std::string& prefix) const
{
    std::vector<std::string> out;
    // Calls returns a copy, so the lines can be moved out of it without disturbing the record. The
    // prefix must end at a space or at the end of the line: "ptz" finds "ptz 0 1 21 0 4", and
    // "log" does not find "login".
    for (std::string& call : Calls())
        if (call.compare(0, prefix.size(), prefix) == 0 && (call.size() == prefix.size() || call[prefix.size()] == ' '))
            out.push_back(std::move(call));
    return out;
}

void HikvisionSimulator::ClearCalls()
{
    std::lock_guard hold(m_sdk->m_lock);
    m_sdk->m_calls.clear();
}

bool HikvisionSimulator::IsHolding() const
{
    std::lock_guard hold(m_sdk->m_lock);
    // Counts calls waiting inside Command, so a test can poll this to know that a call has arrived
    // before it clears hold.
    return m_sdk->m_holding > 0;
}
