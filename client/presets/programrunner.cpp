/*
 * Steps through a list of camera commands on a copy whose repetition counters it changes as it
 * goes. Each OnStepTimer call ends the previous step, follows repetitions until it reaches a step
 * that takes time, carries that one out and sets the timer for its duration. A key step also
 * leaves a camera label, key bits and a speed behind: OnKeyTimer sends them again, and EndKeyStep
 * uses them for the stop frame. The host supplies devices, timers and state; it must outlive the
 * runner and pass the ticks of both timers on to it.
 */
#include "client/presets/programrunner.h"

#include <algorithm>

#include "client/actions/actiondispatcher.h"
#include "client/actions/actiontables.h"
#include "client/clientresources.h"
#include "client/devices/devicecontrol.h"
#include "platform/ui/langid.h"
#include "platform/ui/qt/timerset.h"

namespace programrunnerstrings {

constexpr UINT IDS_RUNNING = 124;
constexpr UINT IDS_DEVICE_NOT_FOUND = 125;
constexpr std::int64_t kShortestStepMs = 1000;

std::string Text(UINT id)
{
    static const bool added = AddResourceItems(ClientResources(), {
        MakeStringItem(IDS_RUNNING, kLangEnglish, u"Running"),
        MakeStringItem(IDS_DEVICE_NOT_FOUND, kLangEnglish, u"Device is not found"),
    });
    (void)added;
    return ActionString(id);
}

}   // namespace programrunnerstrings

using namespace programrunnerstrings;

CProgramRunner::CProgramRunner(IProgramHost& host, SProgram program) : m_host(host), m_program(std::move(program))
{
    m_status.resize(m_program.commands.size());
    ResetRepetitions(m_program.commands.size());
    m_host.Timers().SetTimer(kTimerProgramStep, 1000);
}

CProgramRunner::~CProgramRunner()
{
    EndKeyStep();
    m_host.Timers().KillTimer(kTimerProgramStep);
}

// In a repetition step nParam3 is the count still to run and duration the count it starts from.
// Only steps in front of `before` are reloaded.
void CProgramRunner::ResetRepetitions(std::size_t before)
{
    for (std::size_t i = 0; i < before && i < m_program.commands.size(); ++i)
        if (m_program.commands[i].cmd == StepRepeat)
            m_program.commands[i].nParam3 = m_program.commands[i].duration;
}

void CProgramRunner::EndKeyStep()
{
    if (!m_keyLabel)
        return;
    CDeviceControl& devices = m_host.Devices();
    // The label is looked up each time because an index kept from the start of the step could name
    // another device after the list has changed.
    const int device = devices.FindDeviceByLabel(*m_keyLabel);
    if (device >= 0)
        devices.SendMoveFrameSpeed(device, m_keyBits, m_keySpeed, false);
    m_keyLabel.reset();
    m_host.Timers().KillTimer(kTimerProgramKey);
}

void CProgramRunner::OnKeyTimer()
{
    if (!m_keyLabel)
        return;
    CDeviceControl& devices = m_host.Devices();
    const int device = devices.FindDeviceByLabel(*m_keyLabel);
    if (device >= 0)
        devices.SendMoveFrameSpeed(device, m_keyBits, m_keySpeed, true);
}

void CProgramRunner::OnStepTimer()
{
    CTimerSet& timers = m_host.Timers();
    // The timer serves as a one-shot: every way out of this method that keeps the program running
    // sets it again.
    timers.KillTimer(kTimerProgramStep);
    std::vector<SProgramCommand>& steps = m_program.commands;
    const int count = static_cast<int>(steps.size());
    int next = m_current + 1;
    if (m_resumeAt) {
        // The repetitions of the last tick go on where they stopped.
        next = *m_resumeAt;
        m_resumeAt.reset();
    } else {
        if (m_current >= 0 && static_cast<std::size_t>(m_current) < m_status.size())
            m_status[static_cast<std::size_t>(m_current)].clear();
        // This must happen before the next step starts, because a new key step overwrites the
        // label that the stop frame is sent to.
        EndKeyStep();
    }
    int jumps = 0;
    for (;;) {
        if (next >= count) {
            if (!m_program.cycle || count == 0) {
                m_current = -1;
                m_host.PostCommand(ID_STOP_PROGRAM);   // may destroy this runner
                return;
            }
            ResetRepetitions(steps.size());
            if (!m_timedThisPass) {
                // A pass without a timed step would loop here for ever.
                m_host.Trace("program '" + m_program.name + "' has no timed step; next pass in 1 s");
                m_current = -1;
                timers.SetTimer(kTimerProgramStep, static_cast<UINT>(kShortestStepMs));
                return;
            }
            m_timedThisPass = false;
            next = 0;
        }
        m_current = next;
        SProgramCommand& step = steps[static_cast<std::size_t>(next)];
        std::string& status = m_status[static_cast<std::size_t>(next)];
        status = Text(IDS_RUNNING);
        if (step.cmd == StepRepeat) {
            // With a duration of 3, the first three arrivals leave 2, 1 and 0 and jump back; the
            // fourth leaves -1 and goes on. The steps jumped back over thus run four times in all.
            // A duration of 0 never jumps.
            --step.nParam3;
            if (step.nParam3 < 0) {
                status.clear();
                ++next;
                continue;
            }
            // Repetitions inside the block have to start afresh on each round, or an inner one
            // would run in full on the first round only.
            ResetRepetitions(static_cast<std::size_t>(next));
            status = std::to_string(step.nParam3);
            // At step 5, nParam1 = 2 goes on at step 3. The clamp keeps the target within 0..next;
            // a value of 0 comes back to this same step until its count is used up.
            next -= std::clamp(step.nParam1, 0, next);
            if (++jumps >= kMaxJumpsPerTick) {
                // Nested repetitions between timed steps multiply; the window keeps
                // running while they are worked off over further ticks.
                if (!m_jumpsTraced)
                    m_host.Trace("program '" + m_program.name + "' repeats more than " +
                                 std::to_string(kMaxJumpsPerTick) + " times without a timed step; it goes on at the next tick");
                m_jumpsTraced = true;
                m_resumeAt = next;
                timers.SetTimer(kTimerProgramStep, static_cast<UINT>(CTimerSet::kMinPeriodMs));
                return;
            }
            continue;
        }

        CDeviceControl& devices = m_host.Devices();
        // An empty name means the current device. That index is checked against the list as well
        // before it is used.
        const int device = step.device.empty() ? m_host.State().currentDevice : devices.FindDevice(step.device);
        const bool found = device >= 0 && static_cast<std::size_t>(device) < devices.List().Size();
        if (!found) {
            // A step whose device is missing still reaches the timer below, so it takes its full
            // time and the program keeps its pace.
            status = Text(IDS_DEVICE_NOT_FOUND);
        } else if (step.cmd == StepKey) {
            if (step.nParam1 < 0 || step.nParam1 >= kPtzKeyCount) {
                m_host.Trace("program key index " + std::to_string(step.nParam1) + " is outside the key list");
            } else {
                // A set label also marks a key step as running: OnKeyTimer and EndKeyStep do
                // nothing without one.
                m_keyLabel = devices.List()[static_cast<std::size_t>(device)].name + " by " +
                             devices.List()[static_cast<std::size_t>(device)].serverComputer;
                m_keyBits = PtzKeyBits(step.nParam1);
                m_keySpeed = step.nParam3;
                devices.SendMoveFrameSpeed(device, m_keyBits, m_keySpeed, true);
                if (!m_host.State().cameraMenuMode)
                    timers.SetTimer(kTimerProgramKey, kKeyHeldPeriodMs);
            }
        } else if (step.cmd == StepPreset) {
            // The mask wraps the preset into one byte: 300 becomes 44, and the code is 44 * 256 +
            // 38 = 11302.
            devices.SendCommand((step.nParam1 & 255) * 256 + 38, device);
        } else if (step.cmd == StepCommand) {
            if (step.nParam1 < 0 || step.nParam1 >= kCommandCount)
                m_host.Trace("program command index " + std::to_string(step.nParam1) + " is outside the command list");
            else
                m_host.ExecuteCommandAction(device, step.nParam1);
        } else {
            m_host.Trace("program step kind " + std::to_string(step.cmd) + " is unknown");
        }
        m_timedThisPass = true;
        // Widened before the multiplication, because 3,000,000 seconds in milliseconds no longer
        // fit a 32-bit int.
        std::int64_t ms = std::int64_t{step.duration} * 1000;
        if (ms < kShortestStepMs) {
            m_host.Trace("program step " + std::to_string(next) + " lasts less than 1 s; it lasts 1 s");
            ms = kShortestStepMs;
        }
        timers.SetTimer(kTimerProgramStep, ActionPeriodMs(ms));
        return;
    }
}
