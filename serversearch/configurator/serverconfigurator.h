#pragma once
// ServerObjectConfigurator: reads and writes one server's configuration documents over
// that server's HTTP interface. Each GetContent/SetContent runs a small modal progress
// dialog (CServerOptionsExchangerDlg) while a worker does the exchange.
//
// Request path: "/" + EncodeDisplayName(display form of the moniker's display name), then
// the URI and the caller's path, each replacing the path when it begins with "/" and
// appended after a "/" otherwise. The display form drops any proxy password the bind text
// carries, so no password goes into a request line. Blanks and non-ASCII units of the URI
// and the path are percent-encoded (UTF-8); control characters there are refused with
// E_INVALIDARG before anything is sent.
//
// Results: GetContent S_OK / E_FAIL; SetContent S_OK, S_FALSE when the user cancelled,
// E_FAIL when the exchange failed; both pass on the display-name HRESULT without a dialog.
// Calls come on the GUI thread (E_UNEXPECTED elsewhere or without a Qt application).

#include <string>
#include <vector>

#include "configuration/iconfiguration.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/moniker.h"

class QWidget;
using HWND = QWidget*;

namespace NSServerSearch {

inline constexpr CLSID CLSID_ServerObjectConfigurator = MakeGuid("{335FCD76-11A3-4CB5-9ECB-AA3A4934FE00}");

struct IServerObjectConfigurator : IConfiguration {
    STDMETHOD(Initialize)(HWND hwndParent, IMoniker* pmnkObject, LPWSTR pcszURI, BYTE* pbAuthInfo,
                          DWORD sizeAuthInfo, DWORD msecShowDialogTimeout, DWORD dwFlags) = 0;   // 5
};
PTZ_DECLARE_IID(IServerObjectConfigurator, "{4150D980-FCFB-4B44-8DB8-4E72FE7F0DE8}");

// Letters and digits of every script stay (as the C runtime classifies them in a Unicode
// locale, whatever the process locale is; they reach the request line as their UTF-8
// bytes), a blank becomes "+", every other UTF-16 unit "%XX" (upper-case hex, at least two
// digits: "%41F" for a unit of 0x41F that is no letter).
std::u16string EncodeDisplayName(std::u16string_view name);

// The request path for a moniker, URI and path (either may be null or empty).
HRESULT BuildRequestPath(IMoniker* moniker, const char16_t* uri, const char16_t* path, std::u16string& result);

class CServerConfigurator : public ComObjectRoot, public IServerObjectConfigurator {
public:
    BEGIN_COM_MAP(CServerConfigurator)
        COM_INTERFACE_ENTRY(IServerObjectConfigurator)
        COM_INTERFACE_ENTRY(IConfiguration)
    END_COM_MAP()

    enum : DWORD { kKeepDialogOnError = 1 };

    STDMETHOD(GetContent)(BSTR szPath, BSTR* pszContent, BSTR* pszMimeType) override;
    STDMETHOD(SetContent)(BSTR szPath, BSTR* pstrContent, BSTR* pstrMimeType) override;
    STDMETHOD(Initialize)(HWND hwndParent, IMoniker* pmnkObject, LPWSTR pcszURI, BYTE* pbAuthInfo,
                          DWORD sizeAuthInfo, DWORD msecShowDialogTimeout, DWORD dwFlags) override;

private:
    HWND m_parent = nullptr;
    ComPtr<IMoniker> m_object;
    std::u16string m_uri;
    bool m_hasUri = false;
    std::vector<BYTE> m_blob;
    DWORD m_timeoutMs = 0;
    DWORD m_flags = 0;
};

}   // namespace NSServerSearch
