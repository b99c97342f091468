#include "serversearch/engine/monikerkey.h"

#include "monikers/monikerids.h"
#include "platform/base/guid.h"
#include "platform/base/textconv.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"

namespace NSServerSearch {

namespace {

HRESULT KeyAt(IMoniker* moniker, int depth, std::optional<std::u16string>& key)
{
    key.reset();
    if (!moniker)
        return E_POINTER;
    CLSID kind{};
    HRESULT hr = moniker->GetClassID(&kind);
    if (FAILED(hr))
        return hr;
    if (kind == CLSID_NetMoniker) {
        ComPtr<IMonikerInfo> info;
        ComPtr<IMachineInfo> machine;
        CLSID object{};
        if (FAILED(hr = moniker->QueryInterface(IID_IMonikerInfo, reinterpret_cast<void**>(&info))) ||
            FAILED(hr = info->GetObjectClsid(&object)) ||
            FAILED(hr = moniker->QueryInterface(IID_IMachineInfo, reinterpret_cast<void**>(&machine))))
            return hr;
        LPOLESTR id = nullptr;
        if (FAILED(hr = machine->GetMachineId(&id)))
            return hr;
        std::u16string text = u"N" + GuidToString16(object);
        if (id)
            text += id;
        CoTaskMemFree(id);
        key = std::move(text);
        return S_OK;
    }
    if (kind == CLSID_ItemMoniker) {
        ComPtr<IBindCtx> context;
        if (FAILED(hr = CreateBindCtx(0, &context)))
            return hr;
        LPOLESTR name = nullptr;
        if (FAILED(hr = moniker->GetDisplayName(context, nullptr, &name)))
            return hr;
        std::u16string text = u"I";
        if (name)
            text += name;
        CoTaskMemFree(name);
        key = std::move(text);
        return S_OK;
    }
    if (kind != CLSID_ComMoniker || depth >= kMaxMonikerKeyDepth)
        return S_OK;
    ComPtr<IEnumMoniker> parts;
    if (FAILED(hr = moniker->Enum(TRUE, &parts)))
        return hr;
    if (!parts)
        return S_OK;
    ComPtr<IMoniker> first, second;
    if (FAILED(hr = parts->Next(1, &first, nullptr)) || FAILED(hr = parts->Next(1, &second, nullptr)))
        return hr;
    if (!first || !second)
        return S_OK;   // equal to no composite of two parts
    std::optional<std::u16string> left, right;
    if (FAILED(hr = KeyAt(first, depth + 1, left)) || FAILED(hr = KeyAt(second, depth + 1, right)))
        return hr;
    if (!left || !right)
        return S_OK;
    // The left key's length first, so no two pairs of keys join to the same text.
    key = u"C" + Utf8ToUtf16(std::to_string(left->size())) + u":" + *left + *right;
    return S_OK;
}

}   // namespace

HRESULT MonikerKey(IMoniker* moniker, std::optional<std::u16string>& key)
{
    return KeyAt(moniker, 0, key);
}

}   // namespace NSServerSearch
