// The component check against the built components in a temporary program folder, and the
// host video objects made through COM by recording class objects.
#include <gtest/gtest.h>

#include <atomic>

#include "client/mainwnd/modulecheck.h"
#include "client/mainwnd/tests/mainwndtesting.h"
#include "platform/base/paths.h"
#include "platform/com/activation.h"
#include "platform/host/hostvideoclient.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace modulechecktest {

class ModuleCheck : public ::testing::Test {
protected:
    TempDir m_temp;
    // Declared after m_temp because its initializer uses it. Each test gets a registry folder of
    // its own, so what one test registers is not found by the next.
    ScopedEnv m_registry{"QV_REGISTRY_DIR", m_temp.File("registry")};
};

TEST_F(ModuleCheck, ProbesInTheirOrder)
{
    std::vector<std::string> files;
    // The order is part of the contract: the tests below pick results by position, such as 2 for
    // mhcsh.so and 5 for qvdss.so.
    for (const SModuleProbe& probe : ModuleProbes())
        files.emplace_back(probe.file);
    EXPECT_EQ(files, (std::vector<std::string>{"mhcfg.so", "mhcns.so", "mhcsh.so", "mhp.so", "qvdc.so", "qvdss.so",
                                               "qvir.so", "qvmk.so", "qvrps.so"}));
    EXPECT_TRUE(ModuleProbes()[0].required);
    for (std::size_t i = 1; i < ModuleProbes().size(); ++i)
        EXPECT_FALSE(ModuleProbes()[i].required) << files[i];
}

TEST_F(ModuleCheck, EmptyComponentFolderFails)
{
    const std::string program = m_temp.File("program");
    MakeProgramFolder(program, {});
    std::vector<SModuleProbeResult> results;
    // The check fails because the one required file, mhcfg.so, is absent, yet it still reports a
    // result for each of the nine probes.
    EXPECT_FALSE(CheckModules(program, &results));
    ASSERT_EQ(results.size(), 9u);
    for (const SModuleProbeResult& result : results) {
        EXPECT_FALSE(result.present) << result.file;
        EXPECT_FALSE(result.registered) << result.file;
    }
}

TEST_F(ModuleCheck, ConfigurationStoreAloneIsEnoughAndOthersAreRegisteredOnFirstStart)
{
    const std::string program = m_temp.File("program");
    MakeProgramFolder(program, {"mhcfg.so", "mhcsh.so"});
    std::vector<SModuleProbeResult> first;
    ASSERT_TRUE(CheckModules(program, &first));
    ASSERT_EQ(first.size(), 9u);
    // presentAtFirst tells what the probe found before any registration, and present what holds
    // after it. A first start that succeeds therefore shows false, then registered, then true.
    EXPECT_FALSE(first[0].presentAtFirst);
    EXPECT_TRUE(first[0].registered);
    EXPECT_TRUE(first[0].present);
    // The security helper is registered from mh/ and then found by its ProgID.
    EXPECT_EQ(first[2].file, "mhcsh.so");
    EXPECT_FALSE(first[2].presentAtFirst);
    EXPECT_TRUE(first[2].registered);
    EXPECT_TRUE(first[2].present);
    // These are the files that were not put into the folder. They stay absent without failing the
    // check, because only probe 0 is required.
    for (std::size_t i : {1u, 3u, 4u, 5u, 6u, 7u, 8u})
        EXPECT_FALSE(first[i].present) << first[i].file;

    // The next start finds both without registering.
    std::vector<SModuleProbeResult> second;
    ASSERT_TRUE(CheckModules(program, &second));
    EXPECT_TRUE(second[0].presentAtFirst);
    EXPECT_TRUE(second[2].presentAtFirst);
    EXPECT_FALSE(second[2].registered);
}

TEST_F(ModuleCheck, ClsidProbeNeedsAReadableFile)
{
    const std::string program = m_temp.File("program");
    // Copied, not linked: with a link the registry would name the built file, which the unlink
    // below leaves in place, so the probe would not see it go. The second call can use the same
    // folder because it adds a different name.
    MakeProgramFolder(program, {"qvdss.so"}, true);
    MakeProgramFolder(program, {"mhcfg.so"});
    std::vector<SModuleProbeResult> results;
    ASSERT_TRUE(CheckModules(program, &results));
    EXPECT_EQ(results[5].file, "qvdss.so");
    EXPECT_TRUE(results[5].present);
    // The key stays, the file goes: the probe fails again.
    ASSERT_EQ(::unlink(JoinPath(JoinPath(program, "mh"), "qvdss.so").c_str()), 0);
    // The probe is called directly, not through CheckModules, so the answer rests on the
    // registration left by the check above and on the file it names.
    EXPECT_FALSE(ProbeModule(ModuleProbes()[5]));
}

// Knobs: failFormat (SetPictureFormat's answer), noFormat (the interface is missing).
class FakeVideo final : public IHostVideoClient, public IHostVideoRenderers, public IHostPictureFormat,
                        public IClassFactory {
public:
    // Starts at 1 for the test's own hold on the object. Release never deletes, since the fakes
    // live on the stack, so a test can compare the count with 1 at the end to find a lost or
    // surplus reference.
    std::atomic<long> refs{1};
    std::vector<std::string> calls;
    HRESULT failFormat = S_OK;
    bool noFormat = false;
    // Chooses which of the two host objects this fake plays: true answers for IHostVideoClient,
    // false for IHostVideoRenderers and IHostPictureFormat.
    bool asClient = true;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown is answered through IClassFactory because the class inherits several
        // interfaces, and COM identity needs the same IUnknown pointer on every request.
        if (riid == IID_IUnknown || riid == IIDOf<IClassFactory>())
            *ppv = static_cast<IClassFactory*>(this);
        else if (riid == IIDOf<IHostVideoClient>() && asClient)
            *ppv = static_cast<IHostVideoClient*>(this);
        else if (riid == IIDOf<IHostVideoRenderers>() && !asClient)
            *ppv = static_cast<IHostVideoRenderers*>(this);
        else if (riid == IIDOf<IHostPictureFormat>() && !asClient && !noFormat)
            *ppv = static_cast<IHostPictureFormat*>(this);
        else
            return E_NOINTERFACE;
        // Reached only when an interface was found; the refusal above returns with *ppv null and
        // the count unchanged.
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
    STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
    STDMETHOD(SetClientMode)(LONG mode) override
    {
        calls.push_back("SetClientMode:" + std::to_string(mode));
        return S_OK;
    }
    STDMETHOD(CreateWindowRenderer)(IUnknown** renderer) override
    {
        *renderer = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(SetPictureFormat)(LPCOLESTR fourcc) override
    {
        // Narrows each UTF-16 unit to a char, which is enough for ASCII codes such as YV12. The
        // call is logged before the answer is given, so a refused format shows up in calls too.
        calls.push_back("SetPictureFormat:" + std::string(fourcc, fourcc + std::char_traits<char16_t>::length(fourcc)));
        return failFormat;
    }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        calls.push_back("CreateInstance");
        // The factory hands out itself instead of a new object, so creations and the calls that
        // follow them land in one list and one reference count.
        return QueryInterface(riid, ppv);
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

class HostVideo : public ModuleCheck {
protected:
    void Register(FakeVideo& fake, const CLSID& clsid, DWORD& cookie)
    {
        // REGCLS_MULTIPLEUSE lets one registration serve repeated creations, which the test below
        // relies on. The registration holds references to the fake until its cookie is revoked.
        ASSERT_EQ(CoRegisterClassObject(clsid, static_cast<IClassFactory*>(&fake), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    }
};

TEST_F(HostVideo, MissingObjectsStayEmpty)
{
    // No class object is registered and the registry folder is new, so both creations fail and the
    // pointers must come back null.
    HostVideoClientObjects objects = CreateHostVideoClientObjects();
    EXPECT_EQ(objects.client, nullptr);
    EXPECT_EQ(objects.renderers, nullptr);
}

TEST_F(HostVideo, BothObjectsAreMadeAndToldTheirFirstCall)
{
    FakeVideo client;
    FakeVideo renderers;
    renderers.asClient = false;
    DWORD cookie1 = 0;
    DWORD cookie2 = 0;
    Register(client, CLSID_HostVideoClient, cookie1);
    Register(renderers, CLSID_HostVideoRenderers, cookie2);

    HostVideoClientObjects objects = CreateHostVideoClientObjects();
    // The casts matter: with several base classes each interface has its own address inside the
    // fake, and the expected one is that of the interface asked for.
    EXPECT_EQ(objects.client, static_cast<IHostVideoClient*>(&client));
    EXPECT_EQ(objects.renderers, static_cast<IHostVideoRenderers*>(&renderers));
    EXPECT_EQ(client.calls, (std::vector<std::string>{"CreateInstance", "SetClientMode:1"}));
    EXPECT_EQ(renderers.calls, (std::vector<std::string>{"CreateInstance", "SetPictureFormat:YV12"}));
    ReleaseHostVideoClientObjects(objects);
    EXPECT_EQ(objects.client, nullptr);

    // A refused format releases the second object.
    renderers.calls.clear();
    // The object is still created and asked for YV12, as the call list shows; only then does the
    // E_FAIL answer make the caller drop it. The client object is not affected.
    renderers.failFormat = E_FAIL;
    objects = CreateHostVideoClientObjects();
    EXPECT_NE(objects.client, nullptr);
    EXPECT_EQ(objects.renderers, nullptr);
    EXPECT_EQ(renderers.calls, (std::vector<std::string>{"CreateInstance", "SetPictureFormat:YV12"}));
    ReleaseHostVideoClientObjects(objects);

    renderers.noFormat = true;
    // Put back to S_OK so that the missing IHostPictureFormat is the only reason left for the
    // second object to be dropped.
    renderers.failFormat = S_OK;
    objects = CreateHostVideoClientObjects();
    EXPECT_EQ(objects.renderers, nullptr);
    ReleaseHostVideoClientObjects(objects);

    // Revoking comes before the counts are read, because each registration still holds references,
    // and before the fakes leave scope, because COM would keep pointers to dead stack objects.
    EXPECT_EQ(CoRevokeClassObject(cookie1), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie2), S_OK);
    // Every reference handed out came back (the registrations' own included).
    EXPECT_EQ(client.refs.load(), 1);
    EXPECT_EQ(renderers.refs.load(), 1);
}

}  // namespace modulechecktest
