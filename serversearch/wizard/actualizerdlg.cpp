// The actualizer: one server's host asked again, with a progress snake.

#include "guikit/snakectrl.h"
#include "monikers/monikerids.h"
#include "platform/com/taskmem.h"
#include "platform/ui/qt/qttext.h"
#include "connectionbar/connectionbar.h"
#include "connectionbar/barurl.h"
#include "serversearch/wizard/searchwizard.h"

namespace NSServerSearch {

namespace {

// Fills the %s marks from left to right. A replaced mark is gone, so the next search finds the
// following one: "%s: %s" with A and B becomes "A: B". Arguments without a mark are dropped, and
// marks without an argument stay in the text.
QString FormatStrings(UINT formatId, std::initializer_list<QString> args)
{
    QString text = WizardString(formatId);
    for (const QString& a : args) {
        const auto at = text.indexOf(QStringLiteral("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, a);
    }
    return text;
}

}   // namespace

// Builds the controls, the manager and the receiver, but starts no search: that is left to
// OnInitDialog.
CActualizerDlg::CActualizerDlg(CServerHostSearchEngine& engine, IMoniker* server, QWidget* parent, const IClock& clock)
    : CNivoDialog(WizardResourceModule(), IDD_ACTUALIZER, 1356, 1326, 11352, 1362, 0, parent), m_server(server)
{
    const DialogUnits& u = Units();
    m_snake = Register(16643, new CEZSnakeCtrl(this));
    m_snake->setGeometry(u.ToPixelsX(7), u.ToPixelsY(7), u.ToPixelsX(266), u.ToPixelsY(14));
    m_cancel = Register(kIdCancel, new CNivoButton(this));
    m_cancel->setGeometry(u.ToPixelsX(223), u.ToPixelsY(28), u.ToPixelsX(50), u.ToPixelsY(12));
    m_cancel->setText(ItemText(kIdCancel));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    m_manager = std::make_unique<CServerSearcherManager>(MakeSearchSetup(engine, kTypeAllServers), clock);
    // The callback captures the dialog, which is why Shutdown unsubscribes the receiver before the
    // dialog is gone.
    m_receiver = std::make_shared<CQtEventReceiver<SSearchEvent>>(
        this, [this](UINT, EventParam wParam, EventParam, SSearchEvent& payload) {
            OnSearchMessage(int(wParam), payload.text);
        });
    // Started by reject() alone. It looks every 20 ms whether the manager's thread has ended and
    // then finishes the postponed close, so the user interface is not blocked meanwhile.
    m_endWatch.setInterval(20);
    connect(&m_endWatch, &QTimer::timeout, this, [this] {
        if (!m_manager->IsRunning()) {
            m_endWatch.stop();
            CNivoDialog::reject();
        }
    });
}

// Usually done() has shut down already. The second call is for a dialog destroyed without it, and
// m_subscribed keeps the unsubscribing to one time.
CActualizerDlg::~CActualizerDlg()
{
    Shutdown();
}

QString CActualizerDlg::StatusText() const
{
    return m_snake->Text();
}

BOOL CActualizerDlg::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    m_snake->SetGradientColors(0xC0C0C0, 0xC04040);
    m_snake->Start();

    // An empty error means that the steps so far succeeded; each later step runs only then.
    QString error;
    std::u16string barText;
    ComPtr<IBindInfo> bindInfo;
    // Stays null when an earlier check fails. CoTaskMemFree accepts null, so the one call below
    // serves both outcomes.
    LPOLESTR text = nullptr;
    if (!m_server ||
        FAILED(m_server->QueryInterface(IID_IBindInfo, reinterpret_cast<void**>(&bindInfo))) || !bindInfo ||
        FAILED(bindInfo->GetBindInfo(&text))) {
        error = WizardString(1107);
    } else {
        barText = text != nullptr ? std::u16string(text) : std::u16string();
    }
    CoTaskMemFree(text);
    std::u16string host;
    if (error.isEmpty()) {
        CConnectionBar bar;
        // A missing host entry and an empty one are the same error. The value is copied into host
        // because bar ends with this block.
        const CConnectionBar* node = bar.Parse(barText) ? bar.Find(u"host") : nullptr;
        if (node == nullptr || node->Value().empty())
            error = WizardString(1108);
        else
            host = node->Value();
    }
    QString status;
    if (error.isEmpty()) {
        // Subscribed before the search starts, so that its first messages are not missed.
        m_manager->Subscribe(m_receiver, EServerSearchEvents::kMessage, WM_SEARCH_MESSAGE,
                             CEventNotifier<EServerSearchEvents, SSearchEvent>::kModeSend, 0, 0, 2000);
        m_subscribed = true;
        // Stays empty for a server of another class or without class information; the first mark
        // of the status text is then filled with nothing.
        QString kind;
        ComPtr<IMonikerInfo> info;
        CLSID clsid{};
        if (SUCCEEDED(m_server->QueryInterface(IID_IMonikerInfo, reinterpret_cast<void**>(&info))) && info &&
            SUCCEEDED(info->GetObjectClsid(&clsid))) {
            if (clsid == CLSID_ArchiveServer)
                kind = WizardString(1102);
            else if (clsid == CLSID_VideoCameraServer)
                kind = WizardString(1103);
        }
        // The host value as shown: without any password a URL in it may carry.
        status = FormatStrings(1101, {kind, FromUtf16(ConnectionBarDisplayForm<char16_t>(host))});
        m_error = false;
        m_manager->ActualizeServer(m_server, kNoTimeout);
    } else {
        status = FormatStrings(1106, {error});
        m_error = true;
    }
    m_snake->SetText(status);
    return TRUE;
}

// Kind 4 stops the snake, shows its text and keeps the dialog open, because m_error then blocks
// the closing by kind 6. Kind 6 without an earlier error closes the dialog as accepted.
void CActualizerDlg::OnSearchMessage(int kind, const std::u16string& text)
{
    if (kind == 4) {
        m_snake->Stop();
        m_snake->ResetPosition();
        m_snake->SetText(FromUtf16(text));
        m_error = true;
    } else if (kind == 6 && !m_error && !m_closing) {
        // Posted: the dialog ends after the event's own handling.
        QTimer::singleShot(0, this, [this] {
            // Checked again, because the user may have cancelled between the posting and this
            // call.
            if (!m_closing)
                done(QDialog::Accepted);
        });
    }
}

void CActualizerDlg::reject()
{
    m_closing = true;   // the stop's "Search completed" must not close with OK
    if (m_manager->IsRunning()) {
        // Asked, not waited for: the dialog closes once the manager's thread has ended.
        m_manager->RequestStop();
        // The stop is already under way, so a second click would have nothing to add.
        m_cancel->setEnabled(false);
        m_endWatch.start();
        return;
    }
    CNivoDialog::reject();
}

// The closing flag is set before the shutdown, so a kind 6 message that arrives while the manager
// stops cannot post another close.
void CActualizerDlg::done(int result)
{
    m_closing = true;
    Shutdown();
    CNivoDialog::done(result);
}

void CActualizerDlg::Shutdown()
{
    // Bounded: the manager aborts its connections and joins its thread.
    m_manager->Stop();
    // False when OnInitDialog found an error and never subscribed.
    if (m_subscribed) {
        m_manager->Unsubscribe(m_receiver.get(), EServerSearchEvents::kMessage);
        m_subscribed = false;
    }
}

}   // namespace NSServerSearch
