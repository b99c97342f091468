/*
 * Wraps one HTML image object as a COM object. The loading and painting methods take a shared
 * lock, make sure the image exists, then hand it the work, so a load leaves behind the page that a
 * later paint draws. The dialog path is separate: it asks the sink for an address and a parent and
 * starts a browser dialog, using neither the lock nor the document.
 */
#include "configuration/html/htmlrenderer.h"

#include <mutex>

#include "configuration/html/createhtmlimage.h"
#include "trace/trace.h"
#include "platform/com/bstr.h"
#include "platform/com/comobject.h"

namespace Html {

namespace HtmlRendererDetail {

// The COM class HTMLRenderer: one document, used from one thread at a time. The lock only
// keeps a second thread from corrupting the document.
class CHTMLRenderer : public ComObjectRoot, public IHTMLRenderer {
public:
    BEGIN_COM_MAP(CHTMLRenderer)
        COM_INTERFACE_ENTRY(IHTMLRenderer)
    END_COM_MAP()

    STDMETHODIMP LoadURL(BSTR szURL) override
    {
        std::lock_guard lock(m_lock);
        HRESULT hr = CheckAndCreateImage();
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        hr = m_image.Navigate(szURL);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }
    STDMETHODIMP LoadHTML(BSTR szHTML) override
    {
        std::lock_guard lock(m_lock);
        HRESULT hr = CheckAndCreateImage();
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        hr = m_image.LoadHTML(szHTML);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }
    STDMETHODIMP Render(HDC hDC, RECT* pRect) override
    {
        if (!hDC || !pRect)
            return TRACE_FAILED_CHECK(hDC && pRect, E_POINTER);
        std::lock_guard lock(m_lock);
        HRESULT hr = CheckAndCreateImage();
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        hr = m_image.CreateImage(hDC, *pRect);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }
    STDMETHODIMP LoadEx(IHTMLRendererSink* pHTMLRendererSink) override
    {
        if (!pHTMLRendererSink)
            return TRACE_FAILED_CHECK(pHTMLRendererSink, E_POINTER);
        CComBSTR url;
        HRESULT hr = pHTMLRendererSink->GetUrl(&url);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        // The result is dropped on purpose: a sink without a parent leaves the pointer null, which
        // the dialog start accepts.
        HWND parent = nullptr;
        (void)pHTMLRendererSink->GetParentWnd(&parent);
        hr = StartBrowserDialogThread(url.View(), pHTMLRendererSink, parent);
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return S_OK;
    }

private:
    // Runs before each use of the image, with the lock held. The first Create gives S_OK and a
    // repeated one S_FALSE; both pass FAILED, and callers end with their own S_OK so that S_FALSE
    // doesn't leak out.
    HRESULT CheckAndCreateImage()
    {
        const HRESULT hr = m_image.Create();
        if (FAILED(hr))
            return TRACE_FAILED_HR(hr);
        return hr;
    }

    std::mutex m_lock;
    CCreateHTMLImage m_image;
};

}   // namespace HtmlRendererDetail

}   // namespace Html

HRESULT CreateHTMLRenderer(IUnknown* outer, REFIID riid, void** ppv)
{
    return CreateComInstance<Html::HtmlRendererDetail::CHTMLRenderer>(outer, riid, ppv);
}
