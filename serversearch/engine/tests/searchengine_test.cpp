// The engine's found-object list through its COM methods, the dialogs through a stub runner,
// and the settings file through the host system's storage classes (mh/qvdss.so).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/base/textconv.h"
#include "platform/com/taskmem.h"
#include "serversearch/engine/searchengine.h"
#include "serversearch/engine/tests/servedmonikers.h"
#include "serversearch/options/searchsettings.h"

namespace {

using namespace NSServerSearch;

// EXPECT rather than ASSERT, because ASSERT needs a function returning void; a failed parse
// therefore marks the test failed and still returns m, whatever it holds. Calling this twice with
// one name gives monikers the engine's list takes for the same object, which Search relies on for
// its duplicate.
ComPtr<IMoniker> Net(const std::string& machine)
{
    ComPtr<IBindCtx> context;
    EXPECT_EQ(CreateBindCtx(0, &context), S_OK);
    ComPtr<IMoniker> m;
    ULONG eaten = 0;
    const std::u16string text = u"NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:" + Utf8ToUtf16(machine) + u":";
    EXPECT_EQ(MkParseDisplayName(context, text.c_str(), &eaten, &m), S_OK);
    return m;
}

// Stands for the Qt dialogs. Knobs: result, chosen (servers ticked), onRun (runs inside).
class StubRunner : public ISearchDialogRunner {
public:
    // What both dialogs return. S_FALSE plays the user cancelling, as the cancelled-wizard test
    // does.
    HRESULT result = S_OK;
    std::vector<ComPtr<IMoniker>> chosen;
    // Runs while the engine's modal call is still in progress, so it can store objects as a real
    // search would, or call back into the engine.
    std::function<void(CServerHostSearchEngine&)> onRun;
    int runs = 0;

    // The count goes up before onRun, so the callback already sees 1 during the first run. The
    // ticked servers are handed out whatever the result is, which lets a test return S_FALSE
    // together with a filled list.
    HRESULT RunWizard(CServerHostSearchEngine& engine, DWORD, HWND, std::vector<ComPtr<IMoniker>>& out) override
    {
        ++runs;
        if (onRun)
            onRun(engine);
        out = chosen;
        return result;
    }
    // Unlike the wizard there is no list of ticked servers to fill; the engine gets only the
    // result and whatever onRun stored.
    HRESULT RunActualizer(CServerHostSearchEngine& engine, IMoniker*, HWND) override
    {
        ++runs;
        if (onRun)
            onRun(engine);
        return result;
    }
};

class SearchEngine : public ::testing::Test {
protected:
    // Declared ahead of the moniker members because members are initialised in declaration order:
    // it must exist before their Net() calls and is destroyed after them.
    ServedMonikers m_monikers;
    std::shared_ptr<StubRunner> m_runner = std::make_shared<StubRunner>();
    // Holds a counted reference that TearDown gives up with Release.
    ComObject<CServerHostSearchEngine>* m_engine = nullptr;
    ComPtr<IMoniker> m_server = Net("srv"), m_unit1 = Net("u1"), m_unit2 = Net("u2"), m_cam1 = Net("c1"),
                     m_cam2 = Net("c2"), m_cam3 = Net("c3"), m_channel = Net("ch");

    void SetUp() override
    {
        ASSERT_EQ(CreateComObject(&m_engine), S_OK);
        SetSearchDialogRunner(m_runner);
    }
    void TearDown() override
    {
        // The runner is set by a free function and not per engine, so it is cleared here to keep
        // this test's stub from reaching the next test.
        SetSearchDialogRunner(nullptr);
        m_engine->Release();
    }

    // A null parent makes a top-level object. The name goes into the XML unescaped, so "Server"
    // gives "<x>Server</x>"; use names without markup characters.
    static SFoundObject Record(DWORD type, ComPtr<IMoniker> m, ComPtr<IMoniker> parent, const char16_t* name)
    {
        SFoundObject o;
        o.type = type;
        o.moniker = std::move(m);
        o.parent = std::move(parent);
        o.name = name;
        o.xml = std::u16string(u"<x>") + name + u"</x>";
        return o;
    }
    // A search's results in storing order: units before their cameras, the second unit last.
    void Search(CServerHostSearchEngine& e)
    {
        // The parent is named by moniker before its own record exists: the server comes only after
        // its units, cameras and channel. The tests on depth and names thus also check that links
        // do not depend on storing order.
        e.AddFoundObject(Record(kTypeVideoUnit, m_unit1, m_server, u"Unit 1"));
        e.AddFoundObject(Record(kTypeVideoSource, m_cam1, m_unit1, u"Gate"));
        e.AddFoundObject(Record(kTypeVideoSource, m_cam2, m_unit1, u"Yard"));
        e.AddFoundObject(Record(kTypeVideoUnit, m_unit2, m_server, u"Unit 2"));
        e.AddFoundObject(Record(kTypeVideoSource, m_cam3, m_unit2, u"Dock"));
        e.AddFoundObject(Record(kTypeChannel, m_channel, m_server, u"Channel"));
        e.AddFoundObject(Record(kTypeVideoCameraServer, m_server, nullptr, u"Server"));
        e.AddFoundObject(Record(kTypeVideoCameraServer, Net("srv"), nullptr, u"Duplicate"));   // IsEqual: kept out
    }
    std::vector<std::string> Names(DWORD mask, IMoniker* root, UINT depth)
    {
        ComPtr<IEnumMoniker> e;
        EXPECT_EQ(m_engine->GetObjectMonikerEnumerator(mask, root, depth, &e), S_OK);
        return Walk(e);
    }
    // Takes one moniker per round and ends at the first result other than S_OK. A missing name
    // becomes "?", so it shows as a mismatch in the compared list; each returned string is the
    // caller's to free.
    std::vector<std::string> Walk(IEnumMoniker* e)
    {
        std::vector<std::string> names;
        for (;;) {
            ComPtr<IMoniker> m;
            ULONG got = 0;
            if (e->Next(1, &m, &got) != S_OK)
                break;
            LPOLESTR name = nullptr;
            EXPECT_EQ(m_engine->GetObjectName(m, 0, &name), S_OK);
            names.push_back(name ? Utf16ToUtf8(name) : "?");
            CoTaskMemFree(name);
        }
        return names;
    }
};

TEST_F(SearchEngine, ChosenServersSelectTheirDescendantsAndEnumerateByTypeAndDepth)
{
    m_runner->onRun = [&](CServerHostSearchEngine& e) { Search(e); };
    // Only the server is ticked; the units and cameras listed below must come in through their
    // parent links.
    m_runner->chosen = {m_server};
    BYTE blob[] = {9, 8, 7};
    ASSERT_EQ(m_engine->ShowModalWizard(kTypeVideoCameraServer, nullptr, blob, sizeof(blob)), S_OK);
    EXPECT_EQ(m_engine->GetAuthInfo(), (std::vector<BYTE>{9, 8, 7}));

    EXPECT_EQ(Names(kTypeVideoCameraServer, nullptr, 0), (std::vector<std::string>{"Server"}));
    // Two steps down: server to unit is 1, unit to camera is 2. Dock comes last because its unit
    // was stored after the first unit's cameras.
    EXPECT_EQ(Names(kTypeVideoSource, m_server, 2), (std::vector<std::string>{"Gate", "Yard", "Dock"}));
    EXPECT_EQ(Names(kTypeVideoUnit, m_server, 1), (std::vector<std::string>{"Unit 1", "Unit 2"}));
    EXPECT_EQ(Names(kTypeVideoSource, nullptr, 1), Names(kTypeVideoSource, nullptr, 0));
    // Dock is missing because its parent is the second unit.
    EXPECT_EQ(Names(kTypeVideoSource, m_unit1, 1), (std::vector<std::string>{"Gate", "Yard"}));

    // Names up the chain, info and XML.
    LPOLESTR text = nullptr;
    // The level counts parents to climb: from Gate, 1 is Unit 1 and 2 is Server.
    ASSERT_EQ(m_engine->GetObjectName(m_cam1, 1, &text), S_OK);
    EXPECT_EQ(Utf16ToUtf8(text), "Unit 1");
    CoTaskMemFree(text);
    ASSERT_EQ(m_engine->GetObjectName(m_cam1, 2, &text), S_OK);
    EXPECT_EQ(Utf16ToUtf8(text), "Server");
    CoTaskMemFree(text);
    // The pointer still holds the freed string, so it is cleared for the check that a failed call
    // leaves it null.
    text = nullptr;
    EXPECT_EQ(m_engine->GetObjectName(m_server, 1, &text), E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(m_engine->GetObjectName(m_server, 0, nullptr), E_INVALIDARG);
    DWORD type = 0;
    ComPtr<IUnknown> info;
    ASSERT_EQ(m_engine->GetObjectInfo(m_channel, &type, &info), S_OK);
    EXPECT_EQ(type, DWORD(kTypeChannel));
    EXPECT_EQ(info.Get(), nullptr);
    EXPECT_EQ(m_engine->GetObjectInfo(Net("unknown"), &type, nullptr), E_INVALIDARG);
    ASSERT_EQ(m_engine->GetObjectXML(m_server, &text), S_OK);
    EXPECT_EQ(Utf16ToUtf8(text), "<x>Server</x>");   // the first record of the moniker stayed
    CoTaskMemFree(text);
    EXPECT_EQ(m_engine->GetObjectMonikerEnumerator(1, nullptr, 0, nullptr), E_POINTER);

    // An enumerator taken now still walks its monikers after the next search.
    ComPtr<IEnumMoniker> early;
    ASSERT_EQ(m_engine->GetObjectMonikerEnumerator(kTypeVideoSource, m_server, 2, &early), S_OK);
    m_runner->onRun = nullptr;
    m_runner->result = S_FALSE;
    EXPECT_EQ(m_engine->ShowModalWizard(1, nullptr, nullptr, 0), S_FALSE);
    ComPtr<IMoniker> first;
    ULONG got = 0;
    EXPECT_EQ(early->Next(1, &first, &got), S_OK);
    // Compares pointers, not IsEqual: the enumerator returns the very moniker that Search stored.
    EXPECT_EQ(first.Get(), m_cam1.Get());
}

TEST_F(SearchEngine, ACancelledWizardLeavesEveryEnumerationEmpty)
{
    // The run stores objects and hands out a ticked server, so S_FALSE alone must be what empties
    // the lists.
    m_runner->onRun = [&](CServerHostSearchEngine& e) { Search(e); };
    m_runner->result = S_FALSE;
    m_runner->chosen = {m_server};
    ASSERT_EQ(m_engine->ShowModalWizard(kTypeAllServers, nullptr, nullptr, 0), S_FALSE);
    EXPECT_TRUE(Names(kTypeAllServers, nullptr, 0).empty());
    EXPECT_TRUE(Names(kTypeVideoSource, m_server, 2).empty());
}

TEST_F(SearchEngine, DialogsNeedARunnerRunOneAtATimeAndRefuseABlobWithoutBytes)
{
    SetSearchDialogRunner(nullptr);
    EXPECT_EQ(m_engine->ShowModalWizard(1, nullptr, nullptr, 0), E_UNEXPECTED);
    EXPECT_EQ(m_engine->ShowModalActualizer(nullptr, m_server, nullptr, 0), E_UNEXPECTED);
    SetSearchDialogRunner(m_runner);

    // Starts as S_OK so the check below fails if the nested call never happens.
    HRESULT inner = S_OK;
    m_runner->onRun = [&](CServerHostSearchEngine& e) {
        // Nests only in the first run, the actualizer's. The wizard run further down uses the same
        // callback with a count of 2 and must not nest.
        if (m_runner->runs == 1)
            inner = e.ShowModalWizard(1, nullptr, nullptr, 0);
        e.AddFoundObject(Record(kTypeVideoCameraServer, m_server, nullptr, u"Server"));
    };
    EXPECT_EQ(m_engine->ShowModalActualizer(nullptr, m_server, nullptr, 0), S_OK);
    EXPECT_EQ(inner, E_UNEXPECTED);
    // Nothing was ticked here, yet the stored server is listed after an actualization.
    EXPECT_EQ(Names(kTypeAllServers, nullptr, 0), (std::vector<std::string>{"Server"}));   // the actualized server

    BYTE kept[] = {1};
    ASSERT_EQ(m_engine->ShowModalWizard(1, nullptr, kept, 1), S_OK);
    // A null blob is accepted with size 0, as above, but refused with size 5, and the byte kept
    // from the previous call stays.
    EXPECT_EQ(m_engine->ShowModalWizard(1, nullptr, nullptr, 5), E_INVALIDARG);
    EXPECT_EQ(m_engine->GetAuthInfo(), (std::vector<BYTE>{1}));   // nothing changed
}

TEST_F(SearchEngine, ConfigurationRoundTripsThroughStoragesAndTheSettingsFile)
{
    SNetworkOptions o;
    o.connectionPort = 4000;
    o.socks4Address = u"127.0.0.1";
    o.socks4Port = 1090;
    TempDir keys;
    // Declared after the directory, so it is destroyed first and the variable never outlives the
    // directory it points to.
    ScopedEnv appData("QV_APPDATA", keys.Path());
    ASSERT_EQ(SaveNetworkOptions(m_engine->GetOptionTree(), o), S_OK);

    ComPtr<IStorage> memory;
    ASSERT_EQ(StgCreateMemoryStorage(&memory), S_OK);
    EXPECT_EQ(m_engine->SaveConfiguration(memory), S_OK);
    EXPECT_EQ(m_engine->SaveConfiguration(nullptr), E_POINTER);
    EXPECT_EQ(m_engine->LoadConfiguration(nullptr), E_POINTER);
    // A second engine, so the port read back cannot simply be the one still held by the first.
    ComObject<CServerHostSearchEngine>* other = nullptr;
    ASSERT_EQ(CreateComObject(&other), S_OK);
    EXPECT_EQ(other->LoadConfiguration(memory), S_OK);
    EXPECT_EQ(LoadNetworkOptions(other->GetOptionTree()).socks4Port, 1090u);
    other->Release();

    // The file through the host storage classes of mh/qvdss.so, registered for this test.
    void* module = dlopen(QVDSS_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto registerServer = reinterpret_cast<PfnDllRegisterServer>(dlsym(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    TempDir dir;
    const std::u16string path = Utf8ToUtf16(dir.File("search.cfg"));
    // The file methods take a non-const string, so they get a writable copy.
    std::u16string pathCopy = path;
    EXPECT_EQ(m_engine->SaveConfigurationFile(pathCopy.data()), S_OK);
    ComObject<CServerHostSearchEngine>* reader = nullptr;
    ASSERT_EQ(CreateComObject(&reader), S_OK);
    EXPECT_EQ(reader->LoadConfigurationFile(pathCopy.data()), S_OK);
    // Compares the whole options structure, where the memory round trip above checks one port.
    EXPECT_EQ(LoadNetworkOptions(reader->GetOptionTree()), o);
    reader->Release();
    // A null path gives E_INVALIDARG, while a null storage gives E_POINTER.
    EXPECT_EQ(m_engine->SaveConfigurationFile(nullptr), E_INVALIDARG);
}

}   // namespace
