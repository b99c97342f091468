#include "serversearch/configurator/serverconfigurator.h"

#include <QApplication>
#include <QThread>

#include <clocale>
#include <cstdio>
#include <cwctype>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/taskmem.h"
#include "platform/ui/qt/prompt.h"
#include "serversearch/configurator/optionsexchanger.h"
#include "connectionbar/barurl.h"

namespace NSServerSearch {

namespace {

// Blanks and non-ASCII as percent-encoded UTF-8; false for a control character.
bool EncodePathPart(std::u16string_view part, std::u16string& out)
{
    for (char16_t c : part)
        if (c < 0x20 || c == 0x7F)
            return false;
    for (char c : Utf16ToUtf8(part)) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", b);
            out += Utf8ToUtf16(hex);
        } else {
            out += char16_t(b);
        }
    }
    return true;
}

bool Join(std::u16string& path, const char16_t* part)
{
    if (part == nullptr || *part == 0)
        return true;
    std::u16string encoded;
    if (!EncodePathPart(part, encoded))
        return false;
    if (encoded.front() == u'/')
        path = std::move(encoded);
    else
        path += u"/" + encoded;
    return true;
}

bool OnGuiThread()
{
    return QApplication::instance() != nullptr && QThread::currentThread() == QApplication::instance()->thread();
}

// Letters and digits as the C runtime classifies them in a Unicode locale of its own: every
// script's letters count, and the result does not depend on the process locale (which Qt
// takes from the environment, and in which a Cyrillic letter may be no letter at all).
bool IsLetterOrDigit(char32_t code)
{
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (unicode == locale_t(0))
        return (code >= U'0' && code <= U'9') || (code >= U'A' && code <= U'Z') || (code >= U'a' && code <= U'z');
    return iswalnum_l(static_cast<wint_t>(code), unicode) != 0;
}

}   // namespace

std::u16string EncodeDisplayName(std::u16string_view name)
{
    std::u16string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        // A letter outside the basic plane is classified, and kept, as its surrogate pair.
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
                          name[i + 1] <= 0xDFFF;
        const char32_t code = pair ? 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(name[i + 1]) - 0xDC00)
                                   : char32_t(c);
        const bool loneSurrogate = !pair && c >= 0xD800 && c <= 0xDFFF;
        if (!loneSurrogate && IsLetterOrDigit(code)) {
            // Copied as it is: the request line carries it as its UTF-8 bytes.
            out += c;
            if (pair)
                out += name[++i];
        } else if (c == u' ') {
            out += u'+';
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "%%%02X", unsigned(c));
            out += Utf8ToUtf16(hex);
        }
    }
    return out;
}

HRESULT BuildRequestPath(IMoniker* moniker, const char16_t* uri, const char16_t* path, std::u16string& result)
{
    if (moniker == nullptr)
        return E_POINTER;
    ComPtr<IBindCtx> context;
    HRESULT hr = CreateBindCtx(0, &context);
    if (FAILED(hr))
        return hr;
    LPOLESTR name = nullptr;
    hr = moniker->GetDisplayName(context, nullptr, &name);
    if (FAILED(hr))
        return hr;
    const std::u16string display = name ? std::u16string(name) : std::u16string();
    CoTaskMemFree(name);
    // The display form: a proxy password in the bind text never reaches the request line.
    std::u16string built = u"/" + EncodeDisplayName(ConnectionBarDisplayForm<char16_t>(display));
    if (!Join(built, uri) || !Join(built, path))
        return E_INVALIDARG;
    result = std::move(built);
    return S_OK;
}

STDMETHODIMP CServerConfigurator::Initialize(HWND hwndParent, IMoniker* pmnkObject, LPWSTR pcszURI, BYTE* pbAuthInfo,
                                             DWORD sizeAuthInfo, DWORD msecShowDialogTimeout, DWORD dwFlags)
{
    m_parent = hwndParent;
    m_object = pmnkObject;
    m_hasUri = pcszURI != nullptr;
    m_uri = pcszURI ? std::u16string(pcszURI) : std::u16string();
    if (pbAuthInfo && sizeAuthInfo)
        m_blob.assign(pbAuthInfo, pbAuthInfo + sizeAuthInfo);
    else
        m_blob.clear();
    m_timeoutMs = msecShowDialogTimeout;
    m_flags = dwFlags;
    return S_OK;
}

STDMETHODIMP CServerConfigurator::GetContent(BSTR szPath, BSTR* pszContent, BSTR* pszMimeType)
{
    if (pszContent == nullptr || pszMimeType == nullptr)
        return E_POINTER;
    std::u16string path;
    const HRESULT hr = BuildRequestPath(m_object.Get(), m_hasUri ? m_uri.c_str() : nullptr, szPath, path);
    if (FAILED(hr))
        return hr;
    if (!OnGuiThread())
        return E_UNEXPECTED;
    CServerOptionsExchangerDlg dialog(m_timeoutMs, m_flags, m_parent);
    std::u16string type, body;
    if (dialog.RunGet(m_object.Get(), path, m_blob.data(), DWORD(m_blob.size()), type, body) != IDOK)
        return E_FAIL;
    *pszContent = SysAllocStringLen(body.data(), UINT(body.size()));
    *pszMimeType = SysAllocStringLen(type.data(), UINT(type.size()));
    return S_OK;
}

STDMETHODIMP CServerConfigurator::SetContent(BSTR szPath, BSTR* pstrContent, BSTR* pstrMimeType)
{
    if (pstrContent == nullptr || pstrMimeType == nullptr)
        return E_POINTER;
    std::u16string path;
    const HRESULT hr = BuildRequestPath(m_object.Get(), m_hasUri ? m_uri.c_str() : nullptr, szPath, path);
    if (FAILED(hr))
        return hr;
    if (!OnGuiThread())
        return E_UNEXPECTED;
    const std::u16string document = *pstrContent ? std::u16string(*pstrContent) : std::u16string();
    const std::u16string type =
        (*pstrMimeType && **pstrMimeType) ? std::u16string(*pstrMimeType) : std::u16string(u"text/xml");
    CServerOptionsExchangerDlg dialog(m_timeoutMs, m_flags, m_parent);
    std::u16string replyType, replyBody;
    if (dialog.RunPost(m_object.Get(), path, m_blob.data(), DWORD(m_blob.size()), type, document, replyType,
                       replyBody) != IDOK)
        // A failed exchange is a failure; only the user's Cancel is the success code S_FALSE.
        return dialog.ShowsError() ? E_FAIL : S_FALSE;
    SysFreeString(*pstrContent);
    SysFreeString(*pstrMimeType);
    *pstrContent = SysAllocStringLen(replyBody.data(), UINT(replyBody.size()));
    *pstrMimeType = SysAllocStringLen(replyType.data(), UINT(replyType.size()));
    return S_OK;
}

}   // namespace NSServerSearch
