/*
 * Looks up the proxy/stub class of an interface in the registry, falls back to the built-in class
 * only when the interface's key cannot be opened there, and refuses every interceptor request.
 */
#include "platform/com/rpcproxy.h"

#include <string>

#include "platform/com/builtinps.h"
#include "platform/registry/registry.h"

HRESULT CoGetInterceptor(REFIID, IUnknown*, REFIID, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CoGetPSClsid(REFIID riid, CLSID* pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    *pclsid = CLSID{};
    const std::u16string path = u"Interface\\" + GuidToString16(riid) + u"\\ProxyStubClsid32";
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != LONG(ERROR_SUCCESS)) {
        if (!IsBuiltinPSInterface(riid))
            return REGDB_E_IIDNOTREG;
        *pclsid = CLSID_BuiltinPS;
        return S_OK;
    }
    char16_t text[64] = {};
    DWORD type = 0;
    // One unit is held back so the text stays zero-terminated: 126 of the 128 bytes are offered.
    DWORD size = sizeof(text) - sizeof(char16_t);
    const LONG rc = RegQueryValueEx(key, u"", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != LONG(ERROR_SUCCESS))
        return REGDB_E_IIDNOTREG;
    std::u16string value(text, size / sizeof(char16_t));
    // The stored size may count terminating zeros, which are not part of the GUID text.
    while (!value.empty() && value.back() == u'\0')
        value.pop_back();
    const auto g = GuidFromString16(value);
    if (type != REG_SZ || !g)
        return REGDB_E_INVALIDVALUE;
    *pclsid = *g;
    return S_OK;
}
