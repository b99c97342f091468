/*
 * The fakes stand in for the window, the operator and the sockets, so that a device control can be
 * driven without any of them being real. A test sets the answers and switches first, calls the
 * control, then reads what the fakes wrote down. Recording methods append in call order, so a test
 * can check sequence as well as presence. Time moves only as the manual clock is advanced, and
 * timer requests are noted but no timer fires by itself. The trace recorder works apart from
 * these, through one process-wide pointer.
 */
#pragma once
// Fakes of the device control's surroundings.
//
// FakeDeviceWindow  the main window: state and settings as members; knobs shift, ctrl,
//                   enabled, focus, calibration; records timer, pad and tracking calls
//                   in `calls` and keeps the combo as a list of (text, data) and the
//                   combo's edits in `runs`.
// FakeAsk           scripted answers: password, number, yesNo, savePreset, deletePreset,
//                   position (nothing: Cancel); records the questions in `asked`.
// FakeChannel       records frames per socket; `streams` names the stream sockets.
// DeviceControlRig  a device control among these fakes, on a manual clock.
// PeerAddress       a sender's address as the sockets hand it on.
// I2Frame           an i2 announcement of numbered devices.
// ScopedMarkRecorder  the trace marks written while it lives (a log engine of its own).

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/devices/devicecontrol.h"
#include "platform/base/clock.h"
#include "trace/logengine.h"

class FakeDeviceWindow final : public IDeviceWindow {
public:
    SMainWndState state;
    CClientSettings settings;
    bool shift = false;
    bool ctrl = false;
    bool enabled = true;
    bool focus = false;
    bool power = false;
    std::optional<std::string> calibration;
    // One list shared by the recording methods of this fake, so the order between, say, a timer
    // call and a pad call can be checked. It grows until the test clears it.
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, int>> combo;
    std::vector<SComboRun> runs;
    int selection = -1;
    bool padEnabled = false;

    SMainWndState& State() override { return state; }
    CClientSettings& Settings() override { return settings; }
    void StopProgram() override { calls.push_back("StopProgram"); }
    void RestartIdleTimer() override { calls.push_back("RestartIdleTimer"); }
    void RestartResumeTimer() override { calls.push_back("RestartResumeTimer"); }
    // Changes the state as well as recording the call, because the control reads the same
    // SMainWndState through State().
    void DisableTracking() override
    {
        state.tracking = false;
        calls.push_back("DisableTracking");
    }
    void ToggleTracking() override
    {
        state.tracking = !state.tracking;
        calls.push_back("ToggleTracking");
    }
    std::optional<std::string> CalibrationHash() const override { return calibration; }
    // Keeps only the tag; the three floats and the integer are dropped, so a test can't check them
    // here.
    void OnDomePosition(const std::string& tag, float, float, float, int) override { calls.push_back("Position:" + tag); }
    void SetMoveTimer() override { calls.push_back("SetMoveTimer"); }
    void KillMoveTimer() override { calls.push_back("KillMoveTimer"); }
    void KillKeyHeldTimer() override {}
    // The held announcements' timer: its delay, -1 when stopped.
    std::int64_t announcementDelayMs = -1;
    // Holds just the latest delay and adds nothing to `calls`, so earlier settings can't be read
    // back.
    void SetAnnouncementTimer(std::int64_t delayMs) override { announcementDelayMs = delayMs; }
    bool ShiftHeld() const override { return shift; }
    bool CtrlHeld() const override { return ctrl; }
    std::vector<std::string> ComboTexts() const override
    {
        std::vector<std::string> texts;
        for (const auto& item : combo)
            texts.push_back(item.first);
        return texts;
    }
    int ComboSelection() const override { return selection; }
    // Any row outside the list gives -1, which covers asking for the data of selection -1 when
    // nothing is selected.
    int ComboItemData(int item) const override
    {
        return item >= 0 && static_cast<std::size_t>(item) < combo.size() ? combo[static_cast<std::size_t>(item)].second
                                                                         : -1;
    }
    int ComboCount() const override { return static_cast<int>(combo.size()); }
    // Each item's data is its own row number, and the selection is lost, so the caller has to
    // select again after a fill.
    void FillCombo(const std::vector<std::string>& texts) override
    {
        calls.push_back("FillCombo");
        combo.clear();
        for (std::size_t i = 0; i < texts.size(); ++i)
            combo.emplace_back(texts[i], static_cast<int>(i));
        selection = -1;
    }
    // Keeps every run it is given in `runs`.
    void EditCombo(const std::vector<SComboRun>& edits) override
    {
        // One entry per call, however many runs it carries; the runs themselves go to `runs`,
        // where those of several calls follow one another.
        calls.push_back("EditCombo");
        // Runs are applied in order, each to the list as the earlier ones left it, so `first`
        // counts rows of the partly edited list. With A, B, C, a run of first 1, removed 1,
        // inserted X, Y gives A, X, Y, C; a following run that means C must use first 3.
        for (const SComboRun& run : edits) {
            runs.push_back(run);
            const auto at = combo.begin() + run.first;
            // The rows from first to first + removed must exist in the list at this moment.
            combo.erase(at, at + run.removed);
            std::vector<std::pair<std::string, int>> added;
            for (const std::string& text : run.inserted)
                added.emplace_back(text, 0);
            // The position is computed afresh from begin(), since the erase above invalidates
            // `at`.
            combo.insert(combo.begin() + run.first, added.begin(), added.end());
        }
        // Replaces the provisional 0 of inserted items and renumbers those that shifted: in A, X,
        // Y, C the data becomes 0, 1, 2, 3. The selection is left as it was, even if its row now
        // holds another item.
        for (std::size_t i = 0; i < combo.size(); ++i)
            combo[i].second = static_cast<int>(i);
    }
    void SelectComboItem(int item) override { selection = item; }
    void EnablePad(bool enable) override { padEnabled = enable; }
    void EnableToolbarButtons(bool) override {}
    bool WindowHasFocus() const override { return focus; }
    void FocusPad() override { calls.push_back("FocusPad"); }
    void ReleasePadButton() override { calls.push_back("ReleasePadButton"); }
    bool PowerIndicator() const override { return power; }
    void SetPowerIndicator(bool on) override { power = on; }
    void SetCameraMenuLook(bool on) override { calls.push_back(on ? "MenuLook:on" : "MenuLook:off"); }
    void SaveWindowPosition() override { calls.push_back("SaveWindowPosition"); }
    bool IsWindowEnabled() const override { return enabled; }
    // Only records the request. IsWindowEnabled() goes on answering with `enabled`, which the test
    // sets itself.
    void EnableWindow(bool enable) override { calls.push_back(enable ? "Enable" : "Disable"); }
};

// Each question is recorded before its answer is returned, and answers are not used up: the same
// one is given until the test changes it.
class FakeAsk final : public IDeviceAsk {
public:
    std::optional<std::string> password;
    std::optional<int> number;
    bool yesNo = false;
    std::optional<std::pair<int, std::string>> savePreset;
    std::optional<int> deletePreset;
    std::optional<std::array<float, 3>> position;
    std::vector<std::string> asked;

    std::optional<std::string> AskDevicePassword(BusyForm form, const std::string& message) override
    {
        asked.push_back((form == BusyForm::Request ? "request:" : "busy:") + message);
        return password;
    }
    std::optional<int> AskNumber(unsigned stringId, int lo, int hi, int start) override
    {
        // Written as id, range and start: id 7, range 1 to 255 and start 1 give
        // "number:7:1..255:1". The scripted answer is returned without being checked against the
        // range.
        asked.push_back("number:" + std::to_string(stringId) + ":" + std::to_string(lo) + ".." + std::to_string(hi) +
                        ":" + std::to_string(start));
        return number;
    }
    bool AskYesNo(unsigned stringId) override
    {
        asked.push_back("yesno:" + std::to_string(stringId));
        return yesNo;
    }
    std::optional<std::pair<int, std::string>> AskSavePreset(int, bool numberFixed) override
    {
        asked.push_back(numberFixed ? "savepreset:fixed" : "savepreset");
        return savePreset;
    }
    std::optional<int> AskDeletePreset() override
    {
        asked.push_back("deletepreset");
        return deletePreset;
    }
    std::optional<std::array<float, 3>> AskPosition(const std::array<float, 3>&, bool alternative) override
    {
        asked.push_back(alternative ? "position:alt" : "position");
        return position;
    }
    void RecordTemplate(int templateNumber, int device) override
    {
        asked.push_back("record:" + std::to_string(templateNumber) + ":" + std::to_string(device));
    }
    void ShowMessage(const std::string& text) override { asked.push_back("message:" + text); }
};

class FakeChannel final : public IFrameChannel {
public:
    struct Sent {
        // Serves as an identity to compare; the fake neither owns nor dereferences it.
        CClientSocket* socket;
        std::string frame;
    };
    std::vector<Sent> sent;
    std::set<CClientSocket*> streams;

    bool Send(CClientSocket* socket, const sockaddr_in&, std::string_view frame) override
    {
        // The frame is copied because a string_view only borrows the caller's buffer. The
        // destination address is not kept.
        sent.push_back({socket, std::string(frame)});
        return true;
    }
    bool IsStream(CClientSocket* socket) const override { return streams.count(socket) != 0; }
    // A stream's configured server; a socket not named here is its own server.
    std::map<CClientSocket*, std::string> servers;
    std::string ServerOf(CClientSocket* socket) const override
    {
        const auto named = servers.find(socket);
        // The pointer's value serves as the name of an unnamed socket, so two such live sockets
        // count as different servers. To make two sockets belong to one server, give both the same
        // text in `servers`.
        return named != servers.end() ? named->second : std::to_string(reinterpret_cast<std::uintptr_t>(socket));
    }
    // Frames of all sockets together in sending order; use `sent` where the socket matters.
    std::vector<std::string> Frames() const
    {
        std::vector<std::string> frames;
        for (const Sent& s : sent)
            frames.push_back(s.frame);
        return frames;
    }
};

// The port is given in host byte order, and `ip` must be dotted IPv4 text.
inline sockaddr_in PeerAddress(const char* ip, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// An i2 frame (without its "\r") of `count` devices named prefix0, prefix1, ..., each of that
// capability, a name padded with dots to nameLength.
inline std::string I2Frame(const std::string& identity, const std::string& computer, const std::string& prefix,
                           int count, int capability = 259, std::size_t nameLength = 0)
{
    // For identity "id", computer "PC", prefix "A" and count 2 the result is
    // "qvn2\ni2\nid\nPC\nA0\n259\nA1\n259\n\n".
    std::string frame = "qvn2\ni2\n" + identity + "\n" + computer + "\n";
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        // Padding only lengthens: "A0" with nameLength 5 becomes "A0...", while a name already
        // that long stays whole. The default 0 pads nothing.
        if (name.size() < nameLength)
            name.append(nameLength - name.size(), '.');
        frame += name + "\n" + std::to_string(capability) + "\n";
    }
    return frame + "\n";
}

// The control is declared last because members are built in this order and destroyed in reverse:
// the fakes exist before it is constructed over them and outlive it.
struct DeviceControlRig {
    ManualClock clock{10'000'000};
    FakeDeviceWindow window;
    FakeAsk ask;
    FakeChannel channel;
    CDeviceControl control{window, ask, clock, channel};
};

// Trace marks of the device control, read back.
struct MarkRecorder final : ILogEngine {
    std::vector<std::string> marks;
    bool IsEnabled() override { return true; }
    // Ordinary log lines are discarded; only marks are kept.
    void Write(const char*, const char*, std::int32_t, const char*, const char*) override {}
    void WriteMark(const char* text, const char*, const char*, std::int32_t) override { marks.emplace_back(text); }
    void SetActive(std::int32_t) override {}
};

// Returns a reference to the pointer so that ScopedMarkRecorder can set and clear it. The engine
// entry captures nothing and finds the recorder through here.
inline MarkRecorder*& CurrentMarkRecorder()
{
    static MarkRecorder* recorder = nullptr;
    return recorder;
}

class ScopedMarkRecorder {
public:
    // The pointer is set before the entry is installed, so the entry has a recorder to return from
    // its first call. One recorder may live at a time: a second would take over the pointer, and
    // its destructor would leave it null for the first.
    ScopedMarkRecorder()
    {
        CurrentMarkRecorder() = &m_recorder;
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting([]() -> ILogEngine* { return CurrentMarkRecorder(); });
    }
    // Undone before m_recorder is destroyed: the entry goes first, and the pointer is cleared
    // last, once the entry that reads it is gone.
    ~ScopedMarkRecorder()
    {
        SetLogEngineEntryForTesting(nullptr);
        ResetLogEngineForTesting();
        CurrentMarkRecorder() = nullptr;
    }
    // A copy's destructor would clear the shared pointer while the original still records.
    ScopedMarkRecorder(const ScopedMarkRecorder&) = delete;
    ScopedMarkRecorder& operator=(const ScopedMarkRecorder&) = delete;
    // Marks that hold `part`.
    std::size_t Count(std::string_view part) const
    {
        // A mark that holds the text twice counts once, and an empty `part` matches every mark.
        return static_cast<std::size_t>(std::count_if(m_recorder.marks.begin(), m_recorder.marks.end(),
                                                      [&](const std::string& mark) { return mark.find(part) != std::string::npos; }));
    }
    const std::vector<std::string>& Marks() const { return m_recorder.marks; }

private:
    MarkRecorder m_recorder;
};
