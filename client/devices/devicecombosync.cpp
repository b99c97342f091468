// The device combo box as the device control keeps it: selection, the remembered device and
// the incremental refresh of the items.
#include <algorithm>
#include <optional>

#include "client/devices/devicecontrol.h"
#include "client/devices/devicecodes.h"

void CDeviceControl::SelectDevice(int index)
{
    if (index == m_window.State().currentDevice)
        return;
    const int count = m_window.ComboCount();
    for (int item = count - 1; item >= 0; --item)
        if (m_window.ComboItemData(item) == index) {
            m_window.SelectComboItem(item);
            OnSelchangeDevice();
            return;
        }
}

void CDeviceControl::OnSelchangeDevice()
{
    SMainWndState& state = m_window.State();
    if (state.cameraMenuMode)
        SetCameraMenuMode(false);
    if (m_window.Settings().powerButtonMode == 1) {
        m_window.SetPowerIndicator(false);
        SendCommandToCurrent(kPowerOffCode);
    }
    const int item = m_window.ComboSelection();
    state.currentDevice = item >= 0 ? m_window.ComboItemData(item) : -1;
    Choose(state.currentDevice);
}

void CDeviceControl::Choose(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_list.Size())
        return;
    const SDeviceEntry& device = m_list[static_cast<std::size_t>(index)];
    m_chosen = SChosenDevice{device.name, device.serverComputer, device.serverAddress, device.stream};
}

int CDeviceControl::ChosenItem() const
{
    if (!m_chosen)
        return -1;
    for (std::size_t k = 0; k < m_shown.size(); ++k) {
        const SDeviceEntry& shown = m_shown[k];
        if (shown.stream == m_chosen->stream && SameAddress(shown.serverAddress, m_chosen->address) &&
            shown.name == m_chosen->name && shown.serverComputer == m_chosen->computer)
            return static_cast<int>(k);
    }
    return -1;
}

void CDeviceControl::RefreshDeviceCombo()
{
    const std::vector<SDeviceEntry>& listed = m_list.Devices();
    const int selected = m_window.ComboSelection();
    const int shownCount = m_window.ComboCount();
    std::vector<SComboRun> runs;
    // The device under a held move, when known: it keeps moving while it stays selected.
    std::optional<SDeviceEntry> moving;
    if (static_cast<std::size_t>(shownCount) != m_shown.size()) {
        // The combo was changed elsewhere: it is filled anew.
        const std::vector<std::string> old = m_window.ComboTexts();
        SComboRun all{0, shownCount, {}};
        all.inserted.reserve(listed.size());
        for (const SDeviceEntry& device : listed)
            all.inserted.push_back(DeviceComboText(device));
        m_shown = listed;
        if (old == all.inserted && selected == ChosenItem())
            return;
        runs.push_back(std::move(all));
    } else {
        const std::optional<SDeviceEntry> selectedRow =
            selected >= 0 && static_cast<std::size_t>(selected) < m_shown.size()
                ? std::optional<SDeviceEntry>(m_shown[static_cast<std::size_t>(selected)])
                : std::nullopt;
        moving = selectedRow;
        // Both are in the list's order: the items they begin and end with alike are kept as
        // they are; the rest are walked together, a device in both keeps its item, and
        // between two kept items the old ones go and the new ones come as one run.
        std::size_t head = 0;
        while (head < m_shown.size() && head < listed.size() && SameComboRow(m_shown[head], listed[head]))
            ++head;
        std::size_t tail = 0;
        while (tail < m_shown.size() - head && tail < listed.size() - head &&
               SameComboRow(m_shown[m_shown.size() - 1 - tail], listed[listed.size() - 1 - tail]))
            ++tail;
        const std::size_t shownEnd = m_shown.size() - tail;
        const std::size_t listedEnd = listed.size() - tail;
        std::vector<SDeviceEntry> next;
        next.reserve(listedEnd - head);
        SComboRun run;
        bool open = false;
        int place = static_cast<int>(head);
        const auto flush = [&] {
            if (!open)
                return;
            place += static_cast<int>(run.inserted.size());
            runs.push_back(std::move(run));
            run = SComboRun{};
            open = false;
        };
        const auto startRun = [&] {
            if (!open)
                run.first = place;
            open = true;
        };
        std::size_t i = head;
        std::size_t j = head;
        while (i < shownEnd || j < listedEnd) {
            if (i < shownEnd && j < listedEnd && SameComboRow(m_shown[i], listed[j])) {
                flush();
                next.push_back(std::move(m_shown[i]));
                ++place;
                ++i;
                ++j;
            } else if (j == listedEnd || (i < shownEnd && !CClientDeviceList::Before(listed[j], m_shown[i]))) {
                startRun();
                ++run.removed;
                ++i;
            } else {
                startRun();
                run.inserted.push_back(DeviceComboText(listed[j]));
                next.push_back(listed[j]);
                ++j;
            }
        }
        flush();
        const auto from = m_shown.begin() + static_cast<std::ptrdiff_t>(head);
        const std::size_t common = std::min(shownEnd - head, next.size());
        std::move(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(common), from);
        if (next.size() > common)
            m_shown.insert(from + static_cast<std::ptrdiff_t>(common),
                           std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(common)),
                           std::make_move_iterator(next.end()));
        else
            m_shown.erase(from + static_cast<std::ptrdiff_t>(common),
                          from + static_cast<std::ptrdiff_t>(shownEnd - head));
        if (runs.empty())
            return;
    }
    // The remembered device wherever it is now; nothing while it is away. Only before any
    // device was ever current does the first item stand in for the operator's choice.
    int item = ChosenItem();
    if (item < 0 && !m_chosen && !m_shown.empty())
        item = 0;
    SMainWndState& state = m_window.State();
    if (state.heldKeyBits != 0) {
        // Other devices came or went: a move of the selected device goes on; when the
        // selection does not stay on it, its stop goes to that device, not to whichever
        // now has its old index.
        if (!moving)
            StopMove(0);
        else if (item < 0)
            StopHeldMoveOf(*moving);
    }

    if (!runs.empty())
        m_window.EditCombo(runs);
    m_window.SelectComboItem(item);
    state.currentDevice = item >= 0 ? m_window.ComboItemData(item) : -1;
    Choose(state.currentDevice);

    const SAccessSettings& access = m_window.Settings().access;
    const bool any = !m_list.Empty();
    if (state.adminMode || access.control)
        m_window.EnablePad(any);
    m_window.EnableToolbarButtons(any && (state.adminMode || access.recallPresets));
    if (any && m_window.WindowHasFocus())
        m_window.FocusPad();
}
