// libFuzzer target for storage files: the bytes are a file image, opened as a storage and
// walked whole: every element enumerated and opened, every stream read to its end and
// asked for a property, every storage opened down to the nesting limit.
//
// Input layout: the first byte's lowest bit asks for the body length and checksum fields
// of the image to be set to match its bytes, so that mutations get past the checksum to
// the structure checks; the rest is the file image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/propbag.h"
#include "platform/com/storage.h"
#include "platform/com/taskmem.h"

namespace {

void Walk(IStorage* storage)
{
    ComPtr<IEnumSTATSTG> elements;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &elements)))
        return;
    STATSTG stat{};
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        if (stat.type == STGTY_STORAGE) {
            ComPtr<IStorage> child;
            if (SUCCEEDED(storage->OpenStorage(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                               &child)))
                Walk(child);
        } else {
            ComPtr<IStream> stream;
            if (SUCCEEDED(storage->OpenStream(stat.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
                BYTE buf[4096];
                ULONG got = 0;
                while (SUCCEEDED(stream->Read(buf, sizeof buf, &got)) && got == sizeof buf) {
                }
                ComPtr<IPropertyBag> bag;
                if (SUCCEEDED(stream->QueryInterface(&bag))) {
                    CComVariant v;
                    (void)bag->Read(u"Name", &v, nullptr);
                }
            }
        }
        CoTaskMemFree(stat.pwcsName);
        stat.pwcsName = nullptr;
    }
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Header: magic (8), version (4), body length (8); the CRC-32 of the body follows it.
void Repair(std::vector<std::uint8_t>& image)
{
    if (image.size() < 24)
        return;
    const std::uint64_t body = image.size() - 24;
    for (int i = 0; i < 8; ++i)
        image[12 + i] = std::uint8_t(body >> (8 * i));
    const std::uint32_t crc = Crc32(image.data() + 20, std::size_t(body));
    for (int i = 0; i < 4; ++i)
        image[image.size() - 4 + i] = std::uint8_t(crc >> (8 * i));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::vector<std::uint8_t> image(data + 1, data + size);
    if (data[0] & 1)
        Repair(image);
    ComPtr<IStorage> root;
    if (SUCCEEDED(StgOpenStorageOnImage(image.data(), image.size(), &root))) {
        STATSTG stat{};
        if (SUCCEEDED(root->Stat(&stat, STATFLAG_DEFAULT)))
            CoTaskMemFree(stat.pwcsName);
        Walk(root);
    }
    return 0;
}
