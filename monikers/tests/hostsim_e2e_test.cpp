// Binding monikers to a host system simulator (tools/hostsim) in another process over the
// remote object transport on loopback: the client's key sequence, a refused login, and a
// simulator that is gone.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "monikers/bindinfoholder.h"
#include "monikers/netmoniker.h"
#include "monikers/itemmoniker.h"
#include "monikers/tests/monikertest.h"
#include "platform/host/hostkey.h"
#include "platform/host/hostobjects.h"
#include "securityhelper/credentialblob.h"
#include "transport/qvdc/qvdcommanager.h"

using namespace monikertest;

namespace hostsime2e {

constexpr char16_t kCameraServer[] = u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}";

// hostsim as a child: standard input a pipe the test writes control lines to, output into
// a file the test reads lines from.
class Hostsim {
public:
    Hostsim(const std::vector<std::string>& args, std::string outputFile) : m_output(std::move(outputFile))
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            const int out = open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fds[0], 0);
            dup2(out, 1);
            dup2(out, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[0]);
        m_stdin = fds[1];
    }
    ~Hostsim()
    {
        Stop();
        if (m_stdin >= 0)
            close(m_stdin);
    }
    pid_t Pid() const { return m_pid; }
    std::string Output() const
    {
        std::ifstream in(m_output);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The first line starting with prefix after `skip` such lines, without the prefix.
    std::string WaitForLine(const std::string& prefix, int skip = 0, int timeoutMs = 60000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            std::istringstream lines(Output());
            int seen = 0;
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind(prefix, 0) == 0 && seen++ == skip)
                    return line.substr(prefix.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    bool WaitForExactLine(const std::string& text, int timeoutMs = 20000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            std::istringstream lines(Output());
            for (std::string line; std::getline(lines, line);) {
                if (line == text)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(write(m_stdin, text.data(), text.size()), ssize_t(text.size()));
    }
    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }
    // Ends it through its input; true when it ended by itself in time.
    bool Stop()
    {
        if (m_pid <= 0)
            return true;
        if (m_stdin >= 0) {
            close(m_stdin);
            m_stdin = -1;
        }
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = 0;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Kill();
        return false;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::string m_output;
};

HRESULT RegisterModule(const char* path)
{
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return CO_E_DLLNOTFOUND;
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    return fn ? fn() : CO_E_ERRORINDLL;
}

// One registry folder for the suite, shared with the simulators: registering the modules
// is slow under the sanitizers, so it is done once. The simulator's listener settings in it
// name 127.0.0.2 and a port of the system's choosing, which the test's own transport
// manager may take too without harm.
class HostsimBind : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_registry = new TempDir;
        s_env = new ScopedEnv("QV_REGISTRY_DIR", s_registry->Path());
        for (const char* path :
             {MHP_COMPONENT_PATH, QVDC_COMPONENT_PATH, QVRPS_COMPONENT_PATH, QVMK_COMPONENT_PATH, QVDSS_COMPONENT_PATH})
            ASSERT_EQ(RegisterModule(path), S_OK) << path;
    }
    static void TearDownTestSuite()
    {
        delete s_env;
        delete s_registry;
        s_env = nullptr;
        s_registry = nullptr;
    }
    void SetUp() override
    {
        ComPtr<IUnknown> managerClass;
        ASSERT_EQ(qvdc::CQVDCOMManager::GetClassObject(IID_IUnknown, reinterpret_cast<void**>(&managerClass)), S_OK);
        ASSERT_EQ(CoRegisterClassObject(qvdc::CLSID_QVDCOMManager, managerClass, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_managerCookie),
                  S_OK);
        m_sim = std::make_unique<Hostsim>(
            std::vector<std::string>{HOSTSIM_PATH, "--listen", "127.0.0.2", "--port", "0", "--login", "operator:s3cret",
                                     "--registry", s_registry->Path(), "--key", "unit1/key1"},
            m_out.File("hostsim.out"));
        ASSERT_GT(m_sim->Pid(), 0);
        m_address = m_sim->WaitForLine("address=");
        ASSERT_FALSE(m_address.empty()) << m_sim->Output();
    }
    void TearDown() override
    {
        if (m_sim) {
            EXPECT_TRUE(m_sim->Stop()) << m_sim->Output();
        }
        if (m_managerCookie)
            CoRevokeClassObject(m_managerCookie);
    }
    // The bind text the simulator names: "host{http://127.0.0.2:port}" out of its
    // "{protocol|bind text}".
    std::u16string BindText() const
    {
        const std::size_t bar = m_address.find('|');
        return Utf8ToUtf16(m_address.substr(bar + 1, m_address.size() - bar - 2));
    }
    // The key's moniker as the simulator would publish it, read back through the parser.
    ComPtr<IMoniker> KeyMoniker()
    {
        NetMonikerFields fields;
        EXPECT_EQ(CLSIDFromString(kCameraServer, &fields.clsid), S_OK);
        fields.protocols = u",MHOLT";
        fields.machineId = u"{00-00-00-00-00-01}";
        fields.bindText = BindText();
        ComPtr<IMoniker> net, unit, key, first, composite;
        EXPECT_EQ(CreateNetMoniker(fields, &net), S_OK);
        EXPECT_EQ(Parse(u"ItemMoniker:unit1", unit), S_OK);
        EXPECT_EQ(Parse(u"ItemMoniker:key1", key), S_OK);
        EXPECT_EQ(net->ComposeWith(unit, FALSE, &first), S_OK);
        EXPECT_EQ(first->ComposeWith(key, FALSE, &composite), S_OK);
        ComPtr<IMoniker> parsed;
        EXPECT_EQ(Parse(DisplayName(composite), parsed), S_OK) << Utf16ToUtf8(DisplayName(composite));
        return parsed;
    }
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
        DWORD size = sizeof blob;
        EXPECT_EQ(BuildAuthenticationBlob(name, password, blob, &size), S_OK);
        ComPtr<IAuthenticationInfo> auth;
        EXPECT_EQ(holder.QueryInterface(&auth), S_OK);
        EXPECT_EQ(auth->SetAuthenticationInfo(size, blob), S_OK);
        m_blob.assign(blob, blob + size);
        EXPECT_EQ(bindCtx->RegisterObjectParam(const_cast<LPOLESTR>(kBindInfoHolderKey), holder), S_OK);
        return bindCtx;
    }

    static inline TempDir* s_registry = nullptr;
    static inline ScopedEnv* s_env = nullptr;
    TempDir m_out;
    DWORD m_managerCookie = 0;
    std::unique_ptr<Hostsim> m_sim;
    std::string m_address;
    std::vector<BYTE> m_blob;
};

TEST_F(HostsimBind, KeySequenceOverTheTransport)
{
    EXPECT_EQ(m_address.rfind("{MHOLT|host{http://127.0.0.2:", 0), 0u) << m_address;
    ComPtr<IMoniker> key = KeyMoniker();
    ASSERT_TRUE(key);
    ComPtr<IBindCtx> bindCtx = Context(u"operator", u"s3cret");
    ComPtr<IMediaServerObject> keyObject;
    ASSERT_EQ(key->BindToObject(bindCtx, nullptr, IIDOf<IMediaServerObject>(), reinterpret_cast<void**>(&keyObject)),
              S_OK)
        << m_sim->Output();
    ComPtr<IHostKey> hostKey;
    ASSERT_EQ(keyObject->GetConfigInterface(IIDOf<IHostKey>(), reinterpret_cast<void**>(&hostKey),
                                            LONG(m_blob.size()), m_blob.data()),
              S_OK);
    LONG state = -1;
    ASSERT_EQ(hostKey->GetState(&state), S_OK);
    EXPECT_EQ(state, kHostKeyReleased);
    m_sim->Send("press unit1/key1");
    ASSERT_TRUE(m_sim->WaitForExactLine("ok")) << m_sim->Output();
    ASSERT_EQ(hostKey->GetState(&state), S_OK);
    EXPECT_EQ(state, kHostKeyPressed);

    std::vector<BYTE> otherBlob(kCredentialBlobSize);
    DWORD size = kCredentialBlobSize;
    ASSERT_EQ(BuildAuthenticationBlob(u"operator", u"wrong", otherBlob.data(), &size), S_OK);
    ComPtr<IHostKey> refused;
    EXPECT_EQ(keyObject->GetConfigInterface(IIDOf<IHostKey>(), reinterpret_cast<void**>(&refused),
                                            LONG(otherBlob.size()), otherBlob.data()),
              E_ACCESSDENIED);
}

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
    ComPtr<IMoniker> key = KeyMoniker();
    ASSERT_TRUE(key);
    m_sim->Kill();
    ComPtr<IBindCtx> bindCtx = Context(u"operator", u"s3cret");
    ComPtr<IMediaServerObject> keyObject;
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
        if (abortInStart)
            abortResult = binding->Abort();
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
        ComPtr<IMediaServerObject> server;
        objectAnswers = object && SUCCEEDED(object->QueryInterface(IIDOf<IMediaServerObject>(),
                                                                    reinterpret_cast<void**>(&server)));
        Record("object");
        return S_OK;
    }
    void Record(const char* what)
    {
        std::lock_guard lock(m_lock);
        events.push_back(what);
    }
    // Waits (generously) until the bind let go of the callback.
    bool WaitReleased()
    {
        for (int i = 0; i < 3000 && Refs() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Refs() == 1;
    }

    bool abortInStart = false;
    HRESULT abortResult = E_UNEXPECTED;
    HRESULT stopResult = E_UNEXPECTED;
    bool objectAnswers = false;
    std::mutex m_lock;
    std::vector<std::string> events;
};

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
        EXPECT_FALSE(notWritten);
        ASSERT_TRUE(callback.WaitReleased());
        if (abort) {
            EXPECT_EQ(callback.events, std::vector<std::string>{"start"});
            EXPECT_EQ(callback.abortResult, S_OK);
        } else {
            EXPECT_EQ(callback.events, (std::vector<std::string>{"start", "object", "stop"}));
            EXPECT_TRUE(callback.objectAnswers);
            EXPECT_EQ(callback.stopResult, S_OK);
        }
    }
}

}   // namespace hostsime2e
