// A program that meets qvmk only through the registry: it parses its argument with
// MkParseDisplayName and prints the moniker's display name (UTF-8, one line). Exit status 0,
// or 1 with the failing HRESULT on standard error.

#include <cstdio>

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/moniker.h"
#include "platform/com/taskmem.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <display name>\n", argv[0]);
        return 2;
    }
    const std::u16string text = Utf8ToUtf16(argv[1]);
    ComPtr<IBindCtx> bindCtx;
    HRESULT hr = CreateBindCtx(0, &bindCtx);
    ComPtr<IMoniker> moniker;
    ULONG eaten = 0;
    if (SUCCEEDED(hr))
        hr = MkParseDisplayName(bindCtx, text.c_str(), &eaten, &moniker);
    LPOLESTR name = nullptr;
    if (SUCCEEDED(hr))
        hr = moniker->GetDisplayName(bindCtx, nullptr, &name);
    if (FAILED(hr)) {
        std::fprintf(stderr, "failed: 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("%s\n", Utf16ToUtf8(name).c_str());
    CoTaskMemFree(name);
    return 0;
}
