// The option tree: path walking, the storage form in memory and in a file that a second
// process reads back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/propbag.h"
#include "platform/com/storage.h"
#include "serversearch/options/optiontree.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"
#include "testsupport/tiedprocess.h"

namespace {

// Tests the option tree from path lookup to a file shared by two processes. Trees are built
// through lookups that create nodes, saved to a storage and checked twice: raw, by reading the
// property bag in a storage's "Node" stream, and by loading them into another tree. The file test
// writes a tree and then starts this same program again to run just the reading test, handing over
// the path in an environment variable. The helpers below list children in tree order, read one
// text property and store a VT_UI4 value.
std::vector<std::string> ChildNames(const COptionNode& node)
{
    std::vector<std::string> names;
    for (const auto& c : node.GetChildren())
        names.push_back(c->Name());
    return names;
}

// Reads one text property of the node kept in this storage. Failures come back as marker texts, so
// the caller's comparison fails and prints the reason instead of using a null pointer.
std::u16string BagText(IStorage* storage, const char16_t* property)
{
    ComPtr<IStream> stream;
    // 0x12 is STGM_READWRITE with STGM_SHARE_EXCLUSIVE.
    EXPECT_EQ(storage->OpenStream(u"Node", nullptr, 0x12, 0, &stream), S_OK);
    ComPtr<IPropertyBag> bag;
    if (!stream || FAILED(stream.QueryInterface(&bag)))
        return u"<no bag>";
    CComVariant v;
    if (FAILED(bag->Read(property, &v, nullptr)) || v.vt != VT_BSTR)
        return u"<not text>";
    // The length comes from the BSTR itself, so a NUL inside the text would not cut it short.
    return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

// The tag and the member are set together by hand so that the value is exactly VT_UI4. A failed
// ASSERT leaves only this helper; the calling test goes on.
void SetUnsigned(COptionNode* node, DWORD value)
{
    CComVariant v;
    v.vt = VT_UI4;
    v.ulVal = value;
    ASSERT_EQ(VariantCopy(&node->Value(), &v), S_OK);
}

TEST(SearchOptionTree, PathsWalkCreateAndStop)
{
    CGenericOptionTree tree;
    // Without a second argument the lookup creates what is missing, here both NetworkOptions and
    // ConnectionPort.
    COptionNode* port = tree.FindNode("NetworkOptions/ConnectionPort");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(tree.FindNode("./NetworkOptions/ConnectionPort"), port);
    EXPECT_EQ(tree.FindNode("NetworkOptions/./ConnectionPort"), port);
    EXPECT_EQ(tree.FindNode("NetworkOptions/ConnectionPort/../ConnectionPort"), port);
    EXPECT_EQ(tree.FindNode("/NetworkOptions"), &tree.Root());   // an empty head is the start
    // The empty piece before the slash ends the walk at the starting node, so "x" is not looked
    // at.
    EXPECT_EQ(port->FindNode("/x", false), port);
    // The root has no parent, so a path that climbs above it gives null and creates nothing.
    EXPECT_EQ(tree.FindNode(".."), nullptr);
    EXPECT_EQ(tree.FindNode("../x"), nullptr);
    // With true the lookup only finds existing nodes. The next check shows that the failed walk
    // left no "Missing" node behind.
    EXPECT_EQ(tree.FindNode("Missing/Child", true), nullptr);
    EXPECT_FALSE(tree.Root().HasChild("Missing"));
    // A single child after all these lookups shows that ".", ".." and the empty piece are steps of
    // the walk and never become nodes.
    EXPECT_EQ(ChildNames(tree.Root()), (std::vector<std::string>{"NetworkOptions"}));
    // A node made by a lookup carries no value until someone sets one.
    EXPECT_EQ(port->Value().vt, VT_EMPTY);
    EXPECT_EQ(port->Parent()->Name(), "NetworkOptions");

    // Names are compared exactly, and the first of a name is found.
    COptionNode& lower = tree.Root().GetChild("networkoptions");
    EXPECT_NE(&lower, port->Parent());
    EXPECT_TRUE(tree.Root().HasChildren());

    // The provider operations copy whole options.
    SGenericOption option;
    option.m_value = CComVariant(LONG(42));
    EXPECT_TRUE(tree.Root().SetOption("A/B", option));
    SGenericOption* got = nullptr;
    ASSERT_TRUE(tree.Root().GetOption("A/B", &got));
    EXPECT_EQ(got->m_value.lVal, 42);
    // The test never set a location, so "./" is what an option has without one.
    EXPECT_EQ(got->m_location, "./");
    EXPECT_FALSE(tree.Root().GetOption("..", &got));
    EXPECT_TRUE(tree.Root().AcceptFile("any.file", 0, 0));

    // A very long path is walked without recursion.
    std::string deep;
    // Builds 20000 nested levels. The tree is also destroyed with this chain in it when the test
    // ends, so tearing it down must cope with the depth as well.
    for (int i = 0; i < 20000; ++i)
        deep += "n/";
    EXPECT_NE(tree.FindNode(deep), nullptr);
}

TEST(SearchOptionTree, StoresEachNodeWithItsChildListAndSubStorages)
{
    CGenericOptionTree tree;
    tree.Root().GetChild("a");
    tree.Root().GetChild("b");
    // The lookup adds c below the existing b, which gives the tree two levels to store.
    SetUnsigned(tree.FindNode("b/c"), 7);
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateMemoryStorage(&storage), S_OK);
    ASSERT_TRUE(tree.SaveToStorage(storage));

    // The list holds the direct children in tree order, each name followed by a semicolon; c
    // belongs to b's own list.
    EXPECT_EQ(BagText(storage, u"Subnodes"), u"a;b;");
    EXPECT_EQ(BagText(storage, u"Name"), u"");
    ComPtr<IStorage> b;
    // A child lives in a sub-storage called by its name plus "|subnode", and that storage has the
    // same layout as its parent.
    ASSERT_EQ(storage->OpenStorage(u"b|subnode", nullptr, 0x12, nullptr, 0, &b), S_OK);
    EXPECT_EQ(BagText(b, u"Subnodes"), u"c;");
    ComPtr<IStorage> a;
    ASSERT_EQ(storage->OpenStorage(u"a|subnode", nullptr, 0x12, nullptr, 0, &a), S_OK);
    // A leaf still gets its own "Node" stream and a Subnodes property.
    EXPECT_EQ(BagText(a, u"Subnodes"), u"");

    CGenericOptionTree loaded;
    ASSERT_TRUE(loaded.LoadFromStorage(storage));
    EXPECT_EQ(ChildNames(loaded.Root()), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(loaded.LoadFromStorage(storage));   // twice: still one child per name
    EXPECT_EQ(ChildNames(loaded.Root()), (std::vector<std::string>{"a", "b"}));
    // Looking up with true matters here: a creating lookup would return a node even if the load
    // had missed it.
    COptionNode* c = loaded.FindNode("b/c", true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Value().vt, VT_UI4);
    EXPECT_EQ(c->Value().ulVal, 7u);

    // Loading keeps nodes the storage does not have and converts to the node's type.
    CGenericOptionTree existing;
    existing.Root().GetChild("z");
    CComVariant text(u"old");
    // This lookup creates b after z, and c gets a text value, so the load below meets a node that
    // already has a type.
    VariantCopy(&existing.FindNode("b/c")->Value(), &text);
    ASSERT_TRUE(existing.LoadFromStorage(storage));
    // The existing b is reused in its place and the missing a is appended, hence z, b, a although
    // the stored list is a, b.
    EXPECT_EQ(ChildNames(existing.Root()), (std::vector<std::string>{"z", "b", "a"}));
    // The stored VT_UI4 7 becomes the text "7" because c already held a VT_BSTR.
    EXPECT_EQ(existing.FindNode("b/c")->Value().vt, VT_BSTR);
    EXPECT_EQ(std::u16string(existing.FindNode("b/c")->Value().bstrVal), u"7");
}

TEST(SearchOptionTree, BrokenStoragesLoadWhatTheyCanAndSayFalse)
{
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateMemoryStorage(&storage), S_OK);
    CGenericOptionTree empty;
    EXPECT_FALSE(empty.LoadFromStorage(storage));   // no "Node" stream
    EXPECT_FALSE(empty.LoadFromStorage(nullptr));

    // A child list naming a missing sub-storage: skipped, the rest is read.
    CGenericOptionTree tree;
    tree.Root().GetChild("kept");
    ASSERT_TRUE(tree.SaveToStorage(storage));
    {
        // The inner block releases the stream and the bag before the load opens the same stream
        // again.
        ComPtr<IStream> stream;
        ASSERT_EQ(storage->OpenStream(u"Node", nullptr, 0x12, 0, &stream), S_OK);
        ComPtr<IPropertyBag> bag;
        ASSERT_EQ(stream.QueryInterface(&bag), S_OK);
        CComVariant list(u"ghost;kept;");
        ASSERT_EQ(bag->Write(u"Subnodes", &list), S_OK);
    }
    CGenericOptionTree loaded;
    // A listed child without a storage does not make the load fail, and no empty "ghost" node is
    // created for it.
    EXPECT_TRUE(loaded.LoadFromStorage(storage));
    EXPECT_EQ(ChildNames(loaded.Root()), (std::vector<std::string>{"kept"}));

    // A value the bag cannot hold makes the save say false, but the rest is written.
    CGenericOptionTree odd;
    // A double gives VT_R8, the type this bag refuses.
    CComVariant real(1.5);
    VariantCopy(&odd.FindNode("x")->Value(), &real);
    odd.Root().GetChild("y");
    ComPtr<IStorage> other;
    ASSERT_EQ(StgCreateMemoryStorage(&other), S_OK);
    EXPECT_FALSE(odd.SaveToStorage(other));
    // x is still listed although its value was refused, and y after it was not given up.
    EXPECT_EQ(BagText(other, u"Subnodes"), u"x;y;");
}

// Run by the next test as a second process: reads the file and checks the values.
TEST(SearchOptionTreeSecondProcess, ReadsTheFile)
{
    // In an ordinary run of all tests the variable is not set and this test skips itself.
    const char* path = std::getenv("PTZ_OPTIONTREE_FILE");
    if (!path)
        GTEST_SKIP() << "run by FileWrittenByOneProcessReadsInAnother";
    ComPtr<IStorage> storage;
    // Nodes open their parts for reading and writing, as the engine's storage is.
    ASSERT_EQ(StgOpenStorageFile(std::string_view(path), STGM_READWRITE, &storage), S_OK);
    CGenericOptionTree tree;
    ASSERT_TRUE(tree.LoadFromStorage(storage));
    // Both lookups only find existing nodes, so the values must have come from the file.
    EXPECT_EQ(tree.FindNode("NetworkOptions/ConnectionPort", true)->Value().ulVal, 4711u);
    EXPECT_EQ(std::u16string(tree.FindNode("ComputerHistory/cam-host", true)->Value().bstrVal), u"cam-host");
}

TEST(SearchOptionTree, FileWrittenByOneProcessReadsInAnother)
{
    TempDir dir;
    const std::string file = dir.File("search.stg");
    {
        CGenericOptionTree tree;
        SetUnsigned(tree.FindNode("NetworkOptions/ConnectionPort"), 4711);
        CComVariant name(u"cam-host");
        VariantCopy(&tree.FindNode("ComputerHistory/cam-host")->Value(), &name);
        ComPtr<IStorage> storage;
        ASSERT_EQ(StgOpenStorageFile(std::string_view(file), STGM_CREATE | STGM_READWRITE, &storage), S_OK);
        ASSERT_TRUE(tree.SaveToStorage(storage));
        ASSERT_EQ(storage->Commit(0), S_OK);
    }
    TiedProcessOptions options(ChildOutput::Read, ChildOutput::Read);
    options.environment = EnvironmentWith({"PTZ_OPTIONTREE_FILE=" + file});
    // /proc/self/exe is the running test program itself, and the filter limits the new process to
    // the reading test.
    const ProgramRun second = RunTiedProgram(
        {"/proc/self/exe", "--gtest_filter=SearchOptionTreeSecondProcess.ReadsTheFile"}, 60000, options);
    // A failed check in the second process makes its exit status nonzero; its output is then shown
    // with the failure here.
    EXPECT_EQ(DescribeStatus(second.status), "exit 0") << second.out << second.err;
}

}   // namespace
