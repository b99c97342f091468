#pragma once
// The general pages of the options sheet: network (with the associating-address and server
// dialogs), speed, advanced, access and the on-screen joystick. Each holds its copy of the
// settings as public members that the sheet fills and reads.
//
// Threads: the GUI thread.

#include <array>
#include <string>

#include "client/settings/options/optionspage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

// "address:port" split at the first colon; without a colon the whole entry is the address
// and the port is defaultPort.
void SplitHostPort(const std::string& entry, int defaultPort, std::string& address, int& port);

class CAssociateDlg : public CResDialog {
public:
    // addresses: the lines after "0.0.0.0" (the computer's IPv4 addresses, ascending).
    CAssociateDlg(std::vector<std::string> addresses, QWidget* parent = nullptr);
    std::string m_address;
    int m_port = 2222;
    QComboBox* Combo() const { return m_combo; }

protected:
    void DoDataExchange(CDataExchange& dx) override;

private:
    QComboBox* m_combo;
};

class CServerDlg : public CResDialog {
public:
    explicit CServerDlg(QWidget* parent = nullptr);
    std::string m_address;
    int m_port = 2221;

protected:
    void DoDataExchange(CDataExchange& dx) override;
};

class CNetworkPage : public COptionsPage {
public:
    explicit CNetworkPage(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    SNetworkSettings m_settings;

    void OnEditBinding();
    void OnAddBinding();
    void OnDeleteBinding();
    void OnEditServer();
    void OnAddServer();
    void OnDeleteServer();
    BOOL OnKillActive() override;

    // Where the associating dialog's address lines come from; the computer's by default.
    std::function<std::vector<std::string>()> m_localAddresses;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void Refill(QListWidget* list, const std::vector<std::string>& entries, int select);
    void EnableControls();
    QListWidget* m_bindings;
    QListWidget* m_servers;
    QCheckBox* m_autoSearch;
    QCheckBox* m_useSocks;
    QLineEdit* m_socksAddr;
};

class CSpeedPage : public COptionsPage {
public:
    explicit CSpeedPage(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    SSpeedSettings m_speed;

protected:
    void DoDataExchange(CDataExchange& dx) override;
};

class CMiscPage : public COptionsPage {
public:
    explicit CMiscPage(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    int m_powerButtonMode = 0;
    int m_tray = 0;

protected:
    void DoDataExchange(CDataExchange& dx) override;
};

class CAccessPage : public COptionsPage {
public:
    explicit CAccessPage(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    // The stored password; never placed in a control.
    SAccessSettings m_access;
    BOOL OnKillActive() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    QLineEdit* m_pass;
    QLineEdit* m_confirm;
};

class CVJPage : public COptionsPage {
public:
    explicit CVJPage(IOptionsSheetData& sheet, QWidget* parent = nullptr);
    SVirtualJoystickSettings m_vj;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void EnableControls();
};
