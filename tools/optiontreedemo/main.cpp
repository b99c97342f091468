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
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/moduleregister.h"

namespace {

// Cameras with every kind of item, rules, an appender template, a nested modal edit and a
// group setting.
constexpr char16_t kSample[] =
    uR"(<config displayname="`Camera site" splitter="40%" size="720,520">
  <cams displayname="`Cameras" expand="true" group-edit="cam">
    <cam displayname="name" expand="true" removable="true">
      <name displayname="`Name" type="BSTR" info="`The name operators see in the device list"
            check_value=".length &gt; 0" onerror="../../../messages/emptyname">Gate</name>
      <address displayname="`Address" type="IP" info="`Address of the camera on the network">127.0.0.1</address>
      <port displayname="`Port" type="UINT16" min="1" max="65535" info="`TCP port of the camera">80</port>
      <protocol displayname="`Protocol" type="BSTR" lookup="../../../protocols/*"
                info="`Camera protocol">pelco-d</protocol>
      <password displayname="`Password" type="BSTR" password="true"
                info="`Password of the camera's web interface">secret</password>
      <zoom displayname="`Zoom" type="DOUBLE" info="`Zoom factor of the home position">1.5</zoom>
      <speed displayname="`Pan speed" type="INT32" min="1" max="64" step="1" check_value="&lt;= 48"
             info="`Pan speed; above 48 the camera skips">32</speed>
      <enabled displayname="`Enabled" type="bool" info="`Whether the server drives the camera">true</enabled>
      <overlay displayname="`Overlay colour" type="RGBQUAD" info="`Colour of the text overlay">#ffc000</overlay>
      <installed type="SYSTEMTIME" displayname="`Installed"><date>2026-03-14</date><time>09:30:00</time></installed>
      <manual displayname="`Manual" type="URL" summary="`Camera manual"
              info="`Opens the manual in the browser">http://127.0.0.1/manual.html</manual>
      <ptz displayname="`Presets" custom="modal-edit" size="420,260">
        <home displayname="`Home preset" type="INT32" min="0" max="255">1</home>
        <tour displayname="`Tour" type="bool">false</tour>
      </ptz>
    </cam>
    <cam displayname="name" removable="true">
      <name displayname="`Name" type="BSTR" check_value=".length &gt; 0"
            onerror="../../../messages/emptyname">Yard</name>
      <address displayname="`Address" type="IP">127.0.0.2</address>
      <port displayname="`Port" type="UINT16" min="1" max="65535">8080</port>
      <protocol displayname="`Protocol" type="BSTR" lookup="../../../protocols/*">axis</protocol>
      <password displayname="`Password" type="BSTR" password="true"></password>
      <zoom displayname="`Zoom" type="DOUBLE">1</zoom>
      <speed displayname="`Pan speed" type="INT32" min="1" max="64" check_value="&lt;= 48">40</speed>
      <enabled displayname="`Enabled" type="bool">false</enabled>
      <overlay displayname="`Overlay colour" type="RGBQUAD">#00a0ff</overlay>
      <installed type="SYSTEMTIME" displayname="`Installed"><date>2025-11-02</date><time>14:00:00</time></installed>
      <manual displayname="`Manual" type="URL" summary="`Camera manual">http://127.0.0.1/manual.html</manual>
      <ptz displayname="`Presets" custom="modal-edit" size="420,260">
        <home displayname="`Home preset" type="INT32" min="0" max="255">2</home>
        <tour displayname="`Tour" type="bool">true</tour>
      </ptz>
    </cam>
    <template add=".." from="*">
      <cam displayname="name" expand="true" removable="true">
        <name displayname="`Name" type="BSTR" check_value=".length &gt; 0">New camera</name>
        <address displayname="`Address" type="IP">127.0.0.1</address>
        <port displayname="`Port" type="UINT16" min="1" max="65535">80</port>
        <protocol displayname="`Protocol" type="BSTR" lookup="../../../protocols/*">pelco-d</protocol>
        <enabled displayname="`Enabled" type="bool">true</enabled>
      </cam>
    </template>
  </cams>
  <server displayname="`Server" expand="true">
    <listen displayname="`Listen port" type="UINT16" min="1" max="65535" unique="../*"
            info="`Port the server listens on">2221</listen>
    <datagram displayname="`Datagram port" type="UINT16" min="1" max="65535"
              info="`Port of the client's datagrams">2222</datagram>
    <log displayname="`Log folder" type="BSTR" readonly="true"
         info="`Read-only: set by the installation">/var/log/qvveyra</log>
  </server>
  <protocols hidden="true">
    <p type="BSTR" displayname="`Pelco D">pelco-d</p>
    <p type="BSTR" displayname="`Pelco P">pelco-p</p>
    <p type="BSTR" displayname="`Axis HTTP">axis</p>
  </protocols>
  <messages hidden="true"><emptyname>A camera needs a name</emptyname></messages>
</config>)";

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
    const HRESULT loaded = argc == 2 ? config.Load(path.c_str(), nullptr) : config.Load(nullptr, CComBSTR(kSample));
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
