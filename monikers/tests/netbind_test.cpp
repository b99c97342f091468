// Binding network monikers: the server-kind table, the protocol choice, the connection
// string the transport receives, the creation traces and the asynchronous bind, with a spy
// in place of the remote object transport's manager.

#include "monikers/netbind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "trace/logengine.h"
#include "trace/tests/recording_engine.h"
#include "monikers/bindinfoholder.h"
#include "monikers/machineid.h"
#include "monikers/netmoniker.h"
#include "monikers/serverkinds.h"
#include "monikers/tests/monikertest.h"
#include "platform/base/clock.h"
#include "platform/com/bstr.h"
#include "transport/qvdc/qvdcommanager.h"

using namespace monikertest;

namespace netbindtest {

constexpr char16_t kCameraServer[] = u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}";
constexpr CLSID kCameraServerImpl = MakeGuid("{0B3EF780-295D-11D8-823E-0008C7B3416D}");
constexpr char16_t kUnknownKind[] = u"{0B3EF77E-295D-11D8-823E-0008C7B3416D}";
constexpr char16_t kLocalId[] = u"{00-1A-2B-3C-4D-5E}";
constexpr char16_t kOtherId[] = u"{00-1A-2B-3C-4D-5F}";
constexpr char16_t kHostBind[] = u"host{http://127.0.0.2:3107}";
constexpr HRESULT kClassNotServed = REGDB_E_CLASSNOTREG;
constexpr const char* kCreatePos = "NetMonikerImpl<class CNetMoniker>::CreateObject";

// The object the spy hands out.
class FakeServerObject final : public CountedUnknown<IUnknown> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
};

// Stands in for QVDCOMManager: records every CreateInstance and answers with result and
// object.
class SpyManager final : public ManagerStandIn {
public:
    using ManagerStandIn::CreateInstance;
    STDMETHODIMP CreateInstance(BSTR connection, REFCLSID clsid, REFIID riid, DWORD, void** ppv) override
    {
        std::lock_guard lock(m_lock);
        ++calls;
        connections.emplace_back(connection ? std::u16string(connection, SysStringLen(connection)) : u"<null>");
        lastClass = clsid;
        lastIid = riid;
        if (FAILED(result))
            return result;
        object.AddRef();
        *ppv = static_cast<IUnknown*>(&object);
        return S_OK;
    }
    STDMETHODIMP ConnectToObject(DWORD, REFIID, const char*, DWORD, void**) override { return E_NOTIMPL; }
    STDMETHODIMP GetLocalMoniker(BSTR*) override { return E_NOTIMPL; }

    std::mutex m_lock;
    HRESULT result = S_OK;
    FakeServerObject object;
    int calls = 0;
    std::vector<std::u16string> connections;
    CLSID lastClass{};
    IID lastIid{};
};

class NetBind : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLogEngineForTesting();
        SetLogEngineClockForTesting(&m_clock);
        s_engine = &m_engine;
        SetLogEngineEntryForTesting(&Entry);
        SetMachineAddressSourceForTesting([](std::vector<std::vector<BYTE>>& adapters) {
            adapters = {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
            return true;
        });
        ASSERT_EQ(GetLocalMachineId(), kLocalId);
        ASSERT_EQ(CreateBindCtx(0, &m_bindCtx), S_OK);
        ASSERT_EQ(CreateBindInfoHolder(nullptr, IID_IUnknown, reinterpret_cast<void**>(&m_holder)), S_OK);
        ASSERT_EQ(m_holder.QueryInterface(&m_protocols), S_OK);
    }
    void TearDown() override
    {
        if (m_spyCookie)
            CoRevokeClassObject(m_spyCookie);
        SetMachineAddressSourceForTesting(nullptr);
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(nullptr);
        SetLogEngineClockForTesting(nullptr);
        s_engine = nullptr;
    }
    static ILogEngine* Entry() { return s_engine; }

    void ServeSpy()
    {
        ASSERT_EQ(CoRegisterClassObject(qvdc::CLSID_QVDCOMManager, static_cast<IClassFactory*>(&m_spy),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_spyCookie),
                  S_OK);
    }
    void SetProtocols(const std::u16string& local, const std::u16string& remote, const std::u16string& extra = u"")
    {
        ASSERT_EQ(m_protocols->put_LocalProtocol(local.c_str()), S_OK);
        ASSERT_EQ(m_protocols->put_RemoteProtocol(remote.c_str()), S_OK);
        ASSERT_EQ(m_protocols->put_ExtraProtocol(extra.c_str()), S_OK);
        ASSERT_EQ(m_bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), m_holder), S_OK);
    }
    static ComPtr<IMoniker> Net(const std::u16string& protocols, const std::u16string& machine,
                                const std::u16string& bind, const char16_t* id = kCameraServer)
    {
        NetMonikerFields fields;
        EXPECT_EQ(CLSIDFromString(id, &fields.clsid), S_OK);
        fields.protocols = protocols;
        fields.machineId = machine;
        fields.bindText = bind;
        ComPtr<IMoniker> moniker;
        EXPECT_EQ(CreateNetMoniker(std::move(fields), &moniker), S_OK);
        return moniker;
    }
    std::vector<SRecordedWrite> Traces() const { return m_engine.Writes(); }
    std::vector<std::string> TraceTexts() const
    {
        std::vector<std::string> texts;
        for (const SRecordedWrite& w : Traces()) {
            EXPECT_EQ(w.category, "warning");
            texts.push_back(w.text.value_or("<null>"));
        }
        return texts;
    }

    static inline ILogEngine* s_engine = nullptr;
    RegisteredMonikers m_registry;
    ManualClock m_clock;
    RecordingEngine m_engine;
    SpyManager m_spy;
    DWORD m_spyCookie = 0;
    ComPtr<IBindCtx> m_bindCtx;
    ComPtr<IUnknown> m_holder;
    ComPtr<IBindProtocolInfo> m_protocols;
};

TEST(ServerKinds, EveryRowAndNothingElse)
{
    for (const ServerKind& kind : kServerKindTable) {
        EXPECT_EQ(LookupServerKind(kind.publicId), kind.implementationId);
        EXPECT_NE(kind.implementationId, CLSID_NULL);
    }
    static_assert(LookupServerKind(MakeGuid("{0B3EF773-295D-11D8-823E-0008C7B3416D}")) ==
                  MakeGuid("{0B3EF776-295D-11D8-823E-0008C7B3416D}"));
    EXPECT_EQ(LookupServerKind(MakeGuid("{0B3EF776-295D-11D8-823E-0008C7B3416D}")), CLSID_NULL)
        << "an implementation class id is not a public one";
    EXPECT_EQ(LookupServerKind(CLSID_NULL), CLSID_NULL);
}

TEST(ConnectionString, BracesAndBarAroundTheParts)
{
    std::u16string text = u"unchanged";
    ASSERT_EQ(FormatConnectionString(u"MHOLT", kHostBind, text), S_OK);
    EXPECT_EQ(text, u"{MHOLT|host{http://127.0.0.2:3107}}");
    ASSERT_EQ(FormatConnectionString(u"P", std::u16string(507, u'x'), text), S_OK);
    EXPECT_EQ(text.size(), 511u) << "exactly the limit fits";
    text = u"unchanged";
    EXPECT_EQ(FormatConnectionString(u"P", std::u16string(508, u'x'), text),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(text, u"unchanged") << "never cut";
}

// One row per protocol case: the moniker's list, whether it is this computer's, the holder's
// protocols, and what the bind must do.
struct ProtocolCase {
    const char* what;
    std::u16string list;
    bool local;
    std::u16string localProtocol;
    std::u16string remoteProtocol;
    std::u16string extra;
    std::u16string bindText;
    const char16_t* classId;
    HRESULT expected;
    const char16_t* connection;   // what the spy sees; nullptr: no transport call
    std::vector<std::string> traces;
};

TEST_F(NetBind, ProtocolTable)
{
    const std::u16string proxy = u" proxy{socks://127.0.0.9:1080}";
    const ProtocolCase cases[] = {
        {"local MSDCOM takes the empty first entry: plain DCOM", u",MHOLT", true, u"MSDCOM", u"MHOLT", u"", kHostBind,
         kCameraServer, kClassNotServed, nullptr,
         {"CreateObject: ::CoGetClassObject for \"127.0.0.2\" returned 80040154\n",
          "CreateObject: result 80040154\n"}},
        {"local msdcom in any case, listed as MSDCOM", u"MHOLT,MsDcom", true, u"msdcom", u"MHOLT", u"", kHostBind,
         kCameraServer, kClassNotServed, nullptr,
         {"CreateObject: ::CoGetClassObject for \"127.0.0.2\" returned 80040154\n",
          "CreateObject: result 80040154\n"}},
        {"empty local protocol is plain DCOM too", u"MSDCOM", true, u"", u"MHOLT", u"", kHostBind, kCameraServer,
         kClassNotServed, nullptr,
         {"CreateObject: ::CoGetClassObject for \"127.0.0.2\" returned 80040154\n",
          "CreateObject: result 80040154\n"}},
        {"no host: empty server name", u",MHOLT", true, u"MSDCOM", u"MHOLT", u"", u"", kCameraServer, kClassNotServed,
         nullptr,
         {"CreateObject: ::CoGetClassObject for \"\" returned 80040154\n", "CreateObject: result 80040154\n"}},
        {"remote MHOLT goes through the transport", u",MHOLT", false, u"MSDCOM", u"MHOLT", u"", kHostBind,
         kCameraServer, S_OK, u"{MHOLT|host{http://127.0.0.2:3107}}", {}},
        {"mholt matches MHOLT, the entry as written is sent", u"MHOLT", false, u"", u"mholt", u"", kHostBind,
         kCameraServer, S_OK, u"{MHOLT|host{http://127.0.0.2:3107}}", {}},
        {"local protocol of the transport", u"MSDCOM,mholt", true, u"MHOLT", u"", u"", kHostBind, kCameraServer, S_OK,
         u"{mholt|host{http://127.0.0.2:3107}}", {}},
        {"extra bind text follows the bind text", u"MHOLT", false, u"", u"MHOLT", proxy, kHostBind, kCameraServer,
         S_OK, u"{MHOLT|host{http://127.0.0.2:3107} proxy{socks://127.0.0.9:1080}}", {}},
        {"no local match", u"MHOLT", true, u"MSDCOM", u"MHOLT", u"", kHostBind, kCameraServer, kNoLocalProtocol,
         nullptr, {}},
        {"no remote match", u",MHOLT", false, u"MHOLT", u"MSDCOM,MHOLT", u"", kHostBind, kCameraServer,
         kNoRemoteProtocol, nullptr, {}},
        {"empty list is one empty entry", u"", false, u"MHOLT", u"", u"", kHostBind, kCameraServer, kClassNotServed,
         nullptr,
         {"CreateObject: ::CoGetClassObject for \"127.0.0.2\" returned 80040154\n",
          "CreateObject: result 80040154\n"}},
        {"class not in the table", u"MHOLT", false, u"", u"MHOLT", u"", kHostBind, kUnknownKind, E_NOINTERFACE,
         nullptr, {}},
    };
    ServeSpy();
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetProtocols(c.localProtocol, c.remoteProtocol, c.extra);
        const int callsBefore = m_spy.calls;
        const std::size_t tracesBefore = Traces().size();
        ComPtr<IMoniker> moniker = Net(c.list, c.local ? kLocalId : kOtherId, c.bindText, c.classId);
        IUnknown* object = reinterpret_cast<IUnknown*>(&m_spy);   // must be overwritten
        EXPECT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  c.expected);
        if (c.connection) {
            ASSERT_EQ(m_spy.calls, callsBefore + 1);
            EXPECT_EQ(m_spy.connections.back(), c.connection);
            EXPECT_EQ(m_spy.lastClass, kCameraServerImpl);
            EXPECT_EQ(m_spy.lastIid, IID_IUnknown);
            EXPECT_EQ(object, static_cast<IUnknown*>(&m_spy.object));
        } else {
            EXPECT_EQ(m_spy.calls, callsBefore);
            EXPECT_EQ(object, nullptr);
        }
        if (object)
            object->Release();
        std::vector<std::string> traces = TraceTexts();
        traces.erase(traces.begin(), traces.begin() + std::ptrdiff_t(tracesBefore));
        EXPECT_EQ(traces, c.traces);
        for (const SRecordedWrite& w : Traces())
            EXPECT_EQ(w.function, kCreatePos);
    }
    EXPECT_EQ(m_spy.object.Refs(), 1) << "every object handed out was released";
}

TEST_F(NetBind, HolderErrorsReachTheCaller)
{
    ServeSpy();
    ComPtr<IMoniker> moniker = Net(u"MHOLT", kOtherId, kHostBind);
    ComPtr<IUnknown> object;
    EXPECT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), E_FAIL)
        << "no holder";
    FakeServerObject notAHolder;
    ASSERT_EQ(m_bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), &notAHolder), S_OK);
    EXPECT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(m_spy.calls, 0);
    EXPECT_TRUE(Traces().empty());
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), E_INVALIDARG);
    EXPECT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, nullptr), E_POINTER);
    m_bindCtx->RevokeObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey));
    EXPECT_EQ(notAHolder.Refs(), 1);
}

TEST_F(NetBind, TransportFailuresAreTracedWithoutThePassword)
{
    ServeSpy();
    m_spy.result = HR(0x800706BA);
    SetProtocols(u"", u"MHOLT", u" proxy{socks://user:secret@127.0.0.9:1080}");
    ComPtr<IMoniker> moniker = Net(u"MHOLT", kOtherId, kHostBind);
    ComPtr<IUnknown> object;
    EXPECT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              HR(0x800706BA));
    ASSERT_EQ(m_spy.calls, 1);
    EXPECT_NE(m_spy.connections[0].find(u"user:secret@"), std::u16string::npos) << "the transport gets it whole";
    const std::vector<std::string> traces = TraceTexts();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].rfind("CreateObject: spQVDCOMManager->CreateInstance for 'host{http://127.0.0.2:3107}", 0),
              0u)
        << traces[0];
    EXPECT_NE(traces[0].find("127.0.0.9:1080"), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("' returned 800706ba\n"), std::string::npos) << traces[0];
    EXPECT_EQ(traces[1], "CreateObject: result 800706ba\n");
    for (const std::string& t : traces)
        EXPECT_EQ(t.find("secret"), std::string::npos) << t;
}

TEST_F(NetBind, TooLongAConnectionIsRefusedNotCut)
{
    ServeSpy();
    SetProtocols(u"", u"MHOLT", u" proxy{socks://127.0.0.9:1080}");
    const std::u16string bind = u"host{http://127.0.0.2:3107/" + std::u16string(480, u'a') + u"}";
    ComPtr<IMoniker> moniker = Net(u"MHOLT", kOtherId, bind);
    ComPtr<IUnknown> object;
    EXPECT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(m_spy.calls, 0);
    ASSERT_EQ(Traces().size(), 2u);
    EXPECT_EQ(Traces()[0].function, "FormatConnectionString");
    EXPECT_EQ(Traces()[1].text.value_or(""), "CreateObject: result 8007007a\n");
}

TEST_F(NetBind, NoTransportManager)
{
    SetProtocols(u"", u"MHOLT");
    ComPtr<IMoniker> moniker = Net(u"MHOLT", kOtherId, kHostBind);
    ComPtr<IUnknown> object;
    EXPECT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(TraceTexts(), (std::vector<std::string>{"CreateObject: spQVDCOMManager.CoCreateInstance returned 80040154\n",
                                                       "CreateObject: result 80040154\n"}));
}

// Records the callbacks of an asynchronous bind; abortInStart aborts from OnStartBinding.
class NetCallback final : public CountedUnknown<IBindStatusCallback> {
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
        if (abortInStart) {
            firstAbort = binding->Abort();
            secondAbort = binding->Abort();
        }
        return S_OK;
    }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP OnStopBinding(HRESULT hr, LPCOLESTR) override
    {
        stopResult = hr;
        Record("stop");
        return S_OK;
    }
    STDMETHODIMP GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown* object) override
    {
        received = object;
        Record("object");
        return S_OK;
    }
    void Record(const char* what)
    {
        std::lock_guard lock(m_lock);
        events.push_back(what);
        threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
    }
    // Waits (generously) until the callback holds no reference but the test's.
    bool WaitReleased()
    {
        for (int i = 0; i < 2000 && Refs() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Refs() == 1;
    }

    bool abortInStart = false;
    HRESULT firstAbort = E_UNEXPECTED;
    HRESULT secondAbort = E_UNEXPECTED;
    HRESULT stopResult = E_UNEXPECTED;
    IUnknown* received = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};

TEST_F(NetBind, AsynchronousBindReportsInOrderFromOneThread)
{
    ServeSpy();
    SetProtocols(u"", u"MHOLT");
    NetCallback callback;
    ASSERT_EQ(m_bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey),
                                             static_cast<IBindStatusCallback*>(&callback)),
              S_OK);
    ComPtr<IMoniker> moniker = Net(u"MHOLT", kOtherId, kHostBind);
    IUnknown* untouched = reinterpret_cast<IUnknown*>(&callback);
    ASSERT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&untouched)), S_OK);
    EXPECT_EQ(untouched, reinterpret_cast<IUnknown*>(&callback)) << "the object comes through the callback";
    ASSERT_TRUE(callback.WaitReleased());
    EXPECT_EQ(callback.events, (std::vector<std::string>{"start", "object", "stop"}));
    ASSERT_EQ(callback.threads.size(), 3u);
    EXPECT_NE(callback.threads[0], std::this_thread::get_id());
    EXPECT_EQ(callback.threads[0], callback.threads[2]);
    EXPECT_EQ(callback.received, static_cast<IUnknown*>(&m_spy.object));
    EXPECT_EQ(callback.stopResult, S_OK);
    EXPECT_EQ(m_spy.connections, std::vector<std::u16string>{u"{MHOLT|host{http://127.0.0.2:3107}}"});
    EXPECT_EQ(m_spy.object.Refs(), 1);
}

TEST_F(NetBind, AbortFromStartStopsTheReports)
{
    ServeSpy();
    SetProtocols(u"", u"MHOLT");
    NetCallback callback;
    callback.abortInStart = true;
    ASSERT_EQ(m_bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindStatusCallbackKey),
                                             static_cast<IBindStatusCallback*>(&callback)),
              S_OK);
    ComPtr<IMoniker> moniker = Net(u"MHOLT", kOtherId, kHostBind);
    ComPtr<IUnknown> object;
    ASSERT_EQ(moniker->BindToObject(m_bindCtx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    ASSERT_TRUE(callback.WaitReleased());
    EXPECT_EQ(callback.events, std::vector<std::string>{"start"});
    EXPECT_EQ(callback.firstAbort, S_OK);
    EXPECT_EQ(callback.secondAbort, S_FALSE);
    EXPECT_EQ(m_spy.calls, 1) << "the bind under way completes";
    EXPECT_EQ(m_spy.object.Refs(), 1) << "and its object is released";
}

}   // namespace netbindtest
