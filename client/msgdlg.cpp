#include "client/msgdlg.h"

#include <QPushButton>
#include <QSizeGrip>

#include "client/clientresources.h"

CMsgDlg::CMsgDlg(QWidget* owner)
    : CResDialog(ClientResources(), IDD_MSGDLG, owner), m_list(new QListWidget(this)), m_anchors(this)
{
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    // The template's places in dialog units, for its 260 x 120 size.
    const DialogUnits& du = Units();
    Register(IDC_MSG_LIST, m_list)
        ->setGeometry(du.ToPixelsX(7), du.ToPixelsY(7), du.ToPixelsX(246), du.ToPixelsY(88));
    auto* ok = Register(IDC_OK, new QPushButton(ItemText(IDC_OK), this));
    ok->setGeometry(du.ToPixelsX(105), du.ToPixelsY(99), du.ToPixelsX(50), du.ToPixelsY(14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* grip = Register(IDC_MSG_GRIP, new QSizeGrip(this));
    grip->setGeometry(du.ToPixelsX(250), du.ToPixelsY(110), du.ToPixelsX(10), du.ToPixelsY(10));
    resize(TemplateSize());
    setMinimumSize(TemplateSize());
    m_anchors.AddControl(m_list, kAnchorLeft | kAnchorTop | kAnchorRight | kAnchorBottom);
    m_anchors.AddControl(ok, kAnchorBottom | kAnchorCentreH);
    m_anchors.AddControl(grip, kAnchorRight | kAnchorBottom);
}

void CMsgDlg::AddMessage(const QString& text)
{
    m_list->addItem(text);
    m_list->scrollToBottom();
}

void CMsgDlg::done(int result)
{
    CResDialog::done(result);
    deleteLater();
}

void CMsgDlg::resizeEvent(QResizeEvent* event)
{
    CResDialog::resizeEvent(event);
    m_anchors.Apply();
}

CMessagesFeed::CMessagesFeed(QWidget* mainWindow) : QObject(mainWindow), m_mainWindow(mainWindow) {}

CMessagesFeed::~CMessagesFeed()
{
    if (m_window)
        delete m_window.data();
}

void CMessagesFeed::Post(std::optional<std::u16string> text)
{
    QMetaObject::invokeMethod(
        this, [this, text = std::move(text)] { OnMessage(text ? &*text : nullptr); }, Qt::QueuedConnection);
}

void CMessagesFeed::OnMessage(const std::u16string* text)
{
    if (text == nullptr) {
        if (CMsgDlg* window = m_window.data()) {
            m_window.clear();
            window->hide();
            window->deleteLater();
        }
        return;
    }
    if (!m_window) {
        auto* window = new CMsgDlg(m_mainWindow);
        m_window = window;
        // The window's end reaches the main window at once, as a sent message would: a text
        // queued meanwhile then opens a new window rather than feeding a dead one.
        connect(window, &QObject::destroyed, this, [this] { m_window.clear(); });
        window->show();
    }
    m_window->AddMessage(FromUtf16(*text));
}
