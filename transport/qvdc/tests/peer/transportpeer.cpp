// The other process of the transport tests: serves the test classes through its own
// transport manager on 127.0.0.1 and prints its address ("address=<text>"); ends when its
// standard input closes.

#include <cstdio>
#include <string>

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/tests/peer/transporttest.h"

int main()
{
    HRESULT hr = RegisterTransportTestClasses(true);
    if (FAILED(hr)) {
        std::printf("error=register 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    qvdc::IQVDCOMManager* manager = nullptr;
    hr = qvdc::CQVDCOMManager::CreateOrGet(nullptr, IIDOf<qvdc::IQVDCOMManager>(), reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) {
        std::printf("error=manager 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    CComBSTR address;
    hr = manager->GetLocalMoniker(&address);
    if (FAILED(hr)) {
        std::printf("error=address 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("address=%s\n", Utf16ToUtf8(std::u16string_view(address)).c_str());
    std::fflush(stdout);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    manager->Release();
    return 0;
}
