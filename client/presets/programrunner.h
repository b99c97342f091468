#pragma once
// CProgramRunner: runs one program on its own copy, driven by two timers of the main
// window's set: timer 23 ends a step and starts the next, timer 24 repeats a key step's
// start frame every 250 ms (not in camera-menu mode). The program window shows its rows.
//
// Stored steps are checked before use: a key or command index outside 0..13 does nothing
// and is traced; a repetition's jump goes back at most to step 0; a step lasts at least
// 1 s; a pass of a cycling program that started no timed step (no steps, or repetitions
// only) waits 1 s before the next, and an empty program ends at once. One tick follows at
// most kMaxJumpsPerTick repetition jumps: nested repetitions that multiply (five of 100
// are 10^10 jumps) go on over further ticks of 10 ms, so the window never freezes, and the
// steps run in the same order as without the bound. A key step keeps
// its device's label, so its stop frame goes to that camera only while it is listed.
//
// Threads: the main window's thread.

#include <optional>
#include <string>
#include <vector>

#include "client/mainwnd/mainwndstate.h"
#include "client/settings/settingsmodel.h"
#include "platform/base/wintypes.h"

class CDeviceControl;
class CTimerSet;

inline constexpr UINT_PTR kTimerProgramStep = 23;
inline constexpr UINT_PTR kTimerProgramKey = 24;
inline constexpr UINT ID_STOP_PROGRAM = 32952;
inline constexpr int kMaxJumpsPerTick = 1000;

enum ProgramStepKind : int { StepPreset = 0, StepKey = 1, StepRepeat = 2, StepCommand = 3 };

class IProgramHost {
public:
    virtual ~IProgramHost() = default;
    virtual SMainWndState& State() = 0;
    virtual CDeviceControl& Devices() = 0;
    virtual CTimerSet& Timers() = 0;
    // A command action with pressed set.
    virtual void ExecuteCommandAction(int device, int command) = 0;
    // The window's menu command (ID_STOP_PROGRAM at the end of a program that does not
    // cycle). The runner may be destroyed inside the call.
    virtual void PostCommand(UINT id) = 0;
    virtual void Trace(const std::string& text) = 0;
};

class CProgramRunner {
public:
    // Starts timer 23 with 1000 ms.
    CProgramRunner(IProgramHost& host, SProgram program);
    // A running key step sends its stop frame; the timers stop.
    ~CProgramRunner();
    CProgramRunner(const CProgramRunner&) = delete;
    CProgramRunner& operator=(const CProgramRunner&) = delete;

    void OnStepTimer();
    void OnKeyTimer();

    const SProgram& Program() const { return m_program; }
    int CurrentStep() const { return m_current; }
    // The status column of each step.
    const std::vector<std::string>& Statuses() const { return m_status; }

private:
    void EndKeyStep();
    void ResetRepetitions(std::size_t before);

    IProgramHost& m_host;
    SProgram m_program;
    std::vector<std::string> m_status;
    int m_current = -1;
    bool m_timedThisPass = false;
    std::optional<std::string> m_keyLabel;   // the camera a key step moves
    int m_keyBits = 0;
    int m_keySpeed = 0;
    std::optional<int> m_resumeAt;   // the step a bounded tick stopped at
    bool m_jumpsTraced = false;
};
