// optiontreedemo: the option-tree editor as an outside caller meets it. It opens a described
// document (a sample of cameras, or the file named on the command line) in the modal tree of
// the component's OptionTreeCtrl class and, after OK, prints the edited document on standard
// output. Cancel prints nothing and leaves the document as it was.
//
// The class comes from <program folder>/mh/mhcfg.so through COM activation; when it is not
// registered yet the program registers that module (into $QV_REGISTRY_DIR when set).
//
// Exit codes: 0 after OK, 1 after Cancel, 2 when the document or the control cannot be made.

#include <QApplication>
#include <cstdio>
#include <string>

#include "configuration/module/classes.h"
#include "configuration/optiontree/ctrl/xmlpropdlgex.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "tools/optiontreedemo/sampledocument.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/moduleregister.h"

namespace {

std::u16string Widen(const char* text)
{
    return Utf8ToUtf16(text);
}

// The class reachable through activation: registered already, or registered now from the
// program's own mh/ folder.
bool EnsureControlClass()
{
    ComPtr<IUnknown> probe;
    if (SUCCEEDED(CoCreateInstance(CLSID_OptionTreeCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&probe))))
        return true;
    const std::string module = ProgramFolder() + "/mh/mhcfg.so";
    std::string error;
    if (!RegisterComponentModule(module, error)) {
        std::fprintf(stderr,
                     "optiontreedemo: %s could not be registered (%s); QV_REGISTRY_DIR may name a "
                     "folder of your own for the registry\n",
                     module.c_str(), error.c_str());
        return false;
    }
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::fprintf(stderr, "usage: optiontreedemo [described-document.xml]\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) || !EnsureControlClass())
        return 2;

    XmlConfig::CXmlConfig config;
    const std::u16string path = argc == 2 ? Widen(argv[1]) : std::u16string();
    const HRESULT loaded = argc == 2 ? config.Load(path.c_str(), nullptr) : config.Load(nullptr, CComBSTR(OptionTreeDemo::kSample));
    if (FAILED(loaded) || !config.m_spConfigRoot) {
        std::fprintf(stderr, "optiontreedemo: the document %s did not load (0x%08X)\n",
                     argc == 2 ? argv[1] : "sample", unsigned(loaded));
        return 2;
    }

    const HRESULT shown = XmlConfig::CXmlPropDlgEx::ShowDlg(config.m_spConfigRoot, nullptr, nullptr, nullptr);
    if (FAILED(shown)) {
        std::fprintf(stderr, "optiontreedemo: the option tree did not open (0x%08X)\n", unsigned(shown));
        return 2;
    }
    if (shown != S_OK)
        return 1;
    CComBSTR xml;
    if (FAILED(config.m_spConfigRoot->GetXml(&xml))) {
        std::fprintf(stderr, "optiontreedemo: the edited document has no text\n");
        return 2;
    }
    const std::string text = Utf16ToUtf8(std::u16string(xml.View()));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
