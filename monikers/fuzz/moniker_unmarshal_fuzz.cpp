// Marshalled monikers from peers: the network and item monikers' UnmarshalInterface on
// arbitrary bytes. Input: the marshal data as it arrives (count, then UTF-16LE text).

#include <cstdint>
#include <cstdlib>

#include "monikers/itemmoniker.h"
#include "monikers/netmoniker.h"
#include "platform/com/comptr.h"
#include "platform/com/streams.h"
#include "platform/com/taskmem.h"

namespace {

template <class T>
void Unmarshal(const std::uint8_t* data, std::size_t size)
{
    ComPtr<IStream> stream;
    if (FAILED(CreateMemoryStreamOnBytes(data, size, &stream)))
        std::abort();
    ComObject<T>* object = nullptr;
    if (FAILED(CreateComObject(&object)))
        std::abort();
    ComPtr<IMoniker> moniker;
    if (SUCCEEDED(object->UnmarshalInterface(stream, IID_IMoniker, reinterpret_cast<void**>(&moniker)))) {
        // What came in must go out again.
        ComPtr<IStream> out;
        if (FAILED(CreateMemoryStream(&out)) ||
            FAILED(object->MarshalInterface(out, IID_IMoniker, nullptr, 0, nullptr, 0)))
            std::abort();
    } else if (moniker) {
        std::abort();
    }
    object->Release();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Unmarshal<CNetMoniker>(data, size);
    Unmarshal<CItemMoniker>(data, size);
    return 0;
}
