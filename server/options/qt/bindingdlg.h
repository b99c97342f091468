#pragma once
// CBindingDlg: one listening interface (dialog 138 "Associating"): the address, chosen
// from "0.0.0.0" and the machine's IPv4 addresses or typed, and the port (1..32767).
// OK with an empty address focuses it and shows "Wrong parameter value".
//
// Threads: the GUI thread.

#include <QDialog>
#include <string>
#include <vector>

#include "server/config/camconfig.h"

class QComboBox;
class QLineEdit;

class CBindingDlg : public QDialog {
public:
    // choices: the interface list's entries; BindingAddressChoices() when not given.
    CBindingDlg(const CInterfaceConfig& record, QWidget* parent = nullptr);
    CBindingDlg(const CInterfaceConfig& record, const std::vector<std::string>& choices, QWidget* parent);

    const CInterfaceConfig& Record() const { return m_record; }
    void accept() override;

private:
    CInterfaceConfig m_record;
    QComboBox* m_address;
    QLineEdit* m_port;
};
