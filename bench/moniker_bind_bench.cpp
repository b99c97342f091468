// Key-moniker binds over loopback: the client's bind of a composite key moniker (network
// moniker, unit item, key item) with the remote protocol MHOLT to a hostsim on 127.0.0.2,
// printed as binds per second against the transport round trips such a bind is made of
// (connection and create, then the server's container and the unit item), measured in the
// same run against the same hostsim.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <memory>
#include <string>

#include "monikers/monikerids.h"
#include "monikers/serverkinds.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/moniker.h"
#include "platform/host/hostobjects.h"
#include "securityhelper/credentialblob.h"
#include "tools/hostsim/hostsimchild.h"
#include "transport/qvdc/qvdcommanager.h"

namespace moniker_bind_bench {

// Measures how many complete key-moniker binds per second succeed against a hostsim child process,
// and how many of the underlying call sequences do. Setup prepares what both share: the component
// registry, the in-process transport manager, the running hostsim, the strings that address it and
// the credential blob. It is built once on first use and reports trouble through its error text,
// which both benchmarks check before doing anything else. One benchmark then binds through the
// moniker, and the other makes the transport calls itself, so the two rates can be compared.
constexpr CLSID kVideoServerImplementation = MakeGuid("{0B3EF780-295D-11D8-823E-0008C7B3416D}");

// The cast to unsigned prints a failure code as its usual eight digits, such as 0x80004002 for
// E_NOINTERFACE. That takes 11 bytes with the terminator and fits the array.
std::string HexCode(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(hr));
    return text;
}

// The registry with the components (the moniker server qvmk.so among them), the transport
// manager served in process, and hostsim with one key.
struct Setup {
    // Declared before sim and therefore destroyed after it: hostsim is started with this
    // registry's path, and its output goes to a file obtained from it.
    hostsim::ComponentRegistry registry{
        {MHP_COMPONENT_PATH, QVDC_COMPONENT_PATH, QVRPS_COMPONENT_PATH, QVMK_COMPONENT_PATH, QVDSS_COMPONENT_PATH}};
    std::unique_ptr<hostsim::HostsimChild> sim;
    std::u16string connection;   // {MHOLT|host{http://127.0.0.2:PORT}}
    // Display name of the whole composite, parsed by BM_KeyMonikerBind.
    std::u16string keyMoniker;
    std::vector<BYTE> blob;
    // Empty when setup succeeded. Otherwise it holds the first failure, and the members that later
    // steps would have filled are not usable.
    std::string error;

    // Runs the steps in order of dependence and stops at the first failure: the components must be
    // registered before hostsim gets the registry path, and hostsim must print its address before
    // the monikers can be written.
    Setup()
    {
        if (!registry.Error().empty()) {
            error = "cannot register " + registry.Error();
            return;
        }
        ComPtr<IUnknown> managerClass;
        DWORD cookie = 0;
        // Registers the manager's class object in this process, so that CoCreateInstance with its
        // CLSID finds it here.
        if (FAILED(qvdc::CQVDCOMManager::GetClassObject(IID_IUnknown, reinterpret_cast<void**>(&managerClass))) ||
            FAILED(CoRegisterClassObject(qvdc::CLSID_QVDCOMManager, managerClass, CLSCTX_INPROC_SERVER,
                                         REGCLS_MULTIPLEUSE, &cookie))) {
            error = "cannot serve the transport manager";
            return;
        }
        // Port 0 lets the system choose a free port, so the real one has to be read from the
        // address line below. The login must match the one in the blob, and unit1/key1 must match
        // the item names in the moniker text.
        sim = std::make_unique<hostsim::HostsimChild>(
            std::vector<std::string>{HOSTSIM_PATH, "--listen", "127.0.0.2", "--port", "0", "--login", "bench:b3nch",
                                     "--registry", registry.Path(), "--key", "unit1/key1"},
            registry.File("hostsim.out"));
        const std::string address = sim->WaitForLine("address=");
        if (address.empty() || address.size() < 8 || address.front() != '{' || address.back() != '}') {
            error = "hostsim did not start: " + sim->Output();
            return;
        }
        // Widens character by character, which is correct because the address is plain ASCII.
        connection = std::u16string(address.begin(), address.end());
        // Takes what lies between the bar and the outer closing brace. In {MHOLT|host{URL}} the
        // bar is at index 6 of 17 characters, so 9 characters from index 7 remain: host{URL}.
        const std::string bindText = address.substr(address.find('|') + 1, address.size() - address.find('|') - 2);
        // The tildes separate the network moniker, the unit item and the key item, in the order in
        // which they are resolved.
        const std::string text =
            "ComMoniker:ComMoniker:NetMoniker:,MHOLT:{0B3EF77D-295D-11D8-823E-0008C7B3416D}:{00-00-00-00-00-01}:" +
            bindText + "~ItemMoniker:unit1~ItemMoniker:key1";
        keyMoniker = std::u16string(text.begin(), text.end());
        blob.resize(kCredentialBlobSize);
        // Goes in as the capacity and comes back as the length used, to which the blob is then
        // cut.
        DWORD size = kCredentialBlobSize;
        if (FAILED(BuildAuthenticationBlob(u"bench", u"b3nch", blob.data(), &size)))
            error = "no credential blob";
        blob.resize(size);
    }

    // A bind context with the holder: the two protocols and the blob.
    HRESULT Context(ComPtr<IBindCtx>& bindCtx) const
    {
        // From here on a step runs just when the ones before it succeeded, so the first failure is
        // what the caller gets.
        HRESULT hr = CreateBindCtx(0, &bindCtx);
        ComPtr<IUnknown> holder;
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(CLSID_BindInfoHolder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&holder));
        ComPtr<IBindProtocolInfo> protocols;
        if (SUCCEEDED(hr))
            hr = holder.QueryInterface(&protocols);
        if (SUCCEEDED(hr))
            hr = protocols->put_LocalProtocol(u"MSDCOM");
        if (SUCCEEDED(hr))
            hr = protocols->put_RemoteProtocol(u"MHOLT");
        ComPtr<IAuthenticationInfo> auth;
        // The same holder carries the protocols and the credentials, so one registration in the
        // context passes on both.
        if (SUCCEEDED(hr))
            hr = holder.QueryInterface(&auth);
        if (SUCCEEDED(hr))
            hr = auth->SetAuthenticationInfo(ULONG(blob.size()), blob.data());
        // The bind context takes its own reference, which keeps the holder alive after the local
        // pointers are released on return.
        if (SUCCEEDED(hr))
            hr = bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), holder);
        return hr;
    }
};

Setup& TheSetup()
{
    // The library may call a benchmark function several times to settle the iteration count; the
    // static keeps hostsim from being started again for each call.
    static Setup setup;
    return setup;
}

void BM_KeyMonikerBind(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Parsing happens once, before the loop, so its cost is not part of a bind.
    ComPtr<IBindCtx> parseCtx;
    ComPtr<IMoniker> key;
    ULONG eaten = 0;
    if (FAILED(CreateBindCtx(0, &parseCtx)) || FAILED(MkParseDisplayName(parseCtx, s.keyMoniker.c_str(), &eaten, &key))) {
        state.SkipWithError("the key moniker does not parse");
        return;
    }
    for (auto _ : state) {
        // Context and object are local to the pass, so building the context and releasing both are
        // timed along with the bind.
        ComPtr<IBindCtx> bindCtx;
        ComPtr<IMediaServerObject> keyObject;
        HRESULT hr = s.Context(bindCtx);
        if (SUCCEEDED(hr))
            hr = key->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&keyObject));
        if (FAILED(hr)) {
            const std::string error = "the bind failed: " + HexCode(hr);
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // kIsRate divides the count by elapsed time. UseRealTime makes that wall time, which includes
    // waiting for the hostsim process.
    state.counters["binds/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyMonikerBind)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// What a bind is made of, called directly: CreateInstance over the connection string
// (connection and creation), the server's container for the blob and the unit item.
void BM_BindRoundTrips(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    ComPtr<qvdc::IQVDCOMManager> manager;
    ComPtr<IBindCtx> parseCtx;
    ComPtr<IMoniker> unit;
    ULONG eaten = 0;
    // The unit item is parsed on its own, without a network moniker in front, because the
    // container that resolves it is already on the server.
    if (FAILED(CoCreateInstance(qvdc::CLSID_QVDCOMManager, nullptr, CLSCTX_INPROC_SERVER,
                                IIDOf<qvdc::IQVDCOMManager>(), reinterpret_cast<void**>(&manager))) ||
        FAILED(CreateBindCtx(0, &parseCtx)) ||
        FAILED(MkParseDisplayName(parseCtx, u"ItemMoniker:unit1", &eaten, &unit))) {
        state.SkipWithError("no transport manager");
        return;
    }
    BSTR connection = SysAllocStringLen(s.connection.data(), UINT(s.connection.size()));
    for (auto _ : state) {
        // These are released at the end of the pass, in reverse order, so the next pass has to
        // create its server object anew.
        ComPtr<IMediaServerObject> server;
        ComPtr<IObjectContainer> container;
        ComPtr<IMediaServerObject> item;
        HRESULT hr = manager->CreateInstance(connection, kVideoServerImplementation, IIDOf<IMediaServerObject>(), 0,
                                             reinterpret_cast<void**>(&server));
        // The blob is handed over here, where the container is requested; the item call after it
        // carries no credentials.
        if (SUCCEEDED(hr))
            hr = server->GetConfigInterface(IIDOf<IObjectContainer>(), reinterpret_cast<void**>(&container),
                                            LONG(s.blob.size()), s.blob.data());
        if (SUCCEEDED(hr))
            hr = container->GetItemObject(unit, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&item));
        if (FAILED(hr)) {
            const std::string error = "a round trip failed: " + HexCode(hr);
            state.SkipWithError(error.c_str());
            // Leaves the loop rather than the function, so the connection string is still freed
            // below.
            break;
        }
    }
    SysFreeString(connection);
    state.counters["sequences/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BindRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}   // namespace moniker_bind_bench

BENCHMARK_MAIN();
