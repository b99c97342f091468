// The search wizard's frame and the engine's dialog runner.
#include <QApplication>
#include <QThread>

#include "platform/ui/qt/qttext.h"
#include "serversearch/wizard/searchwizard.h"

namespace NSServerSearch {

// Frames three pages and one search manager as a modal wizard and runs it for the engine. The
// runner moves to the GUI thread, shows the dialog and, once it is accepted, collects the ticked
// servers. Forward carries the flow: depending on page and search state it turns the page, starts
// a search, stops it or finishes. Timer ticks and search events both lead to UpdateDialogControls,
// which sets the buttons and closes a cancelled wizard when its search has ended. Shutdown has to
// run before the pages are deleted, because it stops the manager and unsubscribes their receivers.
SSearchSetup MakeSearchSetup(CServerHostSearchEngine& engine, DWORD mask)
{
    SSearchSetup setup;
    setup.mask = mask;
    setup.credentialBlob = engine.GetAuthInfo();
    setup.installedVersion = GetInstalledVersion();
    // No owner: the engine keeps the info objects, which must not keep the engine.
    setup.store = [&engine](SFoundObject object) { engine.AddFoundObject(std::move(object)); };
    return setup;
}

namespace {

CNivoButton* FrameButton(CServerSearchDlg* d, int id, int x)
{
    auto* b = new CNivoButton(d);
    const DialogUnits& u = d->Units();
    b->setGeometry(u.ToPixelsX(x), u.ToPixelsY(237), u.ToPixelsX(50), u.ToPixelsY(12));
    b->setText(d->ItemText(id));
    return d->Register(id, b);
}

}   // namespace

CServerSearchDlg::CServerSearchDlg(CServerHostSearchEngine& engine, DWORD mask, QWidget* parent, const IClock& clock,
                                   ProbeTransportFactory transports)
    : CNivoDialog(WizardResourceModule(), IDD_SERVER_SEARCH, 1356, 1326, 11352, 1362, 0, parent), m_engine(engine)
{
    // Copied before the pages exist, since they write into the same option tree; the destructor
    // puts this copy back after a cancel.
    m_settingsAtStart.CopyFrom(engine.GetOptionTree());
    setSizeGripEnabled(true);
    const DialogUnits& u = Units();
    m_pageView = Register(IDC_PAGE_VIEW, new CPageView(this));
    m_pageView->setGeometry(u.ToPixelsX(4), u.ToPixelsY(3), u.ToPixelsX(295), u.ToPixelsY(230));
    m_back = FrameButton(this, IDC_BACK, 81);
    m_forward = FrameButton(this, IDC_FORWARD, 132);
    m_search = FrameButton(this, IDC_SEARCH, 190);
    m_cancel = FrameButton(this, kIdCancel, 249);
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    m_search->hide();
    m_search->setEnabled(false);

    m_location = new CSearchLocationPage(engine, m_pageView);
    m_result = new CSearchResultPage(engine, m_pageView);
    // The page receives the wizard's own vector, still empty at this point; LoadRanges fills it in
    // OnInitDialog.
    m_network = new CSearchNetworkOptionsPage(engine, m_ranges, m_pageView);
    m_manager = std::make_unique<CServerSearcherManager>(MakeSearchSetup(engine, mask), clock, std::move(transports));

    connect(m_back, &QAbstractButton::clicked, this, [this] { OnBack(); });
    connect(m_forward, &QAbstractButton::clicked, this, [this] { OnForward(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { UpdateDialogControls(); });

    m_receiver = std::make_shared<CQtEventReceiver<SSearchEvent>>(
        this, [this](UINT message, EventParam wParam, EventParam, SSearchEvent&) {
            // The end of a search counts as completion just while the result page is current: the
            // message may be queued and arrive after Back has left that page, where it must not
            // turn Forward into the finishing button.
            if (message == WM_SEARCH_MESSAGE && wParam == 6 && CurrentPage() == 2 && !m_cancelled)
                m_completed = true;
            UpdateDialogControls();
        });
    // Enter on page 0 comes back as a posted call, so the key's own handling ends first.
    m_enterReceiver = std::make_shared<CQtEventReceiver<std::monostate>>(
        this, [this](UINT, EventParam, EventParam, std::monostate&) {
            QTimer::singleShot(0, this, [this] {
                // The button may be up to one timer tick out of date, so its state is worked out
                // again before Enter is treated as a click on Forward.
                UpdateDialogControls();
                if (m_forward->isEnabled())
                    OnForward();
            });
        });
}

CServerSearchDlg::~CServerSearchDlg()
{
    // Shutdown comes first because it uses the receivers of m_location and m_result. The pages are
    // then deleted by hand: left to Qt they would go in the base destructor, after members such as
    // m_ranges, which the network page still refers to.
    Shutdown();
    delete m_location;
    delete m_result;
    delete m_network;
    // The pages saved as they went and as they went away: a cancelled wizard saves nothing.
    if (m_cancelled)
        m_engine.GetOptionTree().CopyFrom(m_settingsAtStart);
}

BOOL CServerSearchDlg::OnInitDialog()
{
    CNivoDialog::OnInitDialog();
    LoadRanges();
    for (auto [button, strip] : {std::pair{m_back, 1326u}, std::pair{m_forward, 1326u}, std::pair{m_search, 1355u}}) {
        const QRect g = button->geometry();
        button->SetEdgeFlags(0);
        button->SetSkin(strip, 0);
        // The height is read after SetSkin and so is the skin's, while position and width stay
        // those of the dialog layout.
        button->setGeometry(g.x(), g.y(), g.width(), button->height());
        button->setText(button->text());
    }
    m_layout.Clear(this);
    m_layout.Add(m_pageView, kAnchorStretch);
    for (QWidget* b : {m_back, m_forward, m_search, m_cancel})
        m_layout.Add(b, kAnchorBottomRight);

    m_pageView->AddPage(m_location, 0);
    m_pageView->AddPage(m_network, 1);
    m_pageView->AddPage(m_result, 2);
    // A range search goes 0, 1, 2. The local, single-host and demo searches skip the ranges and go
    // from 0 straight to 2.
    m_pageView->AddTransition(0, 1);
    m_pageView->AddTransition(1, 2);
    m_pageView->AddTransition(0, 2);

    // The numbers 1124 and 1125 are the ones the result page's receiver tests. Page and frame both
    // listen to kMessage, each under its own number, and each subscription made here is undone in
    // Shutdown.
    m_manager->Subscribe(m_result->Receiver(), EServerSearchEvents::kServerFound, 1124, CEventNotifier<EServerSearchEvents, SSearchEvent>::kModeSend, 0, 0, 2000);
    m_manager->Subscribe(m_result->Receiver(), EServerSearchEvents::kMessage, 1125, CEventNotifier<EServerSearchEvents, SSearchEvent>::kModeSend, 0, 0, 2000);
    m_manager->Subscribe(m_receiver, EServerSearchEvents::kMessage, WM_SEARCH_MESSAGE, CEventNotifier<EServerSearchEvents, SSearchEvent>::kModeSend, 0, 0, 2000);
    m_location->Subscribe(m_enterReceiver, ESearchLocationPageEvents::kEnterPressed, WM_SEARCH_ENTER);
    m_timer.start();
    UpdateDialogControls();
    return TRUE;
}

void CServerSearchDlg::showEvent(QShowEvent* event)
{
    CNivoDialog::showEvent(event);
    // A default QSize is invalid, so this runs on the first show alone and the size built by then
    // becomes the smallest allowed; later shows leave it unchanged.
    if (!m_minimum.isValid()) {
        m_minimum = size();
        setMinimumSize(m_minimum);
    }
    m_layout.Reposition();
}

void CServerSearchDlg::resizeEvent(QResizeEvent* event)
{
    CNivoDialog::resizeEvent(event);
    m_layout.Reposition();
}

void CServerSearchDlg::UpdateDialogControls()
{
    // Cleared before the buttons are set, because Forward stays disabled while m_stopping is true;
    // this is where it comes back after a stopped search.
    if (m_stopping && !Searching())
        m_stopping = false;
    CloseWhenEnded();
    if (m_cancelled)
        return;   // the buttons stay off until the wizard closes
    m_back->setEnabled(m_pageView->CanGoBack() != 0);
    switch (CurrentPage()) {
    case 0:
        m_forward->setEnabled(m_location->CanGoForward() && !m_stopping);
        m_forward->setText(WizardString(IDS_FORWARD));
        break;
    case 1:
        // At least one range is needed before Forward can start a search from here.
        m_forward->setEnabled(!m_ranges.empty() && !m_stopping);
        m_forward->setText(WizardString(IDS_FORWARD));
        break;
    case 2:
        m_forward->setEnabled(!m_stopping);
        // Searching is tested before m_completed, so the button reads Stop as long as the search
        // still runs, even if its end has been announced. With neither true the caption stays as
        // it was.
        if (Searching())
            m_forward->setText(WizardString(IDS_STOP));
        else if (m_completed)
            m_forward->setText(WizardString(IDS_COMPLETE));
        break;
    default:
        break;
    }
    m_location->UpdateDialogControls();
    m_network->UpdateDialogControls();
}

// Asks the manager to stop and returns without waiting, which keeps the window responsive.
// m_stopping then blocks Forward until UpdateDialogControls sees that the search has ended.
void CServerSearchDlg::StopSearch()
{
    if (!Searching())
        return;
    m_stopping = true;
    m_manager->RequestStop();
}

void CServerSearchDlg::GoToResults()
{
    // A completion left from the previous search would make the next Forward close the wizard.
    // Page 2 also has to be current before the search starts, or its end message would be ignored.
    m_completed = false;
    m_pageView->GoTo(2);   // hiding page 0 stores its fields and rebuilds its proxy text
}

// Two flags choose the action: searching and not completed stops, completed and not searching
// accepts, both together wait, and neither starts something that depends on the page.
void CServerSearchDlg::OnForward()
{
    if (Stopping())
        return;   // the stopped search still ends
    const bool searching = Searching();
    if (searching && !m_completed) {
        StopSearch();
    } else if (!searching && m_completed) {
        done(QDialog::Accepted);
        return;
    } else if (searching) {
        // Completed but the thread still ends: nothing.
    } else {
        const int page = CurrentPage();
        if (page == 1 || page == 2) {
            // The page changes before the arguments below are read, so that GetProxyText returns
            // the text rebuilt when page 0 was hidden.
            GoToResults();
            m_manager->SearchRange(m_location->GetProxyText(), m_location->GetPort(), m_ranges,
                                   m_network->GetParallelQueries(), m_network->GetReplyTimeout());
        } else if (page == 0) {
            switch (m_location->GetSearchArea()) {
            case 3:
                m_pageView->GoTo(1);
                break;
            case 1:
                GoToResults();
                m_manager->SearchRange(u"", m_location->GetPort(), {{0x7F000001, 0x7F000001}}, 1, kNoTimeout);
                break;
            case 2: {
                // The host is read while page 0 is still showing; the proxy text is read after the
                // move, once hiding has rebuilt it.
                const std::u16string host = m_location->ComputerText();
                GoToResults();
                m_manager->SearchHost(m_location->GetProxyText(), m_location->GetPort(), host, kNoTimeout);
                break;
            }
            case 4:
                OnDemoServer();
                break;
            default:
                break;
            }
        }
    }
    UpdateDialogControls();
}

void CServerSearchDlg::OnDemoServer()
{
    SDemoServer demo;
    // Read before the page turns, so a failed read needs nothing undone. Host and port come from
    // the setting, the proxy still from page 0.
    if (!ReadDemoServerSetting(demo))
        return;   // no search; the wizard stays on page 0
    GoToResults();
    m_manager->SearchHost(m_location->GetProxyText(), demo.port, demo.host, kNoTimeout);
}

// The search may still be ending when the earlier page appears; m_stopping keeps Forward off
// meanwhile, and a late end message is ignored because page 2 is no longer current.
void CServerSearchDlg::OnBack()
{
    StopSearch();
    m_pageView->Back();
    m_completed = false;
    UpdateDialogControls();
}

void CServerSearchDlg::OnCancel()
{
    Cancel();
}

// Escape and the window's close box reach QDialog through reject, so they too wait for the search
// instead of closing at once.
void CServerSearchDlg::reject()
{
    Cancel();
}

void CServerSearchDlg::Cancel()
{
    // Set before the rest because UpdateDialogControls and CloseWhenEnded both test it. With no
    // search running the wizard closes in this call; otherwise a later timer tick or search event
    // closes it.
    m_cancelled = true;
    StopSearch();
    for (QWidget* w : {static_cast<QWidget*>(m_back), static_cast<QWidget*>(m_forward), static_cast<QWidget*>(m_cancel)})
        w->setEnabled(false);
    CloseWhenEnded();
}

void CServerSearchDlg::CloseWhenEnded()
{
    // m_shutDown keeps an update that arrives after closing from calling done a second time.
    if (m_cancelled && !m_shutDown && !Searching())
        done(QDialog::Rejected);
}

// Accepting and cancelling both pass through here, so the search has stopped before the modal loop
// ends. The pages live on until the destructor, which lets the runner read the ticks afterwards.
void CServerSearchDlg::done(int result)
{
    Shutdown();
    CNivoDialog::done(result);
}

void CServerSearchDlg::Shutdown()
{
    // Reached from done and again from the destructor; the second call returns here.
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_timer.stop();
    // Ended already unless the wizard goes while a search runs (its owner closing it); then
    // bounded: the manager ends the reply being read at its next object and joins its threads.
    m_manager->Stop();
    // The ranges are written even after a cancel; the destructor then overwrites them with the
    // copy taken at the start.
    SaveRanges();
    m_manager->Unsubscribe(m_result->Receiver().get(), EServerSearchEvents::kServerFound);
    m_manager->Unsubscribe(m_result->Receiver().get(), EServerSearchEvents::kMessage);
    m_manager->Unsubscribe(m_receiver.get(), EServerSearchEvents::kMessage);
    m_location->Unsubscribe(m_enterReceiver.get(), ESearchLocationPageEvents::kEnterPressed);
}

void CServerSearchDlg::LoadRanges()
{
    m_ranges.clear();
    for (const SAddressRange& r : ReadAddressRanges(m_engine.GetOptionTree()))
        m_ranges.push_back({r.begin, r.end});
}

void CServerSearchDlg::SaveRanges()
{
    std::vector<SAddressRange> ranges;
    for (const SAddressPair& r : m_ranges)
        ranges.push_back({r.first, r.last});
    WriteAddressRanges(m_engine.GetOptionTree(), ranges);
}

// ---- the runner -------------------------------------------------------------------------

namespace {

class CSearchWizardRunner : public ISearchDialogRunner {
public:
    HRESULT RunWizard(CServerHostSearchEngine& engine, DWORD mask, HWND parent,
                      std::vector<ComPtr<IMoniker>>& chosen) override
    {
        return OnGuiThread([&] {
            CServerSearchDlg dialog(engine, mask, parent);
            if (dialog.DoModal() != QDialog::Accepted)
                return S_FALSE;
            // Collected while the dialog still exists, because the pointers belong to its records.
            // The servers are appended to chosen, and accepting with nothing ticked still returns
            // S_OK.
            for (IMoniker* m = dialog.GetNextChecked(TRUE); m != nullptr; m = dialog.GetNextChecked(FALSE))
                chosen.emplace_back(m);
            return S_OK;
        });
    }
    HRESULT RunActualizer(CServerHostSearchEngine& engine, IMoniker* server, HWND parent) override
    {
        return OnGuiThread([&] {
            CActualizerDlg dialog(engine, server, parent);
            return dialog.DoModal() == QDialog::Accepted ? S_OK : S_FALSE;
        });
    }

private:
    template <class F>
    static HRESULT OnGuiThread(F run)
    {
        QCoreApplication* app = QCoreApplication::instance();
        // Widgets need a QApplication; in a process with no application object, or just a
        // QCoreApplication, the wizard fails with E_UNEXPECTED.
        if (app == nullptr || qobject_cast<QApplication*>(app) == nullptr)
            return E_UNEXPECTED;
        // Called directly on the GUI thread, since a blocking queued call to one's own thread
        // would wait for itself forever.
        if (QThread::currentThread() == app->thread())
            return run();
        HRESULT hr = E_UNEXPECTED;
        // The caller is blocked until run has returned, so the lambda may use its locals by
        // reference. If the call cannot be made, hr keeps E_UNEXPECTED.
        QMetaObject::invokeMethod(app, [&] { hr = run(); }, Qt::BlockingQueuedConnection);
        return hr;
    }
};

}   // namespace

std::shared_ptr<ISearchDialogRunner> MakeSearchWizardRunner()
{
    return std::make_shared<CSearchWizardRunner>();
}

}   // namespace NSServerSearch
