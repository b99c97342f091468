#pragma once
// CDeviceBusyDlg (dialog 133 "Device is busy"): a password edit (1017, password style), the
// message (1018), OK and Cancel. In its busy form the message is the template's text used
// as a format for the device and computer; in its request form the caller's text. On OK a
// typed password is replaced by its MD5-crypt hash ("$1$", empty salt) and wiped; an empty
// password stays empty. Only the hash leaves the dialog; neither is traced.
//
// Threads: the GUI thread.

#include <optional>
#include <string>

#include "platform/ui/qt/resdialog.h"

class QLabel;
class QLineEdit;

inline constexpr UINT IDD_DEVICE_BUSY = 133;
inline constexpr int IDC_BUSY_PASSWORD = 1017;
inline constexpr int IDC_BUSY_MESSAGE = 1018;

class CDeviceBusyDlg : public CResDialog {
public:
    explicit CDeviceBusyDlg(const std::string& message, QWidget* parent = nullptr);
    QLineEdit* Password() const { return m_password; }
    QLabel* Message() const { return m_message; }
    // After OK: the hash, or empty for an empty password.
    const std::string& Hash() const { return m_hash; }

    void accept() override;

private:
    QLineEdit* m_password;
    QLabel* m_message;
    std::string m_hash;
};

// The MD5-crypt hash of a typed password; "" for an empty one; none when the crypt
// library refuses it. The typed text is wiped.
std::optional<std::string> HashTypedPassword(std::string& typed);
// Registers dialog 133 in the client's resource module (once).
void RegisterDeviceBusyResources();
