#pragma once
// A scripted setup host for the sheet and editor tests. Knobs: devices (name -> type
// byte), searches (the answers of the camera search in order; nothing: Cancel).
// Records: searchInputs, sent (device, text), receiverChanges.
// Ctl<W>(dialog, id) finds a control by its id.

#include <QString>
#include <QWidget>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/tracking/setup/vesksetuphost.h"

// A control of a dialog or page by its id.
template <class W>
W* Ctl(QWidget* dialog, int id)
{
    return dialog->findChild<W*>(QStringLiteral("ctl%1").arg(id));
}

class FakeSetupHost : public IVeskSetupHost {
public:
    std::map<std::string, int> devices;
    std::deque<std::optional<SCameraChoice>> searches;
    std::vector<SCameraChoice> searchInputs;
    std::vector<std::pair<std::string, std::string>> sent;
    IVideoWndHost* video = nullptr;
    PositionReceiver receiver;
    int receiverChanges = 0;

    std::vector<std::string> DeviceNames() override
    {
        std::vector<std::string> names;
        for (const auto& [name, type] : devices)
            names.push_back(name);
        return names;
    }
    std::optional<int> DeviceTypeByte(const std::string& device) override
    {
        auto it = devices.find(device);
        return it == devices.end() ? std::nullopt : std::optional<int>(it->second);
    }
    void SendText(const std::string& device, const std::string& text) override { sent.emplace_back(device, text); }
    void SetPositionReceiver(PositionReceiver r) override
    {
        receiver = std::move(r);
        ++receiverChanges;
    }
    IVideoWndHost* VideoHost() override { return video; }
    bool SearchCamera(QWidget*, SCameraChoice& choice) override
    {
        searchInputs.push_back(choice);
        if (searches.empty() || !searches.front()) {
            if (!searches.empty())
                searches.pop_front();
            return false;
        }
        choice = *searches.front();
        searches.pop_front();
        return true;
    }
    bool CreatePad(QWidget*, const QRect&, CRotator&) override { return false; }
};
