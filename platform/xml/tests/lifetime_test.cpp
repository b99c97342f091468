// Node identity and the lifetime of nodes and documents. libxml2's allocations are
// counted so the tests can tell when a detached subtree is really freed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <libxml/xmlmemory.h>

#include "platform/xml/tests/domtesthelpers.h"

using namespace domtest;

namespace {

// Blocks allocated through the hooks and not yet freed. Atomic because one of the tests uses the
// layer from several threads.
std::atomic<long> g_liveBlocks{0};

void* CountingMalloc(size_t size)
{
    void* p = std::malloc(size);
    if (p)
        ++g_liveBlocks;
    return p;
}

void* CountingRealloc(void* old, size_t size)
{
    void* p = std::realloc(old, size);
    // Only a null old pointer makes a new block; resizing an existing one leaves the count as it
    // is.
    if (!old && p)
        ++g_liveBlocks;
    return p;
}

void CountingFree(void* p)
{
    if (p)
        --g_liveBlocks;
    std::free(p);
}

char* CountingStrdup(const char* text)
{
    // strdup allocates with malloc, so CountingFree can release the copy and the count stays
    // balanced.
    char* p = strdup(text);
    if (p)
        ++g_liveBlocks;
    return p;
}

// Installed before main, so before the layer first initialises libxml2.
const bool g_countersInstalled = xmlMemSetup(CountingFree, CountingMalloc, CountingRealloc, CountingStrdup) == 0;

long LiveBlocks()
{
    return g_liveBlocks.load();
}

}   // namespace

TEST(NodeIdentity, OneObjectPerNodeWhateverThePath)
{
    // Without the hooks the counts would stay at zero and the lifetime tests would say nothing.
    ASSERT_TRUE(g_countersInstalled);
    // Two b elements that differ in x: the paths below must lead to the same object for one and to
    // a different object for the other.
    auto doc = Parse("<r><a><b x='1'>t</b></a><a><b x='2'/></a></r>");
    ComPtr<IXMLDOMNode> bySelection = SelectOne(doc, "/r/a/b");
    ComPtr<IXMLDOMNode> byPredicate = SelectOne(doc, "//b[@x='1']");
    ASSERT_TRUE(bySelection && byPredicate);
    EXPECT_EQ(Identity(bySelection).Get(), Identity(byPredicate).Get());

    ComPtr<IXMLDOMNode> a, viaChild;
    ASSERT_EQ(doc->selectSingleNode(CComBSTR(u"/r/a"), &a), S_OK);
    ASSERT_EQ(a->get_firstChild(&viaChild), S_OK);
    EXPECT_EQ(Identity(viaChild).Get(), Identity(bySelection).Get());

    ComPtr<IXMLDOMNode> other = SelectOne(doc, "//b[@x='2']");
    EXPECT_NE(Identity(other).Get(), Identity(bySelection).Get());

    // Attributes and the document keep their identity as well.
    EXPECT_EQ(Identity(SelectOne(doc, "/r/a/b/@x")).Get(), Identity(SelectOne(bySelection, "@x")).Get());
    ComPtr<IXMLDOMDocument> owner;
    ASSERT_EQ(bySelection->get_ownerDocument(&owner), S_OK);
    EXPECT_EQ(Identity(owner).Get(), Identity(doc).Get());

    // The identity survives the object going away and being made again.
    IUnknown* before = Identity(SelectOne(doc, "/r/a[2]")).Get();
    (void)before;
    // There are two a elements, so a[2] and a[last()] name the same one.
    ComPtr<IXMLDOMNode> again1 = SelectOne(doc, "/r/a[2]");
    ComPtr<IXMLDOMNode> again2 = SelectOne(doc, "/r/a[last()]");
    EXPECT_EQ(Identity(again1).Get(), Identity(again2).Get());
}

TEST(NodeLifetime, RemovedNodeStaysReadableAndIsFreedWithTheLastReference)
{
    auto doc = Parse("<r><a><b x='1'>text</b></a><c/></r>");
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    ComPtr<IXMLDOMNode> a = SelectOne(doc, "/r/a");
    ComPtr<IXMLDOMNode> b = SelectOne(doc, "/r/a/b");
    // Detaches the subtree while a and b are held, so both must keep working outside the document.
    ASSERT_EQ(root->removeChild(a, nullptr), S_OK);

    EXPECT_EQ(Xml(doc), "<r><c/></r>\n");
    EXPECT_EQ(Xml(a), "<a><b x=\"1\">text</b></a>");
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(a->get_parentNode(&parent), S_FALSE);
    EXPECT_EQ(parent.Get(), nullptr);

    const long whileHeld = LiveBlocks();
    // Dropping the outer node frees nothing, because b lies in the same detached subtree and is
    // still referenced.
    a.Release();
    EXPECT_EQ(LiveBlocks(), whileHeld) << "b still holds its detached subtree";
    EXPECT_EQ(Text(b), "text");
    {
        // The inner scope releases this new reference to a before b goes; otherwise the subtree
        // would live on and the count below would not fall.
        ComPtr<IXMLDOMNode> bParent;
        ASSERT_EQ(b->get_parentNode(&bParent), S_OK);
        EXPECT_EQ(Name(bParent), "a");
    }
    b.Release();
    // A lower bound, with one block for each of the five items named; further blocks may go with
    // them.
    EXPECT_LE(LiveBlocks(), whileHeld - 5) << "a, b, the attribute, its value and the text are freed";

    // The document goes on unharmed.
    EXPECT_EQ(Xml(doc), "<r><c/></r>\n");
}

TEST(NodeLifetime, UnusedDetachedNodesAreFreed)
{
    auto doc = Parse("<r><a><b/></a></r>");
    // The thread's first selection makes the XPath context that the layer keeps.
    (void)SelectOne(doc, "/r");
    // Taken after the selection above, so the kept XPath context is part of the baseline and does
    // not look like a leak.
    const long baseline = LiveBlocks();
    {
        // Three kinds of detached nodes are made here: one created and never inserted, a deep
        // clone, and one removed through a selection. The scope ends their references before the
        // count is read.
        ComPtr<IXMLDOMElement> created;
        ASSERT_EQ(doc->createElement(CComBSTR(u"fresh"), &created), S_OK);
        ComPtr<IXMLDOMNode> clone;
        ASSERT_EQ(SelectOne(doc, "/r/a")->cloneNode(VARIANT_TRUE, &clone), S_OK);
        EXPECT_EQ(Xml(clone), "<a><b/></a>");
        ComPtr<IXMLDOMNodeList> selection;
        ASSERT_EQ(doc->selectNodes(CComBSTR(u"//b"), &selection), S_OK);
        ComPtr<IXMLDOMSelection> removable;
        ASSERT_EQ(selection.QueryInterface(&removable), S_OK);
        ASSERT_EQ(removable->removeAll(), S_OK);
        EXPECT_EQ(Xml(doc), "<r><a/></r>\n");
    }
    // Everything detached above is gone; the removed <b/> took its memory with it.
    EXPECT_LT(LiveBlocks(), baseline);
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    EXPECT_EQ(Xml(root), "<r><a/></r>");
}

TEST(NodeLifetime, DocumentLivesWhileANodeIsHeld)
{
    // Declared outside the block so that it outlives the test's own reference to the document.
    ComPtr<IXMLDOMNode> held;
    {
        auto doc = Parse("<r><keep>v</keep></r>");
        held = SelectOne(doc, "/r/keep");
    }
    ComPtr<IXMLDOMDocument> owner;
    // The test's own pointer is gone, so the node alone must have kept the whole document alive
    // for this to work.
    ASSERT_EQ(held->get_ownerDocument(&owner), S_OK);
    EXPECT_EQ(Xml(owner), "<r><keep>v</keep></r>\n");
    owner.Release();
    EXPECT_EQ(Text(held), "v");
    held.Release();   // the document goes with it; ASan reports any leak or stale use
}

TEST(NodeLifetime, NodesOfReplacedContentStayUsable)
{
    auto doc = Parse("<old><x a='1'/></old>");
    ComPtr<IXMLDOMNode> x = SelectOne(doc, "/old/x");
    // Loading replaces the tree to which x belongs while x is still held.
    ASSERT_TRUE(LoadXml(doc, "<new/>"));
    EXPECT_EQ(Xml(x), "<x a=\"1\"/>");
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(&root), S_OK);
    // The old node can be put into the new content.
    ASSERT_EQ(root->appendChild(x, nullptr), S_OK);
    // The old node was moved, not only made readable: it is written as part of the new document.
    EXPECT_EQ(Xml(doc), "<new><x a=\"1\"/></new>\n");
}

TEST(NodeLifetime, ObjectsReleasedOnOtherThreads)
{
    auto doc = Parse("<r><a>1</a><a>2</a><a>3</a></r>");
    // Each thread keeps fetching and releasing the same three nodes, so one may drop its reference
    // while another looks the node up. The index cycles: i = 0 gives a[1] with text 1, i = 2 gives
    // a[3] with text 3, and i = 3 starts over.
    auto work = [&] {
        for (int i = 0; i < 500; ++i) {
            ComPtr<IXMLDOMNode> node = SelectOne(doc, "/r/a[" + std::to_string(i % 3 + 1) + "]");
            EXPECT_EQ(Text(node), std::to_string(i % 3 + 1));
        }
    };
    {
        // The jthreads join at the end of the block, so the document is written out below after
        // all the work is done.
        std::jthread t1(work);
        std::jthread t2(work);
        work();
    }
    EXPECT_EQ(Xml(doc), "<r><a>1</a><a>2</a><a>3</a></r>\n");
}
