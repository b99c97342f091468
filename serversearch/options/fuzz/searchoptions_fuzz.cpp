// LoadFromStorage on arbitrary storage files: the file reader refuses what is not a storage,
// and the tree loader must survive every storage the reader accepts.
#include <cstddef>
#include <cstdint>

#include "platform/com/comptr.h"
#include "platform/com/storage.h"
#include "serversearch/options/optiontree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ComPtr<IStorage> storage;
    if (FAILED(StgOpenStorageOnImage(data, size, &storage)))
        return 0;
    CGenericOptionTree tree;
    (void)tree.LoadFromStorage(storage);
    (void)tree.LoadFromStorage(storage);
    return 0;
}
