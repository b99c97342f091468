// libFuzzer target for property bags kept in storage streams: the bytes are a stream's
// content; the bag is read with every VARIANT type a caller asks for, then written to
// (which rewrites the whole bag) and read back.
//
// Input layout: the first byte picks the property name (of a small set that the seeds
// use) and the type asked for; the rest is the stream's content.

#include <cstddef>
#include <cstdint>

#include "platform/com/comptr.h"
#include "platform/com/propbag.h"
#include "platform/com/storage.h"

namespace {

const char16_t* const kNames[] = {u"Name", u"Value", u"Subnodes", u"x"};
const VARTYPE kTypes[] = {VT_EMPTY, VT_I4, VT_UI4, VT_BSTR, VT_BOOL, VT_I8, VT_R8, VT_UI1};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const char16_t* name = kNames[data[0] & 3];
    const VARTYPE wanted = kTypes[(data[0] >> 2) & 7];

    ComPtr<IStorage> storage;
    ComPtr<IStream> stream;
    ComPtr<IPropertyBag> bag;
    if (FAILED(StgCreateMemoryStorage(&storage)) ||
        FAILED(storage->CreateStream(u"Node", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream)))
        return 0;
    ULONG written = 0;
    if (size > 1 && FAILED(stream->Write(data + 1, ULONG(size - 1), &written)))
        return 0;
    if (FAILED(stream->QueryInterface(&bag)))
        return 0;

    for (const char16_t* n : kNames) {
        CComVariant v;
        v.vt = wanted == VT_BSTR ? VT_EMPTY : wanted;   // a typed VARIANT with a zero value
        (void)bag->Read(n, &v, nullptr);
    }
    CComVariant value(LONG(7));
    if (SUCCEEDED(bag->Write(name, &value))) {
        CComVariant back;
        if (FAILED(bag->Read(name, &back, nullptr)) || back.vt != VT_I4 || back.lVal != 7)
            __builtin_trap();   // a written property must read back
    }
    return 0;
}
