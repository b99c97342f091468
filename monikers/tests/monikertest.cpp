#include "monikers/tests/monikertest.h"

#include "platform/registry/registry.h"

namespace monikertest {

void RegisteredMonikers::RegisterProgId(const std::u16string& progId, REFCLSID clsid)
{
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, progId + u"\\CLSID"), LONG(ERROR_SUCCESS));
    ASSERT_EQ(key.SetStringValue(u"", GuidToString16(clsid).c_str()), LONG(ERROR_SUCCESS));
}

HRESULT Parse(const std::u16string& text, ComPtr<IMoniker>& out, ULONG* eaten)
{
    ComPtr<IBindCtx> bindCtx;
    HRESULT hr = CreateBindCtx(0, &bindCtx);
    if (FAILED(hr))
        return hr;
    ULONG count = 0;
    out.Release();
    hr = MkParseDisplayName(bindCtx, text.c_str(), &count, &out);
    if (eaten)
        *eaten = count;
    return hr;
}

std::u16string DisplayName(IMoniker* moniker)
{
    LPOLESTR text = nullptr;
    if (!moniker || FAILED(moniker->GetDisplayName(nullptr, nullptr, &text)) || !text)
        return u"<error>";
    std::u16string result(text);
    CoTaskMemFree(text);
    return result;
}

}   // namespace monikertest
