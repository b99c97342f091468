/*
 * Drives the real poller, dispatcher and device control from a manual clock. Advance fires the due
 * timers, whose callback runs the movement, key-held or input step, and the frames they cause
 * gather in the channel until TakeFrames decodes them. Tests that need a current camera call
 * AnnounceCameras first.
 */
#include "client/input/tests/inputtesting.h"

#include <arpa/inet.h>

#include "client/actions/actiontables.h"
#include "testsupport/offscreen.h"
#include "server/protocol/qvn2frame.h"

namespace {

// Serves only as an identity for the stream; no object lies behind it, so it must not be
// dereferenced.
CClientSocket* const kStream = reinterpret_cast<CClientSocket*>(0x1000);

std::string Decode(const std::string& frame)
{
    // The frame's last character is cut off before parsing. A frame that cannot be read comes back
    // as raw text after "? ", so a failing test shows it.
    const auto request = ReadQvn2Frame(std::string_view(frame).substr(0, frame.empty() ? 0 : frame.size() - 1));
    if (!request)
        return "? " + frame;
    const std::string name(request->name);
    switch (request->verb) {
    case Qvn2Verb::Vector:
        return "j " + name + " " + std::to_string(request->x) + " " + std::to_string(request->y);
    case Qvn2Verb::Move:
        return "n " + name + " " + std::to_string(request->x);
    case Qvn2Verb::Stop:
        return "f " + name + " " + std::to_string(request->x);
    case Qvn2Verb::Command:
        return "c " + name + " " + std::to_string(request->value);
    default:
        return "other";
    }
}

}   // namespace

InputRig::InputRig(SInputSources sources)
    : timers(clock, [this](UINT_PTR id) {
          switch (id) {
          case kTimerMove:
              control.MovementStep();
              break;
          case kTimerKeyHeld:
              dispatcher.KeyHeldStep();
              break;
          case kTimerInput:
              poller->PollInputDevices();
              break;
          default:
              // An id without a step here is stopped so that it does not keep firing.
              timers.KillTimer(id);
              break;
          }
      })
{
    EnsureOffscreenApplication();
    channel.streams = {kStream};
    // Lets the axes move cameras without the access.control setting.
    window.state.adminMode = true;
    poller = std::make_unique<CInputPoller>(*this, std::move(sources));
}

void InputRig::AnnounceCameras()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2221);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    const int cap = 13 * 256 + 259;
    control.MergeDeviceList(kStream, address, "id1", "PC1", {Qvn2Device{"Gate", cap}, Qvn2Device{"Yard", cap}});
    window.state.currentDevice = control.FindDeviceByLabel("Gate by PC1");
    // Drops whatever the announcement sent, so the first TakeFrames shows only the test's own
    // frames.
    channel.sent.clear();
}

void InputRig::Advance(std::int64_t ms)
{
    // Small steps let periodic timers fire in their turn. A time that is no multiple of 10 is
    // rounded up: 25 advances 30.
    for (std::int64_t passed = 0; passed < ms; passed += 10) {
        clock.Advance(10);
        timers.ProcessDue();
    }
}

std::vector<std::string> InputRig::TakeFrames()
{
    std::vector<std::string> decoded;
    for (const std::string& frame : channel.Frames())
        decoded.push_back(Decode(frame));
    channel.sent.clear();
    return decoded;
}

SAction PtzKey(int key, std::string label)
{
    return SAction{ActionPtzKey, key, std::move(label)};
}

SAction Preset(int preset, std::string label)
{
    return SAction{ActionLoadPreset, preset, std::move(label)};
}
