#pragma once
// What the server's owner object (serverapp.h) needs from around it, each behind an
// interface so the start-up order and the options procedure can be tested without
// widgets, without COM and without files:
// - IServerUi: messages, the tray icon and the options sheet. The Qt front end shows them;
//   the headless one writes messages to stderr and has no tray and no sheet.
// - IServerConfigStore: loading and saving QVVeyraSrvCfg.xml.
// - IComponentCheck: whether the configuration component can be created, and its
//   registration.
//
// Threads: every call comes from the main thread.

#include <string>
#include <vector>

#include "server/config/camconfig.h"
#include "server/config/serverconfigfile.h"

class IServerUi {
public:
    // Shows the text with an OK button and returns when it is dismissed.
    virtual void ShowMessage(const std::u16string& text) = 0;
    // Tells the operator something without waiting for an answer (a tray message; stderr
    // without a display).
    virtual void ShowNotice(const std::u16string& text) = 0;
    // Puts the server's icon into the notification area / takes it out again.
    virtual void AddTrayIcon() = 0;
    virtual void RemoveTrayIcon() = 0;
    // Shows the options sheet modally on copies of the lists; true when it was closed
    // with OK (the copies then hold the edited lists).
    virtual bool ShowOptionsSheet(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces) = 0;

protected:
    ~IServerUi() = default;
};

class IServerConfigStore {
public:
    // Merges the file's lists into the (empty) vectors; false when the file could not be
    // read (whatever was read stays). `report` says whether there was a file, whether it
    // loaded, and where a save goes.
    virtual bool Load(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
                      ServerConfigLoadReport& report) = 0;
    // False when nothing was written; `failure` then says where and why (UTF-8).
    virtual bool Save(std::vector<CCamConfig>& cams, std::vector<CInterfaceConfig>& interfaces,
                      std::string& failure) = 0;

protected:
    ~IServerConfigStore() = default;
};

class IComponentCheck {
public:
    // True when "Configuration.ConfigRoot" can be created.
    virtual bool CanCreateConfigRoot() = 0;
    // Registers the configuration component from the program folder; true on success.
    virtual bool RegisterConfigComponent() = 0;

protected:
    ~IComponentCheck() = default;
};
