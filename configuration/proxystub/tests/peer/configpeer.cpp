// The second process of the tests between processes: reaches the document of the first one
// through the test class over the transport, reads and changes it and saves it, printing one
// line per result ("name=value"; "ERROR ..." when a step fails). Then it holds one element,
// prints "holding", waits (up to 60 s) for the file named by its third argument, calls the
// element again and prints the results. It ends when its standard input closes.
//
// Arguments: the first process's transport address, the path to save to, the signal file.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "configuration/configinterfaces.h"
#include "configuration/proxystub/tests/peer/confighost.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "transport/qvdc/qvdcommanager.h"

namespace configpeer {

int g_failures = 0;

bool Check(HRESULT hr, const char* what)
{
    std::printf("%s=0x%08X\n", what, unsigned(hr));
    if (FAILED(hr)) {
        std::printf("ERROR %s\n", what);
        ++g_failures;
    }
    std::fflush(stdout);
    return SUCCEEDED(hr);
}

void Print(const char* name, const std::string& value)
{
    std::printf("%s=%s\n", name, value.c_str());
    std::fflush(stdout);
}

std::string Text(BSTR s)
{
    return s ? Utf16ToUtf8(BstrView(s)) : std::string("(null)");
}

template <class Itf>
ComPtr<Itf> SelectOne(IConfigElement* from, const char16_t* path, const char* what)
{
    ComPtr<IUnknown> found;
    ComPtr<Itf> itf;
    CComBSTR xpath(path);
    if (Check(from->SelectSingle(xpath, &found), what))
        Check(found->QueryInterface(IIDOf<Itf>(), reinterpret_cast<void**>(&itf)), what);
    return itf;
}

bool FileExists(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0;
}

void Run(qvdc::IQVDCOMManager* manager, const char* address, const char* savePath, const char* signal)
{
    ComPtr<ITestConfigHost> host;
    CComBSTR connection{std::string_view(address)};
    if (!Check(manager->CreateInstance(connection, CLSID_TestConfigHost, IIDOf<ITestConfigHost>(), 0,
                                       reinterpret_cast<void**>(&host)),
               "create"))
        return;
    ComPtr<IConfigRoot> root;
    if (!Check(host->GetConfigRoot(&root), "root"))
        return;
    ComPtr<IConfigElement> top;
    if (!Check(root->GetRootElement(&top), "top"))
        return;

    // An element by XPath, its attribute and its text node.
    ComPtr<IConfigElement> gate = SelectOne<IConfigElement>(top.Get(), u"cams/cam[@name='Gate']", "gate");
    if (!gate)
        return;
    // An element passed back to the first process arrives there as a proxy: the DOM node
    // behind it cannot be reached, and the methods that need it say so.
    {
        DWORD type = 5;
        const HRESULT hr = root->GetType(gate.Get(), &type);
        std::printf("value-type=0x%08X %u\n", unsigned(hr), unsigned(type));
        ComPtr<IConfigElement> again = SelectOne<IConfigElement>(top.Get(), u"cams/cam[1]", "again");
        if (again)
            std::printf("value-same=0x%08X\n", unsigned(gate->CompareRef(again.Get())));
    }
    ComPtr<IConfigAttribute> speed;
    CComBSTR speedName(u"speed");
    if (Check(gate->GetAttribute(speedName, &speed), "attribute")) {
        BSTR value = nullptr;
        Check(speed->GetText(&value), "attribute-get");
        Print("value-speed", Text(value));
        SysFreeString(value);
        CComBSTR changed(u"75");
        Check(speed->SetText(changed), "attribute-set");
    }
    ComPtr<IConfigText> text = SelectOne<IConfigText>(gate.Get(), u"text()", "text");
    if (text) {
        BSTR value = nullptr;
        Check(text->GetText(&value), "text-get");
        Print("value-text", Text(value));
        SysFreeString(value);
        CComBSTR changed(u"Gate, north side \u00fc");
        Check(text->SetText(changed), "text-set");
    }

    // A new element with an attribute, then every camera name through a selection.
    ComPtr<IConfigElement> cams = SelectOne<IConfigElement>(top.Get(), u"cams", "cams");
    if (!cams)
        return;
    ComPtr<IConfigElement> added;
    CComBSTR camName(u"cam");
    if (Check(cams->CreateElement(camName, &added), "append")) {
        ComPtr<IConfigAttribute> name;
        CComBSTR nameName(u"name");
        if (Check(added->CreateAttribute(nameName, &name), "append-attribute")) {
            CComBSTR dock(u"Dock");
            Check(name->SetText(dock), "append-name");
        }
    }
    ComPtr<IEnumUnknown> names;
    CComBSTR allNames(u"cam/@name");
    if (Check(cams->Select(allNames, &names), "select")) {
        std::string list;
        for (;;) {
            IUnknown* item = nullptr;
            ULONG fetched = 0;
            if (names->Next(1, &item, &fetched) != S_OK || !item)
                break;
            ComPtr<IConfigAttribute> attribute;
            BSTR value = nullptr;
            if (SUCCEEDED(item->QueryInterface(IID_IConfigAttribute, reinterpret_cast<void**>(&attribute))) &&
                SUCCEEDED(attribute->GetText(&value)))
                list += (list.empty() ? "" : ",") + Text(value);
            SysFreeString(value);
            item->Release();
        }
        Print("value-names", list);
    }
    CComBSTR path{std::string_view(savePath)};
    Check(root->Save(path, nullptr), "save");
    Print("changed", "1");

    // An element the first process removes while this one holds it.
    ComPtr<IConfigElement> yard = SelectOne<IConfigElement>(top.Get(), u"cams/cam[@name='Yard']", "yard");
    if (!yard)
        return;
    Print("holding", "1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FileExists(signal) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ComPtr<IConfigElement> parent;
    std::printf("removed-parent=0x%08X\n", unsigned(yard->GetParent(&parent)));
    BSTR name = nullptr;
    const HRESULT hr = yard->GetName(&name);
    std::printf("removed-name=0x%08X %s\n", unsigned(hr), Text(name).c_str());
    SysFreeString(name);
    std::fflush(stdout);
}

}   // namespace configpeer

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::printf("ERROR usage: configpeer <address> <save path> <signal file>\n");
        return 2;
    }
    // The transport as programs use it: the registered component (which finds the classes
    // and proxy/stub classes of the registry).
    qvdc::IQVDCOMManager* manager = nullptr;
    HRESULT hr = CoCreateInstance(qvdc::CLSID_QVDCOMManager, nullptr, CLSCTX_INPROC_SERVER,
                                  IIDOf<qvdc::IQVDCOMManager>(), reinterpret_cast<void**>(&manager));
    if (FAILED(hr)) {
        std::printf("ERROR manager 0x%08x\n", unsigned(hr));
        return 1;
    }
    configpeer::Run(manager, argv[1], argv[2], argv[3]);
    std::printf("done=%d\n", configpeer::g_failures);
    std::fflush(stdout);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    manager->Release();
    return 0;
}
