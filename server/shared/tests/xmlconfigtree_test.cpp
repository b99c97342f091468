// The tree binding's list merge: matching by key and by whole element, items that fail to
// read, positional updates, events, and the writing side.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/shared/tests/treefixture.h"
#include "server/shared/threadarg.h"

using treetest::Rec;
using XmlConfig::CXmlConfigTreeBase;

namespace {

class ListMerge : public treetest::TreeFixture {};

TEST_F(ListMerge, ReadingIntoAnEmptyListAppendsEveryItemInOrder)
{
    std::vector<Rec> list;
    EXPECT_EQ(Read(u"<config><recs>"
                   u"<item type='rec' name='A' value='1' on='1'/>"
                   u"<item type='rec' name='B' value='2'/>"
                   u"<item type='rec' name='C' value='3' on='0x0'/>"
                   u"</recs></config>",
                   list),
              S_OK);
    // B has no "on" attribute and keeps the default false; C has "0x0", which is read as the
    // number zero and so is false too.
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1", true}, {"B", "2", false}, {"C", "3", false}}));
}

TEST_F(ListMerge, KeyedReadOfAnUnchangedFileReadsNothingAgain)
{
    const char16_t* file = u"<config><recs KeyXPath='@name'>"
                           u"<item type='rec' name='A' value='1' on='0'/>"
                           u"<item type='rec' name='B' value='2' on='1' extra='only in the file'/>"
                           u"</recs></config>";
    std::vector<Rec> list;
    ASSERT_EQ(Read(file, list), S_OK);
    // The first read has counted two exchanges; from zero, the counter shows only what the second
    // read does. Each record is found by its key and equals its item, so none is exchanged again.
    reads = 0;
    EXPECT_EQ(Read(file, list), S_OK);
    EXPECT_EQ(reads, 0);   // an attribute only the file has is no difference
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1", false}, {"B", "2", true}}));
}

TEST_F(ListMerge, KeyWithQuotesAndMarkupMatchesItsOwnItemInPlace)
{
    const struct {
        const char* name;
        const char16_t* escaped;   // as the file spells it
    } cases[] = {
        {"O'Brien & <Sons>", u"O'Brien &amp; &lt;Sons&gt;"},
        {"say \"hi\"", u"say &quot;hi&quot;"},
        {"it's \"both\"", u"it's &quot;both&quot;"},
        {"'\"'\"", u"'&quot;'&quot;"},
        {"] or @name=name or [", u"] or @name=name or ["},
    };
    // The key of the middle record must be quoted correctly to find its item. If it did not match,
    // the record would be removed and the item appended, leaving the new one behind "last" instead
    // of between its neighbours. The last case would change the meaning of a query that took it
    // unquoted.
    for (const auto& c : cases) {
        std::vector<Rec> list{{"first", "1"}, {c.name, "old"}, {"last", "3"}};
        const std::u16string file = std::u16string(u"<config><recs KeyXPath='@name'>"
                                                   u"<item type='rec' name='first' value='1' on='0'/>"
                                                   u"<item type='rec' name=\"") +
                                    c.escaped +
                                    u"\" value='new' on='0'/>"
                                    u"<item type='rec' name='last' value='3' on='0'/>"
                                    u"</recs></config>";
        reads = 0;
        EXPECT_EQ(Read(file.c_str(), list), S_OK) << c.name;
        EXPECT_EQ(list, (std::vector<Rec>{{"first", "1"}, {c.name, "new"}, {"last", "3"}})) << c.name;
        // The two neighbours are unchanged and are not read, so only the middle item costs an
        // exchange.
        EXPECT_EQ(reads, 1) << c.name;
    }
}

TEST_F(ListMerge, KeyedMergeKeepsRemovesAndAppends)
{
    // The file lists D, C, A, but matched records keep the order of the list, not that of the
    // file.
    std::vector<Rec> list{{"A", "1"}, {"B", "2"}, {"C", "3"}};
    EXPECT_EQ(Read(u"<config><recs KeyXPath='@name'>"
                   u"<item type='rec' name='D' value='4' on='0'/>"
                   u"<item type='rec' name='C' value='30' on='0'/>"
                   u"<item type='rec' name='A' value='1' on='0'/>"
                   u"</recs></config>",
                   list),
              S_OK);
    // A and C keep their places (C read again), B is gone, D is new at the end.
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1"}, {"C", "30"}, {"D", "4"}}));
}

TEST_F(ListMerge, WithoutKeyAChangedItemMovesToTheEnd)
{
    // Without KeyXPath a record matches only an item that equals it as a whole. B with value 2
    // finds no partner and is removed, and the item with value 20 counts as new and is appended. C
    // still matches, because its extra attribute exists only in the file.
    std::vector<Rec> list{{"A", "1"}, {"B", "2"}, {"C", "3"}};
    EXPECT_EQ(Read(u"<config><recs>"
                   u"<item type='rec' name='A' value='1' on='0'/>"
                   u"<item type='rec' name='B' value='20' on='0'/>"
                   u"<item type='rec' name='C' value='3' on='0' extra='x'/>"
                   u"</recs></config>",
                   list),
              S_OK);
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1"}, {"C", "3"}, {"B", "20"}}));
}

TEST_F(ListMerge, AnItemThatDoesNotReadIsSkippedAndTheRestKept)
{
    // Exchange refuses the second item for its type and the third for having none; the items after
    // them must still arrive.
    const char16_t* file = u"<config><recs>"
                           u"<item type='rec' name='A' value='1' on='0'/>"
                           u"<item type='other' name='B' value='2' on='0'/>"
                           u"<item name='C'/>"
                           u"<item type='rec' name='D' value='4' on='0'/>"
                           u"<item type='rec' name='E' value='5' on='0'/>"
                           u"</recs></config>";
    std::vector<Rec> list;
    // S_FALSE passes SUCCEEDED, so a caller that wants to know about skipped items has to compare
    // with S_OK.
    EXPECT_EQ(Read(file, list), S_FALSE);
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1"}, {"D", "4"}, {"E", "5"}}));
    // The number is the item's position in the file, counted from 1 and including skipped items.
    EXPECT_TRUE(Traced("warning", "list recs: new item 2 does not read"));
    EXPECT_TRUE(Traced("warning", "list recs: new item 3 does not read"));
    EXPECT_TRUE(Traced("warning", "list recs: some items were skipped"));

    // The next save holds every record read.
    HRESULT written = E_FAIL;
    const std::u16string saved = Write(list, &written);
    EXPECT_EQ(written, S_OK);
    std::vector<Rec> again;
    EXPECT_EQ(Read(saved.c_str(), again), S_OK);
    EXPECT_EQ(again, list);
}

TEST_F(ListMerge, AKeyedItemThatNoLongerReadsDropsOnlyItsRecord)
{
    std::vector<Rec> list{{"A", "1"}, {"B", "2"}, {"C", "3"}};
    // B is found by its key but differs, so it is read again, and Exchange fails on the type
    // "broken". The old record is dropped rather than kept with its old values, and C and D are
    // merged as usual.
    EXPECT_EQ(Read(u"<config><recs KeyXPath='@name'>"
                   u"<item type='rec' name='A' value='1' on='0'/>"
                   u"<item type='broken' name='B' value='2' on='0'/>"
                   u"<item type='rec' name='C' value='3' on='0'/>"
                   u"<item type='rec' name='D' value='4' on='0'/>"
                   u"</recs></config>",
                   list),
              S_FALSE);
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1"}, {"C", "3"}, {"D", "4"}}));
}

TEST_F(ListMerge, AMissingListElementLeavesTheListAlone)
{
    std::vector<Rec> list{{"A", "1"}};
    // A missing list element means that the file says nothing about the list, while the empty one
    // below means a list without records and clears it.
    EXPECT_EQ(Read(u"<config><other/></config>", list), S_OK);
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1"}}));
    EXPECT_EQ(Read(u"<config><recs/></config>", list), S_OK);
    EXPECT_TRUE(list.empty());
}

TEST_F(ListMerge, PositionalPolicyReadsPairsAndNeverRemovesOrAppends)
{
    XmlConfig::ScopedThreadArg policy(XmlConfig::kPolicyArgument, 1);
    // If the argument found no free slot, the read would silently use the normal merge, which here
    // gives B, X, Y.
    ASSERT_TRUE(policy.Pushed());
    std::vector<Rec> list{{"A", "1"}, {"B", "2"}};
    EXPECT_EQ(Read(u"<config><recs>"
                   u"<item type='rec' name='X' value='9' on='1'/>"
                   u"<item type='rec' name='B' value='2' on='0'/>"
                   u"<item type='rec' name='Y' value='7' on='0'/>"
                   u"</recs></config>",
                   list),
              S_OK);
    // The first pair differs and is read into the existing record, the second is equal and is left
    // alone, and the third item has no record at its position and is ignored. That makes one
    // exchange.
    EXPECT_EQ(list, (std::vector<Rec>{{"X", "9", true}, {"B", "2"}}));
    EXPECT_EQ(reads, 1);
}

// Records every notification: event number and the element's name attribute.
class RecordingEvents : public CXmlConfigTreeBase::ITagEvent {
public:
    RecordingEvents(int mask, std::vector<std::string>& seen) : m_mask(mask), m_seen(seen) {}
    void Notify(int event, void*, IConfigElement* element) override
    {
        // Stays "-" both for a null element and for an element without a name, such as the list
        // element itself.
        std::string name = "-";
        if (element)
            (void)XmlConfig::GetAttributeText(element, u"name", name);
        m_seen.push_back(std::to_string(event) + ":" + name);
    }
    int GetMask() override { return m_mask; }

private:
    int m_mask;
    std::vector<std::string>& m_seen;
};

TEST_F(ListMerge, EventsReportListsAndItems)
{
    // Shared by all three recorders, so their events form one sequence. It is declared before them
    // because they hold a reference to it.
    std::vector<std::string> seen;
    RecordingEvents items(CXmlConfigTreeBase::kEventAppended | CXmlConfigTreeBase::kEventRemoving, seen);
    // The item recorder travels as a pointer stored in a thread argument. Being declared after
    // items, the argument is withdrawn before the recorder is destroyed.
    XmlConfig::ScopedThreadArg sink(XmlConfig::kTagEventArgument, reinterpret_cast<std::intptr_t>(&items));

    std::vector<Rec> list{{"A", "1"}, {"B", "2"}};
    CComBSTR text(u"<config><recs KeyXPath='@name'><item type='rec' name='C' value='3' on='0'/>"
                  u"<item type='rec' name='A' value='1' on='0'/></recs></config>");
    XmlConfig::CXmlConfig config(nullptr, text);
    XmlConfig::CXmlConfigTreeNode root(false, config.m_spRootElement, nullptr, true);
    auto recs = Binding(list);
    // List events go to a recorder owned by the binding, separate from the item recorder in the
    // thread argument.
    recs.events = std::make_unique<RecordingEvents>(CXmlConfigTreeBase::kEventFound, seen);
    auto missing = Binding(list, u"absent");
    missing.events = std::make_unique<RecordingEvents>(CXmlConfigTreeBase::kEventMissing, seen);

    EXPECT_EQ(root.BindList(recs)->result, S_OK);
    root.PopEnabled();
    auto none = root.BindList(missing);
    root.PopEnabled();
    EXPECT_FALSE(none->element);
    // In order: 1 for the list found, 8 before B is removed, 4 for C appended, 2 for the list that
    // is missing. A is unchanged and causes no event. The file has no B, yet the element passed
    // with the removal carries its name.
    EXPECT_EQ(seen, (std::vector<std::string>{"1:-", "8:B", "4:C", "2:-"}));
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1"}, {"C", "3"}}));
}

TEST_F(ListMerge, DisabledListsTakeNoPartAndSiblingsFollowTheParent)
{
    std::vector<Rec> list{{"A", "1"}};
    CComBSTR text(u"<config><recs><item type='rec' name='B' value='2' on='0'/></recs></config>");
    XmlConfig::CXmlConfig config(nullptr, text);
    XmlConfig::CXmlConfigTreeNode root(false, config.m_spRootElement, nullptr, true);
    auto off = Binding(list);
    off.enabled = false;
    auto on = Binding(list);

    auto offChild = root.BindList(off);
    EXPECT_FALSE(offChild->element);
    // Below a disabled level nothing takes part...
    EXPECT_FALSE(offChild->BindList(on)->element);
    // PopEnabled is called on the node that did the binding, once for each BindList and innermost
    // first; the sibling below depends on the root's level being restored.
    offChild->PopEnabled();
    root.PopEnabled();
    EXPECT_EQ(list, (std::vector<Rec>{{"A", "1"}}));
    // ...while a sibling is judged against the parent again.
    EXPECT_TRUE(root.BindList(on)->element);
    root.PopEnabled();
    EXPECT_EQ(list, (std::vector<Rec>{{"B", "2"}}));
}

class ListWrite : public treetest::TreeFixture {};

TEST_F(ListWrite, WritesEveryRecordAsANewItem)
{
    std::vector<Rec> list{{"A", "1", true}, {"B & <C>", "2"}};
    HRESULT result = E_FAIL;
    // The attributes appear in the order in which Exchange sets them, and "on" is written as 0
    // too. Markup characters in a name are escaped by the XML output, not by the record.
    EXPECT_EQ(Write(list, &result), u"<config><recs><item type=\"rec\" name=\"A\" value=\"1\" on=\"1\"/>"
                                    u"<item type=\"rec\" name=\"B &amp; &lt;C&gt;\" value=\"2\" on=\"0\"/></recs></config>");
    EXPECT_EQ(result, S_OK);
}

TEST_F(ListWrite, AFailingRecordIsReportedToTheOwner)
{
    failWriteName = "B";
    std::vector<Rec> list{{"A", "1"}, {"B", "2"}, {"C", "3"}};
    // Starts as S_OK, so the error below can only come from the list operation.
    HRESULT result = S_OK;
    (void)Write(list, &result);
    EXPECT_EQ(result, E_ACCESSDENIED);
    // 0x80070005 is E_ACCESSDENIED, the code that Exchange returned for B.
    EXPECT_TRUE(Traced("error", "list recs: writing failed (0x80070005)"));
}

TEST_F(ListWrite, ListElementIsReusedUnlessAppendingIsAsked)
{
    std::vector<Rec> list{{"A", "1"}};
    // Each document already has one recs element, so 1 means that it was reused and 2 that another
    // was added. Besides the node's own append argument, a lookup or appendtags attribute on the
    // parent leads to a new element, even with the values '' and 'no' used here.
    const struct {
        const char16_t* document;
        bool rootAppend;
        int lists;   // "recs" elements afterwards
    } cases[] = {
        {u"<config><recs/></config>", false, 1},
        {u"<config><recs/></config>", true, 2},
        {u"<config lookup=''><recs/></config>", false, 2},
        {u"<config appendtags='no'><recs/></config>", false, 2},
    };
    for (const auto& c : cases) {
        CComBSTR text(c.document);
        XmlConfig::CXmlConfig config(nullptr, text);
        XmlConfig::CXmlConfigTreeNode root(true, config.m_spRootElement, nullptr, c.rootAppend);
        auto binding = Binding(list);
        EXPECT_EQ(root.BindList(binding)->result, S_OK);
        root.PopEnabled();
        CComBSTR count;
        CComBSTR query(u"count(recs)");
        ASSERT_EQ(config.m_spRootElement->ValueOf(query, &count), S_OK);
        EXPECT_EQ(count.Utf8(), std::to_string(c.lists)) << "case with " << c.lists << " lists";
    }
}

TEST_F(ListWrite, ListAttributesTravelWithTheListElement)
{
    std::vector<Rec> list{{"A", "1"}};
    CComBSTR key(u"@name");
    CComBSTR text(u"<config/>");
    XmlConfig::CXmlConfig config(nullptr, text);
    {
        XmlConfig::CXmlConfigTreeNode root(true, config.m_spRootElement, nullptr, false);
        auto binding = Binding(list);
        // std::addressof is used because CComBSTR overloads the & operator to give the address of
        // the string inside.
        binding.attributes.emplace_back(u"KeyXPath", std::addressof(key));
        EXPECT_EQ(root.BindList(binding)->result, S_OK);
        root.PopEnabled();
    }
    // A value the document does not contain, so the final check proves that reading has replaced
    // it.
    CComBSTR readBack(u"stale");
    // The same kind of binding now works the other way: with the write argument false, the
    // attribute is copied from the element into readBack.
    XmlConfig::CXmlConfigTreeNode root(false, config.m_spRootElement, nullptr, false);
    auto binding = Binding(list);
    binding.attributes.emplace_back(u"KeyXPath", std::addressof(readBack));
    EXPECT_EQ(root.BindList(binding)->result, S_OK);
    root.PopEnabled();
    EXPECT_EQ(readBack.View(), u"@name");
}

}   // namespace
