/*
 * Loads a page or a given text into one rich-text document on the calling thread and paints it
 * into a caller's painter. Create must have succeeded before Navigate or LoadHTML, because both
 * write straight into the document it makes. Either one then sets m_loaded, which CreateImage
 * checks along with the document. Painting can be repeated.
 */
#include "configuration/html/createhtmlimage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextFrame>

#include "trace/trace.h"
#include "platform/com/bstr.h"

namespace Html {

CCreateHTMLImage::CCreateHTMLImage(HtmlLoaderLimits limits)
    : m_loader(limits)
{
}

CCreateHTMLImage::~CCreateHTMLImage() = default;

HRESULT CCreateHTMLImage::Create()
{
    if (m_document)
        return S_FALSE;
    // Fonts and layout need the program's GUI application.
    const bool bRes = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (!bRes)
        return TRACE_FAILED_CHECK(bRes, E_UNEXPECTED);
    m_document = std::make_unique<CHtmlDocument>();
    m_document->SetLoader(&m_loader, nullptr);
    return S_OK;
}

HRESULT CCreateHTMLImage::Navigate(BSTR szURL)
{
    if (!szURL)
        return TRACE_FAILED_CHECK(szURL, E_POINTER);
    const std::u16string_view url = BstrView(szURL);
    const SHtmlPage page =
        m_loader.LoadPage(QString(reinterpret_cast<const QChar*>(url.data()), static_cast<qsizetype>(url.size())),
                          nullptr);
    m_document->SetPage(page.html, page.url);
    // LoadPage fills html with an error page on failure, so there is content to paint either way;
    // m_lastOk tells the two apart.
    m_loaded = true;
    m_lastOk = page.ok;
    TRACE_TEXT("CCreateHTMLImage::DocumentComplete\n");
    return S_OK;
}

HRESULT CCreateHTMLImage::LoadHTML(BSTR szHTML)
{
    const std::u16string_view text = BstrView(szHTML);
    m_document->SetPage(QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())),
                        QUrl(QStringLiteral("about:blank")));
    m_loaded = true;
    m_lastOk = true;
    return S_OK;
}

HRESULT CCreateHTMLImage::CreateImage(HDC dc, const RECT& rect)
{
    if (!m_document || !m_loaded)
        return E_NOINTERFACE;
    if (!dc)
        return TRACE_FAILED_CHECK(dc, E_POINTER);
    const int width = static_cast<int>(RectWidth(rect));
    const int height = static_cast<int>(RectHeight(rect));
    if (width <= 0 || height <= 0 || !dc->isActive())
        return TRACE_FAILED_CHECK(width > 0 && height > 0 && dc->isActive(), E_INVALIDARG);
    // Setting the width lays the text out again, so an unchanged width is skipped. The height
    // takes no part in the layout: a page 500 high in a rectangle 200 high is cut at 200.
    if (m_document->textWidth() != width)
        m_document->setTextWidth(width);
    // drawContents clips to the area itself. A page without a background of its own
    // shows on white, as a browser shows it.
    const QRectF area(0, 0, width, height);
    const QBrush background = m_document->rootFrame()->frameFormat().background();
    dc->fillRect(area, background.style() == Qt::NoBrush ? QBrush(Qt::white) : background);
    m_document->drawContents(dc, area);
    return S_OK;
}

}   // namespace Html
