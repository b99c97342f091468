// hostsim: a host video system server on one loopback address and port, serving its
// server objects over the remote object transport.
//
//   hostsim --listen 127.0.0.2 [--port N] --login NAME:PASSWORD... [--registry DIR]
//           [--component PATH...] [--unit NAME...] [--key UNIT/KEY...]
//           [--computer NAME] [--machine-id TEXT] [--camera UNIT/NAME...]
//           [--ptz-server 127.x.y.z:PORT [--ptz-unit NAME]]
//
// --registry (or else QV_REGISTRY_DIR) names the registry folder; the listener's address
// and port are written there as settings. Each --component module is registered into it
// (DllRegisterServer: the socket protocol, the proxy/stub modules, the moniker server).
// Every server kind's implementation class is served, remote-creatable, by one tree of
// objects (hostnode.h). Logins come only from the command line.
// --ptz-server puts hostsim in front of a PTZ server's qvn2 interface (ptzfront.h): the
// cameras its polls list become items of unit --ptz-unit (default "PTZ") and video sources
// of the enumeration.
//
// The transport's port also serves the HTTP side the search component talks to (httpside.h):
// the enumeration of --computer's video camera server with the --camera units and cameras
// and of its device server with the --key units and keys, all named with --machine-id (by
// default the computer name), the machine id, stored configuration documents.
//
// Prints "http=<port>" (the transport's port), "address=<connection string>" and "ready"
// once listening; then reads control lines from standard input: "press UNIT/KEY", "release
// UNIT/KEY", "vanish UNIT/KEY" (the key leaves the tree), "fail binds N" and "fail reads N"
// (the next N key handouts or key reads fail), "last user" (prints "user=<name>" of the last
// login checked), "http normal|silent|garbage|slow|dropped", "http last" (prints "last=<request
// line>" and "auth=<QV-Auth value>" of the last HTTP request read whole), each answered
// "ok" or "error"; it ends at "quit" or end of input.

#include <arpa/inet.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "monikers/serverkinds.h"
#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "platform/host/hostkey.h"
#include "platform/registry/registry.h"
#include "tools/hostsim/hostnode.h"
#include "tools/hostsim/httpside.h"
#include "tools/hostsim/ptzfront.h"
#include "transport/protocol/mhpsettings.h"
#include "transport/qvdc/channelmanager.h"
#include "transport/qvdc/qvdcommanager.h"
#include "transport/qvdc/stub.h"

namespace {

struct Options {
    std::string listen;
    DWORD port = 0;
    std::vector<hostsim::Login> logins;
    std::vector<std::string> components;
    std::string registry;
    std::vector<std::u16string> units;
    std::vector<std::u16string> keys;
    std::string computer = "HOSTSIM";
    std::string machineId;
    std::vector<hostsim::Camera> cameras;
    std::string ptzServer;
    std::uint16_t ptzPort = 0;
    std::string ptzUnit = "PTZ";
};

bool IsLoopbackV4(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--listen") {
            options.listen = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            const unsigned long port = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end || port > 65535)
                return false;
            options.port = static_cast<DWORD>(port);
        } else if (arg == "--login") {
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos || colon == 0)
                return false;
            options.logins.push_back({Utf8ToUtf16(value.substr(0, colon)), Utf8ToUtf16(value.substr(colon + 1))});
        } else if (arg == "--registry") {
            options.registry = value;
        } else if (arg == "--component") {
            options.components.push_back(value);
        } else if (arg == "--unit") {
            options.units.push_back(Utf8ToUtf16(value));
        } else if (arg == "--key") {
            if (value.find('/') == std::string::npos)
                return false;
            options.keys.push_back(Utf8ToUtf16(value));
        } else if (arg == "--computer") {
            options.computer = value;
        } else if (arg == "--machine-id") {
            options.machineId = value;
        } else if (arg == "--camera") {
            const std::size_t slash = value.find('/');
            if (slash == std::string::npos || slash == 0 || slash + 1 == value.size())
                return false;
            options.cameras.push_back({value.substr(0, slash), value.substr(slash + 1)});
        } else if (arg == "--ptz-server") {
            const std::size_t colon = value.rfind(':');
            char* end = nullptr;
            const unsigned long port =
                colon == std::string::npos ? 0 : std::strtoul(value.c_str() + colon + 1, &end, 10);
            if (port == 0 || port > 65535 || *end || !IsLoopbackV4(value.substr(0, colon)))
                return false;
            options.ptzServer = value.substr(0, colon);
            options.ptzPort = static_cast<std::uint16_t>(port);
        } else if (arg == "--ptz-unit") {
            if (value.empty())
                return false;
            options.ptzUnit = value;
        } else {
            return false;
        }
    }
    return IsLoopbackV4(options.listen) && !options.logins.empty();
}

HRESULT RegisterComponent(const std::string& path)
{
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return CO_E_DLLNOTFOUND;
    using RegisterFn = HRESULT (*)();
    auto fn = reinterpret_cast<RegisterFn>(dlsym(module, "DllRegisterServer"));
    // The module stays loaded: activation finds it again by its registered path.
    return fn ? fn() : CO_E_ERRORINDLL;
}

std::u16string GuidText(const GUID& guid)
{
    LPOLESTR text = nullptr;
    StringFromCLSID(guid, &text);
    std::u16string result(text ? text : u"");
    CoTaskMemFree(text);
    return result;
}

// Hands out the server tree's root for every creation.
class CServerFactory final : public IClassFactory {
public:
    explicit CServerFactory(IUnknown* root) : m_root(root) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }   // lives as long as main
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_root->QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    IUnknown* m_root;
};

int Fail(const char* what, HRESULT hr)
{
    std::printf("error=%s 0x%08x\n", what, static_cast<unsigned>(hr));
    std::fflush(stdout);
    return 1;
}

}   // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: hostsim --listen 127.x.y.z [--port N] --login NAME:PASSWORD... [--registry DIR] "
                     "[--component PATH...] [--unit NAME...] [--key UNIT/KEY...] [--computer NAME] "
                     "[--machine-id TEXT] [--camera UNIT/NAME...] [--ptz-server 127.x.y.z:PORT [--ptz-unit NAME]]\n");
        return 2;
    }
    if (!options.registry.empty())
        setenv("QV_REGISTRY_DIR", options.registry.c_str(), 1);
    if (!std::getenv("QV_REGISTRY_DIR") || !*std::getenv("QV_REGISTRY_DIR"))
        return Fail("QV_REGISTRY_DIR not set", E_INVALIDARG);

    for (const std::string& path : options.components) {
        const HRESULT hr = RegisterComponent(path);
        if (FAILED(hr))
            return Fail(("component " + path).c_str(), hr);
    }
    HRESULT hr = RegisterHostKeyProxyStub();
    if (FAILED(hr))
        return Fail("key proxy/stub", hr);
    {
        CRegKey settings;
        if (settings.Create(HKEY_LOCAL_MACHINE, kMhpSettingsKey) != ERROR_SUCCESS ||
            settings.SetStringValue(u"MhpListenAddress", Utf8ToUtf16(options.listen)) != ERROR_SUCCESS ||
            settings.SetDWORDValue(u"MhpListenPort", options.port) != ERROR_SUCCESS)
            return Fail("settings", E_FAIL);
    }

    auto shared = std::make_shared<hostsim::ServerShared>();
    shared->logins = options.logins;
    hostsim::CHostNode* root = nullptr;
    hr = hostsim::CreateServerNode(shared, &root);
    if (FAILED(hr))
        return Fail("server", hr);
    // Every later failure returns from main: the tree goes with it.
    struct RootRelease {
        hostsim::CHostNode*& node;
        ~RootRelease()
        {
            if (node)
                static_cast<IMediaServerObject*>(node)->Release();
        }
    } rootRelease{root};
    for (const std::u16string& unit : options.units)
        root->Child(unit, false);
    for (const std::u16string& key : options.keys) {
        const std::size_t slash = key.find(u'/');
        hostsim::CHostNode* unit = root->Child(key.substr(0, slash), false);
        if (!unit || !unit->Child(key.substr(slash + 1), true))
            return Fail("key", E_OUTOFMEMORY);
    }

    CServerFactory factory(static_cast<IMediaServerObject*>(root));
    std::vector<DWORD> cookies;
    for (const ServerKind& kind : kServerKindTable) {
        CRegKey key;
        if (key.Create(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(kind.implementationId)) != ERROR_SUCCESS ||
            key.SetDWORDValue(qvdc::kRemoteCreatable, 1) != ERROR_SUCCESS)
            return Fail("class key", E_FAIL);
        DWORD cookie = 0;
        hr = CoRegisterClassObject(kind.implementationId, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        if (FAILED(hr))
            return Fail("class object", hr);
        cookies.push_back(cookie);
    }

    hostsim::Enumeration listing;
    listing.computer = options.computer;
    listing.machineId = options.machineId;
    listing.cameras = options.cameras;
    for (const std::u16string& key : options.keys) {
        const std::size_t slash = key.find(u'/');
        listing.keys.push_back({Utf16ToUtf8(key.substr(0, slash)), Utf16ToUtf8(key.substr(slash + 1))});
    }
    const auto http = std::make_shared<hostsim::CHttpSide>(listing);

    std::unique_ptr<hostsim::CPtzFront> front;
    if (!options.ptzServer.empty()) {
        front = std::make_unique<hostsim::CPtzFront>(
            options.ptzServer, options.ptzPort, 1000, [&](const std::vector<std::string>& names) {
                std::vector<hostsim::Camera> cameras = options.cameras;
                hostsim::CHostNode* unit = root->Child(Utf8ToUtf16(options.ptzUnit), false);
                for (const std::string& name : names) {
                    cameras.push_back({options.ptzUnit, name});
                    if (unit)
                        unit->Child(Utf8ToUtf16(name), false);
                }
                http->SetCameras(std::move(cameras));
            });
        if (!front->Start())
            return Fail("ptz server", E_INVALIDARG);
    }

    qvdc::IQVDCOMManager* manager = nullptr;
    hr = qvdc::CQVDCOMManager::CreateOrGet(nullptr, IIDOf<qvdc::IQVDCOMManager>(), reinterpret_cast<void**>(&manager));
    if (FAILED(hr))
        return Fail("manager", hr);
    struct ManagerRelease {
        qvdc::IQVDCOMManager*& manager;
        ~ManagerRelease() { manager->Release(); }
    } managerRelease{manager};
    // The HTTP side on the transport's port: the listener hands it what is no message
    // connection.
    ComPtr<IProtocolStreamSide> streamSide;
    {
        ComPtr<qvdc::IChannelManager> channels;
        if (FAILED(manager->QueryInterface(IIDOf<qvdc::IChannelManager>(), reinterpret_cast<void**>(&channels))) ||
            !channels->GetObject()->Protocol() ||
            FAILED(channels->GetObject()->Protocol()->QueryInterface(IIDOf<IProtocolStreamSide>(),
                                                                     reinterpret_cast<void**>(&streamSide))))
            return Fail("http", E_NOINTERFACE);
    }
    ComPtr<IStreamConnectionSink> httpSink;
    hr = hostsim::CreateHttpStreamSink(http, &httpSink);
    if (SUCCEEDED(hr))
        hr = streamSide->RegisterStreamSink(httpSink);
    if (FAILED(hr))
        return Fail("http", hr);
    struct HttpRelease {
        hostsim::CHttpSide& side;
        IProtocolStreamSide* streamSide;
        ~HttpRelease()
        {
            side.Stop();
            (void)streamSide->RegisterStreamSink(nullptr);
        }
    } httpRelease{*http, streamSide.Get()};

    BSTR address = nullptr;
    hr = manager->GetLocalMoniker(&address);
    if (FAILED(hr))
        return Fail("listen", hr);
    const std::string addressText = Utf16ToUtf8(std::u16string_view(address, SysStringLen(address)));
    SysFreeString(address);
    // "{MHOLT|host{http://<address>:<port>}}": the port follows the last colon.
    const std::size_t colon = addressText.rfind(':');
    std::printf("http=%lu\naddress=%s\nready\n",
                colon == std::string::npos ? 0ul : std::strtoul(addressText.c_str() + colon + 1, nullptr, 10),
                addressText.c_str());
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::u16string path = space == std::string::npos ? u"" : Utf8ToUtf16(line.substr(space + 1));
        bool done = false;
        if (verb == "press")
            done = root->SetKeyState(path, kHostKeyPressed);
        else if (verb == "release")
            done = root->SetKeyState(path, kHostKeyReleased);
        else if (verb == "vanish")
            done = root->RemoveKey(path);
        else if (verb == "fail") {
            const std::string what = space == std::string::npos ? "" : line.substr(space + 1);
            const std::size_t gap = what.find(' ');
            const std::string kind = what.substr(0, gap);
            const std::string count = gap == std::string::npos ? "" : what.substr(gap + 1);
            if ((kind == "binds" || kind == "reads") && !count.empty() && count.size() <= 6 &&
                count.find_first_not_of("0123456789") == std::string::npos) {
                std::lock_guard lock(shared->lock);
                (kind == "binds" ? shared->failBinds : shared->failReads) = std::stoi(count);
                done = true;
            }
        } else if (verb == "last" && line == "last user") {
            std::u16string user;
            {
                std::lock_guard lock(shared->lock);
                user = shared->lastUser;
            }
            std::printf("user=%s\n", Utf16ToUtf8(user).c_str());
            done = true;
        }
        else if (verb == "http") {
            const std::string what = space == std::string::npos ? "" : line.substr(space + 1);
            hostsim::HttpMode mode{};
            if (what == "last") {
                const hostsim::LastRequest last = http->Last();
                std::printf("last=%s\nauth=%s\n", last.line.c_str(), last.auth.c_str());
                done = true;
            } else {
                done = ParseHttpMode(what, mode);
                if (done)
                    http->SetMode(mode);
            }
        }
        std::printf("%s\n", done ? "ok" : "error");
        std::fflush(stdout);
    }
    for (DWORD cookie : cookies)
        CoRevokeClassObject(cookie);
    return 0;
}
