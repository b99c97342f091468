// The browser dialog offscreen: LoadEx returns before the dialog exists, the sink's calls
// for pages that load and fail, caption, Escape and Enter, links, and the dialog without
// sink or parent.

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include "configuration/html/explorerdlg.h"
#include "configuration/html/htmlrenderer.h"
#include "guikit/dibimage.h"
#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "testsupport/offscreen.h"
#include "tools/httpcam/httpcam.h"

namespace ExplorerDlgTest {

using Html::CExplorerDlg;

// Sink that records what the dialog reports. Each event adds one entry to both lists, so the same
// index in m_events and m_locations belongs to the same call.
class CRecordingSink : public ComObjectRoot, public IHTMLRendererSink {
public:
    BEGIN_COM_MAP(CRecordingSink)
        COM_INTERFACE_ENTRY(IHTMLRendererSink)
    END_COM_MAP()

    STDMETHODIMP GetUrl(BSTR* url) override
    {
        // A test can set a failing code here to play a sink that has no address; the out pointer
        // is then left unwritten.
        if (FAILED(m_getUrlResult))
            return m_getUrlResult;
        return CComBSTR(m_url).CopyTo(url);
    }
    STDMETHODIMP OnEvent(HTMLRendererSinkEnum event, IDispatch* object) override
    {
        m_events.push_back(event);
        m_locations.push_back(Property(object, u"LocationURL"));
        return S_OK;
    }
    STDMETHODIMP GetParentWnd(HWND* parent) override
    {
        *parent = nullptr;
        return S_OK;
    }
    STDMETHODIMP SetWindow(HWND window) override
    {
        m_window = window;
        return S_OK;
    }

    // Reads a property by name, as a script would: look up the id, then invoke it as a property
    // get. Each failing step returns its own marker text, so a mismatch in a test shows which step
    // failed.
    static std::string Property(IDispatch* object, const char16_t* name)
    {
        if (!object)
            return "(null)";
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = 0;
        if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)))
            return "(unknown)";
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT value;
        VariantInit(&value);
        if (FAILED(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr)))
            return "(failed)";
        // The text is copied out first, because VariantClear frees the string that the variant
        // owns.
        const std::string text = BstrToUtf8(value.bstrVal);
        VariantClear(&value);
        return text;
    }

    HRESULT m_getUrlResult = S_OK;
    std::u16string m_url;
    std::vector<int> m_events;
    std::vector<std::string> m_locations;
    // Becomes null by itself when the dialog is deleted, so a test can look at it at any time.
    QPointer<QWidget> m_window;
};

// Works with real top-level widgets of the shared application, so a dialog left over from one test
// would be visible to the next; TearDown removes them.
class ExplorerDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureOffscreenApplication();
        // The module table outlives the suite, so a repeated setup finds the module there and
        // doesn't register it twice.
        if (!FindResourceModule(Html::kResourceModuleName))
            RegisterResourceModule(Html::kResourceModuleName, u"mhcfg.so", Html::HtmlResourceItems());
        SetSkinResourceModule(FindResourceModule(Html::kResourceModuleName));
    }
    void SetUp() override
    {
        ASSERT_EQ(CreateComObject(&m_sinkObject), S_OK);
        // Attach takes over the reference from creation without adding one. m_sinkObject is a
        // plain pointer to the same object and is valid only while m_sink holds it.
        m_sink.Attach(m_sinkObject);
        ASSERT_EQ(CreateHTMLRenderer(nullptr, IIDOf<IHTMLRenderer>(), reinterpret_cast<void**>(&m_renderer)), S_OK);
    }
    void TearDown() override
    {
        // topLevelWidgets returns a list of its own, so deleting widgets doesn't disturb the loop.
        // Hidden dialogs are deleted too, unlike in Dialogs(), which skips them.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<CExplorerDlg*>(widget))
                delete widget;
    }
    // Waits by running the event loop, since the dialog is created and reports on this same
    // thread; a plain sleep would block what it waits for. The final pred() call counts a
    // condition that came true in the last slice.
    template <class Pred>
    static bool Until(Pred pred, int ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
    }
    static std::vector<CExplorerDlg*> Dialogs()
    {
        std::vector<CExplorerDlg*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<CExplorerDlg*>(widget); dialog && dialog->isVisible())
                found.push_back(dialog);
        return found;
    }

    ComObject<CRecordingSink>* m_sinkObject = nullptr;
    ComPtr<IHTMLRendererSink> m_sink;
    ComPtr<IHTMLRenderer> m_renderer;
};

TEST_F(ExplorerDialog, LoadExShowsThePageAndTellsTheSink)
{
    HttpCamResponder camera;
    camera.Answer("/status.html", HttpCamReply::Text("<html><head><title>Status</title></head><body>"
                                                     "<h2>Camera status</h2><p>Pan 12.5, tilt -3</p>"
                                                     "<p><a href=\"more.html\">More</a></p></body></html>",
                                                     200, "text/html"));
    camera.Answer("/more.html", HttpCamReply::Text("<p>Second page</p>", 200, "text/html"));
    const std::string url = camera.Url("/status.html");
    // The leading blanks show that the address is trimmed for loading, while the caption keeps the
    // text unchanged.
    m_sinkObject->m_url = QString::fromStdString("  " + url).toStdU16String();

    ASSERT_EQ(m_renderer->LoadEx(m_sink.Get()), S_OK);
    EXPECT_TRUE(Dialogs().empty());   // created later, on the GUI thread's turn
    EXPECT_FALSE(m_sinkObject->m_window);
    ASSERT_TRUE(Until([&] { return m_sinkObject->m_events.size() >= 2; }));
    const std::vector<CExplorerDlg*> dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    CExplorerDlg* dialog = dialogs[0];
    EXPECT_EQ(m_sinkObject->m_window.data(), dialog);
    // 2 is OnNavigateComplete and 0 is OnLoadDocument: the navigation is reported before the
    // document.
    EXPECT_EQ(m_sinkObject->m_events, (std::vector<int>{2, 0}));
    EXPECT_EQ(m_sinkObject->m_locations[0], url);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "  " + url);   // as the sink gave it
    EXPECT_TRUE(dialog->Browser()->toPlainText().contains(QStringLiteral("Camera status")));
    // The browser fills the dialog except for a margin of 10 pixels on each side.
    EXPECT_EQ(dialog->Browser()->geometry(), dialog->rect().adjusted(10, 10, -10, -10));

    QImage shot = dialog->grab().toImage();
    shot.save(QStringLiteral("/tmp/h49_explorer_dialog.png"));
    GrabToFile(dialog, "html_explorer_dialog");

    // A link navigates through the loader and tells the sink again.
    emit dialog->Browser()->anchorClicked(QUrl(QStringLiteral("more.html")));
    ASSERT_TRUE(Until([&] { return m_sinkObject->m_events.size() >= 4; }));
    EXPECT_TRUE(dialog->Browser()->toPlainText().contains(QStringLiteral("Second page")));
    // Entries 0 and 1 belong to the first page, so index 2 is the first report of the link. The
    // relative more.html has been resolved against /status.html.
    EXPECT_EQ(m_sinkObject->m_locations[2], camera.Url("/more.html"));

    // Enter keeps the dialog; Escape ends it, and it goes away with its sink.
    QPointer<CExplorerDlg> alive(dialog);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the result can be checked on the next line
    // without running the loop.
    QApplication::sendEvent(dialog, &enter);
    EXPECT_TRUE(dialog->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    // Must be read before events run again, because the dialog deletes itself in the loop below.
    // The value 1 differs from QDialog's usual 0 for Escape.
    EXPECT_EQ(dialog->result(), 1);
    ASSERT_TRUE(Until([&] { return alive.isNull(); }));
    m_sinkObject->AddRef();
    // The extra AddRef makes Release return the count of the remaining holders: 1 means that only
    // m_sink is left and the dialog has let go.
    EXPECT_EQ(m_sinkObject->Release(), 1u);
}

TEST_F(ExplorerDialog, FailingAddressGivesTheErrorEvent)
{
    HttpCamResponder camera;
    m_sinkObject->m_url = QString::fromStdString(camera.Url("/nothing-here")).toStdU16String();
    ASSERT_EQ(m_renderer->LoadEx(m_sink.Get()), S_OK);
    ASSERT_TRUE(Until([&] { return !m_sinkObject->m_events.empty(); }));
    // A failed load gives the single event OnLoadError, without a navigate-complete before it.
    EXPECT_EQ(m_sinkObject->m_events, (std::vector<int>{1}));
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_TRUE(Dialogs()[0]->Browser()->toPlainText().contains(QStringLiteral("404")));
}

TEST_F(ExplorerDialog, SinkWithoutUrlGetsNoDialog)
{
    m_sinkObject->m_getUrlResult = E_ACCESSDENIED;
    EXPECT_EQ(m_renderer->LoadEx(m_sink.Get()), E_ACCESSDENIED);
    // Gives a dialog that was queued by mistake the chance to appear before the check that there
    // is none.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(Dialogs().empty());
    m_sinkObject->AddRef();
    EXPECT_EQ(m_sinkObject->Release(), 1u);
}

TEST_F(ExplorerDialog, HyperlinkWithoutSinkOrParentOpensDialogs)
{
    HttpCamResponder camera;
    camera.Answer("/a.html", HttpCamReply::Text("<p>A</p>", 200, "text/html"));
    ASSERT_EQ(StartBrowserDialogThread(QString::fromStdString(camera.Url("/a.html")).toStdU16String(), nullptr,
                                       nullptr),
              S_OK);
    ASSERT_EQ(StartBrowserDialogThread(u"about:blank", nullptr, nullptr), S_OK);
    ASSERT_TRUE(Until([&] {
        const auto dialogs = Dialogs();
        // Without a sink there are no events to wait for, so the dialogs' own completion counters
        // are polled.
        return dialogs.size() == 2 && dialogs[0]->Completed() > 0 && dialogs[1]->Completed() > 0;
    }));
    for (CExplorerDlg* dialog : Dialogs())
        EXPECT_EQ(dialog->parentWidget(), nullptr);
    // A default view has a null data pointer, which is what counts as a null url here.
    EXPECT_EQ(StartBrowserDialogThread(std::u16string_view(), nullptr, nullptr), E_POINTER);
}

}   // namespace ExplorerDlgTest
