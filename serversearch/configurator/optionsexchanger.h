#pragma once
// CServerOptionsExchanger: the worker of one configuration exchange (a GET or a POST of a
// document), on the search component's HTTP client, with its own request queue and thread.
// CServerOptionsExchangerDlg: the modal progress dialog (snake and Cancel) that runs it.
//
// Events reach the dialog as owned copies through the Qt receiver: nothing the worker holds
// is touched after it fires, so the worker never waits for the dialog.
//
// Shutdown aborts the connection (a blocked connect or read fails at once), ends the queue,
// waits up to 1000 ms and then always joins: the worker never outlives its exchanger.

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "guikit/nivodialog.h"
#include "platform/com/comptr.h"
#include "platform/com/moniker.h"
#include "serversearch/http/servercommunicator.h"
#include "serversearch/threads/eventnotifier.h"
#include "serversearch/threads/requestdispatcher.h"

class CEZSnakeCtrl;
class CNivoButton;

namespace NSServerSearch {

template <class Payload>
class CQtEventReceiver;

enum class EServerOptionsExchangerEvents { kError = 0, kConnecting = 1, kPostDone = 2, kGetDone = 3 };

// One event's payload: the error or bar text, or the reply's content type and body.
struct SExchangeEvent {
    std::u16string text;
    std::u16string contentType;
    std::u16string body;
};

struct SExchangeRequest {
    ComPtr<IMoniker> object;
    std::u16string path;
    std::u16string document;
    std::u16string contentType;
    std::vector<BYTE> blob;
};

class CServerOptionsExchanger : public CServerCommunicator,
                                public CEventNotifier<EServerOptionsExchangerEvents, SExchangeEvent> {
public:
    enum : int { kPost = 0, kGet = 1 };
    static constexpr std::int64_t kShutdownWaitMs = 1000;

    CServerOptionsExchanger();
    ~CServerOptionsExchanger() override;

    void RequestGet(IMoniker* object, const std::u16string& path, const BYTE* blob, DWORD size);
    void RequestPost(IMoniker* object, const std::u16string& path, const BYTE* blob, DWORD size,
                     const std::u16string& contentType, const std::u16string& document);
    bool Start();
    // True when the worker ended within the shutdown wait (kShutdownWaitMs unless set); it
    // is joined in either case.
    bool Shutdown();
    // The wait Shutdown allows the aborted worker before it reports being late. A test on a
    // loaded machine gives a generous one: a worker blocked on a silent peer ends only
    // through the abort, whatever the wait.
    void SetShutdownWaitMs(std::int64_t ms) { m_shutdownWaitMs = ms; }
    bool IsRunning() const { return m_dispatcher.IsRunning(); }

private:
    LONG Handle(int kind, std::unique_ptr<SExchangeRequest>& request, bool& handled);

    NSThreads::CSerialRequestDispatcherT<std::unique_ptr<SExchangeRequest>> m_dispatcher;
    std::int64_t m_shutdownWaitMs = kShutdownWaitMs;
};

class CServerOptionsExchangerDlg : public CNivoDialog {
public:
    enum : UINT { IDD = 1201, IDC_SNAKE = 16643, IDS_CONNECTING = 1112 };
    enum : UINT { WM_EXCHANGE_ERROR = 1124, WM_EXCHANGE_CONNECTING = 1125, WM_POST_DONE = 1126, WM_GET_DONE = 1127 };

    CServerOptionsExchangerDlg(DWORD timeoutMs, DWORD flags, QWidget* parent);
    ~CServerOptionsExchangerDlg() override;

    INT_PTR RunGet(IMoniker* object, const std::u16string& path, const BYTE* blob, DWORD size,
                   std::u16string& contentType, std::u16string& body);
    INT_PTR RunPost(IMoniker* object, const std::u16string& path, const BYTE* blob, DWORD size,
                    const std::u16string& contentType, const std::u16string& document,
                    std::u16string& replyContentType, std::u16string& replyBody);

    // What the snake shows (status or error text).
    QString StatusText() const;
    // True once an exchange error has been shown.
    bool ShowsError() const { return m_error; }
    CServerOptionsExchanger& Exchanger() { return m_exchanger; }
    // False when the closing shutdown had to wait past the exchanger's bound.
    bool ShutdownInTime() const { return m_shutdownInTime; }
    DWORD TimeoutMs() const { return m_timeoutMs; }

protected:
    BOOL OnInitDialog() override;
    void done(int result) override;

private:
    void OnExchangeMessage(UINT message, SExchangeEvent& payload);
    void Shutdown();

    CEZSnakeCtrl* m_snake = nullptr;
    CNivoButton* m_cancel = nullptr;
    CServerOptionsExchanger m_exchanger;
    std::shared_ptr<CQtEventReceiver<SExchangeEvent>> m_receiver;
    std::u16string m_resultBody;
    std::u16string m_resultContentType;
    DWORD m_timeoutMs;
    DWORD m_flags;
    bool m_error = false;
    bool m_finished = false;
    bool m_shutdownInTime = true;
};

}   // namespace NSServerSearch
