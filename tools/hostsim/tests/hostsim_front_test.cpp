// hostsim in front of a real PTZ server: QVVeyraSrv with a simulated Pelco D line
// (tools/camsim) lists its cameras over qvn2; hostsim polls them, lists them in its
// enumeration and serves them as items, so a camera moniker binds to a camera object of
// that name over the transport.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "monikers/bindinfoholder.h"
#include "monikers/netmoniker.h"
#include "monikers/tests/monikertest.h"
#include "platform/com/marshal.h"
#include "platform/com/streams.h"
#include "platform/host/hostobjects.h"
#include "securityhelper/credentialblob.h"
#include "server/app/tests/serverprocess.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/waitfor.h"
#include "tools/camsim/camsim.h"
#include "tools/hostsim/hostnode.h"
#include "tools/hostsim/hostsimchild.h"
#include "tools/hostsim/ptzfront.h"

using namespace monikertest;

namespace hostsim_front {

// One GET over a fresh connection; hostsim answers and closes.
std::string HttpGet(std::uint16_t port, const std::string& path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    std::string reply;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.2\r\n\r\n";
    // A refused connection or a short send skips the read and leaves the reply empty. The
    // enumeration test takes that for a listing without the camera and asks again.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        // No length is parsed: the reply ends when the peer closes (recv gives 0), on an error, or
        // after ten seconds without new data. Status line and headers stay in the text, so callers
        // search it for substrings.
        while (::poll(&p, 1, 10000) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

TEST(PtzFrontReply, CameraNamesOfAnI2FrameOnly)
{
    // After the server name the fields run in pairs of name and type, so in the first frame "Gate"
    // and "Yard gate" are kept and both 3587 fields are passed over. An empty list and
    // std::nullopt differ: the first stands for an i2 frame with a server name but no cameras, the
    // second for a frame that is no camera list at all.
    const struct {
        const char* frame;
        std::optional<std::vector<std::string>> cameras;
    } cases[] = {
        {"qvn2\ni2\n{id}\nSRV\nGate\n3587\nYard gate\n3587", std::vector<std::string>{"Gate", "Yard gate"}},
        {"qvn2\ni2\n{id}\nSRV", std::vector<std::string>{}},
        {"\n\nqvn2\n\ni2\n{id}\n\nSRV\nGate\n\n3587\n", std::vector<std::string>{"Gate"}},   // runs count as one
        {"qvn2\ni2\n{id}\nSRV\nLast", std::vector<std::string>{"Last"}},                     // type missing
        {"qvn2\ni\n{id}\nSRV\nGate\n3587", std::nullopt},
        {"qvn2\na\nSRV\nGate", std::nullopt},
        {"qvn\ni2\n{id}\nSRV", std::nullopt},
        {"qvn2\ni2\n{id}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostsim::ReadPollReplyCameras(c.frame), c.cameras) << c.frame;
}

// A node's items as the moniker server's enumerator, one item moniker per child; handed to
// another apartment it arrives as a drained snapshot.
TEST(HostsimNode, EnumObjectsListsTheItemsAsItemMonikers)
{
    RegisteredMonikers registered;   // the enumerator's class for the unmarshal below
    auto shared = std::make_shared<hostsim::ServerShared>();
    // CreateServerNode hands over a reference in a raw pointer, which the Release on the last line
    // gives back; root may be used only before that.
    hostsim::CHostNode* root = nullptr;
    ASSERT_EQ(hostsim::CreateServerNode(shared, &root), S_OK);
    ASSERT_TRUE(root->Child(u"unit1", false));
    ASSERT_TRUE(root->Child(u"unit 2", false));
    ComPtr<IEnumMoniker> items;
    EXPECT_EQ(static_cast<IObjectContainer*>(root)->EnumObjects(&items), S_OK);
    // Takes one moniker per call, which is why Next may be given no count pointer. Each moniker
    // arrives with a reference the caller owns and must release after reading its name. A null
    // enumerator yields an empty list.
    const auto drain = [](IEnumMoniker* e) {
        std::vector<std::u16string> names;
        IMoniker* item = nullptr;
        while (e && e->Next(1, &item, nullptr) == S_OK) {
            names.push_back(DisplayName(item));
            item->Release();
        }
        return names;
    };
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(CoMarshalInterface(stream, IID_IEnumMoniker, items, MSHCTX_DIFFERENTMACHINE, nullptr, MSHLFLAGS_NORMAL),
              S_OK);
    LARGE_INTEGER zero{};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IEnumMoniker> snapshot;
    ASSERT_EQ(CoUnmarshalInterface(stream, IID_IEnumMoniker, reinterpret_cast<void**>(&snapshot)), S_OK);
    // The expected order is not that of creation: "unit 2" comes before "unit1", as a space (0x20)
    // sorts below '1' (0x31).
    EXPECT_EQ(drain(snapshot), (std::vector<std::u16string>{u"ItemMoniker:unit 2", u"ItemMoniker:unit1"}));
    EXPECT_TRUE(drain(items).empty());   // drained by the snapshot
    static_cast<IMediaServerObject*>(root)->Release();
}

// One PTZ server process and one hostsim process serve the whole suite. Set-up runs in order of
// dependency; an ASSERT that fails there leaves the later pointers null, which the deletes of the
// tear-down accept.
class HostsimFront : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        // The PTZ server: two Pelco D domes on one simulated line, qvn2 on 127.0.0.1.
        s_cams = new CameraSimulator;
        const std::string data = s_dir->Path() + "/common/Quorvel/Veyra";
        std::filesystem::create_directories(data);
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before the server starts. COM1 leads to the simulated line; the two cams below share
        // comm 1 and differ in addr485.
        std::ofstream(data + "/SerialPorts.ini") << "[Ports]\nCOM1=" << s_cams->SlavePath(0) << "\n";
        std::ofstream(data + "/QVVeyraSrvCfg.xml")
            << "<?xml version='1.0' encoding='utf-8'?>\n<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n <cams>\n"
               "  <item type='cam' camType='13' connection='6' name='Gate' comm='1' addr485='1' userPass='' "
               "adminPass='' iNetPass='' offTime='300'/>\n"
               "  <item type='cam' camType='13' connection='6' name='Yard' comm='1' addr485='2' userPass='' "
               "adminPass='' iNetPass='' offTime='300'/>\n"
               " </cams>\n <net>\n  <item type='interface' address='127.0.0.1' port='0'/>\n </net>\n</config>\n";
        {
            // The child takes its environment when it is created, so the variables need to hold
            // only over that construction, and the block ends them before hostsim is started.
            ScopedEnv common("QV_COMMON_APPDATA", s_dir->Path() + "/common");
            ScopedEnv registry("QV_REGISTRY_DIR", s_dir->Path() + "/server-registry");
            ScopedEnv runtime("QV_RUNTIME_DIR", s_dir->Path());
            s_server = new ServerProcess(QVVEYRASRV_PATH);
        }
        // The configuration asks for port 0, which lets the system choose. The real port is known
        // only once the server listens, and hostsim needs it on its command line.
        const int ptzPort = s_server->WaitListening(60000);
        ASSERT_NE(ptzPort, 0) << s_server->Stderr();

        // This process's registry, shared with hostsim: the components a bind needs.
        s_registry = new hostsim::ComponentRegistry({MHP_COMPONENT_PATH, QVDC_COMPONENT_PATH, QVRPS_COMPONENT_PATH, QVMK_COMPONENT_PATH, QVDSS_COMPONENT_PATH});
        ASSERT_EQ(s_registry->Error(), "");
        // The login given here must be the user and password from which Context() builds its blob,
        // or the bind would present credentials hostsim was not given.
        s_sim = new hostsim::HostsimChild(
            {HOSTSIM_PATH, "--listen", "127.0.0.2", "--port", "0", "--login", "operator:s3cret", "--registry",
             s_registry->Path(), "--computer", "LOBBY", "--ptz-server",
             "127.0.0.1:" + std::to_string(ptzPort)},
            s_dir->File("hostsim.out"));
        s_address = s_sim->WaitForLine("address=");
        ASSERT_FALSE(s_address.empty()) << s_sim->Output();
        s_httpPort = static_cast<std::uint16_t>(std::stoul(s_sim->WaitForLine("http=")));
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: hostsim goes before the registry it uses and the server it
        // polls, and the directory that holds the files of the others goes last.
        delete s_sim;
        delete s_registry;
        delete s_server;
        delete s_cams;
        delete s_dir;
        s_sim = nullptr;
        s_registry = nullptr;
        s_server = nullptr;
        s_cams = nullptr;
        s_dir = nullptr;
    }

    // ComMoniker of the video camera server hostsim's transport names, unit PTZ, the camera.
    static ComPtr<IMoniker> CameraMoniker(const char16_t* camera)
    {
        NetMonikerFields fields;
        EXPECT_EQ(CLSIDFromString(u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}", &fields.clsid), S_OK);
        fields.protocols = u",MHOLT";
        fields.machineId = u"{00-00-00-00-00-01}";
        const std::size_t bar = s_address.find('|');
        // Takes what lies between the bar and the closing last character: for "ab|cd}" the size is
        // 6 and the bar is at 2, so substr(3, 2) gives "cd".
        fields.bindText = Utf8ToUtf16(s_address.substr(bar + 1, s_address.size() - bar - 2));
        ComPtr<IMoniker> net, unit, item, first, composite;
        EXPECT_EQ(CreateNetMoniker(fields, &net), S_OK);
        EXPECT_EQ(Parse(u"ItemMoniker:PTZ", unit), S_OK);
        EXPECT_EQ(Parse(u"ItemMoniker:" + std::u16string(camera), item), S_OK);
        // Composed from left to right, since an item is resolved within what stands to its left:
        // first the server with PTZ, then that composite with the camera. FALSE allows a generic
        // composite.
        EXPECT_EQ(net->ComposeWith(unit, FALSE, &first), S_OK);
        EXPECT_EQ(first->ComposeWith(item, FALSE, &composite), S_OK);
        return composite;
    }
    // The bind context carries one holder object with both the protocols and the credentials. The
    // blob also goes back to the caller, because the test passes the same credentials again to
    // GetConfigInterface.
    static ComPtr<IBindCtx> Context(std::vector<BYTE>& blob)
    {
        ComPtr<IBindCtx> bindCtx;
        EXPECT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
        ComPtr<IUnknown> holder;
        EXPECT_EQ(CreateBindInfoHolder(nullptr, IID_IUnknown, reinterpret_cast<void**>(&holder)), S_OK);
        ComPtr<IBindProtocolInfo> protocols;
        EXPECT_EQ(holder.QueryInterface(&protocols), S_OK);
        EXPECT_EQ(protocols->put_LocalProtocol(u"MSDCOM"), S_OK);
        EXPECT_EQ(protocols->put_RemoteProtocol(u"MHOLT"), S_OK);
        // The buffer starts at the full size and is cut to the length that BuildAuthenticationBlob
        // writes back into size, so blob.size() is the exact length for later calls.
        blob.resize(kCredentialBlobSize);
        DWORD size = kCredentialBlobSize;
        EXPECT_EQ(BuildAuthenticationBlob(u"operator", u"s3cret", blob.data(), &size), S_OK);
        blob.resize(size);
        ComPtr<IAuthenticationInfo> auth;
        EXPECT_EQ(holder.QueryInterface(&auth), S_OK);
        EXPECT_EQ(auth->SetAuthenticationInfo(ULONG(blob.size()), blob.data()), S_OK);
        EXPECT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), holder), S_OK);
        return bindCtx;
    }

    static inline TempDir* s_dir = nullptr;
    static inline CameraSimulator* s_cams = nullptr;
    static inline ServerProcess* s_server = nullptr;
    static inline hostsim::ComponentRegistry* s_registry = nullptr;
    static inline hostsim::HostsimChild* s_sim = nullptr;
    static inline std::string s_address;
    static inline std::uint16_t s_httpPort = 0;
};

TEST_F(HostsimFront, ThePtzServersCamerasAreListedAndBindAsCameraObjects)
{
    // The first poll comes at once; a loaded machine may take a while to run it.
    std::string listing;
    // Waits for Yard, the camera configured last, and keeps the reply that ended the wait, so the
    // two checks below look at the same listing.
    ASSERT_TRUE(WaitFor(
        [&] {
            listing = HttpGet(s_httpPort, "/enum/all");
            return listing.find("<description>Yard</description>") != std::string::npos;
        },
        60000))
        << listing << s_sim->Output();
    EXPECT_NE(listing.find("<description>PTZ</description>"), std::string::npos) << listing;
    EXPECT_NE(listing.find("<description>Gate</description>"), std::string::npos) << listing;

    std::vector<BYTE> blob;
    ComPtr<IBindCtx> bindCtx = Context(blob);
    ComPtr<IMediaServerObject> camera;
    ASSERT_EQ(CameraMoniker(u"Gate")->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(),
                                                   reinterpret_cast<void**>(&camera)),
              S_OK)
        << s_sim->Output();
    ComPtr<IObjectContainer> container;
    EXPECT_EQ(camera->GetConfigInterface(IIDOf<IObjectContainer>(), reinterpret_cast<void**>(&container),
                                         LONG(blob.size()), blob.data()),
              S_OK);

    // Dock is in no configuration, so this bind must fail; without this check, a hostsim that made
    // an object for whatever name it was asked would pass too.
    ComPtr<IMediaServerObject> none;
    EXPECT_TRUE(FAILED(CameraMoniker(u"Dock")->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(),
                                                            reinterpret_cast<void**>(&none))));
    EXPECT_FALSE(none);
}

}   // namespace hostsim_front
