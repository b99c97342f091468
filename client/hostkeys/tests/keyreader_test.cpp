// The host key reader against the host system simulator (tools/hostsim) in another process,
// through the real moniker binding over the remote object transport on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "client/hostkeys/marnholtkeyreader.h"
#include "monikers/netmoniker.h"
#include "monikers/tests/monikertest.h"
#include "platform/com/activation.h"
#include "platform/com/moduleregister.h"
#include "tools/hostsim/hostsimchild.h"
#include "transport/qvdc/qvdcommanager.h"

using namespace monikertest;

namespace keyreadertest {

using namespace std::chrono_literals;

constexpr char16_t kCameraServer[] = u"{0B3EF77D-295D-11D8-823E-0008C7B3416D}";

template <typename P>
bool Eventually(P done, std::chrono::milliseconds limit = 60000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The messages a reader sends.
struct Messages {
    std::mutex lock;
    std::vector<std::string> texts;
    std::size_t Count()
    {
        std::lock_guard guard(lock);
        return texts.size();
    }
};

// One registry for the suite, shared with the simulators (registering the modules is slow
// under the sanitizers). The simulator serves unit1/key1 with the operator's login
// (no empty user).
class KeyReader : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_registry = new TempDir;
        s_env = new ScopedEnv("QV_REGISTRY_DIR", s_registry->Path());
        for (const char* path :
             {MHP_COMPONENT_PATH, QVDC_COMPONENT_PATH, QVRPS_COMPONENT_PATH, QVMK_COMPONENT_PATH, QVDSS_COMPONENT_PATH})
        {
            std::string error;
            ASSERT_TRUE(RegisterComponentModule(path, error)) << path << ": " << error;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_env;
        delete s_registry;
    }
    void SetUp() override
    {
        ComPtr<IUnknown> managerClass;
        ASSERT_EQ(qvdc::CQVDCOMManager::GetClassObject(IID_IUnknown, reinterpret_cast<void**>(&managerClass)), S_OK);
        ASSERT_EQ(CoRegisterClassObject(qvdc::CLSID_QVDCOMManager, managerClass, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_managerCookie),
                  S_OK);
        m_sim = std::make_unique<hostsim::HostsimChild>(
            std::vector<std::string>{HOSTSIM_PATH, "--listen", "127.0.0.2", "--port", "0", "--login",
                                     "operator:s3cret", "--registry", s_registry->Path(),
                                     "--key", "unit1/key1"},
            m_out.File("hostsim.out"));
        ASSERT_GT(m_sim->Pid(), 0);
        m_address = m_sim->WaitForLine("address=");
        ASSERT_FALSE(m_address.empty()) << m_sim->Output();
    }
    void TearDown() override
    {
        m_sim.reset();
        if (m_managerCookie)
            CoRevokeClassObject(m_managerCookie);
    }

    // The key's display name as the simulator publishes it.
    std::string KeyMonikerText()
    {
        const std::size_t bar = m_address.find('|');
        NetMonikerFields fields;
        EXPECT_EQ(CLSIDFromString(kCameraServer, &fields.clsid), S_OK);
        fields.protocols = u",MHOLT";
        fields.machineId = u"{00-00-00-00-00-01}";
        fields.bindText = Utf8ToUtf16(m_address.substr(bar + 1, m_address.size() - bar - 2));
        ComPtr<IMoniker> net, unit, key, first, composite;
        EXPECT_EQ(CreateNetMoniker(fields, &net), S_OK);
        EXPECT_EQ(Parse(u"ItemMoniker:unit1", unit), S_OK);
        EXPECT_EQ(Parse(u"ItemMoniker:key1", key), S_OK);
        EXPECT_EQ(net->ComposeWith(unit, FALSE, &first), S_OK);
        EXPECT_EQ(first->ComposeWith(key, FALSE, &composite), S_OK);
        return Utf16ToUtf8(DisplayName(composite));
    }

    SKeyReaderSettings Settings(std::string user = "operator", std::string password = "s3cret")
    {
        SKeyReaderSettings settings;
        settings.name = "Gate key";
        settings.moniker = KeyMonikerText();
        settings.user = std::move(user);
        settings.password = std::move(password);
        settings.pollPeriodMs = 50;
        return settings;
    }

    std::unique_ptr<CMarnholtKeyReader> Reader(SKeyReaderSettings settings, Messages& messages)
    {
        auto reader = std::make_unique<CMarnholtKeyReader>(0, std::move(settings), [&messages](const std::string& t) {
            std::lock_guard guard(messages.lock);
            messages.texts.push_back(t);
        });
        reader->Start();
        return reader;
    }

    static int State(CMarnholtKeyReader& reader)
    {
        reader.LockState();
        const int state = reader.StateLocked();
        reader.UnlockState();
        return state;
    }

    static inline TempDir* s_registry = nullptr;
    static inline ScopedEnv* s_env = nullptr;
    TempDir m_out;
    DWORD m_managerCookie = 0;
    std::unique_ptr<hostsim::HostsimChild> m_sim;
    std::string m_address;
};

TEST_F(KeyReader, FailingBindsReportOncePerPhaseAndStatesFollowTheKey)
{
    ASSERT_TRUE(m_sim->Command("fail binds 3"));
    Messages messages;
    std::unique_ptr<CMarnholtKeyReader> reader = Reader(Settings(), messages);
    ASSERT_TRUE(Eventually([&] { return reader->Bound(); })) << m_sim->Output();
    ASSERT_EQ(messages.Count(), 1u);
    EXPECT_EQ(messages.texts[0], "Unable to connect 'Gate key' key");

    // The states the key goes through are read back at the poll period.
    EXPECT_EQ(State(*reader), 0);
    ASSERT_TRUE(m_sim->Command("press unit1/key1"));
    ASSERT_TRUE(Eventually([&] { return State(*reader) == 2; }));
    ASSERT_TRUE(m_sim->Command("release unit1/key1"));
    ASSERT_TRUE(Eventually([&] { return State(*reader) == 0; }));

    // A failed read starts a new phase: its failing bind is reported again, then it binds.
    ASSERT_TRUE(m_sim->Command("fail binds 1"));
    ASSERT_TRUE(m_sim->Command("fail reads 1"));
    ASSERT_TRUE(Eventually([&] { return messages.Count() == 2; })) << m_sim->Output();
    ASSERT_TRUE(Eventually([&] { return reader->Bound(); }));
    ASSERT_TRUE(m_sim->Command("press unit1/key1"));
    ASSERT_TRUE(Eventually([&] { return State(*reader) == 2; }));
    EXPECT_EQ(messages.Count(), 2u);

    // A key that vanishes loses its reader's binding; binding then keeps failing quietly.
    ASSERT_TRUE(m_sim->Command("vanish unit1/key1"));
    ASSERT_TRUE(Eventually([&] { return messages.Count() == 3; }));
    EXPECT_FALSE(reader->Bound());
}

TEST_F(KeyReader, AdministratorInAnyCaseBindsAsTheEmptyUser)
{
    Messages messages;
    std::unique_ptr<CMarnholtKeyReader> reader = Reader(Settings("ADMINistrator", "whatever"), messages);
    // The simulator refuses the empty user (it has no such login): the reader reports and
    // the simulator saw an empty name.
    ASSERT_TRUE(Eventually([&] { return messages.Count() == 1; })) << m_sim->Output();
    ASSERT_TRUE(m_sim->Command("last user"));
    EXPECT_NE(m_sim->Output().find("user=\n"), std::string::npos) << m_sim->Output();

    // A password too long for the blob is a failure of its own, never a cut password.
    ComPtr<IHostKey> key;
    EXPECT_EQ(CMarnholtKeyReader::Bind(Settings("operator", std::string(40, 'p')), key), E_INVALIDARG);
    EXPECT_FALSE(key);
    EXPECT_EQ(CMarnholtKeyReader::Bind(Settings("operator", "s3cret"), key), S_OK);
    EXPECT_TRUE(key);
}

TEST_F(KeyReader, StopEndsAReaderWhoseBindsKeepFailing)
{
    ASSERT_TRUE(m_sim->Command("fail binds 100000"));
    SKeyReaderSettings settings = Settings();
    settings.pollPeriodMs = 1000;
    Messages messages;
    std::unique_ptr<CMarnholtKeyReader> reader = Reader(settings, messages);
    ASSERT_TRUE(Eventually([&] { return messages.Count() == 1; }));
    // Within one poll period (the thread waits on its stop event between attempts).
    auto stopped = std::async(std::launch::async, [&reader] { reader->Stop(); });
    EXPECT_EQ(stopped.wait_for(20s), std::future_status::ready);
    stopped.get();
    EXPECT_EQ(messages.Count(), 1u);
}

}  // namespace keyreadertest
