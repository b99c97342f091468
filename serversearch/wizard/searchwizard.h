#pragma once
// The server search wizard: the frame CServerSearchDlg (dialog 10909) with its three pages
// in a page view, CSearchLocationPage (10910, where and how to connect),
// CSearchNetworkOptionsPage (10912, address ranges and speed), CSearchResultPage (10911,
// what was found) and CNetIpRangeDlg (1210, one address range).
//
// The pages read and write the engine's option tree (the GUI thread owns it while the
// wizard runs); a wizard that is cancelled gives the tree back as it found it. The search
// runs in a CServerSearcherManager; its events reach the pages through CQtEventReceiver.
// Update handlers run on every state change the dialog makes and every 100 ms (typing in a
// field).
//
// Stopping never waits on the window thread: Stop, Back and Cancel ask the manager to stop
// and return; while a stopped search ends, Forward waits, and a Cancel closes the wizard
// once the manager's thread has ended (the window answers meanwhile).
//
// Threads: the GUI thread only.

#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "guikit/nivodialog.h"
#include "guikit/pageview.h"
#include "guikit/skinbutton.h"
#include "platform/base/clock.h"
#include "serversearch/engine/searchengine.h"
#include "serversearch/engine/searchermanager.h"
#include "serversearch/options/searchsettings.h"
#include "serversearch/wizard/qtreceiver.h"
#include "serversearch/wizard/wizardlogic.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTableView;
class QTreeWidget;
class CComboCompletion;
class CEZSnakeCtrl;

namespace NSServerSearch {

class CServerHostSearchEngine;

// Dialog, control and string ids.
enum : UINT {
    IDD_SERVER_SEARCH = 10909, IDD_SEARCH_LOCATION = 10910, IDD_SEARCH_RESULT = 10911,
    IDD_SEARCH_NETWORK_OPTIONS = 10912, IDD_NET_IP_RANGE = 1210, IDD_ACTUALIZER = 1201,
    IDC_PAGE_VIEW = 16408, IDC_BACK = 13, IDC_FORWARD = 14, IDC_SEARCH = 17,
    IDS_FORWARD = 1124, IDS_STOP = 1125, IDS_COMPLETE = 1126,
    WM_SEARCH_MESSAGE = 1124, WM_SEARCH_ENTER = 1075,
};

// Fills the component's resource table with the wizard's dialogs, strings and the skin
// bitmaps it draws itself; once per process. The module it returns is the skin module.
HMODULE WizardResourceModule();
QString WizardString(UINT id);

// What a search of the engine's dialogs needs: the mask, the credential blob, the installed
// version and the engine's store.
SSearchSetup MakeSearchSetup(CServerHostSearchEngine& engine, DWORD mask);

// Whether the host video system's local server can be made (CoCreateInstance of its class
// for CLSCTX_LOCAL_SERVER, released at once). Tests replace it; nullptr restores it.
using LocalServerProbe = bool (*)();
void SetLocalServerProbe(LocalServerProbe probe);

// A four-octet IPv4 editor.
class CIpAddressCtrl : public QWidget {
public:
    explicit CIpAddressCtrl(QWidget* parent = nullptr);
    void SetAddress(DWORD address);
    DWORD GetAddress() const;

private:
    QSpinBox* m_octets[4] = {};
};

class CNetIpRangeDlg : public CNivoDialog {
public:
    explicit CNetIpRangeDlg(QWidget* parent);
    DWORD m_first = 0;
    DWORD m_last = 0;
    CIpAddressCtrl* First() const { return m_firstBox; }
    CIpAddressCtrl* Last() const { return m_lastBox; }

    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    CIpAddressCtrl* m_firstBox = nullptr;
    CIpAddressCtrl* m_lastBox = nullptr;
};

enum class ESearchLocationPageEvents { kEnterPressed = 1075 };

class CSearchLocationPage : public CNivoDialog, public CEventNotifier<ESearchLocationPageEvents> {
public:
    CSearchLocationPage(CServerHostSearchEngine& engine, QWidget* parent);
    ~CSearchLocationPage() override;

    int GetSearchArea() const;     // 1 this computer, 2 named computer, 3 on-line, 4 demo, 0 none
    UINT GetPort();
    std::u16string GetProxyText();
    BOOL CanGoForward() const;
    void UpdateDialogControls();
    std::u16string ComputerText() const;
    bool LocalServerPresent() const { return m_localServer; }

    void LoadNetworkOptions();
    void SaveNetworkOptions();
    void FillComputerHistory();
    void OnComputerKillFocus();

    CComboCompletion* ComputerBox() const { return m_computer; }

protected:
    BOOL OnInitDialog() override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SProxyFields ReadProxyFields() const;
    void BuildProxyText();
    bool HandleKey(int key);

    CServerHostSearchEngine& m_engine;
    CComboCompletion* m_computer = nullptr;
    QLineEdit* m_port = nullptr;
    QCheckBox* m_useProxy = nullptr;
    QRadioButton* m_kind[3] = {};     // 210, 208, 209
    QLineEdit* m_address[3] = {};     // 1204, 1202, 1208
    QLineEdit* m_proxyPort[3] = {};   // 1207, 1203, 1210
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QRadioButton* m_area[4] = {};     // 16438 this, 16439 named, 16440 on-line, 16443 demo
    std::u16string m_proxyText;
    SNetworkOptions m_options;
    CWindowTacker m_layout;
    QTimer m_timer;
    bool m_localServer = false;
    bool m_loaded = false;   // the fields hold the options (only then are they saved)
};

class CSearchNetworkOptionsPage : public CNivoDialog {
public:
    CSearchNetworkOptionsPage(CServerHostSearchEngine& engine, std::vector<SAddressPair>& ranges, QWidget* parent);
    ~CSearchNetworkOptionsPage() override;

    DWORD GetReplyTimeout() const;
    int GetParallelQueries() const;
    void LoadSpeed();
    void SaveSpeed();
    void UpdateSpeedText();
    QString SpeedText() const;
    void UpdateDialogControls();

    void OnAdd();
    void OnChange();
    void OnDelete();
    void Redraw();
    QTableView* List() const { return m_list; }
    QSlider* Speed() const { return m_speed; }

protected:
    BOOL OnInitDialog() override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int SelectionMark() const;
    CServerHostSearchEngine& m_engine;
    std::vector<SAddressPair>& m_ranges;
    CNivoButton* m_add = nullptr;
    CNivoButton* m_change = nullptr;
    CNivoButton* m_delete = nullptr;
    QSlider* m_speed = nullptr;
    QPlainTextEdit* m_speedText = nullptr;
    QTableView* m_list = nullptr;
    QAbstractTableModel* m_model = nullptr;
    CWindowTacker m_layout;
    QTimer m_timer;
    bool m_loaded = false;
};

// The most servers the result page lists; later ones are dropped (traced once).
inline constexpr std::size_t kMaxFoundServers = 4096;

class CSearchResultPage : public CNivoDialog {
public:
    CSearchResultPage(CServerHostSearchEngine& engine, QWidget* parent);   // the engine is not kept
    ~CSearchResultPage() override;

    IMoniker* GetNextChecked(BOOL first);
    void SetCheckState(int state);
    int HeaderState() const { return m_headerState; }
    void OnServerFound(SServerInfo& record);
    void OnSearchMessage(int kind, const std::u16string& text);
    // The icon of column 0 was clicked on row (the hit test's answer).
    void ToggleRow(int row);

    std::size_t RecordCount() const { return m_records.size(); }
    const SServerInfo& Record(std::size_t i) const { return m_records[i]; }
    QTableView* Results() const { return m_results; }
    QTreeWidget* Messages() const { return m_messages; }
    CEZSnakeCtrl* Snake() const { return m_snake; }
    std::shared_ptr<IEventReceiverT<SSearchEvent>> Receiver() const { return m_receiver; }

protected:
    BOOL OnInitDialog() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CResultModel;
    void RecomputeHeader();
    std::vector<SServerInfo> m_records;
    std::unordered_set<std::u16string> m_keys;   // the listed servers' moniker keys (monikerkey.h)
    QTableView* m_results = nullptr;
    QTreeWidget* m_messages = nullptr;
    CEZSnakeCtrl* m_snake = nullptr;
    QAbstractTableModel* m_model = nullptr;
    CWindowTacker m_layout;
    int m_headerState = 0;
    std::size_t m_walk = 0;
    bool m_foundDropped = false;
    std::u16string m_installed;
    std::shared_ptr<IEventReceiverT<SSearchEvent>> m_receiver;
};

class CServerSearchDlg : public CNivoDialog {
public:
    CServerSearchDlg(CServerHostSearchEngine& engine, DWORD mask, QWidget* parent,
                     const IClock& clock = SystemClock::Instance(),
                     ProbeTransportFactory transports = MakeCommunicatorTransport);
    ~CServerSearchDlg() override;

    IMoniker* GetNextChecked(BOOL first) { return m_result->GetNextChecked(first); }

    void OnForward();
    void OnBack();
    void OnCancel();
    void UpdateDialogControls();
    bool Searching() const { return m_manager->IsRunning(); }
    // A search was asked to stop and its thread has not ended yet.
    bool Stopping() const { return m_stopping && Searching(); }
    bool Completed() const { return m_completed; }
    int CurrentPage() { return int(m_pageView->GetActivePage()); }

    void LoadRanges();
    void SaveRanges();
    std::vector<SAddressPair>& Ranges() { return m_ranges; }

    CSearchLocationPage* LocationPage() const { return m_location; }
    CSearchNetworkOptionsPage* NetworkPage() const { return m_network; }
    CSearchResultPage* ResultPage() const { return m_result; }
    CPageView* PageView() const { return m_pageView; }
    CNivoButton* BackButton() const { return m_back; }
    CNivoButton* ForwardButton() const { return m_forward; }
    CNivoButton* CancelButton() const { return m_cancel; }
    QSize MinimumSize() const { return m_minimum; }

protected:
    BOOL OnInitDialog() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    void GoToResults();
    void OnDemoServer();
    void StopSearch();
    // Cancel, Esc and the close box: nothing is selected or saved; the wizard closes once a
    // running search has ended.
    void Cancel();
    void CloseWhenEnded();
    void Shutdown();

    CServerHostSearchEngine& m_engine;
    CPageView* m_pageView = nullptr;
    CSearchLocationPage* m_location = nullptr;
    CSearchResultPage* m_result = nullptr;
    CSearchNetworkOptionsPage* m_network = nullptr;
    CNivoButton* m_back = nullptr;
    CNivoButton* m_forward = nullptr;
    CNivoButton* m_search = nullptr;
    CNivoButton* m_cancel = nullptr;
    CWindowTacker m_layout;
    QSize m_minimum;
    std::unique_ptr<CServerSearcherManager> m_manager;
    std::vector<SAddressPair> m_ranges;
    bool m_completed = false;
    bool m_stopping = false;
    bool m_cancelled = false;
    bool m_shutDown = false;
    CGenericOptionTree m_settingsAtStart;   // given back when the wizard is cancelled
    QTimer m_timer;
    std::shared_ptr<IEventReceiverT<SSearchEvent>> m_receiver;
    std::shared_ptr<IEventReceiverT<std::monostate>> m_enterReceiver;
};

// Refreshes one server: asks its host again and closes by itself when that search completed
// without an error (dialog 1201). Cancel asks the search to stop and closes once it has
// ended, without waiting on the window thread.
class CActualizerDlg : public CNivoDialog {
public:
    CActualizerDlg(CServerHostSearchEngine& engine, IMoniker* server, QWidget* parent,
                   const IClock& clock = SystemClock::Instance());
    ~CActualizerDlg() override;

    QString StatusText() const;
    bool ErrorShown() const { return m_error; }
    bool Searching() const { return m_manager->IsRunning(); }
    CEZSnakeCtrl* Snake() const { return m_snake; }
    CNivoButton* CancelButton() const { return m_cancel; }
    void reject() override;

protected:
    BOOL OnInitDialog() override;
    void done(int result) override;

private:
    void OnSearchMessage(int kind, const std::u16string& text);
    void Shutdown();

    CEZSnakeCtrl* m_snake = nullptr;
    CNivoButton* m_cancel = nullptr;
    std::unique_ptr<CServerSearcherManager> m_manager;
    ComPtr<IMoniker> m_server;
    bool m_error = false;
    bool m_closing = false;
    bool m_subscribed = false;
    QTimer m_endWatch;   // a Cancel's stop: closes once the manager has ended
    std::shared_ptr<IEventReceiverT<SSearchEvent>> m_receiver;
};

// The wizard and the actualizer as the engine's dialog runner; moves the call to the GUI
// thread. E_UNEXPECTED
// without a Qt application.
std::shared_ptr<ISearchDialogRunner> MakeSearchWizardRunner();

}   // namespace NSServerSearch
