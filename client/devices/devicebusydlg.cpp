/*
 * Asks for a device's password and keeps its hash for the caller. Construction registers the
 * dialog's texts and builds the widgets; pressing OK runs accept, which moves the typed text
 * through HashTypedPassword and closes the dialog only when a hash results.
 */
#include "client/devices/devicebusydlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <string.h>

#include "client/clientresources.h"
#include "server/shared/accesshash.h"

void RegisterDeviceBusyResources()
{
    // The static's initializer runs on the first call alone, so later dialogs do not add the items
    // again.
    static const bool done = [] {
        return AddResourceItems(ClientResources(), {
            MakeDialogItem(IDD_DEVICE_BUSY, kLangEnglish, DialogResource{u"Device is busy", 220, 90, {
                {IDC_BUSY_MESSAGE, u"Device %s on computer %s is used by another user. Please, retry later or "
                                   u"enter the password to access the device."},
                {IDC_BUSY_PASSWORD, u""},
                {IDC_OK, u"OK"},
                {2, u"Cancel"},
            }}),
            MakeStringItem(104, kLangEnglish, u"Password is required to access '%s' device on '%s'."),
            MakeStringItem(114, kLangEnglish, u"%s by %s"),
            MakeStringItem(117, kLangEnglish, u"%s by %s (%s:%d)"),
            MakeStringItem(145, kLangEnglish, u"Do you really want to delete all presets?"),
        });
    }();
    (void)done;
}

std::optional<std::string> HashTypedPassword(std::string& typed)
{
    std::optional<std::string> hash;
    // An empty password is a valid answer and gives a present but empty string, distinct from the
    // absent value of a failed hash.
    if (typed.empty())
        hash = std::string();
    else
        hash = AccessHash(typed);
    // explicit_bzero is not optimized away as a plain memset may be. It must precede clear, which
    // sets the length to zero.
    explicit_bzero(typed.data(), typed.size());
    typed.clear();
    return hash;
}

// The comma expression registers the resources before the base class is constructed with them.
CDeviceBusyDlg::CDeviceBusyDlg(const std::string& message, QWidget* parent)
    : CResDialog((RegisterDeviceBusyResources(), ClientResources()), IDD_DEVICE_BUSY, parent)
{
    setWindowTitle(Caption());
    m_message = Register(IDC_BUSY_MESSAGE, new QLabel(QString::fromStdString(message), this));
    m_message->setWordWrap(true);
    // Device names in the message are shown literally, even when they look like markup.
    m_message->setTextFormat(Qt::PlainText);
    m_password = Register(IDC_BUSY_PASSWORD, new QLineEdit(this));
    m_password->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so this connection reaches the override below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_password);
    layout->addWidget(buttons);
}

void CDeviceBusyDlg::accept()
{
    std::string typed = m_password->text().toStdString();
    // The edit is emptied before hashing, so after a failed hash the dialog stays open for fresh
    // input.
    m_password->clear();
    const std::optional<std::string> hash = HashTypedPassword(typed);
    if (!hash)
        return;
    m_hash = *hash;
    QDialog::accept();
}
