// The object-reference scan over arbitrary bytes with a sink that rewrites standard records
// into custom ones of the same size and descends into custom data, as the channel does. A
// second scan runs over the rewritten buffer. Findings are reads or writes outside the
// buffer and scans that never end.
#include <cstdint>
#include <vector>

#include "transport/qvdc/objrefscan.h"
#include "transport/qvdc/transportmessages.h"

namespace {

class CRewritingSink : public qvdc::IMEOWSink {
public:
    HRESULT On_OBJREF(BYTE* record, DWORD size) override
    {
        const DWORD flags = qvdc::LoadLE32(record + 4);
        if (flags == 4) {
            const HRESULT hr = qvdc::ForEachOBJREF(record + 48, size - 48, this);
            return hr == S_FALSE ? S_OK : hr;
        }
        if (flags == 1) {
            qvdc::StoreLE32(record + 4, 4);
            qvdc::StoreLE32(record + 40, 0);
            qvdc::StoreLE32(record + 44, size - 48);
            return S_OK;
        }
        if (flags == 2)
            return S_OK;
        return E_UNEXPECTED;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<BYTE> buffer(data, data + size);
    CRewritingSink sink;
    const HRESULT first = qvdc::ForEachOBJREF(buffer.data(), buffer.size(), &sink);
    if (first == S_OK)
        (void)qvdc::ForEachOBJREF(buffer.data(), buffer.size(), &sink);
    return 0;
}
