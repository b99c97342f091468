/*
 * Checks how an interface id is resolved through the registry to a type library or a proxy
 * factory, and how proxies are connected to a channel and torn down. The registry tests write keys
 * under HKEY_CLASSES_ROOT with QV_REGISTRY_DIR pointing at a temporary directory, then call the
 * lookup functions. The connection tests add a class object whose proxy and outer object are fakes
 * with open reference counts, so ownership can be read off after success and failure. The
 * interceptor test drives a call through a fake frame and channel that log their steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/comobject.h"
#include "platform/com/dispatch.h"
#include "platform/registry/registry.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "transport/qvdc/interfaceproxy.h"

namespace qvdc_interfaceproxy_tests {

using namespace ComTools;

// The tests repeat these ids as text in registry keys and values, so a change here has to be made
// there too. They differ only in the last digit.
constexpr IID kIid = MakeGuid("{7D0C1B2A-3948-4F5E-A6B7-C8D9E0F1A2B3}");
constexpr CLSID kPsClsid = MakeGuid("{7D0C1B2A-3948-4F5E-A6B7-C8D9E0F1A2B4}");
constexpr GUID kLibId = MakeGuid("{7D0C1B2A-3948-4F5E-A6B7-C8D9E0F1A2B5}");

class RegistryTest : public ::testing::Test {
protected:
    // A null name writes the key's default value. A failing ASSERT leaves only this helper, so the
    // calling test records the failure and carries on.
    void SetValue(const std::u16string& key, const char16_t* name, const std::u16string& value)
    {
        CRegKey k;
        ASSERT_EQ(ERROR_SUCCESS, k.Create(HKEY_CLASSES_ROOT, key));
        ASSERT_EQ(ERROR_SUCCESS, k.SetStringValue(name, value));
    }
    static std::u16string InterfaceKey() { return u"Interface\\{7D0C1B2A-3948-4F5E-A6B7-C8D9E0F1A2B3}"; }

    // Has to be declared before m_env, whose initializer reads its path. Destruction runs the
    // other way, so m_env goes while the directory object still exists.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
};

TEST_F(RegistryTest, TypeLibraryLookupReadsOneDigitVersions)
{
    GUID libid{};
    // Start values that no expectation below uses, so a match proves the lookup wrote them.
    WORD major = 9;
    WORD minor = 9;
    // IDispatch's row is built in: no key exists for it here.
    ASSERT_EQ(S_OK, FindInterfaceTypeLib(IIDOf<IDispatch>(), &libid, &major, &minor));
    EXPECT_EQ(MakeGuid("{00020430-0000-0000-C000-000000000046}"), libid);
    EXPECT_EQ(2, major);
    EXPECT_EQ(0, minor);

    EXPECT_EQ(E_NOINTERFACE, FindInterfaceTypeLib(kIid, &libid, &major, &minor));
    SetValue(InterfaceKey() + u"\\TypeLib", nullptr, u"{7D0C1B2A-3948-4F5E-A6B7-C8D9E0F1A2B5}");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), FindInterfaceTypeLib(kIid, &libid, &major, &minor));

    // One digit on each side of the dot counts: 1.10 is expected as 1.1, and a missing or
    // non-numeric minor becomes 0. For 12.5 the major is 1, and as no dot follows that digit, the
    // minor is 0.
    const struct {
        const char16_t* text;
        WORD major, minor;
    } cases[] = {{u"1.10", 1, 1}, {u"2.0", 2, 0}, {u"3", 3, 0}, {u"4.x", 4, 0}, {u"12.5", 1, 0}};
    for (const auto& c : cases) {
        SetValue(InterfaceKey() + u"\\TypeLib", u"Version", c.text);
        ASSERT_EQ(S_OK, FindInterfaceTypeLib(kIid, &libid, &major, &minor));
        EXPECT_EQ(kLibId, libid);
        EXPECT_EQ(c.major, major);
        EXPECT_EQ(c.minor, minor);
    }
    // The registry now names a library for kIid, but that library itself was never registered, so
    // the failure comes one stage later and info stays null.
    ITypeInfo* info = nullptr;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, GetInterfaceTypeInfo(kIid, &info));
    EXPECT_EQ(nullptr, info);
}

// A proxy buffer that counts its references and Connect calls. Knobs: connectResult.
class CCountingProxy : public IRpcProxyBuffer {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Connect(IRpcChannelBuffer* channel) override
    {
        connected = channel;
        return connectResult;
    }
    STDMETHODIMP_(void) Disconnect() override {}
    // Signed and starting at 0, so balanced use ends at 0 and one release too many shows as -1.
    // Nothing is deleted at 0, which lets a test read the count afterwards.
    int refs = 0;
    IRpcChannelBuffer* connected = nullptr;
    HRESULT connectResult = S_OK;
};

// The registered factory. Knobs: giveInterface (a proxy without interface pointer otherwise).
class CFakeFactory : public ComObjectRoot, public IPSFactoryBuffer {
public:
    BEGIN_COM_MAP(CFakeFactory)
        COM_INTERFACE_ENTRY(IPSFactoryBuffer)
    END_COM_MAP()
    STDMETHODIMP CreateProxy(IUnknown* outer, REFIID, IRpcProxyBuffer** ppProxy, void** ppv) override
    {
        // Hands out two references the caller has to give back: one on the proxy, one on outer,
        // which doubles as the requested interface. With giveInterface off the call still
        // succeeds, but only the proxy reference is given.
        proxy.AddRef();
        *ppProxy = &proxy;
        *ppv = nullptr;
        if (giveInterface) {
            outer->AddRef();
            *ppv = outer;
        }
        return S_OK;
    }
    STDMETHODIMP CreateStub(REFIID, IUnknown*, IRpcStubBuffer**) override { return E_NOTIMPL; }
    CCountingProxy proxy;
    bool giveInterface = true;
};

// Stands in for the aggregate: counts references only.
class COuter : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    int refs = 0;
};

// Adds a live class object for kPsClsid to the registry fixture. The key leading to it is written
// only by RegisterProxyStub, so a test can try the unregistered case first.
class ConnectToProxyTest : public RegistryTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CreateComObject(&m_factory));
        // REGCLS_MULTIPLEUSE keeps the registration usable after the first activation, as the
        // tests call ConnectToProxy several times against one factory.
        ASSERT_EQ(S_OK, CoRegisterClassObject(kPsClsid, m_factory->GetUnknown(), CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &m_cookie));
    }
    void TearDown() override
    {
        CoRevokeClassObject(m_cookie);
        m_factory->Release();
    }
    void RegisterProxyStub()
    {
        SetValue(InterfaceKey() + u"\\ProxyStubClsid32", nullptr, u"{7D0C1B2A-3948-4F5E-A6B7-C8D9E0F1A2B4}");
    }
    ComObject<CFakeFactory>* m_factory = nullptr;
    DWORD m_cookie = 0;
};

class CNullChannel : public IRpcChannelBuffer {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetBuffer(RPCOLEMESSAGE*, REFIID) override { return E_NOTIMPL; }
    STDMETHODIMP SendReceive(RPCOLEMESSAGE*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP FreeBuffer(RPCOLEMESSAGE*) override { return S_OK; }
    STDMETHODIMP GetDestCtx(DWORD*, void**) override { return E_NOTIMPL; }
    STDMETHODIMP IsConnected() override { return E_NOTIMPL; }
    int refs = 0;
};

TEST_F(ConnectToProxyTest, FactoryProxyIsConnectedAndAFailedConnectReleasesBoth)
{
    COuter outer;
    CNullChannel channel;
    void* pv = nullptr;
    IRpcProxyBuffer* proxy = nullptr;
    // Without a registered proxy/stub class nothing else is tried.
    EXPECT_EQ(REGDB_E_IIDNOTREG, ConnectToProxy(kIid, &pv, &channel, &proxy, &outer));
    EXPECT_EQ(0, m_factory->proxy.refs);

    RegisterProxyStub();
    EXPECT_EQ(E_POINTER, ConnectToProxy(kIid, &pv, &channel, nullptr, &outer));

    ASSERT_EQ(S_OK, ConnectToProxy(kIid, &pv, &channel, &proxy, &outer));
    EXPECT_EQ(&m_factory->proxy, proxy);
    EXPECT_EQ(static_cast<void*>(&outer), pv);
    EXPECT_EQ(&channel, m_factory->proxy.connected);
    EXPECT_EQ(1, m_factory->proxy.refs);
    EXPECT_EQ(1, outer.refs);
    // Give back both references from the successful call, so the counts of 0 checked below belong
    // to the failing one alone.
    proxy->Release();
    outer.Release();

    // By the time Connect fails, the factory has handed out both references, so ConnectToProxy has
    // to release them itself. pv and proxy still hold the first call's pointers, so the null
    // checks prove they are cleared.
    m_factory->proxy.connectResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, ConnectToProxy(kIid, &pv, &channel, &proxy, &outer));
    EXPECT_EQ(nullptr, pv);
    EXPECT_EQ(nullptr, proxy);
    EXPECT_EQ(0, m_factory->proxy.refs);
    EXPECT_EQ(0, outer.refs);
}

TEST_F(ConnectToProxyTest, ProxyWithoutInterfaceNeedsTypeInformation)
{
    RegisterProxyStub();
    m_factory->giveInterface = false;
    COuter outer;
    void* pv = nullptr;
    IRpcProxyBuffer* proxy = nullptr;
    EXPECT_EQ(E_NOINTERFACE, ConnectToProxy(kIid, &pv, nullptr, &proxy, &outer));
    EXPECT_EQ(0, m_factory->proxy.refs);
    // With an id and a version present the type library lookup succeeds, so the error moves from
    // E_NOINTERFACE to E_FAIL. Either way the proxy already created has to be released.
    SetValue(InterfaceKey() + u"\\TypeLib", nullptr, u"{7D0C1B2A-3948-4F5E-A6B7-C8D9E0F1A2B5}");
    SetValue(InterfaceKey() + u"\\TypeLib", u"Version", u"1.0");
    // No proxies from type information in this runtime.
    EXPECT_EQ(E_FAIL, ConnectToProxy(kIid, &pv, nullptr, &proxy, &outer));
    EXPECT_EQ(nullptr, proxy);
    EXPECT_EQ(nullptr, pv);
    EXPECT_EQ(0, m_factory->proxy.refs);
    EXPECT_EQ(0, outer.refs);
}

// A call frame that records the steps the proxy takes. Marshal writes "args", Unmarshal
// records what came back.
class CFakeFrame : public ICallFrame {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetIIDAndMethod(IID* iid, ULONG* method) override
    {
        steps.push_back("method");
        *iid = kIid;
        *method = 5;
        return S_OK;
    }
    STDMETHODIMP GetMarshalSizeMax(CALLFRAME_MARSHALCONTEXT* c, DWORD, ULONG* size) override
    {
        // A question mark in a step marks an unexpected context, so a wrong direction or
        // destination shows up when the step lists are compared.
        steps.push_back(c->fIn && c->dwDestContext == 2 ? "size(in,2)" : "size(?)");
        *size = 4;
        return S_OK;
    }
    STDMETHODIMP Marshal(CALLFRAME_MARSHALCONTEXT* c, DWORD, void* buffer, ULONG cb, ULONG* used, ULONG* rep,
                         ULONG*) override
    {
        steps.push_back(c->fIn ? "marshal(in)" : "marshal(?)");
        if (cb < 4)
            return E_FAIL;
        // Exactly four bytes without a terminator, matching the size announced by
        // GetMarshalSizeMax; hence the check of cb above and the explicit lengths wherever the
        // text is read.
        std::memcpy(buffer, "args", 4);
        *used = 4;
        *rep = 0x10;
        return S_OK;
    }
    STDMETHODIMP Unmarshal(void* buffer, ULONG cb, ULONG rep, CALLFRAME_MARSHALCONTEXT* c, ULONG* used) override
    {
        // The reply text becomes part of the step. An exclamation mark is added unless rep is the
        // 0x10 that Marshal reported, so the proxy has to carry that value over.
        steps.push_back(std::string(c->fIn ? "unmarshal(?)" : "unmarshal(out)") + ":" +
                        std::string(static_cast<const char*>(buffer), cb) + (rep == 0x10 ? "" : "!"));
        *used = cb;
        return S_OK;
    }
    std::vector<std::string> steps;
};

// A channel that answers each request with "done". Records its steps.
class CEchoChannel : public CNullChannel {
public:
    STDMETHODIMP GetBuffer(RPCOLEMESSAGE* msg, REFIID) override
    {
        steps.push_back("get" + std::to_string(msg->cbBuffer) + ":m" + std::to_string(msg->iMethod));
        m_request.assign(msg->cbBuffer, 0);
        msg->Buffer = m_request.data();
        return S_OK;
    }
    STDMETHODIMP SendReceive(RPCOLEMESSAGE* msg, ULONG*) override
    {
        // Log the request before Buffer is pointed at the reply. The reply is a constant, so its
        // receiver may read it but not write to it.
        steps.push_back("send:" + std::string(static_cast<const char*>(msg->Buffer), msg->cbBuffer));
        msg->Buffer = const_cast<char*>(kReply);
        msg->cbBuffer = 4;
        return S_OK;
    }
    STDMETHODIMP FreeBuffer(RPCOLEMESSAGE* msg) override
    {
        steps.push_back("free");
        msg->Buffer = nullptr;
        return S_OK;
    }
    std::vector<std::string> steps;

private:
    static constexpr const char* kReply = "done";
    std::vector<BYTE> m_request;
};

TEST(ProxyOnInterceptor, CallsGoThroughTheChannelOnlyWhenConnected)
{
    void* pv = nullptr;
    IRpcProxyBuffer* proxy = nullptr;
    // No call interception in this runtime.
    EXPECT_EQ(E_NOINTERFACE, CProxyOnInterceptor::Create(kIid, &pv, &proxy, nullptr));
    EXPECT_EQ(nullptr, proxy);

    // Create refuses here, so the object is made directly to reach its call path.
    CProxyOnInterceptor* object = CProxyOnInterceptor::New();
    ASSERT_NE(nullptr, object);
    CFakeFrame frame;
    CEchoChannel channel;
    EXPECT_EQ(HR(0x800708CA), object->OnCall(&frame));
    EXPECT_TRUE(frame.steps.empty());
    EXPECT_EQ(E_POINTER, object->Connect(nullptr));

    ASSERT_EQ(S_OK, object->Connect(&channel));
    EXPECT_EQ(1, channel.refs);
    ASSERT_EQ(S_OK, object->OnCall(&frame));
    // Size 4 and method 5 from the frame give get4:m5, its bytes are sent as args, and done comes
    // back to Unmarshal. Each list fixes the order within one object, not between the two.
    EXPECT_EQ((std::vector<std::string>{"method", "size(in,2)", "marshal(in)", "unmarshal(out):done"}), frame.steps);
    EXPECT_EQ((std::vector<std::string>{"get4:m5", "send:args", "free"}), channel.steps);

    // Disconnected: nothing more is sent.
    object->Disconnect();
    EXPECT_EQ(0, channel.refs);
    EXPECT_EQ(HR(0x800708CA), object->OnCall(&frame));
    EXPECT_EQ(3u, channel.steps.size());
    object->Release();
}

}  // namespace qvdc_interfaceproxy_tests
