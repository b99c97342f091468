/*
 * Turns a list of steps into command codes and sends them to one camera at timed intervals. The
 * constructor prepares every frame and calls SendNext, which sends until a pause is due; OnTimer
 * takes it up again from there. The device control and the timer set are held by reference and
 * must outlive the writer.
 */
#include "client/presets/templatewriter.h"

#include "client/devices/devicecontrol.h"
#include "platform/ui/qt/timerset.h"

namespace templatewritercodes {

std::uint32_t Byte(int value)
{
    return static_cast<std::uint32_t>(value) & 0xFFu;
}

}   // namespace templatewritercodes

using templatewritercodes::Byte;

std::vector<std::uint32_t> TemplateWriteCodes(int templateNumber, const std::vector<STemplateStep>& steps)
{
    std::vector<std::uint32_t> codes;
    // Template 3 gives 2 * 256 + 105 = 617.
    codes.push_back((Byte(templateNumber - 1) << 8) + 105);
    for (const STemplateStep& step : steps)
        codes.push_back((Byte(step.preset - 1) << 8) + 106);
    codes.push_back(107);
    // Preset 5, speed 100 and time 200 give the bytes 108, 4, 100 and 200, lowest first.
    for (const STemplateStep& step : steps)
        codes.push_back(108u + (Byte(step.preset - 1) << 8) + (Byte(step.speed) << 16) + (Byte(step.time) << 24));
    return codes;
}

CTemplateWriter::CTemplateWriter(CDeviceControl& devices, CTimerSet& timers, UINT_PTR timerId, std::string label,
                                 int templateNumber, const std::vector<STemplateStep>& steps,
                                 std::function<void()> done)
    : m_devices(devices), m_timers(timers), m_timerId(timerId), m_label(std::move(label)), m_done(std::move(done))
{
    const std::vector<std::uint32_t> codes = TemplateWriteCodes(templateNumber, steps);
    const std::size_t count = steps.size();
    // For two steps the indices are 0 begin, 1 and 2 add, 3 end, 4 and 5 parameters. Only 0 and 3
    // go out without a pause before them.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // A pause before each "add preset", after "end", and after each step's parameters.
        const bool add = i >= 1 && i <= count;
        const bool firstParameters = i == count + 2;
        const bool laterParameters = i > count + 2;
        m_frames.push_back({codes[i], add || firstParameters || laterParameters});
    }
    m_waitsLeft = 1;   // the pause after the last frame; `done` always runs from the timer
    SendNext();
}

CTemplateWriter::~CTemplateWriter()
{
    m_timers.KillTimer(m_timerId);
}

void CTemplateWriter::SendNext()
{
    while (m_next < m_frames.size()) {
        const Frame& frame = m_frames[m_next];
        // m_paused tells the two visits to a frame apart: the first sets the timer, the second
        // sends.
        if (frame.pauseBefore && !m_paused) {
            m_paused = true;
            m_timers.SetTimer(m_timerId, kTemplateSpacingMs);
            return;
        }
        m_paused = false;
        const int device = m_devices.FindDeviceByLabel(m_label);
        if (device >= 0)
            m_devices.SendCommand(static_cast<int>(frame.code), device);
        // The count goes on even when the camera was not found, so `done` still runs at the end.
        ++m_next;
    }
    if (m_waitsLeft > 0 && !m_paused) {
        m_paused = true;
        m_timers.SetTimer(m_timerId, kTemplateSpacingMs);
        return;
    }
    m_waitsLeft = 0;
    m_timers.KillTimer(m_timerId);
    if (m_done) {
        // The local copy keeps the callable alive if the call destroys this writer, and clearing
        // the member first means it cannot run twice.
        const std::function<void()> done = m_done;
        m_done = nullptr;
        done();   // may destroy this writer
    }
}

void CTemplateWriter::OnTimer()
{
    m_timers.KillTimer(m_timerId);
    SendNext();
}
