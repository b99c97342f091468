/*
 * Exercises the storage module as its client does: loaded, registered through its own export, then
 * reached through COM by class id. The fixture gives each test a temporary directory for both the
 * registry and the settings file, and its OpenConfigurationFile follows the search engine's calls.
 * SaveNode, SubStorage and LoadValue write and read a tree of nodes in the storage that comes
 * back. The tests cover registration, a full cycle of writing, releasing and reopening, and the
 * refusal of damaged files and wrong arguments.
 */
#include "platform/host/hoststorage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "platform/base/textconv.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/propbag.h"
#include "platform/registry/registry.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

constexpr DWORD kInproc = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD kOpen = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;                   // 0x12
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;   // 0x1012
constexpr const char16_t* kRootName = u"MarnholtSondrel";

// Each test gets its own registry in which the module registers itself, as the client's
// component check has it do; from then on only class ids are used.
class QvdssTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the exports out of the global scope, so Export has to look them up
        // through this handle.
        m_module = dlopen(QVDSS_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << dlerror();
        ASSERT_EQ(Export<PfnDllRegisterServer>("DllRegisterServer")(), S_OK);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle can be null
        // here.
        if (m_module)
            dlclose(m_module);
        // COM may hold the module loaded on its own account, apart from our handle; this lets it
        // drop what is no longer in use before the next test brings another registry.
        CoFreeUnusedLibraries();
    }
    template <class Fn>
    Fn Export(const char* name)
    {
        auto fn = reinterpret_cast<Fn>(dlsym(m_module, name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    // The search engine's OpenConfigurationFile: both class objects, slot 3 of each.
    HRESULT OpenConfigurationFile(const std::string& path, bool deleteFirst, IStorage** storage)
    {
        // Removing a file that does not exist is no error, so this also works for the first save.
        if (deleteFirst)
            std::filesystem::remove(path);
        ComPtr<IHostStorageFileClass> fileClass;
        HRESULT hr = CoGetClassObject(CLSID_HostStorageFile, kInproc, nullptr, IIDOf<IHostStorageFileClass>(),
                                      reinterpret_cast<void**>(&fileClass));
        if (FAILED(hr))
            return hr;
        // Asked for as IHostStorageFile but held as IUnknown, which is all that OpenStorage takes.
        // The reference ends with this function; the storage returned to the test keeps the file
        // open.
        ComPtr<IUnknown> file;
        hr = fileClass->OpenFile(Utf8ToUtf16(path).c_str(), 0, IIDOf<IHostStorageFile>(),
                                 reinterpret_cast<void**>(&file));
        if (FAILED(hr))
            return hr;
        ComPtr<IHostStorageClass> storageClass;
        hr = CoGetClassObject(CLSID_HostStorage, kInproc, nullptr, IIDOf<IHostStorageClass>(),
                              reinterpret_cast<void**>(&storageClass));
        if (FAILED(hr))
            return hr;
        return storageClass->OpenStorage(file, 0, kRootName, IID_IStorage, reinterpret_cast<void**>(storage));
    }

    std::string Path() const { return m_dir.File("search.stg"); }

    // Must stay declared before m_env, which takes its path: members are built in this order and
    // destroyed in reverse. Both exist before SetUp runs, so the module registers itself in the
    // temporary registry.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    void* m_module = nullptr;
};

// SaveToStorage's writes for one node: its "Node" stream, opened or else created.
void SaveNode(IStorage* stg, const char16_t* name, CComVariant value, const char16_t* subnodes)
{
    ComPtr<IStream> node;
    if (stg->OpenStream(u"Node", nullptr, kOpen, 0, &node) != S_OK) {
        ASSERT_EQ(stg->CreateStream(u"Node", kCreate, 0, 0, &node), S_OK);
    }
    // The stream's own property bag does the encoding, so the test needs to know nothing of the
    // bytes inside.
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(node->QueryInterface(&bag), S_OK);
    CComVariant n(name), s(subnodes);
    ASSERT_EQ(bag->Write(u"Name", &n), S_OK);
    ASSERT_EQ(bag->Write(u"Value", &value), S_OK);
    ASSERT_EQ(bag->Write(u"Subnodes", &s), S_OK);
}

ComPtr<IStorage> SubStorage(IStorage* stg, const char16_t* name)
{
    // Stays null if neither call succeeds. The check below is an EXPECT because a fatal ASSERT
    // cannot be used in a function that returns a value.
    ComPtr<IStorage> sub;
    if (stg->OpenStorage(name, nullptr, kOpen, nullptr, 0, &sub) != S_OK) {
        EXPECT_EQ(stg->CreateStorage(name, kCreate, 0, 0, &sub), S_OK);
    }
    return sub;
}

// Reads one property from the storage's "Node" stream. The type set in v beforehand asks Read to
// convert to it, while VT_EMPTY takes the value as stored. Failures come back as marker strings,
// which no test expects as a value, so the comparison in the test fails.
CComVariant LoadValue(IStorage* stg, const char16_t* property, VARTYPE wanted = VT_EMPTY)
{
    CComVariant v;
    v.vt = wanted;
    v.llVal = 0;
    ComPtr<IStream> node;
    if (FAILED(stg->OpenStream(u"Node", nullptr, kOpen, 0, &node)))
        return CComVariant(u"<no Node>");
    ComPtr<IPropertyBag> bag;
    if (FAILED(node->QueryInterface(&bag)) || FAILED(bag->Read(property, &v, nullptr)))
        return CComVariant(u"<no property>");
    return v;
}

}   // namespace

TEST_F(QvdssTest, RegistersItsClassesAndTheProbedClass)
{
    for (const CLSID* clsid : {&CLSID_HostStorageFile, &CLSID_HostStorage, &CLSID_HostStorageModule}) {
        CRegKey key;
        ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(*clsid) + u"\\InprocServer32", KEY_READ),
                  ERROR_SUCCESS)
            << GuidToString(*clsid);
        std::u16string file;
        ASSERT_EQ(key.QueryStringValue(nullptr, file), ERROR_SUCCESS);
        EXPECT_TRUE(std::ifstream(N(file)).good()) << "the client's probe opens this file: " << N(file);
    }
    ComPtr<IUnknown> probe;
    EXPECT_EQ(CoCreateInstance(CLSID_HostStorageModule, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&probe)),
              S_OK);

    ASSERT_EQ(Export<PfnDllUnregisterServer>("DllUnregisterServer")(), S_OK);
    // After unregistration the class's whole key must be gone, not just the InprocServer32 key
    // below it.
    CRegKey gone;
    EXPECT_NE(gone.Open(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToString16(CLSID_HostStorage), KEY_READ), ERROR_SUCCESS);
}

TEST_F(QvdssTest, SearchSettingsSequenceRoundTripsThroughTheFile)
{
    {
        // The inner scope is part of the test: root, options and list each keep the file open, and
        // only the closing brace releases them. One that outlived it would delay the write, and
        // the check for the file would fail.
        ComPtr<IStorage> root;
        ASSERT_EQ(OpenConfigurationFile(Path(), true, &root), S_OK);
        EXPECT_EQ(Export<PfnDllCanUnloadNow>("DllCanUnloadNow")(), S_FALSE) << "a storage of the module lives";
        // "Subnodes" lists the children's names, each ended by a semicolon, and a child lives in a
        // storage with its name plus "|subnode". So the entry "NetworkOptions;" here belongs to
        // the storage "NetworkOptions|subnode" opened next.
        SaveNode(root, u"", CComVariant(), u"NetworkOptions;");
        ComPtr<IStorage> options = SubStorage(root, u"NetworkOptions|subnode");
        ASSERT_NE(options, nullptr);
        SaveNode(options, u"NetworkOptions", CComVariant(), u"ConnectionPort;IPList;");
        CComVariant port;
        // Stored unsigned but read back below as VT_I4, so that the cycle also covers conversion:
        // 3107 goes in as ulVal and must come out as lVal.
        port.vt = VT_UI4;
        port.ulVal = 3107;
        SaveNode(SubStorage(options, u"ConnectionPort|subnode"), u"ConnectionPort", port, u"");
        ComPtr<IStorage> list = SubStorage(options, u"IPList|subnode");
        SaveNode(list, u"IPList", CComVariant(), u"192.168.1.1-192.168.1.255;");
        SaveNode(SubStorage(list, u"192.168.1.1-192.168.1.255|subnode"), u"192.168.1.1-192.168.1.255", CComVariant(),
                 u"");
        EXPECT_FALSE(std::filesystem::exists(Path())) << "nothing is written before the release";
    }   // SaveConfigurationFile releases the storage: the file is written now
    ASSERT_TRUE(std::filesystem::exists(Path()));
    EXPECT_EQ(Export<PfnDllCanUnloadNow>("DllCanUnloadNow")(), S_OK);

    ComPtr<IStorage> root;
    ASSERT_EQ(OpenConfigurationFile(Path(), false, &root), S_OK);
    // The temporary variant lives until the comparison is done, so the view of its string stays
    // valid that long.
    EXPECT_EQ(BstrView(LoadValue(root, u"Subnodes").bstrVal), u"NetworkOptions;");
    ComPtr<IStorage> options, port, list, range;
    ASSERT_EQ(root->OpenStorage(u"NetworkOptions|subnode", nullptr, kOpen, nullptr, 0, &options), S_OK);
    ASSERT_EQ(options->OpenStorage(u"ConnectionPort|subnode", nullptr, kOpen, nullptr, 0, &port), S_OK);
    const CComVariant value = LoadValue(port, u"Value", VT_I4);   // coerced to the reader's type
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 3107);
    ASSERT_EQ(options->OpenStorage(u"IPList|subnode", nullptr, kOpen, nullptr, 0, &list), S_OK);
    ASSERT_EQ(list->OpenStorage(u"192.168.1.1-192.168.1.255|subnode", nullptr, kOpen, nullptr, 0, &range), S_OK);
    // An empty value must come back as VT_EMPTY. A marker string from LoadValue would be VT_BSTR,
    // so this also shows that the stream and the property exist.
    EXPECT_EQ(LoadValue(range, u"Value").vt, VT_EMPTY);
    // All five objects hold the file open, so they go before it is opened anew by its path.
    root.Release();
    options.Release();
    port.Release();
    list.Release();
    range.Release();

    // The file holds the named storage in its top storage, in our own format.
    ComPtr<IStorage> top;
    // Opens the file without the module's classes, to check what was really written to disk.
    ASSERT_EQ(StgOpenStorageFile(Path(), STGM_READ, &top), S_OK);
    ComPtr<IStorage> named;
    EXPECT_EQ(top->OpenStorage(kRootName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &named), S_OK);

    // Deleting first, as SaveConfigurationFile does, starts from an empty storage.
    top.Release();
    named.Release();
    ComPtr<IStorage> fresh;
    ASSERT_EQ(OpenConfigurationFile(Path(), true, &fresh), S_OK);
    ComPtr<IStream> node;
    // A missing "Node" stream shows that nothing of the tree saved earlier came back.
    EXPECT_EQ(fresh->OpenStream(u"Node", nullptr, kOpen, 0, &node), STG_E_FILENOTFOUND);
}

TEST_F(QvdssTest, RefusesDamagedFilesAndForeignObjects)
{
    {
        // The braces close the stream, so the bytes are in the file before it is opened for
        // reading.
        std::ofstream out(Path(), std::ios::binary);
        // Eight signature bytes, four for the version and two of what follows, 14 in all. The
        // beginning is accepted, so the error is corruption, whereas the text written further down
        // already fails as a header.
        const char cut[] = {'Q', 'V', 'S', 'T', 'O', 'R', 'E', 0x1A, 1, 0, 0, 0, 9, 0};   // version 1, then cut
        out.write(cut, sizeof cut);
    }
    ComPtr<IStorage> root;
    EXPECT_EQ(OpenConfigurationFile(Path(), false, &root), STG_E_DOCFILECORRUPT);
    {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out << "some other program's file";
    }
    EXPECT_EQ(OpenConfigurationFile(Path(), false, &root), STG_E_INVALIDHEADER);
    EXPECT_EQ(root, nullptr);

    ComPtr<IHostStorageFileClass> fileClass;
    ASSERT_EQ(CoGetClassObject(CLSID_HostStorageFile, kInproc, nullptr, IIDOf<IHostStorageFileClass>(),
                               reinterpret_cast<void**>(&fileClass)),
              S_OK);
    void* out = nullptr;
    // The path still names the damaged file. Getting E_INVALIDARG and not STG_E_INVALIDHEADER
    // shows that the flags are checked before the file is read.
    EXPECT_EQ(fileClass->OpenFile(Utf8ToUtf16(Path()).c_str(), 1, IIDOf<IHostStorageFile>(), &out), E_INVALIDARG);
    EXPECT_EQ(fileClass->OpenFile(u"", 0, IIDOf<IHostStorageFile>(), &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);

    ComPtr<IHostStorageClass> storageClass;
    ASSERT_EQ(CoGetClassObject(CLSID_HostStorage, kInproc, nullptr, IIDOf<IHostStorageClass>(),
                               reinterpret_cast<void**>(&storageClass)),
              S_OK);
    // Not a file object of the module: a class object will do as any other object.
    EXPECT_EQ(storageClass->OpenStorage(fileClass, 0, kRootName, IID_IStorage, &out), E_INVALIDARG);
    // A null file is refused by the argument check, before anything is queried on it.
    EXPECT_EQ(storageClass->OpenStorage(nullptr, 0, kRootName, IID_IStorage, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
}
