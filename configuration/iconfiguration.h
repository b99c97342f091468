#pragma once
// IConfiguration: a server's configuration documents, read and written by path. The search
// component's configurator implements it and the configuration store's proxy/stub carries
// it across processes, so it is declared here, below both.

#include "platform/com/unknwn.h"

namespace NSServerSearch {

struct IConfiguration : IUnknown {
    STDMETHOD(GetContent)(BSTR szPath, BSTR* pszContent, BSTR* pszMimeType) = 0;               // 3
    STDMETHOD(SetContent)(BSTR szPath, BSTR* pstrContent, BSTR* pstrMimeType) = 0;             // 4
};
PTZ_DECLARE_IID(IConfiguration, "{9B7A3065-9506-48A3-BE46-1A357AC76780}");

}   // namespace NSServerSearch
