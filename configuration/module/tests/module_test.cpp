// The module object in the test's own process: start work on first use, the language choice,
// class objects under concurrent first use, and failures of registration.

#include "configuration/module/configurationmodule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "configuration/localize/localizeex.h"
#include "configuration/module/classes.h"
#include "trace/tests/engine_fixture.h"
#include "platform/base/textconv.h"
#include "platform/com/comptr.h"
#include "platform/com/module.h"
#include "platform/registry/registry.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// Isolates each test from the process-wide state that start work changes: the localiser's memory
// of modules it has handled, the language of the resource module, and the registry. The trace
// engine of the base class records what is written, which the tests use to notice a second
// localisation.
class ModuleTest : public TraceEngineTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so its engine is there during both
        // resets of the localiser.
        TraceEngineTest::SetUp();
        CLocalizeEx::ResetForTesting();
        // The resource registry outlives a test; a language chosen by an earlier one goes.
        SetResourceLanguage(FindResourceModule(u"mhcfg"), 0);
    }
    void TearDown() override
    {
        CLocalizeEx::ResetForTesting();
        TraceEngineTest::TearDown();
    }

    // Stores the language choice in the test's registry. It must run before EnsureStarted, because
    // the choice is read during the start work and not again on later calls.
    static void SetLanguage(DWORD lang, DWORD sublang)
    {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kMarnholtRegistryKey), LONG(ERROR_SUCCESS));
        ASSERT_EQ(key.SetDWORDValue(u"lang", lang), LONG(ERROR_SUCCESS));
        ASSERT_EQ(key.SetDWORDValue(u"sublang", sublang), LONG(ERROR_SUCCESS));
    }

    // The directory is declared first because m_registry takes its path. Both exist before SetUp
    // runs, so no registry access of a test precedes the redirection.
    TempDir m_dir;
    ScopedEnv m_registry{"QV_REGISTRY_DIR", m_dir.Path()};
};

}   // namespace

TEST_F(ModuleTest, StartWorkRegistersResourcesAndChoosesTheLanguageOnce)
{
    // 0x19 is the primary language identifier of Russian, a language the resource table has no
    // texts for, so the choice and the fallback can be told apart below.
    SetLanguage(0x19, 1);
    CConfigurationModule module;
    HINSTANCE h = module.EnsureStarted();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(FindResourceModule(u"mhcfg"), h);
    EXPECT_EQ(AfxGetResourceHandle(), h);
    EXPECT_EQ(ResourceModuleFileName(h), Utf8ToUtf16(CurrentModulePath()));
    EXPECT_EQ(GetResourceLanguage(h), kLangRussian);
    // Only English texts exist, so Russian falls back to them.
    EXPECT_EQ(LoadResourceString(h, 100), u"Configuration");
    EXPECT_EQ(LoadResourceString(h, 107), u"The field value does not correspond to the set criteria");
    EXPECT_EQ(LoadResourceString(h, 108), u"Incorrect format of the fractional number");

    // A repeated call returns the stored handle without running the work again.
    EXPECT_EQ(module.EnsureStarted(), h);
    EXPECT_TRUE(m_engine.Writes().empty()) << "the start work runs once, so nothing is localised twice";

    // The counter-check to the empty trace above: localising the same module a second time does
    // return false and write a line, so silence there really means one run.
    EXPECT_FALSE(CLocalizeEx::LocalizeModule(h));
    const auto writes = m_engine.Writes();
    // An ASSERT, because the lines after it index the first element.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].category, "error");
    EXPECT_EQ(writes[0].text, "module " + CurrentModulePath() + " is already localized!\n");
}

TEST_F(ModuleTest, WithoutLanguageValuesStartWorkLeavesEnglishAndTracesNothing)
{
    CConfigurationModule module;
    HINSTANCE h = module.EnsureStarted();
    // 0 stands for no language chosen, and the text lookup still finds the English entry.
    EXPECT_EQ(GetResourceLanguage(h), 0);
    EXPECT_EQ(LoadResourceString(h, 109), u"Clone");
    EXPECT_TRUE(m_engine.Writes().empty());
}

// Lets eight threads race for the first use of one module object; they must all see the same
// handle and the same class object.
TEST_F(ModuleTest, ConcurrentFirstUseStartsOnceAndSharesOneClassObject)
{
    SetLanguage(0x09, 1);
    CConfigurationModule module;
    constexpr int kThreads = 8;
    // Both vectors have their full size before the threads start, and each thread writes only its
    // own slot, so they need no lock.
    std::vector<IUnknown*> factories(kThreads, nullptr);
    std::vector<HINSTANCE> handles(kThreads, nullptr);
    {
        // A jthread joins in its destructor, so the end of this block waits for the threads and
        // the results can be read after it.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                handles[i] = module.EnsureStarted();
                (void)module.GetClassObject(CLSID_ConfigRoot, IID_IUnknown, reinterpret_cast<void**>(&factories[i]));
            });
        }
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(handles[i], handles[0]);
        ASSERT_NE(factories[i], nullptr);
        EXPECT_EQ(factories[i], factories[0]);
        // Each successful GetClassObject handed out a reference of its own, so there is one
        // release per slot.
        factories[i]->Release();
    }
    EXPECT_TRUE(m_engine.Writes().empty()) << "one localisation only";
    EXPECT_EQ(GetResourceLanguage(handles[0]), kLangEnglish);
}

// Puts unreadable text where the registry keeps its classes and expects both directions to report
// it.
TEST_F(ModuleTest, RegistrationReportsAFailingRegistryAndLeavesItsFileAlone)
{
    const std::string classes = m_dir.File("classes.qvreg");
    {
        // The inner block closes the stream, so the text is on disk before the registry reads it.
        std::ofstream out(classes, std::ios::binary);
        out << "this is no registry file\n";
    }
    CConfigurationModule module;
    // Registration does not use the AppID group's result, so the error seen here must come from a
    // later group; unregistration already stops at the AppID.
    const HRESULT hr = module.RegisterServer();
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(module.UnregisterServer(), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    // Read back from disk to show that neither call replaced the file with a fresh registry.
    std::ifstream in(classes, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "this is no registry file\n");
}

// The order is worth pinning because registration and removal walk the classes as given and stop
// at the first failure.
TEST_F(ModuleTest, ClassTableIsInTheModulesOrder)
{
    const auto& classes = CConfigurationModule::Classes();
    ASSERT_EQ(classes.size(), 5u);
    EXPECT_EQ(*classes[0].clsid, CLSID_ConfigAttribute);
    EXPECT_EQ(*classes[1].clsid, CLSID_ConfigRoot);
    EXPECT_EQ(*classes[2].clsid, CLSID_ConfigElement);
    EXPECT_EQ(*classes[3].clsid, CLSID_HTMLRenderer);
    EXPECT_EQ(*classes[4].clsid, CLSID_OptionTreeCtrl);
}
