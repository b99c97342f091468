/*
 * Shows pages in a dialog while fetching them on a worker thread. A navigation stops the previous
 * worker, loads the page, lays it out once in a scratch document to collect its pictures and style
 * sheets, and posts both to the GUI thread, where Show puts them into the visible document and
 * tells the sink. The worker shares the loader and the stop event with the dialog, so it has to be
 * joined before the dialog's members go. A counter ties each posted result to its navigation.
 * StartBrowserDialogThread creates the dialog through the GUI dispatcher.
 */
#include "configuration/html/explorerdlg.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>

#include "trace/trace.h"
#include "guikit/dibimage.h"
#include "guikit/skinpaint.h"
#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/dispimpl.h"
#include "platform/com/module.h"
#include "platform/ui/qt/dispatcher.h"

namespace Html {

namespace ExplorerDetail {

struct IBrowserLocation : IDispatch {};
PTZ_DECLARE_IID(IBrowserLocation, "{7C1E5A52-8B0D-4E43-9C61-2F4B1D0A6E11}");

// What the sink learns of the browser: the address and the title of the page shown.
class CBrowserObject : public ComObjectRoot, public DispatchImpl<CBrowserObject, IBrowserLocation> {
public:
    BEGIN_COM_MAP(CBrowserObject)
        COM_INTERFACE_ENTRY(IBrowserLocation)
        COM_INTERFACE_ENTRY2(IDispatch, IBrowserLocation)
    END_COM_MAP()
    DECLARE_NOT_AGGREGATABLE(CBrowserObject)

    BEGIN_DISP_MAP(CBrowserObject, IBrowserLocation, u"Browser", true)
        DISP_PROPGET(u"LocationURL", 1, get_LocationURL, kDispBstr)
        DISP_PROPGET(u"LocationName", 2, get_LocationName, kDispBstr)
    END_DISP_MAP()

    void Set(std::u16string url, std::u16string name)
    {
        m_url = std::move(url);
        m_name = std::move(name);
    }
    HRESULT get_LocationURL(BSTR* out)
    {
        *out = SysAllocStringFrom(m_url);
        // A null string counts as out of memory only when there was text to copy.
        return *out || m_url.empty() ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_LocationName(BSTR* out)
    {
        *out = SysAllocStringFrom(m_name);
        return *out || m_name.empty() ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::u16string m_url;
    std::u16string m_name;
};

std::u16string ToU16(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

QString ToQ(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

ComPtr<IDispatch> MakeBrowserObject(const QUrl& url, const QString& title)
{
    ComObject<CBrowserObject>* object = nullptr;
    // On failure the sink still gets its event, with a null browser object.
    if (FAILED(CreateComObject(&object)))
        return {};
    object->Set(ToU16(url.toString()), ToU16(title));
    ComPtr<IDispatch> dispatch;
    // Attach takes the object over without adding a reference.
    dispatch.Attach(static_cast<IBrowserLocation*>(object));
    return dispatch;
}

}   // namespace ExplorerDetail

namespace exd = ExplorerDetail;

CExplorerDlg::CExplorerDlg(std::u16string url, ComPtr<IHTMLRendererSink> sink, QWidget* parent,
                           HtmlLoaderLimits limits)
    : CNivoDialog(FindResourceModule(kResourceModuleName), kExplorerDialogId, parent)
    , m_url(std::move(url))
    , m_sink(std::move(sink))
    , m_loader(limits)
{
    ModuleLock();
    SetSkinResources(kSkinBackground, kSkinButtonStrip, kSkinButtonStrip, kSkinButtonEdge, 0);
    setSizeGripEnabled(true);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("ctl217"));
    // Pages show on their own background, not the dialog's skin.
    m_browser->setProperty(kNoSkinProperty, true);
    // With both kinds of link opening off, a click only raises anchorClicked, so it goes through
    // the check and the worker below instead of the browser's own loading.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_document = new CHtmlDocument(m_browser);
    m_browser->setDocument(m_document);
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // Links may be relative, so they are resolved on the page's address before the check; a
        // link from an http or https page to a file address is ignored.
        const QUrl target = m_document->baseUrl().resolved(link);
        if (MayReach(m_document->baseUrl(), target))
            Navigate(target);
    });
    if (TemplateSize().isValid())
        resize(TemplateSize());
    else
        resize(600, 400);
}

CExplorerDlg::~CExplorerDlg()
{
    StopWorker();
    ModuleUnlock();
}

BOOL CExplorerDlg::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    // The sink learns its window before the first navigation starts, so before any OnEvent.
    if (m_sink)
        (void)m_sink->SetWindow(this);
    setWindowTitle(exd::ToQ(m_url));
    Layout();
    Navigate(QUrl(exd::ToQ(m_url).trimmed()));
    return TRUE;
}

void CExplorerDlg::Layout()
{
    // In a dialog of 600 by 400 the view gets 580 by 380, starting at 10, 10.
    if (m_browser)
        m_browser->setGeometry(rect().adjusted(10, 10, -10, -10));
}

void CExplorerDlg::resizeEvent(QResizeEvent* event)
{
    CNivoDialog::resizeEvent(event);
    Layout();
}

void CExplorerDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter does not close the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    CNivoDialog::keyPressEvent(event);
}

void CExplorerDlg::reject()
{
    done(kIdOk);
}

void CExplorerDlg::accept() {}

void CExplorerDlg::StopWorker()
{
    // Blocks the GUI thread until the worker notices the event. The join also matters for
    // Navigate, since assigning to a std::thread that is still joinable ends the program.
    if (m_worker.joinable()) {
        m_stop.Set();
        m_worker.join();
    }
    // Reset only after the join; earlier, the old worker could miss the signal, and without it the
    // next worker would stop at once.
    m_stop.Reset();
}

void CExplorerDlg::Navigate(const QUrl& url)
{
    StopWorker();
    // Stopping a worker does not recall a result it has already posted. If navigation 1 has posted
    // its page and a click starts navigation 2, the call for 1 still arrives, and Show drops it
    // because 1 is no longer the current number.
    const unsigned navigation = ++m_navigation;
    QPointer<CExplorerDlg> self(this);
    const QString address = url.toString();
    m_worker = std::thread([this, self, address, navigation] {
        SHtmlPage page = m_loader.LoadPage(address, &m_stop);
        CHtmlDocument::ResourceMap resources;
        if (!m_stop.IsSet()) {
            // Lay the page out here once, so its pictures and style sheets are fetched off
            // the GUI thread.
            CHtmlDocument scratch;
            // The scratch document gets the stop event too, so StopWorker also cuts short the
            // fetching of pictures over HTTP.
            scratch.SetLoader(&m_loader, &m_stop);
            scratch.SetPage(page.html, page.url);
            scratch.setTextWidth(800);
            (void)scratch.documentLayout()->documentSize();
            // Copied out because the scratch document ends with this block, on the thread that
            // created it.
            resources = scratch.Resources();
        }
        // A stopped navigation posts nothing, so the sink hears of no completion or error for it.
        if (m_stop.IsSet())
            return;
        // The dialog joins this thread before it goes, so the posted call finds it alive
        // or is dropped with it.
        QMetaObject::invokeMethod(
            self.data(),
            [self, page = std::move(page), resources = std::move(resources), navigation]() mutable {
                if (self)
                    self->Show(page, std::move(resources), navigation);
            },
            Qt::QueuedConnection);
    });
}

void CExplorerDlg::Show(const SHtmlPage& page, CHtmlDocument::ResourceMap resources, unsigned navigation)
{
    if (navigation != m_navigation)
        return;
    // The worker has posted this call as its last step, so the wait is short.
    if (m_worker.joinable())
        m_worker.join();
    // The order matters: without a loader nothing is fetched on the GUI thread, and the resources
    // must be in place before SetPage, whose parsing can already ask for style sheets.
    m_document->SetLoader(nullptr, nullptr);
    m_document->SetResources(std::move(resources));
    m_document->SetPage(page.html, page.url);
    ++m_completed;
    // The local reference keeps the sink alive during the calls, and no member is used after the
    // first of them, in case the sink closes the dialog.
    ComPtr<IHTMLRendererSink> sink = m_sink;
    if (!sink)
        return;
    const ComPtr<IDispatch> browser = exd::MakeBrowserObject(page.url, m_document->metaInformation(QTextDocument::DocumentTitle));
    if (page.ok) {
        (void)sink->OnEvent(HTMLRendererSinkEvent_OnNavigateComplete, browser.Get());
        (void)sink->OnEvent(HTMLRendererSinkEvent_OnLoadDocument, browser.Get());
    } else {
        (void)sink->OnEvent(HTMLRendererSinkEvent_OnLoadError, browser.Get());
    }
}

}   // namespace Html

HRESULT StartBrowserDialogThread(std::u16string_view url, IHTMLRendererSink* sink, HWND parent)
{
    // Tests the pointer, not the length: an empty text with a valid pointer passes.
    if (!url.data())
        return TRACE_FAILED_CHECK(szURL, E_POINTER);
    const bool bRes = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (!bRes)
        return TRACE_FAILED_CHECK(bRes, E_UNEXPECTED);
    ComPtr<IHTMLRendererSink> held(sink);
    QPointer<QWidget> owner(parent);
    // S_OK means only that the call was posted; the dialog may not exist yet. The text is copied
    // and the sink referenced because the caller's own may be gone by the time it runs.
    const bool posted = GuiDispatcher::Post([text = std::u16string(url), held, owner, hadParent = parent != nullptr] {
        // A parent that went away meanwhile leaves the dialog without one.
        if (!SkinResourceModule())
            SetSkinResourceModule(FindResourceModule(Html::kResourceModuleName));
        auto* dialog = new Html::CExplorerDlg(text, held, hadParent ? owner.data() : nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    if (!posted)
        return TRACE_FAILED_CHECK(posted, E_UNEXPECTED);
    return S_OK;
}
