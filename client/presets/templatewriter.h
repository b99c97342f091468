#pragma once
// CTemplateWriter: writes a recorded template into a camera without blocking the GUI
// thread. The frames go out in this order, 100 ms apart on a timer: begin recording, one
// "add preset" per step, end, then one "step parameters" per step; then `done` runs (the
// dialog closes with OK). Codes are computed unsigned, each byte modulo 256, so a time of
// 128 or more keeps its top byte. The camera is named by its label; once it is gone
// nothing more is sent.
//
// Threads: the GUI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

class CDeviceControl;
class CTimerSet;

struct STemplateStep {
    int preset = 1;
    int speed = 25;
    int time = 3;
};

inline constexpr UINT kTemplateSpacingMs = 100;

// The codes of a template write, in order.
std::vector<std::uint32_t> TemplateWriteCodes(int templateNumber, const std::vector<STemplateStep>& steps);

class CTemplateWriter {
public:
    // Sends the first frame now; timerId is the writer's own id in the timer set.
    CTemplateWriter(CDeviceControl& devices, CTimerSet& timers, UINT_PTR timerId, std::string label,
                    int templateNumber, const std::vector<STemplateStep>& steps, std::function<void()> done);
    ~CTemplateWriter();
    CTemplateWriter(const CTemplateWriter&) = delete;
    CTemplateWriter& operator=(const CTemplateWriter&) = delete;

    // The writer's timer tick.
    void OnTimer();
    bool Finished() const { return m_next >= m_frames.size() && m_waitsLeft == 0; }

private:
    struct Frame {
        std::uint32_t code;
        bool pauseBefore;
    };
    void SendNext();

    CDeviceControl& m_devices;
    CTimerSet& m_timers;
    UINT_PTR m_timerId;
    std::string m_label;
    std::vector<Frame> m_frames;
    std::size_t m_next = 0;
    int m_waitsLeft = 0;
    bool m_paused = false;
    std::function<void()> m_done;
};
