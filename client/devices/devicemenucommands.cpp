// The menu commands that send camera commands to the current device (string ids and codes
// in devicecontrol.h).
#include <algorithm>

#include "client/devices/devicecontrol.h"

// Returns true for each id it handles, even when a missing right, a missing device or a cancelled
// question means nothing is sent; false is left for foreign ids. Codes are built as number * 256 +
// operation, with the operation in the low byte.
bool CDeviceControl::OnMenuCommand(unsigned id)
{
    SMainWndState& state = m_window.State();
    CClientSettings& settings = m_window.Settings();
    const SAccessSettings& access = settings.access;
    const int current = state.currentDevice;
    // The sign is tested before the cast, so -1 cannot turn into a huge index. Without a device,
    // type is -1 and matches none of the types tested below.
    const bool valid = current >= 0 && static_cast<std::size_t>(current) < m_list.Size();
    const int type = valid ? m_list[static_cast<std::size_t>(current)].CameraType() : -1;
    // Tracking is disabled even when there is no device to send to.
    auto plain = [&](int code) {
        m_window.DisableTracking();
        if (valid)
            SendCommandToCurrent(code);
    };

    // The offset from ID_PRESET_0 is the preset number: an id two above it sends 2 * 256 + 38 =
    // 550.
    if (id >= ID_PRESET_0 && id <= ID_PRESET_4) {
        if (!(state.adminMode || access.recallPresets) || !ComboHasSelection())
            return true;
        m_window.StopProgram();
        m_window.RestartIdleTimer();
        m_window.RestartResumeTimer();
        SendCommandToCurrent(static_cast<int>(id - ID_PRESET_0) * 256 + 38);
        return true;
    }
    switch (id) {
    case ID_CAMERA_MENU:
        // The right is tested first here, so a refused toggle leaves tracking alone.
        if (state.adminMode || access.menu) {
            m_window.DisableTracking();
            SetCameraMenuMode(!state.cameraMenuMode);
        }
        return true;
    case ID_SAVE_PRESET: {
        m_window.DisableTracking();
        if (!valid || !(state.adminMode || access.changePresets))
            return true;
        // Type 27 gets a fixed preset number. The answer is range-checked before it becomes the
        // high part of the code: preset 5 sends 5 * 256 + 49 = 1329.
        const auto preset = m_ask.AskSavePreset(0, type == 27);
        if (!preset || preset->first < 0 || preset->first > 127)
            return true;
        SendCommandToCurrent(preset->first * 256 + 49);
        // Without a typed name the preset is still sent, and a name stored earlier stays.
        if (!preset->second.empty()) {
            const std::string label = DeviceLabel(m_list[static_cast<std::size_t>(current)]);
            auto& names = settings.presetNames;
            // One record is kept per label and preset, so saving again renames it. The label
            // includes the server computer, which keeps namesakes on different servers apart.
            const auto at = std::find_if(names.begin(), names.end(), [&](const SPresetName& name) {
                return name.deviceName == label && name.preset == preset->first;
            });
            if (at != names.end())
                at->presetName = preset->second;
            else
                names.push_back(SPresetName{label, preset->first, preset->second});
            m_window.SaveWindowPosition();
        }
        return true;
    }
    case ID_DELETE_PRESET: {
        m_window.DisableTracking();
        if (!valid || !(state.adminMode || access.changePresets))
            return true;
        if (const auto preset = m_ask.AskDeletePreset(); preset && *preset >= 0 && *preset <= 127)
            SendCommandToCurrent(*preset * 256 + 50);
        return true;
    }
    case ID_DELETE_ALL_PRESETS:
        m_window.DisableTracking();
        // The question comes last in the condition, so the operator is asked only when the command
        // could be sent.
        if (valid && (state.adminMode || access.changePresets) && m_ask.AskYesNo(145))
            SendCommandToCurrent(95);
        return true;
    case ID_AUTO_PAN:
    case ID_SCAN: {
        m_window.DisableTracking();
        if (!valid)
            return true;
        // A reference into the state: the speed entered here is the start value next time, and
        // types that are not asked send it as it is.
        int& last = id == ID_AUTO_PAN ? state.menuPanSpeed : state.menuScanSpeed;
        if (type == 11 || type == 20) {
            const auto speed = m_ask.AskNumber(id == ID_AUTO_PAN ? 196 : 197, 1, 100, last);
            if (!speed)
                return true;
            last = *speed;
        }
        // Speed 40 sends 40 * 256 + 39 = 10279 for a pan and 10275 for a scan.
        SendCommandToCurrent(last * 256 + (id == ID_AUTO_PAN ? 39 : 35));
        return true;
    }
    case ID_START_TEMPLATE:
    case ID_WRITE_TEMPLATE: {
        m_window.DisableTracking();
        if (!valid)
            return true;
        const auto number = m_ask.AskNumber(id == ID_START_TEMPLATE ? 195 : 199, 1, 16, state.menuTemplate);
        if (!number)
            return true;
        state.menuTemplate = *number;
        // The operator counts templates from 1, the start code from 0: template 1 sends 42,
        // template 16 sends 15 * 256 + 42 = 3882. Recording takes the number as entered.
        if (id == ID_START_TEMPLATE)
            SendCommandToCurrent((*number - 1) * 256 + 42);
        else
            m_ask.RecordTemplate(*number, current);
        return true;
    }
    case ID_SET_A: {
        m_window.DisableTracking();
        if (!valid)
            return true;
        const auto time = m_ask.AskNumber(198, 1, 239, state.menuABTime);
        if (!time)
            return true;
        // Kept because ID_SET_B does not ask again: time 10 sends 2663 here and 2664 there.
        state.menuABTime = *time;
        SendCommandToCurrent(*time * 256 + 103);
        return true;
    }
    case ID_SET_B:
        plain(state.menuABTime * 256 + 104);
        return true;
    case ID_CAMERA_POSITION: {
        m_window.DisableTracking();
        if (!valid)
            return true;
        const auto position =
            m_ask.AskPosition({state.lastPan, state.lastTilt, state.lastZoom}, type == 7);
        if (!position)
            return true;
        // Stored before sending, so the next question is prefilled with this position.
        state.lastPan = (*position)[0];
        state.lastTilt = (*position)[1];
        state.lastZoom = (*position)[2];
        SendPosition(current, state.lastPan, state.lastTilt, state.lastZoom);
        return true;
    }
    case ID_FINISH_SCAN: plain(36); return true;
    case ID_RANDOM_SCAN: plain(79); return true;
    case ID_FRAME_SCAN: plain(80); return true;
    case ID_SET_INITIAL: plain(52); return true;
    case ID_ROTATE_180: plain(51); return true;
    case ID_ENABLE_CAMERA: plain(92); return true;
    case ID_TURN_OFF_CAMERA: plain(93); return true;
    case ID_RESET_CAMERA: plain(102); return true;
    // These three bypass plain: tracking is not disabled, and the device is not tested here.
    case ID_COMMAND_113: SendCommandToCurrent(113); return true;
    case ID_COMMAND_114: SendCommandToCurrent(114); return true;
    case ID_COMMAND_117: SendCommandToCurrent(117); return true;
    default:
        return false;
    }
}
