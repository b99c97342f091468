#pragma once
// CExplorerDlg: the browser dialog. A skinned dialog (template 219, skins 218, 214, 214
// and 216) with a read-only browser view inset by 10 pixels; the caption is the URL as the
// caller gave it. Pages and their links load through the loader on a worker thread of the
// dialog and show when done; no script runs. Escape and the close box end the dialog with
// IDOK; Enter does nothing.
//
// The sink (may be null) gets SetWindow at the start and, for each completed navigation,
// OnEvent(2) and OnEvent(0) with a browser object (LocationURL, LocationName), or
// OnEvent(1) when the page could not be loaded (the error page is shown). The dialog holds
// the sink and a module lock until it is destroyed.
//
// Threads: the GUI thread.

#include <QUrl>
#include <memory>
#include <string>
#include <thread>

#include "configuration/html/htmldocument.h"
#include "configuration/html/htmlloader.h"
#include "configuration/html/htmlrenderer.h"
#include "guikit/nivodialog.h"
#include "platform/com/comptr.h"
#include "platform/sync/event.h"

class QTextBrowser;

namespace Html {

class CExplorerDlg : public CNivoDialog {
public:
    CExplorerDlg(std::u16string url, ComPtr<IHTMLRendererSink> sink, QWidget* parent,
                 HtmlLoaderLimits limits = {});
    ~CExplorerDlg() override;

    QTextBrowser* Browser() const { return m_browser; }
    // Loads url on the worker; a navigation still running is stopped first.
    void Navigate(const QUrl& url);
    // Navigations completed so far (for tests).
    int Completed() const { return m_completed; }

protected:
    BOOL OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void accept() override;

private:
    void StopWorker();
    void Show(const SHtmlPage& page, CHtmlDocument::ResourceMap resources, unsigned navigation);
    void Layout();

    std::u16string m_url;
    ComPtr<IHTMLRendererSink> m_sink;
    CHtmlLoader m_loader;
    QTextBrowser* m_browser = nullptr;
    CHtmlDocument* m_document = nullptr;   // owned by the browser view
    Event m_stop;
    std::thread m_worker;
    unsigned m_navigation = 0;
    int m_completed = 0;
};

}   // namespace Html
