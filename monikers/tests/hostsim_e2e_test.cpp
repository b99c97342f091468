// Binding monikers to a host system simulator (tools/hostsim) in another process over the
// remote object transport on loopback: the client's key sequence with a key moniker the
// simulator published, a refused login, a simulator that is gone, an asynchronous bind and
// a container's items.

#include <gtest/gtest.h>


#include <chrono>
#include <thread>

#include "monikers/bindinfoholder.h"
#include "monikers/monikerids.h"
#include "monikers/monikermodule.h"
#include "monikers/netmoniker.h"
#include "monikers/itemmoniker.h"
#include "monikers/tests/monikertest.h"
#include "platform/host/hostkey.h"
#include "platform/host/hostobjects.h"
#include "securityhelper/credentialblob.h"
#include "tools/hostsim/hostsimchild.h"
#include "transport/qvdc/qvdcommanager.h"

using namespace monikertest;

namespace hostsime2e {

constexpr char16_t kCameraServer[] = u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}";

// The transport manager as the test's class: every CreateInstance's connection string is
// recorded before the call goes on to the real manager.
class RecordingManager final : public ManagerStandIn {
public:
    using ManagerStandIn::CreateInstance;
    // Stands between the monikers and the transport: the string is noted, then the call goes on
    // unchanged and the real manager's result comes back. A null connection is noted as an empty
    // string.
    STDMETHODIMP CreateInstance(BSTR connection, REFCLSID clsid, REFIID riid, DWORD reserved, void** ppv) override
    {
        {
            // The inner scope ends the lock before the call is forwarded, so a slow connection
            // does not block other threads that record or read.
            std::lock_guard lock(m_lock);
            m_connections.emplace_back(connection ? std::u16string(connection, SysStringLen(connection)) : u"");
        }
        ComPtr<qvdc::IQVDCOMManager> real;
        const HRESULT hr = Real(real);
        return FAILED(hr) ? hr : real->CreateInstance(connection, clsid, riid, reserved, ppv);
    }
    STDMETHODIMP ConnectToObject(DWORD reference, REFIID riid, const char* owner, DWORD size, void** ppv) override
    {
        ComPtr<qvdc::IQVDCOMManager> real;
        const HRESULT hr = Real(real);
        return FAILED(hr) ? hr : real->ConnectToObject(reference, riid, owner, size, ppv);
    }
    STDMETHODIMP GetLocalMoniker(BSTR* address) override
    {
        ComPtr<qvdc::IQVDCOMManager> real;
        const HRESULT hr = Real(real);
        return FAILED(hr) ? hr : real->GetLocalMoniker(address);
    }
    // Returns a copy made under the lock, so the caller can compare it while further binds are
    // being recorded.
    std::vector<std::u16string> Connections()
    {
        std::lock_guard lock(m_lock);
        return m_connections;
    }

private:
    // Asks the manager's class directly and not by class id: SetUp registers the recorder under
    // that id, so a lookup would lead back to this object.
    static HRESULT Real(ComPtr<qvdc::IQVDCOMManager>& real)
    {
        return qvdc::CQVDCOMManager::CreateOrGet(nullptr, IIDOf<qvdc::IQVDCOMManager>(),
                                                 reinterpret_cast<void**>(&real));
    }
    std::mutex m_lock;
    std::vector<std::u16string> m_connections;
};

// One registry folder for the suite, shared with the simulators: registering the modules
// is slow under the sanitizers, so it is done once. The simulator's listener settings in it
// name 127.0.0.2 and a port of the system's choosing, which the test's own transport
// manager may take too without harm.
class HostsimBind : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Made once and kept in a static pointer, as the tests of the suite run on separate
        // fixture objects; TearDownTestSuite deletes it.
        s_registry = new hostsim::ComponentRegistry({MHP_COMPONENT_PATH, QVDC_COMPONENT_PATH, QVRPS_COMPONENT_PATH, QVMK_COMPONENT_PATH, QVDSS_COMPONENT_PATH});
        ASSERT_EQ(s_registry->Error(), "");
    }
    static void TearDownTestSuite()
    {
        delete s_registry;
        s_registry = nullptr;
    }
    // The order matters: the class objects are registered before the simulator starts, and the
    // tests parse their monikers only after both are in place.
    void SetUp() override
    {
        // The moniker classes of this process's own copy of the moniker server, so the
        // monikers the test parses find the recording transport manager below (each module
        // keeps its own class registrations).
        for (const CLSID* clsid : {&CLSID_NetMoniker, &CLSID_ItemMoniker, &CLSID_ComMoniker, &CLSID_QVEnumMoniker}) {
            // The class object comes straight from the module linked into the test and is then
            // registered for in-process activation, which is where the parser's lookup finds it.
            ComPtr<IUnknown> factory;
            ASSERT_EQ(TheMonikerModule().GetClassObject(*clsid, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
            DWORD cookie = 0;
            ASSERT_EQ(CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
            // Kept at once, so that TearDown can revoke the classes registered so far if a later
            // step of SetUp fails.
            m_cookies.push_back(cookie);
        }
        ASSERT_EQ(CoRegisterClassObject(qvdc::CLSID_QVDCOMManager, static_cast<IClassFactory*>(&m_manager),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_managerCookie),
                  S_OK);
        // Port 0 lets the system choose a free port, so the real one has to be read from the
        // simulator's output below. The key path "unit1/key1" is what the display names and the
        // container test later show as two item monikers.
        m_sim = std::make_unique<hostsim::HostsimChild>(
            std::vector<std::string>{HOSTSIM_PATH, "--listen", "127.0.0.2", "--port", "0", "--login", "operator:s3cret",
                                     "--registry", s_registry->Path(), "--computer", "LOBBY", "--machine-id",
                                     "{00-00-00-00-00-01}", "--key", "unit1/key1"},
            m_out.File("hostsim.out"));
        ASSERT_GT(m_sim->Pid(), 0);
        m_address = m_sim->WaitForLine("address=");
        ASSERT_FALSE(m_address.empty()) << m_sim->Output();
        // This is the port for the plain HTTP enumeration request, taken from a line of its own
        // and not cut out of the address.
        m_port = static_cast<std::uint16_t>(std::stoul(m_sim->WaitForLine("http=")));
    }
    // The simulator is stopped before the class objects are revoked. Both checks matter when SetUp
    // stopped early: no child may exist, and a cookie of 0 means that the manager was not
    // registered.
    void TearDown() override
    {
        if (m_sim) {
            EXPECT_TRUE(m_sim->Stop()) << m_sim->Output();
        }
        if (m_managerCookie)
            CoRevokeClassObject(m_managerCookie);
        for (DWORD cookie : m_cookies)
            CoRevokeClassObject(cookie);
    }
    // The bind text the simulator names: "host{http://127.0.0.2:port}" out of its
    // "{protocol|bind text}".
    std::u16string BindText() const
    {
        const std::size_t bar = m_address.find('|');
        return Utf8ToUtf16(m_address.substr(bar + 1, m_address.size() - bar - 2));
    }
    // A moniker of the simulator's enumeration ("/enum/all" on its transport's port), read
    // through the parser, with the connection bar a search sets.
    ComPtr<IMoniker> PublishedMoniker(const std::string& description)
    {
        // The simulator is asked anew on each call, so it has to be running; the request carries
        // no login.
        const std::string text =
            hostsim::EnumeratedMoniker(hostsim::HttpGet("127.0.0.2", m_port, "/enum/all"), description);
        EXPECT_FALSE(text.empty()) << description;
        ComPtr<IMoniker> parsed;
        EXPECT_EQ(Parse(Utf8ToUtf16(text), parsed), S_OK) << text;
        ComPtr<IBindInfo> bindInfo;
        // Failures are noted but do not end the helper, so the pointer can be null here and on
        // return; the tests assert on it before they use it.
        if (parsed && SUCCEEDED(parsed.QueryInterface(&bindInfo))) {
            // The published text carries no address of the simulator. This adds it as the bind
            // text, and it then shows up in the display name between machine id and tilde.
            EXPECT_EQ(bindInfo->SetBindInfo(BindText().c_str()), S_OK);
        }
        return parsed;
    }
    ComPtr<IMoniker> KeyMoniker() { return PublishedMoniker("key1"); }
    // Makes a bind context that carries everything a remote bind needs: one holder object with the
    // protocols and the credentials, registered under the key that the monikers look for.
    ComPtr<IBindCtx> Context(const char16_t* name, const char16_t* password)
    {
        ComPtr<IBindCtx> bindCtx;
        EXPECT_EQ(CreateBindCtx(0, &bindCtx), S_OK);
        ComPtr<IUnknown> holder;
        EXPECT_EQ(CreateBindInfoHolder(nullptr, IID_IUnknown, reinterpret_cast<void**>(&holder)), S_OK);
        ComPtr<IBindProtocolInfo> protocols;
        EXPECT_EQ(holder.QueryInterface(&protocols), S_OK);
        EXPECT_EQ(protocols->put_LocalProtocol(u"MSDCOM"), S_OK);
        EXPECT_EQ(protocols->put_RemoteProtocol(u"MHOLT"), S_OK);
        BYTE blob[kCredentialBlobSize];
        // Goes in as the capacity of the buffer and comes back as the length written, which is the
        // length handed on below.
        DWORD size = sizeof blob;
        EXPECT_EQ(BuildAuthenticationBlob(name, password, blob, &size), S_OK);
        ComPtr<IAuthenticationInfo> auth;
        EXPECT_EQ(holder.QueryInterface(&auth), S_OK);
        EXPECT_EQ(auth->SetAuthenticationInfo(size, blob), S_OK);
        // The tests need the same credentials again for GetConfigInterface. Each call to Context
        // replaces them, so m_blob belongs to the latest context.
        m_blob.assign(blob, blob + size);
        // The cast only satisfies the parameter type, which is not const. The context holds its
        // own reference, so the holder outlives this function.
        EXPECT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), holder), S_OK);
        return bindCtx;
    }

    static inline hostsim::ComponentRegistry* s_registry = nullptr;
    TempDir m_out;
    RecordingManager m_manager;
    DWORD m_managerCookie = 0;
    std::vector<DWORD> m_cookies;
    std::uint16_t m_port = 0;
    std::unique_ptr<hostsim::HostsimChild> m_sim;
    std::string m_address;
    std::vector<BYTE> m_blob;
};

// Follows a key from its published moniker to its live state: bind, ask the bound object for the
// key interface with the credentials, read the state, press, read again.
TEST_F(HostsimBind, KeySequenceOverTheTransport)
{
    // rfind with position 0 can match at the start only, so this is a prefix check; the port that
    // follows differs from run to run.
    EXPECT_EQ(m_address.rfind("{MHOLT|host{http://127.0.0.2:", 0), 0u) << m_address;
    ComPtr<IMoniker> key = KeyMoniker();
    ASSERT_TRUE(key);
    // The text nests to the left: server and unit form the inner composite, and the key is the
    // right part of the outer one. The bind text sits in the network part, before the first tilde.
    EXPECT_EQ(Utf16ToUtf8(DisplayName(key)),
              "ComMoniker:ComMoniker:NetMoniker:,MHOLT:{0B3EF741-295D-11D8-823E-0008C7B3416D}:{00-00-00-00-00-01}:"
              "host{http://127.0.0.2:" + std::to_string(m_port) + "}~ItemMoniker:unit1~ItemMoniker:key1");
    ComPtr<IBindCtx> bindCtx = Context(u"operator", u"s3cret");
    ComPtr<IMediaServerObject> keyObject;
    ASSERT_EQ(key->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&keyObject)),
              S_OK)
        << m_sim->Output();
    ComPtr<IHostKey> hostKey;
    // The login in the bind context served the bind; this call on the bound object takes the
    // credentials once more as plain bytes.
    ASSERT_EQ(keyObject->GetConfigInterface(IIDOf<IHostKey>(), reinterpret_cast<void**>(&hostKey),
                                            LONG(m_blob.size()), m_blob.data()),
              S_OK);
    LONG state = -1;
    ASSERT_EQ(hostKey->GetState(&state), S_OK);
    EXPECT_EQ(state, kHostKeyReleased);
    ASSERT_TRUE(m_sim->Command("press unit1/key1")) << m_sim->Output();
    // Reading the state again without a new bind shows that hostKey refers to the live key in the
    // other process and not to a copy.
    ASSERT_EQ(hostKey->GetState(&state), S_OK);
    EXPECT_EQ(state, kHostKeyPressed);
    // The remote protocol went through the transport to the simulator's own address.
    EXPECT_EQ(m_manager.Connections(), std::vector<std::u16string>{Utf8ToUtf16(m_address)});

    // Same user, wrong password, on an object that is already bound: the credentials are checked
    // on this call too, so holding keyObject is not enough.
    std::vector<BYTE> otherBlob(kCredentialBlobSize);
    DWORD size = kCredentialBlobSize;
    ASSERT_EQ(BuildAuthenticationBlob(u"operator", u"wrong", otherBlob.data(), &size), S_OK);
    ComPtr<IHostKey> refused;
    EXPECT_EQ(keyObject->GetConfigInterface(IIDOf<IHostKey>(), reinterpret_cast<void**>(&refused),
                                            LONG(otherBlob.size()), otherBlob.data()),
              E_ACCESSDENIED);
}

// Finding the moniker works as usual; only the bind meets the login. The error has to come through
// as E_ACCESSDENIED and not as a general connection failure.
TEST_F(HostsimBind, WrongPasswordFailsTheBind)
{
    ComPtr<IMoniker> key = KeyMoniker();
    ASSERT_TRUE(key);
    ComPtr<IBindCtx> bindCtx = Context(u"operator", u"guess");
    ComPtr<IMediaServerObject> keyObject;
    EXPECT_EQ(key->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&keyObject)),
              E_ACCESSDENIED);
    EXPECT_FALSE(keyObject);
}

TEST_F(HostsimBind, KilledSimulatorFailsWithoutHanging)
{
    // Fetched while the simulator is still running, since the enumeration comes from it; only the
    // bind is to meet a dead process.
    ComPtr<IMoniker> key = KeyMoniker();
    ASSERT_TRUE(key);
    m_sim->Kill();
    ComPtr<IBindCtx> bindCtx = Context(u"operator", u"s3cret");
    ComPtr<IMediaServerObject> keyObject;
    // Accepts any failure code, as the one that appears depends on how the lost connection shows
    // itself. A bind that waited without end would show as a test that does not finish.
    EXPECT_TRUE(FAILED(
        key->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&keyObject))));
    EXPECT_FALSE(keyObject);
}

// Records an asynchronous bind's reports; abortInStart aborts from OnStartBinding.
class ReportingCallback final : public CountedUnknown<IBindStatusCallback> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IBindStatusCallback) {
            *ppv = static_cast<IBindStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP OnStartBinding(DWORD, IBinding* binding) override
    {
        Record("start");
        // Calls Abort from inside the report, while the bind is still waiting for this method to
        // return, and keeps its result for the test to check.
        if (abortInStart)
            abortResult = binding->Abort();
        return S_OK;
    }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP OnStopBinding(HRESULT hr, LPCOLESTR) override
    {
        // Stored before the event is recorded, so the result is in place once "stop" is in the
        // list.
        stopResult = hr;
        Record("stop");
        return S_OK;
    }
    STDMETHODIMP GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown* object) override
    {
        ComPtr<IMediaServerObject> server;
        // Only asks whether the object answers the interface and lets go of it on return; the null
        // check comes first, so a missing object counts as no answer.
        objectAnswers = object && SUCCEEDED(object->QueryInterface(IIDOf<IMediaServerObject>(),
                                                                    reinterpret_cast<void**>(&server)));
        Record("object");
        return S_OK;
    }
    void Record(const char* what)
    {
        // The reports may come from another thread than the test's, so additions to the list are
        // serialised.
        std::lock_guard lock(m_lock);
        events.push_back(what);
    }
    // Waits (generously) until the bind let go of the callback.
    bool WaitReleased()
    {
        // Polls up to 3000 times at 20 ms, about a minute, and leaves early once only the test's
        // own reference remains. The callback lives on the test's stack, so it must not be
        // destroyed while the bind still holds it.
        for (int i = 0; i < 3000 && Refs() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Refs() == 1;
    }

    bool abortInStart = false;
    // Both results start as an error, so the S_OK that the test looks for has to come from a real
    // call.
    HRESULT abortResult = E_UNEXPECTED;
    HRESULT stopResult = E_UNEXPECTED;
    bool objectAnswers = false;
    std::mutex m_lock;
    std::vector<std::string> events;
};

// Registering a status callback in the bind context makes the same BindToObject call asynchronous:
// it returns at once and the callback gets the outcome.
TEST_F(HostsimBind, AsynchronousCompositeBindReportsInOrder)
{
    ComPtr<IMoniker> key = KeyMoniker();
    ASSERT_TRUE(key);
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "aborted from OnStartBinding" : "to the end");
        ReportingCallback callback;
        callback.abortInStart = abort;
        ComPtr<IBindCtx> bindCtx = Context(u"operator", u"s3cret");
        ASSERT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey),
                                               static_cast<IBindStatusCallback*>(&callback)),
                  S_OK);
        ComPtr<IMediaServerObject> notWritten;
        ASSERT_EQ(key->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(),
                                    reinterpret_cast<void**>(&notWritten)),
                  S_OK);
        // S_OK here means only that the bind has started. The object arrives through
        // OnObjectAvailable, so the caller's pointer stays null.
        EXPECT_FALSE(notWritten);
        // The bind context is still alive and was given the callback too, so the count can fall to
        // 1 only when the bind has also taken it out of the context. After that no more reports
        // come, and the events can be read without the lock.
        ASSERT_TRUE(callback.WaitReleased());
        if (abort) {
            // An abort from the first report ends the reports there: neither an object nor a stop
            // follows, although Abort itself succeeds.
            EXPECT_EQ(callback.events, std::vector<std::string>{"start"});
            EXPECT_EQ(callback.abortResult, S_OK);
        } else {
            EXPECT_EQ(callback.events, (std::vector<std::string>{"start", "object", "stop"}));
            EXPECT_TRUE(callback.objectAnswers);
            EXPECT_EQ(callback.stopResult, S_OK);
        }
    }
}

// The server's container, bound by the server's published moniker, enumerates its units;
// each enumerator crosses to this process as a snapshot of item monikers.
TEST_F(HostsimBind, AContainersItemsDrainIntoASnapshot)
{
    // Looked up by the description the simulator gives its server, which begins with the name
    // passed as "--computer".
    ComPtr<IMoniker> server = PublishedMoniker("LOBBY device server");
    ASSERT_TRUE(server);
    ComPtr<IBindCtx> bindCtx = Context(u"operator", u"s3cret");
    ComPtr<IMediaServerObject> serverObject;
    ASSERT_EQ(server->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(),
                                   reinterpret_cast<void**>(&serverObject)),
              S_OK)
        << m_sim->Output();
    ComPtr<IObjectContainer> container;
    // Uses the blob that Context saved a moment ago, so the container is opened with the login
    // used for the bind.
    ASSERT_EQ(serverObject->GetConfigInterface(IIDOf<IObjectContainer>(), reinterpret_cast<void**>(&container),
                                               LONG(m_blob.size()), m_blob.data()),
              S_OK);
    // Reads an enumerator to its end and gives each moniker back. A failed EnumObjects leaves
    // items null, and the loop is then skipped.
    const auto drain = [&](IObjectContainer* from) {
        std::vector<std::u16string> names;
        ComPtr<IEnumMoniker> items;
        EXPECT_EQ(from->EnumObjects(&items), S_OK) << m_sim->Output();
        IMoniker* item = nullptr;
        while (items && items->Next(1, &item, nullptr) == S_OK) {
            names.push_back(DisplayName(item));
            item->Release();
        }
        return names;
    };
    EXPECT_EQ(drain(container), std::vector<std::u16string>{u"ItemMoniker:unit1"});

    ComPtr<IMoniker> unitItem;
    // A bare item moniker without server or connection; it only names the unit within the
    // container it is given to.
    ASSERT_EQ(Parse(u"ItemMoniker:unit1", unitItem), S_OK);
    ComPtr<IObjectContainer> unit;
    ASSERT_EQ(container->GetItemObject(unitItem, IIDOf<IObjectContainer>(), reinterpret_cast<void**>(&unit)), S_OK);
    // One level down, the unit is itself a container, and it holds the key. The two lists together
    // mirror the "unit1/key1" of the simulator's command line.
    EXPECT_EQ(drain(unit), std::vector<std::u16string>{u"ItemMoniker:key1"});
}

}   // namespace hostsime2e
