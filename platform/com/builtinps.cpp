/*
 * Carries IEnumMoniker calls between a caller and a remote enumerator. The caller holds a
 * CEnumMonikerProxy, which sends each call through its ProxyCore by method number; the functions
 * in the method table make the matching call on the real object. Next alone changes shape on the
 * way, since the proxy rebuilds a batch from single fetches. The descriptor list feeds both
 * IsBuiltinPSInterface and the factory, so an interface added there is known to both.
 */
#include "platform/com/builtinps.h"

#include <mutex>

#include "platform/com/moniker.h"
#include "platform/com/psframework.h"

namespace builtinps_detail {

// Next's remote form fetches one moniker: "oI", answered S_OK with it or S_FALSE at the end.
HRESULT NextOneStub(void* object, const ArgSlot* args)
{
    // The fetched count may be null because exactly one item is asked for: the result code alone
    // tells whether it came.
    return static_cast<IEnumMoniker*>(object)->Next(1, reinterpret_cast<IMoniker**>(args[0]), nullptr);
}

class CEnumMonikerProxy final : public IEnumMoniker, public ProxyPart {
public:
    // Method numbers handed to Caller. They follow the row order of kEnumMonikerMethods, so a
    // change to one needs the same change in the other.
    enum { kNext, kSkip, kReset, kClone };
    virtual ~CEnumMonikerProxy() = default;
    PTZ_PROXY_UNKNOWN()
    STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override
    {
        // Cleared before the checks, so an early error return leaves a count of 0.
        if (pceltFetched)
            *pceltFetched = 0;
        if (celt == 0)
            return E_INVALIDARG;
        // A count is needed for more than one item, because S_FALSE alone would not say how many
        // arrived.
        if (!rgelt || (celt > 1 && !pceltFetched))
            return E_POINTER;
        ULONG fetched = 0;
        HRESULT hr = S_OK;
        // With celt 3 and two monikers left, two calls give S_OK and the third S_FALSE: fetched is
        // 2, and the caller gets S_FALSE with a count of 2.
        while (fetched < celt) {
            rgelt[fetched] = nullptr;
            hr = Caller{m_core, kNext}(&rgelt[fetched]);
            // Only S_OK delivers an item. A pointer that came with another result is released here
            // and not counted.
            if (hr != S_OK && rgelt[fetched]) {
                rgelt[fetched]->Release();
                rgelt[fetched] = nullptr;
            }
            if (hr != S_OK || !rgelt[fetched])
                break;
            ++fetched;
        }
        if (FAILED(hr)) {
            // A lost sender must not pass for a short list.
            for (ULONG i = 0; i < fetched; ++i) {
                rgelt[i]->Release();
                rgelt[i] = nullptr;
            }
            return hr;
        }
        if (hr == S_OK && fetched < celt)
            return E_UNEXPECTED;   // S_OK without a moniker
        if (pceltFetched)
            *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override { return Caller{m_core, kSkip}(celt); }
    STDMETHODIMP Reset() override { return Caller{m_core, kReset}(); }
    STDMETHODIMP Clone(IEnumMoniker** ppenum) override { return Caller{m_core, kClone}(ppenum); }
};

void* MakeEnumMonikerProxy(ProxyCore* core)
{
    auto* p = new CEnumMonikerProxy;
    p->m_core = core;
    // Converted to IEnumMoniker* before it becomes void*, because the class has two bases;
    // DeleteEnumMonikerProxy casts back through the same type.
    return static_cast<IEnumMoniker*>(p);
}

void DeleteEnumMonikerProxy(void* itf)
{
    delete static_cast<CEnumMonikerProxy*>(static_cast<IEnumMoniker*>(itf));
}

const MethodDesc kEnumMonikerMethods[] = {
    {"Next", "oI", &IID_IMoniker, &NextOneStub},
    {"Skip", "L", nullptr, &StubCall<&IEnumMoniker::Skip>},
    {"Reset", "", nullptr, &StubCall<&IEnumMoniker::Reset>},
    {"Clone", "oI", &IID_IEnumMoniker, &StubCall<&IEnumMoniker::Clone>},
};

const InterfaceDesc kEnumMonikerDesc{IID_IEnumMoniker,     u"IEnumMoniker",        7, kEnumMonikerMethods, {},
                                     &MakeEnumMonikerProxy, &DeleteEnumMonikerProxy};
const InterfaceDesc* const kDescs[] = {&kEnumMonikerDesc};

}   // namespace builtinps_detail

bool IsBuiltinPSInterface(REFIID riid)
{
    for (const InterfaceDesc* desc : builtinps_detail::kDescs)
        if (desc->iid == riid)
            return true;
    return false;
}

HRESULT GetBuiltinPSFactory(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IPSFactoryBuffer* factory = nullptr;
    const HRESULT hr = CreateTablePSFactory(builtinps_detail::kDescs, &factory);
    if (FAILED(hr))
        return hr;
    const HRESULT answer = factory->QueryInterface(riid, ppv);
    // Drops the creation reference whatever the answer; on success the caller keeps the one
    // QueryInterface added.
    factory->Release();
    return answer;
}
