// The renderer offscreen: painting at the origin within the rectangle, loads from the
// loopback camera that answer, fail, stay silent or are not there, and a page's picture.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "configuration/html/createhtmlimage.h"
#include "configuration/html/htmlrenderer.h"
#include "trace/tests/engine_fixture.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "testsupport/offscreen.h"
#include "tools/httpcam/httpcam.h"

// Fontconfig keeps its configuration until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name, hence the C linkage. The pattern skips leaks with
    // that library in their call stack.
    return "leak:libfontconfig.so\n";
}

namespace HtmlRendererTest {

// The alpha part must be FF, because pixel() reports RGB32 images as opaque and the comparison
// covers all four bytes.
constexpr QRgb kUntouched = 0xFF123456;

// The base fixture records trace writes in m_engine, which lets a test count loads. Its SetUp has
// to be called explicitly, since the override here replaces it.
class Renderer : public TraceEngineTest {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }
    void SetUp() override
    {
        TraceEngineTest::SetUp();
        ASSERT_EQ(CreateHTMLRenderer(nullptr, IIDOf<IHTMLRenderer>(), reinterpret_cast<void**>(&m_renderer)), S_OK);
    }
    // Paints on a canvas of 400 x 300, larger than the rectangles used, so pixels that keep the
    // fill colour show where painting stopped.
    QImage Paint(RECT rect, HRESULT* hr)
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(kUntouched);
        QPainter painter(&image);
        *hr = m_renderer->Render(&painter, &rect);
        // Ends painting before the image is handed out, so no painter is active on it any more.
        painter.end();
        return image;
    }
    // Makes a square picture of one colour in memory, to be served as a reply body.
    static std::string Png(int size, QRgb color)
    {
        QImage image(size, size, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }
    // Counts finished loads by the exact trace text, line break included; a write without text is
    // skipped before it is dereferenced.
    int DocumentCompleteTraces() const
    {
        int count = 0;
        for (const SRecordedWrite& write : m_engine.Writes())
            count += write.text && *write.text == "CCreateHTMLImage::DocumentComplete\n" && write.category == "trace";
        return count;
    }

    ComPtr<IHTMLRenderer> m_renderer;
};

TEST_F(Renderer, FreshRendererPaintsNothing)
{
    HRESULT hr = S_OK;
    const QImage image = Paint(RECT{0, 0, 300, 200}, &hr);
    // Render has set up the image, but there is no document to paint yet, hence this code and an
    // untouched canvas.
    EXPECT_EQ(hr, E_NOINTERFACE);
    for (const QPoint p : {QPoint(0, 0), QPoint(150, 100), QPoint(299, 199)})
        EXPECT_EQ(image.pixel(p), kUntouched);
    // The pointer checks come first, so null arguments give E_POINTER even though no page is
    // loaded.
    EXPECT_EQ(m_renderer->Render(nullptr, nullptr), E_POINTER);
    QImage image2(10, 10, QImage::Format_RGB32);
    QPainter painter(&image2);
    EXPECT_EQ(m_renderer->Render(&painter, nullptr), E_POINTER);
}

TEST_F(Renderer, PaintsAtTheOriginWithinTheRectanglesSize)
{
    ASSERT_EQ(m_renderer->LoadHTML(CComBSTR(u"<html><body bgcolor=\"#3366cc\"><p>Camera 1</p></body></html>")), S_OK);
    HRESULT hr = E_FAIL;
    // The rectangle is 300 x 200 and only its size counts: painting covers x 0 to 299 and y 0 to
    // 199. Pixels (300, 10) and (10, 200) are the first ones outside.
    const QImage image = Paint(RECT{50, 50, 350, 250}, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(image.pixel(0, 199), qRgb(0x33, 0x66, 0xcc));
    EXPECT_EQ(image.pixel(299, 199), qRgb(0x33, 0x66, 0xcc));
    EXPECT_EQ(image.pixel(300, 10), kUntouched);
    EXPECT_EQ(image.pixel(10, 200), kUntouched);
    EXPECT_EQ(image.pixel(399, 299), kUntouched);
    // The text is drawn: some pixel of the first line differs from the background.
    bool text = false;
    for (int x = 0; x < 300 && !text; ++x)
        for (int y = 0; y < 40 && !text; ++y)
            text = image.pixel(x, y) != qRgb(0x33, 0x66, 0xcc);
    EXPECT_TRUE(text);
    // A page without a background of its own shows on white; a null text is an empty page.
    ASSERT_EQ(m_renderer->LoadHTML(nullptr), S_OK);
    const QImage blank = Paint(RECT{0, 0, 100, 100}, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(blank.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_EQ(blank.pixel(100, 50), kUntouched);
    // A rectangle without area is refused.
    Paint(RECT{10, 10, 10, 50}, &hr);
    // Left and right are both 10, so the width is 0 although the height is 40.
    EXPECT_EQ(hr, E_INVALIDARG);
}

TEST_F(Renderer, LoadUrlReturnsWithThePageOrTheErrorPage)
{
    HttpCamResponder camera;
    camera.Answer("/page.html", HttpCamReply::Text("<p>Dome 7</p>", 200, "text/html"));
    // Uses the image class directly, because the COM interface offers neither its limits nor
    // LastLoadOk. The deadline of 1500 ms keeps the silent case short.
    Html::CCreateHTMLImage image(Html::HtmlLoaderLimits{65536, std::chrono::milliseconds(1500), 8});
    ASSERT_EQ(image.Create(), S_OK);
    // A second Create is harmless and reports S_FALSE; the renderer relies on this when it calls
    // Create before each use.
    EXPECT_EQ(image.Create(), S_FALSE);

    ASSERT_EQ(image.Navigate(CComBSTR(QString::fromStdString(camera.Url("/page.html")).toStdU16String())), S_OK);
    EXPECT_TRUE(image.LastLoadOk());
    EXPECT_TRUE(image.Document()->toPlainText().contains(QStringLiteral("Dome 7")));

    // 404, a silent camera and a closed port: each returns with the error page in time.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 lets the system pick a free port, and getsockname reads which one. Once the socket is
    // closed nothing listens there, so a connection is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    HttpCamResponder silent;
    HttpCamResponder::Knobs knobs;
    knobs.behaviour = HttpCamBehaviour::Silent;
    silent.SetKnobs(knobs);

    for (const std::string& url : {camera.Url("/missing.html"), silent.Url("/"), closed}) {
        const auto start = std::chrono::steady_clock::now();
        // Navigate succeeds even when the page can't be had, since the error page is loaded in its
        // place; LastLoadOk tells the two apart.
        ASSERT_EQ(image.Navigate(CComBSTR(QString::fromStdString(url).toStdU16String())), S_OK) << url;
        // Far above the deadline of 1.5 seconds, to leave room for a slow machine while still
        // catching a load that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << url;
        EXPECT_FALSE(image.LastLoadOk()) << url;
        EXPECT_TRUE(image.Document()->toPlainText().contains(QStringLiteral("cannot be shown"))) << url;
    }
    // One good page and three failed ones: an error page also completes as a document and is
    // traced once.
    EXPECT_EQ(DocumentCompleteTraces(), 4);
    EXPECT_EQ(image.Navigate(nullptr), E_POINTER);
}

TEST_F(Renderer, PagePictureComesThroughTheLoader)
{
    HttpCamResponder camera;
    camera.Answer("/index.html",
                  HttpCamReply::Text("<html><body><p>Gate</p><img src=\"pics/red.png\" width=\"40\" height=\"40\"></body></html>",
                                     200, "text/html; charset=utf-8"));
    // The relative src resolves against /index.html to this path.
    camera.Answer("/pics/red.png", HttpCamReply::Text(Png(40, qRgb(255, 0, 0)), 200, "image/png"));
    ASSERT_EQ(m_renderer->LoadURL(CComBSTR(QString::fromStdString(camera.Url("/index.html")).toStdU16String())), S_OK);
    HRESULT hr = E_FAIL;
    const QImage image = Paint(RECT{0, 0, 300, 200}, &hr);
    ASSERT_EQ(hr, S_OK);
    int red = 0;
    int dark = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const QRgb p = image.pixel(x, y);
            red += p == qRgb(255, 0, 0);
            // Pure red has a qGray of 87 (255 * 11 / 32), which is below 100, so it must be
            // excluded or the picture would count as text.
            dark += qGray(p) < 100 && p != qRgb(255, 0, 0);
        }
    // The full picture has 1600 pixels; 800 are enough, so the check doesn't depend on exact
    // scaling or edges.
    EXPECT_GE(red, 40 * 40 / 2);   // the picture
    EXPECT_GT(dark, 0);            // the text
    bool asked = false;
    for (const HttpCamRequest& request : camera.Requests())
        asked = asked || request.path == "/pics/red.png";
    // The request list proves that the picture was fetched from the camera.
    EXPECT_TRUE(asked);
}

TEST_F(Renderer, AnswersOnlyItsInterface)
{
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(m_renderer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    ComPtr<IDispatch> dispatch;
    // The object has no automation interface, so asking for IDispatch must fail while IUnknown is
    // answered.
    EXPECT_EQ(m_renderer->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), E_NOINTERFACE);
    EXPECT_EQ(m_renderer->LoadEx(nullptr), E_POINTER);
}

}   // namespace HtmlRendererTest
