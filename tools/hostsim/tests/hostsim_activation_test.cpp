// Local- and remote-server activation against hostsim over the transport on loopback: the
// host server activator turns CoGetClassObject with CLSCTX_LOCAL_SERVER into a creation in
// the host server of the named computer; the client's key sequence with the local protocol
// "MSDCOM"; the activator's connection strings and refusals.
#include <gtest/gtest.h>


#include "monikers/bindinfoholder.h"
#include "monikers/machineid.h"
#include "monikers/netmoniker.h"
#include "monikers/serverkinds.h"
#include "monikers/tests/monikertest.h"
#include "platform/com/serveractivator.h"
#include "platform/host/hostkey.h"
#include "platform/host/hostobjects.h"
#include "platform/host/serverinfo.h"
#include "platform/registry/registry.h"
#include "securityhelper/credentialblob.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "tools/hostsim/hostsimchild.h"
#include "transport/protocol/mhpsettings.h"
#include "transport/qvdc/hostactivator.h"

using namespace monikertest;

namespace hostsim_activation {

constexpr CLSID kVideoServerImplementation = MakeGuid("{0B3EF780-295D-11D8-823E-0008C7B3416D}");
constexpr CLSID kLocalServerClass = MakeGuid("{0B3EF776-295D-11D8-823E-0008C7B3416D}");

void SetHostServerPort(DWORD port)
{
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kMhpSettingsKey), ERROR_SUCCESS);
    if (port)
        ASSERT_EQ(key.SetDWORDValue(u"HostServerPort", port), ERROR_SUCCESS);
    else
        (void)key.DeleteValue(u"HostServerPort");
}

// One registry for the suite, shared with hostsim (registering the modules is slow under
// the sanitizers). hostsim on 127.0.0.2 serves a key unit1/key1; its transport port is the
// host server port the activator uses.
class HostActivation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_registry = new hostsim::ComponentRegistry({MHP_COMPONENT_PATH, QVDC_COMPONENT_PATH, QVRPS_COMPONENT_PATH, QVMK_COMPONENT_PATH, QVDSS_COMPONENT_PATH});
        ASSERT_EQ(s_registry->Error(), "");
        // hostsim names its objects with this computer's machine id: its monikers bind locally.
        s_sim = new hostsim::HostsimChild({HOSTSIM_PATH, "--listen", "127.0.0.2", "--port", "0", "--login",
                                           "operator:s3cret", "--registry", s_registry->Path(), "--key", "unit1/key1",
                                           "--computer", "LOBBY", "--machine-id", Utf16ToUtf8(GetLocalMachineId())},
                                          s_registry->File("hostsim.out"));
        const std::string address = s_sim->WaitForLine("address=");
        ASSERT_FALSE(address.empty()) << s_sim->Output();
        // "{MHOLT|host{http://127.0.0.2:PORT}}"
        const std::size_t colon = address.rfind(':');
        s_port = static_cast<DWORD>(std::stoul(address.substr(colon + 1)));
    }
    static void TearDownTestSuite()
    {
        delete s_sim;
        delete s_registry;
        s_sim = nullptr;
        s_registry = nullptr;
    }
    void SetUp() override
    {
        SetHostServerPort(s_port);
        qvdc::InstallHostServerActivator();
    }
    void TearDown() override { qvdc::RemoveHostServerActivator(); }

    static std::vector<BYTE> Blob(const char16_t* name, const char16_t* password)
    {
        std::vector<BYTE> blob(kCredentialBlobSize);
        DWORD size = kCredentialBlobSize;
        EXPECT_EQ(BuildAuthenticationBlob(name, password, blob.data(), &size), S_OK);
        blob.resize(size);
        return blob;
    }

    static inline hostsim::ComponentRegistry* s_registry = nullptr;
    static inline hostsim::HostsimChild* s_sim = nullptr;
    static inline DWORD s_port = 0;
};

TEST_F(HostActivation, LocalServerActivationCreatesTheClassInTheNamedHostServer)
{
    COSERVERINFO info;
    std::u16string name = u"127.0.0.2";
    info.pwszName = name.data();
    for (const CLSID& clsid : {kVideoServerImplementation, kLocalServerClass}) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, &info, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        ComPtr<IMediaServerObject> server;
        ASSERT_EQ(factory->CreateInstance(nullptr, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&server)),
                  S_OK)
            << s_sim->Output();
        const std::vector<BYTE> blob = Blob(u"operator", u"s3cret");
        ComPtr<IObjectContainer> container;
        EXPECT_EQ(server->GetConfigInterface(IIDOf<IObjectContainer>(), reinterpret_cast<void**>(&container),
                                             LONG(blob.size()), blob.data()),
                  S_OK);
        const std::vector<BYTE> wrong = Blob(u"operator", u"guess");
        ComPtr<IObjectContainer> refused;
        EXPECT_EQ(server->GetConfigInterface(IIDOf<IObjectContainer>(), reinterpret_cast<void**>(&refused),
                                             LONG(wrong.size()), wrong.data()),
                  E_ACCESSDENIED);
    }
    // Without a server name the class is asked of this computer's host server, 127.0.0.1,
    // where nobody listens on that port.
    ComPtr<IMediaServerObject> direct;
    EXPECT_EQ(CoCreateInstance(kLocalServerClass, nullptr, CLSCTX_LOCAL_SERVER, IIDOf<IMediaServerObject>(),
                               reinterpret_cast<void**>(&direct)),
              HRESULT_FROM_WIN32(WSAECONNREFUSED));
}

TEST_F(HostActivation, NoActivatorOrNoServerFailsWithoutHanging)
{
    COSERVERINFO info;
    std::u16string name = u"127.0.0.2";
    info.pwszName = name.data();
    qvdc::RemoveHostServerActivator();
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(kLocalServerClass, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, &info, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(factory);

    // Nobody serves 127.0.0.3 on that port: the factory comes, its creation fails.
    qvdc::InstallHostServerActivator();
    name = u"127.0.0.3";
    info.pwszName = name.data();
    ASSERT_EQ(CoGetClassObject(kLocalServerClass, CLSCTX_REMOTE_SERVER, &info, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ComPtr<IMediaServerObject> server;
    EXPECT_TRUE(
        FAILED(factory->CreateInstance(nullptr, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&server))));
    EXPECT_FALSE(server);
}

TEST(HostServerActivator, ConnectionStringsNameTheComputerAndTheHostServerPort)
{
    TempDir registry;
    ScopedEnv env("QV_REGISTRY_DIR", registry.Path());
    qvdc::InstallHostServerActivator();
    const struct {
        const char16_t* computer;
        DWORD port;   // 0: no setting
        HRESULT result;
        const char16_t* connection;
    } cases[] = {
        {u"", 0, S_OK, u"{MHOLT|host{http://127.0.0.1:3107}}"},
        {nullptr, 4000, S_OK, u"{MHOLT|host{http://127.0.0.1:4000}}"},
        {u"cam-host_2.local", 4000, S_OK, u"{MHOLT|host{http://cam-host_2.local:4000}}"},
        {u"a}proxy{socks://x", 4000, E_INVALIDARG, u""},
        {u"a b", 4000, E_INVALIDARG, u""},
        {u"a|b", 4000, E_INVALIDARG, u""},
        {u"a:1", 4000, E_INVALIDARG, u""},
    };
    for (const auto& c : cases) {
        SetHostServerPort(c.port);
        std::u16string connection;
        EXPECT_EQ(qvdc::HostServerConnectionString(c.computer, connection), c.result)
            << (c.computer ? Utf16ToUtf8(c.computer) : "null");
        if (SUCCEEDED(c.result)) {
            EXPECT_EQ(Utf16ToUtf8(connection), Utf16ToUtf8(c.connection));
        }
    }
    std::u16string name(256, u'a');
    std::u16string connection;
    EXPECT_EQ(qvdc::HostServerConnectionString(name.c_str(), connection), E_INVALIDARG);

    // A refused name gives no class object.
    COSERVERINFO info;
    name = u"a}b";
    info.pwszName = name.data();
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(kLocalServerClass, CLSCTX_LOCAL_SERVER, &info, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              E_INVALIDARG);
    EXPECT_FALSE(factory);
    // Contexts that also take in-process classes reach the activator only with a computer
    // named (the bad name shows it was reached); an in-process context alone never does.
    EXPECT_EQ(CoGetClassObject(kLocalServerClass, CLSCTX_ALL, &info, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              E_INVALIDARG);
    EXPECT_EQ(CoGetClassObject(kLocalServerClass, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              REGDB_E_CLASSNOTREG);
    name = u"127.0.0.2";
    EXPECT_EQ(CoGetClassObject(kLocalServerClass, CLSCTX_INPROC_SERVER, &info, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(factory);
    qvdc::RemoveHostServerActivator();
}

// The client's key sequence with a key moniker hostsim published under this computer's
// machine id: the network moniker takes the local protocol "MSDCOM", plain DCOM, which the
// activator carries to the host server named in the bind text.
TEST_F(HostActivation, KeySequenceThroughTheLocalProtocol)
{
    const std::string text = hostsim::EnumeratedMoniker(
        hostsim::HttpGet("127.0.0.2", static_cast<std::uint16_t>(s_port), "/enum/all"), "key1");
    ASSERT_FALSE(text.empty()) << s_sim->Output();
    ComPtr<IMoniker> parsed;
    ASSERT_EQ(Parse(Utf8ToUtf16(text), parsed), S_OK) << text;
    ComPtr<IBindInfo> bindInfo;
    ASSERT_EQ(parsed.QueryInterface(&bindInfo), S_OK);
    // The bar a search sets; the activator takes the port from its own setting.
    ASSERT_EQ(bindInfo->SetBindInfo(u"host{http://127.0.0.2:1}"), S_OK);

    ComPtr<IBindCtx> bindCtx;
    ASSERT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
    ComPtr<IUnknown> holder;
    ASSERT_EQ(CreateBindInfoHolder(nullptr, IID_IUnknown, reinterpret_cast<void**>(&holder)), S_OK);
    ComPtr<IBindProtocolInfo> protocols;
    ASSERT_EQ(holder.QueryInterface(&protocols), S_OK);
    ASSERT_EQ(protocols->put_LocalProtocol(u"MSDCOM"), S_OK);
    ASSERT_EQ(protocols->put_RemoteProtocol(u"MHOLT"), S_OK);
    const std::vector<BYTE> blob = Blob(u"operator", u"s3cret");
    ComPtr<IAuthenticationInfo> auth;
    ASSERT_EQ(holder.QueryInterface(&auth), S_OK);
    ASSERT_EQ(auth->SetAuthenticationInfo(ULONG(blob.size()), blob.data()), S_OK);
    ASSERT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), holder), S_OK);

    ComPtr<IMediaServerObject> keyObject;
    ASSERT_EQ(
        parsed->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&keyObject)),
        S_OK)
        << s_sim->Output();
    ComPtr<IHostKey> hostKey;
    ASSERT_EQ(keyObject->GetConfigInterface(IIDOf<IHostKey>(), reinterpret_cast<void**>(&hostKey), LONG(blob.size()),
                                            blob.data()),
              S_OK);
    ASSERT_TRUE(s_sim->Command("press unit1/key1")) << s_sim->Output();
    LONG state = -1;
    ASSERT_EQ(hostKey->GetState(&state), S_OK);
    EXPECT_EQ(state, kHostKeyPressed);
    ASSERT_TRUE(s_sim->Command("release unit1/key1"));
}

}   // namespace hostsim_activation
