// A document held by this process, read and changed from a second process over loopback
// through the transport: the second process reaches it through a test class marked for remote
// creation, and the component's proxy/stub class carries every call. Both processes use the
// components as programs do: registered in one registry folder and loaded from it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "configuration/configinterfaces.h"
#include "configuration/module/registration.h"
#include "configuration/module/tests/component.h"
#include "configuration/proxystub/tests/peer/confighost.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "transport/protocol/tests/childprocess.h"
#include "transport/protocol/tests/mhptestkit.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/stub.h"

namespace configps_e2e {

// The peer's expected answers follow from this text: speed 50 and "Gate camera" come from the
// first cam. The test later looks for speed 75 and a third cam named Dock, and removes Yard
// itself. Changing a name or value here means changing those expectations too.
constexpr char16_t kDocument[] =
    u"<config><cams>"
    u"<cam name='Gate' speed='50'>Gate camera</cam>"
    u"<cam name='Yard' speed='20'>Yard camera</cam>"
    u"</cams></config>";

// Registered module paths are made absolute, so that loading them does not depend on a process's
// working directory. When realpath fails, for example because the file is missing, the path is
// returned as it was given.
std::string RealPath(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? resolved : path;
}

// Registers the transport component with its DllRegisterServer.
HRESULT RegisterTransportComponent()
{
    void* module = dlopen(RealPath(QVDC_COMPONENT_PATH).c_str(), RTLD_NOW | RTLD_LOCAL);
    // A module that did not load, or one without the export, leaves reg null and ends in E_FAIL.
    auto reg = module ? reinterpret_cast<PfnDllRegisterServer>(dlsym(module, "DllRegisterServer")) : nullptr;
    return reg ? reg() : E_FAIL;
}

// The test component's class (allowed for remote creation) and its interface's proxy/stub class.
HRESULT WriteTestHostKeys()
{
    const std::u16string module = Utf8ToUtf16(RealPath(CFGPS_TESTHOST_PATH));
    // One module serves both classes, so the two CLSID keys get the same InprocServer32 path.
    for (const CLSID* clsid : {&CLSID_TestConfigHost, &CLSID_TestConfigHostPS}) {
        CRegKey server;
        if (server.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(*clsid) + u"\\InprocServer32") !=
                ERROR_SUCCESS ||
            server.SetStringValue(nullptr, module) != ERROR_SUCCESS ||
            server.SetStringValue(u"ThreadingModel", u"Both") != ERROR_SUCCESS)
            return E_FAIL;
    }
    // Only the host class gets the remote creation mark, on its CLSID key itself and not on
    // InprocServer32; the proxy/stub class stays without it.
    CRegKey allowed;
    if (allowed.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(CLSID_TestConfigHost)) != ERROR_SUCCESS ||
        allowed.SetDWORDValue(qvdc::kRemoteCreatable, 1) != ERROR_SUCCESS)
        return E_FAIL;
    // COM finds the proxy/stub class of an interface through the default value of this key.
    // Without it, ITestConfigHost could not be marshaled between the two processes.
    CRegKey itf;
    if (itf.Create(HKEY_CLASSES_ROOT,
                   u"Interface\\" + GuidToString16(IIDOf<ITestConfigHost>()) + u"\\ProxyStubClsid32") != ERROR_SUCCESS ||
        itf.SetStringValue(nullptr, GuidToString16(CLSID_TestConfigHostPS)) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

// A file that cannot be opened gives an empty string, so the searches in the test then fail on
// their own.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class ConfigAcrossProcesses : public ::testing::Test, public MhpTest {
protected:
    // The order is fixed: registration comes first because CoCreateInstance finds its classes
    // through those keys, then the document is loaded and given to the host, and the peer starts
    // last, when there is something for it to reach.
    void SetUp() override
    {
        ASSERT_TRUE(m_component.Load()) << dlerror();
        ASSERT_EQ(m_component.registerServer(), S_OK);
        ASSERT_EQ(RegisterTransportComponent(), S_OK);
        ASSERT_EQ(WriteTestHostKeys(), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_ConfigRoot, nullptr, CLSCTX_INPROC_SERVER, IID_IConfigRoot,
                                   reinterpret_cast<void**>(&m_root)),
                  S_OK);
        CComBSTR xml(kDocument);
        ASSERT_EQ(m_root->LoadXml(xml), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_TestConfigHost, nullptr, CLSCTX_INPROC_SERVER, IIDOf<ITestConfigHost>(),
                                   reinterpret_cast<void**>(&m_host)),
                  S_OK);
        ASSERT_EQ(m_host->SetConfigRoot(m_root.Get()), S_OK);
        ASSERT_EQ(CoCreateInstance(qvdc::CLSID_QVDCOMManager, nullptr, CLSCTX_INPROC_SERVER,
                                   IIDOf<qvdc::IQVDCOMManager>(), reinterpret_cast<void**>(&m_manager)),
                  S_OK);
        CComBSTR address;
        // The moniker is how the peer finds this process; it goes to the peer as UTF-8 on the
        // command line, followed by the save path and the signal path.
        ASSERT_EQ(m_manager->GetLocalMoniker(&address), S_OK);
        m_savePath = Dir().File("saved.xml");
        m_signal = Dir().File("removed");
        m_peer = std::make_unique<ChildProcess>(
            std::vector<std::string>{CFGPS_PEER_PATH, Utf16ToUtf8(std::u16string_view(address)), m_savePath, m_signal},
            Dir().File("peer.out"));
        ASSERT_NE(m_peer->Pid(), 0);
    }
    // Also runs when an ASSERT in SetUp stopped halfway, so m_peer and m_host are tested before
    // use. The peer ends first, while the manager and the document it calls into still exist.
    void TearDown() override
    {
        if (m_peer && m_peer->Running()) {
            EXPECT_TRUE(m_peer->CloseInputAndWait(20000));
            EXPECT_EQ(m_peer->Output().find("ERROR"), std::string::npos) << m_peer->Output();
        }
        m_peer.reset();
        m_manager = nullptr;
        // The host is told to drop the document before its own pointer goes, so that it does not
        // keep the root alive.
        if (m_host)
            (void)m_host->SetConfigRoot(nullptr);
        m_host = nullptr;
        m_root = nullptr;
    }
    // Waits up to 30 seconds for the peer to print a line beginning with the name and an equals
    // sign, and returns what follows it.
    std::string Line(const std::string& name) { return m_peer->WaitForLine(name + "=", 30000); }
    std::string Xml()
    {
        BSTR xml = nullptr;
        EXPECT_EQ(m_root->GetXml(&xml), S_OK);
        std::string text = Utf16ToUtf8(BstrView(xml));
        SysFreeString(xml);
        return text;
    }

    // Declared before the pointers below, so it is destroyed after them.
    MhcfgComponent m_component;
    ComPtr<IConfigRoot> m_root;
    ComPtr<ITestConfigHost> m_host;
    ComPtr<qvdc::IQVDCOMManager> m_manager;
    std::unique_ptr<ChildProcess> m_peer;
    std::string m_savePath;
    std::string m_signal;
};

TEST_F(ConfigAcrossProcesses, SecondProcessReadsAndChangesTheLiveDocument)
{
    // Also a point of synchronization: the document is not examined before the peer has reported
    // its changes.
    ASSERT_EQ(Line("changed"), "1") << m_peer->Output();
    // 0x80004002 is E_NOINTERFACE.
    EXPECT_EQ(Line("value-type"), "0x80004002 0");
    EXPECT_EQ(Line("value-same"), "0x80004002");
    EXPECT_EQ(Line("value-speed"), "50");
    EXPECT_EQ(Line("value-text"), "Gate camera");
    EXPECT_EQ(Line("value-names"), "Gate,Yard,Dock");

    // Every change landed in this process's document, and the save wrote this process's file.
    const std::string xml = Xml();
    // The bytes c3 bc are the UTF-8 form of a u with diaeresis, so this also checks that text
    // outside ASCII survives the crossing.
    EXPECT_NE(xml.find("<cam name=\"Gate\" speed=\"75\">Gate, north side \xc3\xbc</cam>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<cam name=\"Dock\"/>"), std::string::npos) << xml;
    const std::string saved = ReadFile(m_savePath);
    EXPECT_NE(saved.find("speed=\"75\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("<cam name=\"Dock\"/>"), std::string::npos) << saved;

    // This process removes the element the second one holds: the second one's calls on it
    // answer as calls on a removed element do here.
    ASSERT_EQ(Line("holding"), "1") << m_peer->Output();
    ComPtr<IConfigElement> top;
    ASSERT_EQ(m_root->GetRootElement(&top), S_OK);
    ComPtr<IUnknown> found;
    CComBSTR yardPath(u"cams/cam[@name='Yard']");
    ASSERT_EQ(top->SelectSingle(yardPath, &found), S_OK);
    ComPtr<IConfigElement> yard;
    ASSERT_EQ(found->QueryInterface(IID_IConfigElement, reinterpret_cast<void**>(&yard)), S_OK);
    ASSERT_EQ(yard->Remove(), S_OK);
    // The temporary stream is closed at the end of this statement, so the file is complete at
    // once. It must follow Remove, because the peer takes it as the sign that the element is gone.
    std::ofstream(m_signal) << "removed\n";

    // 0x80070490 is the HRESULT form of ERROR_NOT_FOUND: a removed element has no parent, although
    // its name can still be read, as the next line expects.
    EXPECT_EQ(Line("removed-parent"), "0x80070490") << m_peer->Output();
    EXPECT_EQ(Line("removed-name"), "0x00000000 cam");
    EXPECT_EQ(Line("done"), "0") << m_peer->Output();
    EXPECT_EQ(Xml().find("Yard"), std::string::npos);
}

}   // namespace configps_e2e
