/*
 * Runs one HTTP GET or POST on a worker thread while a modal dialog shows its progress. RunGet or
 * RunPost queues the request; the dialog's initialization then subscribes the receiver and starts
 * the worker. Handle connects, exchanges the document and reports by events, which
 * OnExchangeMessage turns into status text, an error or stored results. Closing goes through done,
 * which joins the worker before the dialog ends, and the results are copied out only on IDOK.
 */
#include "serversearch/configurator/optionsexchanger.h"

#include <QApplication>
#include <QTimer>

#include "guikit/skinbutton.h"
#include "guikit/snakectrl.h"
#include "platform/base/textconv.h"
#include "platform/ui/qt/qttext.h"
#include "connectionbar/barurl.h"
#include "serversearch/wizard/qtreceiver.h"
#include "serversearch/wizard/searchwizard.h"

namespace NSServerSearch {

namespace {

// Replaces only the first %s and does so literally, so percent signs in the bar text stay as they
// are; a format without %s is returned unchanged.
QString ConnectingText(const std::u16string& bar)
{
    QString format = WizardString(CServerOptionsExchangerDlg::IDS_CONNECTING);
    const auto at = format.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        format.replace(at, 2, FromUtf16(bar));
    return format;
}

// Decodes a POST reply as UTF-8 up to its first zero byte: the bytes 'o', 'k', 0, 'x' give ok.
// Without a zero byte the whole buffer is used.
std::u16string ReplyText(const std::vector<BYTE>& bytes)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The peer's documents end with a zero byte, as ours do.
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    return Utf8ToUtf16(text);
}

}   // namespace

CServerOptionsExchanger::CServerOptionsExchanger()
    : m_dispatcher([this](int kind, std::unique_ptr<SExchangeRequest>& r, bool& handled) {
          return Handle(kind, r, handled);
      })
{
}

CServerOptionsExchanger::~CServerOptionsExchanger()
{
    (void)Shutdown();
}

// Copies the path and blob and holds a reference to the moniker, so the caller may free its
// buffers while the request is still queued. A null or zero-sized blob stays empty, and Handle
// passes it to Connect as a null pointer.
void CServerOptionsExchanger::RequestGet(IMoniker* object, const std::u16string& path, const BYTE* blob, DWORD size)
{
    auto r = std::make_unique<SExchangeRequest>();
    r->object = object;
    r->path = path;
    if (blob && size)
        r->blob.assign(blob, blob + size);
    m_dispatcher.Post(kGet, std::move(r));
}

void CServerOptionsExchanger::RequestPost(IMoniker* object, const std::u16string& path, const BYTE* blob, DWORD size,
                                          const std::u16string& contentType, const std::u16string& document)
{
    auto r = std::make_unique<SExchangeRequest>();
    r->object = object;
    r->path = path;
    r->contentType = contentType;
    r->document = document;
    if (blob && size)
        r->blob.assign(blob, blob + size);
    m_dispatcher.Post(kPost, std::move(r));
}

bool CServerOptionsExchanger::Start()
{
    return m_dispatcher.Start();
}

bool CServerOptionsExchanger::Shutdown()
{
    // The stop event first: a handler that connects after this Abort sees it and gives up.
    m_dispatcher.StopEvent().Set();
    Abort();
    m_dispatcher.Post(NSThreads::kEndLoopRequest);
    // Stop is false also without a thread (never started, or joined before).
    const bool inTime = m_dispatcher.Stop(m_shutdownWaitMs) || !m_dispatcher.IsRunning();
    if (!inTime) {
        // Past the bound: abort again (a connect may have begun since) and join anyway.
        Abort();
        (void)m_dispatcher.Stop(-1);
    }
    // Drops requests the worker never took, including those queued when Start was never called.
    m_dispatcher.ClearQueue();
    return inTime;
}

// Runs one request on the worker thread and reports the outcome by event; the return value is 0 on
// every path. The stop event is checked before the work, after the bar is read and after
// connecting, and a stop seen there ends the request without a further event.
LONG CServerOptionsExchanger::Handle(int kind, std::unique_ptr<SExchangeRequest>& request, bool& handled)
{
    if (kind != kGet && kind != kPost) {
        handled = false;
        return 0;
    }
    if (m_dispatcher.StopEvent().IsSet() || !request)
        return 0;
    try {
        std::u16string bar;
        ReadConnectionBar(request->object.Get(), bar);
        // The bar as shown: without a proxy password.
        Notify(EServerOptionsExchangerEvents::kConnecting, 0, 0,
               SExchangeEvent{ConnectionBarDisplayForm<char16_t>(bar), {}, {}});
        std::u16string address;
        if (m_dispatcher.StopEvent().IsSet())
            return 0;
        Connect(bar.c_str(), request->blob.empty() ? nullptr : request->blob.data(), DWORD(request->blob.size()),
                address);
        // Connect starts uncancelled: a shutdown's Abort that came before it is repeated here.
        if (m_dispatcher.StopEvent().IsSet()) {
            Abort();
            return 0;
        }
        SExchangeEvent done;
        if (kind == kPost) {
            std::vector<BYTE> body;
            PostDocument(request->path, request->contentType, request->document, done.contentType, body);
            done.body = ReplyText(body);
            Notify(EServerOptionsExchangerEvents::kPostDone, 0, 0, done);
        } else {
            GetDocument(request->path, done.contentType, done.body);
            Notify(EServerOptionsExchangerEvents::kGetDone, 0, 0, done);
        }
    } catch (const SError& e) {
        Notify(EServerOptionsExchangerEvents::kError, 0, 0, SExchangeEvent{e.m_text, {}, {}});
    }
    request.reset();
    return 0;
}

CServerOptionsExchangerDlg::CServerOptionsExchangerDlg(DWORD timeoutMs, DWORD flags, QWidget* parent)
    : CNivoDialog(WizardResourceModule(), IDD, 1356, 1326, 11352, 1362, 0, parent), m_timeoutMs(timeoutMs),
      m_flags(flags)
{
    const DialogUnits& u = Units();
    m_snake = Register(IDC_SNAKE, new CEZSnakeCtrl(this));
    m_snake->setGeometry(u.ToPixelsX(7), u.ToPixelsY(7), u.ToPixelsX(266), u.ToPixelsY(14));
    m_cancel = Register(kIdCancel, new CNivoButton(this));
    m_cancel->setGeometry(u.ToPixelsX(223), u.ToPixelsY(28), u.ToPixelsX(50), u.ToPixelsY(12));
    m_cancel->setText(ItemText(kIdCancel));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    m_receiver = std::make_shared<CQtEventReceiver<SExchangeEvent>>(
        this, [this](UINT message, EventParam, EventParam, SExchangeEvent& payload) {
            OnExchangeMessage(message, payload);
        });
}

// Covers a dialog destroyed without passing through done: the worker must be joined while
// m_receiver and the other members still exist. After done, this repeated Shutdown finds no
// running worker.
CServerOptionsExchangerDlg::~CServerOptionsExchangerDlg()
{
    Shutdown();
}

QString CServerOptionsExchangerDlg::StatusText() const
{
    return m_snake->Text();
}

INT_PTR CServerOptionsExchangerDlg::RunGet(IMoniker* object, const std::u16string& path, const BYTE* blob, DWORD size,
                                           std::u16string& contentType, std::u16string& body)
{
    // The request waits in the queue until OnInitDialog starts the worker. One dialog object
    // serves one exchange: m_finished is never reset, so events of a second one would be ignored.
    m_exchanger.RequestGet(object, path, blob, size);
    const INT_PTR result = DoModal();
    if (result == IDOK) {
        contentType = m_resultContentType;
        body = m_resultBody;
    }
    return result;
}

INT_PTR CServerOptionsExchangerDlg::RunPost(IMoniker* object, const std::u16string& path, const BYTE* blob,
                                            DWORD size, const std::u16string& contentType,
                                            const std::u16string& document, std::u16string& replyContentType,
                                            std::u16string& replyBody)
{
    m_exchanger.RequestPost(object, path, blob, size, contentType, document);
    const INT_PTR result = DoModal();
    if (result == IDOK) {
        replyContentType = m_resultContentType;
        replyBody = m_resultBody;
    }
    return result;
}

BOOL CServerOptionsExchangerDlg::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    m_snake->SetGradientColors(0xC0C0C0, 0xC04040);
    m_snake->Start();
    using E = EServerOptionsExchangerEvents;
    using N = CEventNotifier<E, SExchangeEvent>;
    // Subscriptions come before Start; otherwise the worker could fire kConnecting or kError
    // before the receiver listens, and the dialog would miss it.
    m_exchanger.Subscribe(m_receiver, E::kError, WM_EXCHANGE_ERROR, N::kModeSendWait, 0, 0, 500);
    m_exchanger.Subscribe(m_receiver, E::kConnecting, WM_EXCHANGE_CONNECTING, N::kModeSendWait, 0, 0, 500);
    m_exchanger.Subscribe(m_receiver, E::kGetDone, WM_GET_DONE, N::kModeSend);
    m_exchanger.Subscribe(m_receiver, E::kPostDone, WM_POST_DONE, N::kModeSend);
    m_exchanger.Start();
    return TRUE;
}

void CServerOptionsExchangerDlg::OnExchangeMessage(UINT message, SExchangeEvent& payload)
{
    // Events delivered after closing has begun, such as an error raised by the aborted connection,
    // must not change the result or close the dialog again.
    if (m_finished)
        return;
    switch (message) {
    case WM_EXCHANGE_ERROR:
        m_snake->Stop();
        m_snake->SetText(FromUtf16(payload.text));
        m_error = true;
        // With the lowest bit of m_flags clear, the dialog closes itself after an error; with it
        // set, as in 1 or 3, the error text stays until the user closes. The zero timer runs
        // reject from the event loop, after this handler has returned.
        if ((m_flags & 1) == 0)
            QTimer::singleShot(0, this, [this] { reject(); });
        break;
    case WM_EXCHANGE_CONNECTING:
        m_snake->SetText(ConnectingText(payload.text));
        break;
    case WM_POST_DONE:
    case WM_GET_DONE:
        m_resultBody = std::move(payload.body);
        m_resultContentType = std::move(payload.contentType);
        done(QDialog::Accepted);
        break;
    default:
        break;
    }
}

// QDialog's accept and reject both end here, so Cancel also stops the worker. m_finished is set
// before Shutdown so that events arriving during the join are ignored and a nested call does not
// shut down twice.
void CServerOptionsExchangerDlg::done(int result)
{
    if (!m_finished) {
        m_finished = true;
        Shutdown();
    }
    CNivoDialog::done(result);
}

void CServerOptionsExchangerDlg::Shutdown()
{
    // The flag is only ever cleared, so the second Shutdown from the destructor cannot hide that
    // the first one was late.
    if (!m_exchanger.Shutdown())
        m_shutdownInTime = false;
    using E = EServerOptionsExchangerEvents;
    for (E e : {E::kError, E::kConnecting, E::kPostDone, E::kGetDone})
        m_exchanger.Unsubscribe(m_receiver.get(), e);
}

}   // namespace NSServerSearch
