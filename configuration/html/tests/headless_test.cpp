// The renderer in a program without a GUI application (a headless server): every method
// fails with E_UNEXPECTED instead of touching Qt's GUI classes, and no dialog starts.

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "configuration/html/htmlrenderer.h"
#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"

namespace HtmlHeadlessTest {

// Answers with a valid address and a null parent, so LoadEx gets past the sink and its failure can
// only come from the dialog start.
class CUrlSink : public ComObjectRoot, public IHTMLRendererSink {
public:
    BEGIN_COM_MAP(CUrlSink)
        COM_INTERFACE_ENTRY(IHTMLRendererSink)
    END_COM_MAP()
    STDMETHODIMP GetUrl(BSTR* url) override { return CComBSTR(u"about:blank").CopyTo(url); }
    STDMETHODIMP OnEvent(HTMLRendererSinkEnum, IDispatch*) override { return S_OK; }
    STDMETHODIMP GetParentWnd(HWND* parent) override
    {
        *parent = nullptr;
        return S_OK;
    }
    STDMETHODIMP SetWindow(HWND) override { return S_OK; }
};

TEST(HtmlRendererHeadless, FailsWithoutGuiApplication)
{
    // Two passes: no application object at all, then a QCoreApplication, which exists but has no
    // GUI. Both must give the same results.
    for (const bool withCore : {false, true}) {
        std::unique_ptr<QCoreApplication> core;
        int argc = 1;
        char name[] = "html_headless_tests";
        char* argv[] = {name, nullptr};
        if (withCore)
            core = std::make_unique<QCoreApplication>(argc, argv);
        ComPtr<IHTMLRenderer> renderer;
        // Creating the renderer still succeeds, because it sets up its image only when a method
        // first needs it.
        ASSERT_EQ(CreateHTMLRenderer(nullptr, IIDOf<IHTMLRenderer>(), reinterpret_cast<void**>(&renderer)), S_OK);
        EXPECT_EQ(renderer->LoadHTML(CComBSTR(u"<p>x</p>")), E_UNEXPECTED);
        EXPECT_EQ(renderer->LoadURL(CComBSTR(u"about:blank")), E_UNEXPECTED);
        // Painting on a QImage needs no GUI application. The valid painter and rectangle get past
        // Render's E_POINTER check, so E_UNEXPECTED comes from the step after it.
        QImage image(10, 10, QImage::Format_RGB32);
        QPainter painter(&image);
        RECT rect{0, 0, 10, 10};
        EXPECT_EQ(renderer->Render(&painter, &rect), E_UNEXPECTED);
        painter.end();
        ComObject<CUrlSink>* sink = nullptr;
        ASSERT_EQ(CreateComObject(&sink), S_OK);
        ComPtr<IHTMLRendererSink> held;
        held.Attach(sink);
        EXPECT_EQ(renderer->LoadEx(held.Get()), E_UNEXPECTED);
        EXPECT_EQ(StartBrowserDialogThread(u"about:blank", nullptr, nullptr), E_UNEXPECTED);
        sink->AddRef();
        // A count of 1 is the reference in held: the failed LoadEx kept none.
        EXPECT_EQ(sink->Release(), 1u) << "nothing keeps the sink";
    }
}

}   // namespace HtmlHeadlessTest
