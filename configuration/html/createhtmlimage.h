#pragma once
// CCreateHTMLImage: the renderer's document. Loads pages through the loader (returning
// when the loader is done, after the "CCreateHTMLImage::DocumentComplete" trace) and
// paints the document into a caller's painter.
//
// Threads: the thread that first calls Create (its document is a QObject of that thread).

#include <memory>

#include "configuration/html/htmldocument.h"
#include "configuration/html/htmlloader.h"
#include "guikit/skintypes.h"
#include "platform/base/hresult.h"
#include "platform/base/wintypes.h"

namespace Html {

class CCreateHTMLImage {
public:
    explicit CCreateHTMLImage(HtmlLoaderLimits limits = {});
    ~CCreateHTMLImage();
    CCreateHTMLImage(const CCreateHTMLImage&) = delete;
    CCreateHTMLImage& operator=(const CCreateHTMLImage&) = delete;

    // S_FALSE when the document exists; E_UNEXPECTED without a QGuiApplication.
    [[nodiscard]] HRESULT Create();
    [[nodiscard]] bool Exists() const { return static_cast<bool>(m_document); }

    // E_POINTER for a null url. S_OK also when the page failed: the error page is loaded.
    [[nodiscard]] HRESULT Navigate(BSTR url);
    // The text as the document (a null text: an empty page).
    [[nodiscard]] HRESULT LoadHTML(BSTR html);
    // Lays the document out at the rectangle's width and paints it at the painter's
    // origin, on the page's background, clipped to the rectangle's size. E_NOINTERFACE
    // before anything was loaded; E_POINTER for a null painter; E_INVALIDARG for a
    // rectangle without area or inactive painter.
    [[nodiscard]] HRESULT CreateImage(HDC dc, const RECT& rect);

    // The last page's outcome (for tests and the dialog).
    [[nodiscard]] bool LastLoadOk() const { return m_lastOk; }
    [[nodiscard]] CHtmlDocument* Document() const { return m_document.get(); }

private:
    CHtmlLoader m_loader;
    std::unique_ptr<CHtmlDocument> m_document;
    bool m_loaded = false;
    bool m_lastOk = false;
};

}   // namespace Html
