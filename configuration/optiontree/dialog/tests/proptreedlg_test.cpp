// The property dialog over fixture documents: the built grid and navigation tree, rules and
// their marks, value write-back, change handling with its dependent views, removal and
// rebuilding, and queued changes whose item is gone.

#include <QApplication>
#include <QMenu>
#include <QTreeWidget>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/grid/optiontreecolorpopup.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/optiontree/grid/optiontreeitemcheckbox.h"
#include "configuration/optiontree/grid/optiontreeitemcolor.h"
#include "configuration/optiontree/grid/optiontreeitemcombobox.h"
#include "configuration/optiontree/grid/optiontreeitemdate.h"
#include "configuration/optiontree/grid/optiontreeitemedit.h"
#include "configuration/optiontree/grid/optiontreeitemipaddress.h"
#include "configuration/optiontree/grid/optiontreeitemspinner.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/ini.h"
#include "platform/base/paths.h"
#include "platform/com/bstr.h"
#include "platform/ui/qt/prompt.h"
#include "testsupport/offscreen.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace PropTreeDlgTest {

// The expected dumps follow this document line by line. The limit element carries a full rule:
// values below 100 pass, onerror points at the text for a failure, and onchange writes into its
// neighbour log. The readonly attribute of port is an expression that is evaluated, not a plain
// word. The proto element shows the display name of the matching entry under protos while its own
// text stays "pelcod". The secret element and the two hidden groups must not appear in the grid.
constexpr char16_t kCameras[] =
    u"<config splitter=\"40%\">"
    u"<cams displayname=\"`Cameras\" summary=\"`all cameras\" expand=\"true\">"
    u"<cam displayname=\"`Gate\" removable=\"true\" expand=\"true\">"
    u"<name type=\"BSTR\" info=\"`Camera name\">Gate</name>"
    u"<port type=\"INT32\" min=\"1\" max=\"65535\" readonly=\"1 == 1\">80</port>"
    u"<zoom type=\"DOUBLE\">1.5</zoom>"
    u"<speed type=\"DOUBLE\" min=\"0\" max=\"10000000000\">3</speed>"
    u"<enabled type=\"bool\">true</enabled>"
    u"<address type=\"IP\">127.0.0.1</address>"
    u"<color type=\"RGBQUAD\">#ff8000</color>"
    u"<proto type=\"BSTR\" lookup=\"/config/protos/p\">pelcod</proto>"
    u"<home type=\"URL\">http://127.0.0.1/</home>"
    u"<when type=\"SYSTEMTIME\"><date type=\"x\">2024-01-02</date><time>10:20:30</time></when>"
    u"<limit type=\"INT32\" check_value=\"&lt;100\" onerror=\"/config/msgs/large\" "
    u"onchange=\"SetValue('../log','changed '+SelectOne('text()').xml)\">5</limit>"
    u"<log type=\"BSTR\" readonly=\"true\"></log>"
    u"<secret type=\"BSTR\" hidden=\"true\">x</secret>"
    u"</cam>"
    u"<cam displayname=\"`Door\" removable=\"true\"><name type=\"BSTR\" removable=\"true\">Door</name></cam>"
    u"</cams>"
    u"<protos hidden=\"true\"><p type=\"BSTR\" displayname=\"`Pelco D\">pelcod</p>"
    u"<p type=\"BSTR\" displayname=\"`Pelco P\">pelcop</p><sub><x/></sub></protos>"
    u"<msgs hidden=\"true\"><large>Too large</large></msgs>"
    u"<net displayname=\"`Network\"><port type=\"INT32\">8080</port></net>"
    u"</config>";

std::string N(const QString& text)
{
    return text.toStdString();
}

// The view need not end in a zero character, so its length is passed along.
std::string N(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString();
}

// Most tests follow one path: Open builds the dialog, Item finds the grid item of an element, the
// test changes it, and Commit or UpdateConfigElement carries the value into the document, where
// Text and Attr read it back.
class PropTree : public OffscreenTest {
protected:
    static void SetUpTestSuite()
    {
        // The static method hides the one of the base class, which therefore has to be called
        // explicitly.
        OffscreenTest::SetUpTestSuite();
        RegisterConfigRootClass();
    }
    void Open(const char16_t* xml, const OLECHAR* path = nullptr, bool navigation = false)
    {
        // The dialog writes typed values back when it is destroyed, so it has to go before its
        // document is replaced.
        dialog.reset();
        config = std::make_unique<XmlConfig::CXmlConfig>();
        ASSERT_EQ(config->Load(nullptr, CComBSTR(xml)), S_OK);
        dialog = std::make_unique<CPropTreeDlg>();
        // The navigation is chosen before SetConfigRoot, which fills both trees.
        dialog->SetNavigation(navigation);
        dialog->resize(500, 600);
        ASSERT_EQ(dialog->SetConfigRoot(config->m_spConfigRoot, path), S_OK);
        dialog->show();
        QApplication::processEvents();
        ASSERT_TRUE(dialog->IsInitialized());
    }
    ComPtr<IConfigElement> Element(const char16_t* path)
    {
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> element;
        if (SUCCEEDED(config->m_spRootElement->SelectSingle(CComBSTR(path), &found)) && found)
            (void)found->QueryInterface(&element);
        return element;
    }
    std::string Text(const char16_t* path)
    {
        auto element = Element(path);
        if (!element)
            return "<none>";
        CComBSTR text;
        (void)element->GetText(&text);
        return N(text.View());
    }
    // A missing element and a missing attribute give the same marker, while an attribute that is
    // present but empty gives an empty string.
    std::string Attr(const char16_t* path, const char16_t* name)
    {
        std::u16string text;
        auto element = Element(path);
        if (!element || XmlConfig::ReadAttribute(element, name, text) != S_OK)
            return "<none>";
        return N(text);
    }
    // Gives null if the element is missing, has no item, or has an item of another class than T.
    // Asking for a specific class thus also checks which kind of item the builder chose.
    template <class T = COptionTreeItem>
    T* Item(const char16_t* path)
    {
        auto element = Element(path);
        return element ? dynamic_cast<T*>(dialog->FindItem(element)) : nullptr;
    }
    // The change of an item as the grid reports it, handled from the event queue.
    void Commit(COptionTreeItem* item)
    {
        // The notification only queues the change; processEvents then runs it. If the change
        // rebuilds the grid, the item passed in no longer exists afterwards and must be looked up
        // again.
        dialog->Grid().OnItemNotify(OptionTree::kNotifyCommitted, item);
        QApplication::processEvents();
    }
    // The prefix names the kind of item and the rest is its value, so a dump shows both the
    // builder's choice and the text on screen. An item of none of these classes gives "plain", as
    // the when element does.
    static std::string Value(COptionTreeItem* item)
    {
        if (auto* edit = dynamic_cast<COptionTreeItemEdit*>(item))
            return "edit:" + N(edit->GetWindowText());
        if (auto* spin = dynamic_cast<COptionTreeItemSpinner*>(item))
            return "spin:" + N(spin->GetText());
        if (auto* box = dynamic_cast<COptionTreeItemCheckBox*>(item))
            return std::string("check:") + (box->IsChecked() ? "1" : "0");
        if (auto* ip = dynamic_cast<COptionTreeItemIPAddress*>(item))
            return "ip:" + N(ip->GetWindowText());
        // The colour is printed as the decimal COLORREF, which keeps red in the lowest byte:
        // #ff8000 becomes 0x0080FF.
        if (auto* color = dynamic_cast<COptionTreeItemColor*>(item))
            return "color:" + std::to_string(color->GetColor());
        if (auto* combo = dynamic_cast<COptionTreeItemComboBox*>(item))
            return "combo:" + N(combo->GetWindowText());
        if (auto* link = dynamic_cast<COptionTreeItemHyperLink*>(item))
            return "link:" + N(link->GetLinkText());
        if (auto* date = dynamic_cast<COptionTreeItemDate*>(item))
            return "date:" + N(date->GetWindowText());
        if (auto* group = dynamic_cast<COptionTreeItemGroup*>(item))
            return "group:" + N(group->ValueText());
        return "plain";
    }
    // Writes one line per item, indented by two spaces per level. The root item itself is not
    // written. Read-only state and info text are added only where present, so the expected texts
    // stay short.
    std::string Dump(COptionTreeItem* from = nullptr, int indent = 0)
    {
        std::string out;
        COptionTreeItem* parent = from != nullptr ? from : dialog->Grid().GetRootItem();
        for (COptionTreeItem* item = parent->GetChild(); item != nullptr; item = item->GetSibling()) {
            out += std::string(size_t(indent), ' ') + N(item->GetLabel()) + " = " + Value(item);
            if (item->IsReadOnly())
                out += " ro";
            if (!item->GetInfoText().isEmpty())
                out += " [" + N(item->GetInfoText()) + "]";
            // An item without a record would not be tied to an element; the word makes this
            // visible in a dump.
            if (dialog->RecordOf(item) == nullptr)
                out += " norecord";
            out += "\n" + Dump(item, indent + 2);
        }
        return out;
    }
    std::string NavigationDump(QTreeWidgetItem* parent = nullptr, int indent = 0)
    {
        std::string out;
        // The invisible root stands above the top-level entries and gives no line of its own.
        if (parent == nullptr)
            parent = dialog->Navigation()->invisibleRootItem();
        for (int i = 0; i < parent->childCount(); ++i) {
            out += std::string(size_t(indent), ' ') + N(parent->child(i)->text(0)) + "\n";
            out += NavigationDump(parent->child(i), indent + 2);
        }
        return out;
    }

    // Declared first and so destroyed last, because the dialog still writes to the document in its
    // destructor.
    std::unique_ptr<XmlConfig::CXmlConfig> config;
    std::unique_ptr<CPropTreeDlg> dialog;
};

TEST_F(PropTree, BuildsGridAndNavigation)
{
    Open(kCameras, nullptr, true);
    EXPECT_EQ(Dump(),
              "Cameras = group:all cameras\n"
              "  Gate = group:\n"
              "    name = edit:Gate [Camera name]\n"
              "    port = spin:80 ro\n"
              "    zoom = edit:1.5\n"
              "    speed = spin:3\n"
              "    enabled = check:1\n"
              "    address = ip:127.0.0.1\n"
              "    color = color:"
                  + std::to_string(0x0080FF) +
                  "\n"
                  "    proto = combo:Pelco D\n"
                  "    home = link:http://127.0.0.1/\n"
                  "    when = plain\n"
                  "      date = date:2024-01-02\n"
                  "      time = date:10:20:30\n"
                  "    limit = spin:5\n"
                  "    log = edit: ro\n"
                  "  Door = group:\n"
                  "    name = edit:Door\n"
                  "Network = group:\n"
                  "  port = spin:8080\n");
    // Value elements and hidden groups with everything below them stay out of the tree.
    EXPECT_EQ(NavigationDump(), "config\n  Cameras\n    Gate\n    Door\n  Network\n");
    // The document asks for 40%, taken from the width of the grid alone and not of the dialog,
    // since the navigation takes part of that. The division drops the fraction.
    EXPECT_EQ(dialog->Grid().GetSplitterPosition(), 40 * dialog->Grid().width() / 100)
        << dialog->Grid().GetSplitterPosition();
}

TEST_F(PropTree, SplitterForms)
{
    struct Case {
        const char16_t* text;
        int pixels;   // -1: the percentage
        int percent;
    };
    // A percentage above 100 is taken as pixels, so "150%" means 150. A plain number is pixels
    // too, and a text without a number gives 0.
    for (const Case& c : {Case{u"30%", -1, 30}, Case{u"150%", 150, 0}, Case{u"120", 120, 0}, Case{u"abc", 0, 0}}) {
        std::u16string xml = u"<config splitter=\"" + std::u16string(c.text) + u"\"><a type=\"BSTR\">x</a></config>";
        Open(xml.c_str());
        // A second control of the same size applies its own limits to the position, so the test
        // compares just the number and unit read from the attribute.
        COptionTreeCtrl reference;
        reference.resize(dialog->Grid().size());
        reference.SetSplitterPosition(c.pixels < 0 ? c.percent : c.pixels, c.pixels < 0 ? TRUE : FALSE);
        EXPECT_EQ(dialog->Grid().GetSplitterPosition(), reference.GetSplitterPosition()) << N(c.text);
    }
}

TEST_F(PropTree, DepthWrapsGrey)
{
    std::u16string xml = u"<config>";
    // Opens 26 groups named a to z inside one another; the second loop closes them in reverse
    // order to keep the XML well formed.
    for (int i = 0; i < 26; ++i)
        xml += u"<g" + std::u16string(1, char16_t(u'a' + i)) + u" expand=\"true\">";
    for (int i = 25; i >= 0; --i)
        xml += u"</g" + std::u16string(1, char16_t(u'a' + i)) + u">";
    xml += u"</config>";
    Open(xml.c_str());
    COptionTreeItem* item = dialog->Grid().GetRootItem();
    std::vector<COLORREF> greys;
    // Each group has a single child, so following the first child passes through all levels.
    while ((item = item->GetChild()) != nullptr)
        greys.push_back(item->GetLabelBackgroundColor());
    ASSERT_EQ(greys.size(), 26u);
    // The grey falls by 10 per level from 255: level 1 gives 245 and level 25 gives 5. Level 26
    // would be -5, which as a byte is 251.
    EXPECT_EQ(greys[0], RGB(245, 245, 245));
    EXPECT_EQ(greys[24], RGB(5, 5, 5));
    EXPECT_EQ(greys[25], RGB(251, 251, 251));   // 255 - 260 wraps
}

// Both groups turn the source n into a gen element with their stylesheet. They differ in that kept
// already has a child of its own while fresh holds nothing but the stylesheet.
constexpr char16_t kGenerated[] =
    u"<config xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    u"<src><n type=\"BSTR\">one</n></src>"
    u"<kept dependson=\"/config/src\"><xsl:stylesheet version=\"1.0\" "
    u"xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    u"<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
    u"<xsl:template match=\"/\"><xsl:apply-templates select=\"//src/n\"/></xsl:template>"
    u"<xsl:template match=\"n\"><gen type=\"BSTR\"><xsl:value-of select=\".\"/></gen></xsl:template></xsl:stylesheet>"
    u"<own type=\"BSTR\">mine</own></kept>"
    u"<fresh dependson=\"/config/src\"><xsl:stylesheet version=\"1.0\" "
    u"xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    u"<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
    u"<xsl:template match=\"/\"><xsl:apply-templates select=\"//src/n\"/></xsl:template>"
    u"<xsl:template match=\"n\"><gen type=\"BSTR\" keep=\"a\"><xsl:value-of select=\".\"/></gen>"
    u"</xsl:template></xsl:stylesheet>"
    u"</fresh></config>";

TEST_F(PropTree, GeneratedGroupsKeepOrFill)
{
    Open(kGenerated);
    // Existing content wins: kept is left as it is when the dialog opens, and the empty fresh
    // receives the generated element.
    EXPECT_EQ(Text(u"kept/own"), "mine");
    EXPECT_EQ(Text(u"kept/gen"), "<none>");
    EXPECT_EQ(Text(u"fresh/gen"), "one");
    // The two dependent groups have no row of their own, so own and gen stand at the top level.
    EXPECT_EQ(Dump(), "src = group:\n  n = edit:one\nown = edit:mine\ngen = edit:one\n");
}

TEST_F(PropTree, DependsOnSourceChangeRegeneratesAndMergesFormerState)
{
    Open(kGenerated);
    // The former state of the generated element is merged over the new one (mode 2): its
    // attributes stay.
    ASSERT_EQ(XmlConfig::WriteAttribute(Element(u"fresh/gen"), u"keep", u"b"), S_OK);
    // The commit of n runs the stylesheet again, which gives keep="a" and the text "two". The
    // former gen is then laid over the result and brings back keep="b" and "one".
    auto* source = Item<COptionTreeItemEdit>(u"src/n");
    ASSERT_NE(source, nullptr);
    source->SetWindowText("two");
    Commit(source);
    EXPECT_EQ(Text(u"src/n"), "two");
    EXPECT_EQ(Attr(u"fresh/gen", u"keep"), "b");
    EXPECT_EQ(Text(u"fresh/gen"), "one");   // a non-empty former text wins in the merge
}

TEST_F(PropTree, RuleFailureAndCorrection)
{
    Open(kCameras);
    auto* limit = Item<COptionTreeItemSpinner>(u"cams/cam/limit");
    ASSERT_NE(limit, nullptr);
    // 500 fails the rule "<100". A failed rule marks the item and blocks applying, and it also
    // keeps the onchange script from running.
    limit->SetValue(500);
    Commit(limit);
    EXPECT_EQ(Text(u"cams/cam/limit"), "500");   // the value stays in the document
    EXPECT_EQ(limit->GetBackgroundColor(), RGB(255, 0, 0));
    // The text comes from the element that onerror selects, /config/msgs/large.
    EXPECT_EQ(N(limit->GetInfoText()), "Too large");
    EXPECT_TRUE(dialog->HasError(limit));
    EXPECT_EQ(Text(u"cams/cam/log"), "");   // no "onchange"
    EXPECT_FALSE(dialog->CanApply());

    // 7 passes, so the mark and the red background go away and the script runs. It joins 'changed
    // ' with the text node of limit, which gives "changed 7".
    limit->SetValue(7);
    Commit(limit);
    EXPECT_FALSE(dialog->HasError(limit));
    EXPECT_EQ(limit->GetBackgroundColor(), 0xFFFFFFu);
    EXPECT_EQ(Text(u"cams/cam/log"), "changed 7");
    // The refresh after the script read the log into its item.
    EXPECT_EQ(N(Item<COptionTreeItemEdit>(u"cams/cam/log")->GetWindowText()), "changed 7");
    EXPECT_TRUE(dialog->CanApply());
}

TEST_F(PropTree, RuleWithoutOnErrorShowsMessage107)
{
    Open(u"<config><v type=\"INT32\" check_value=\"&gt;0\">1</v></config>");
    auto* v = Item<COptionTreeItemSpinner>(u"v");
    // 0 fails the rule ">0", and without an onerror path the built-in message is shown.
    v->SetValue(0);
    Commit(v);
    EXPECT_EQ(N(v->GetInfoText()), "The field value does not correspond to the set criteria");
}

TEST_F(PropTree, UniqueFailsOnlyInApplyTest)
{
    Open(u"<config><a type=\"BSTR\" unique=\"../*\">x</a><b type=\"BSTR\" unique=\"../*\">y</b></config>");
    auto* b = Item<COptionTreeItemEdit>(u"b");
    b->SetWindowText("x");
    // Equal neighbours are accepted while editing, since a user may be halfway through swapping
    // two values. The comparison is made by CanApply, which marks both holders of the value, also
    // the one that was not touched.
    Commit(b);
    EXPECT_FALSE(dialog->HasError(b));
    EXPECT_EQ(Text(u"b"), "x");
    EXPECT_FALSE(dialog->CanApply());
    EXPECT_TRUE(dialog->HasError(b));
    EXPECT_TRUE(dialog->HasError(Item(u"a")));
}

TEST_F(PropTree, BadRealIsMarkedKeptOutAndRefused)
{
    Open(kCameras);
    auto* zoom = Item<COptionTreeItemEdit>(u"cams/cam/zoom");
    // The comma is not accepted as a decimal sign. Unlike a value that breaks a rule, a text that
    // cannot be read as a number does not reach the document, which keeps 1.5.
    zoom->SetWindowText("1,5");
    Commit(zoom);
    EXPECT_EQ(Text(u"cams/cam/zoom"), "1.5");
    EXPECT_TRUE(dialog->HasError(zoom));
    EXPECT_EQ(N(zoom->GetInfoText()), "Incorrect format of the fractional number");
    EXPECT_FALSE(dialog->CanApply());
    // There is no commit here: CanApply itself takes the typed text over, checks it again and
    // clears the mark.
    zoom->SetWindowText("2.25");
    EXPECT_TRUE(dialog->CanApply());
    EXPECT_EQ(Text(u"cams/cam/zoom"), "2.25");
    EXPECT_FALSE(dialog->HasError(zoom));
}

TEST_F(PropTree, SpinValuesAreWrittenAsNumbers)
{
    Open(kCameras);
    auto* speed = Item<COptionTreeItemSpinner>(u"cams/cam/speed");
    ASSERT_NE(speed, nullptr);
    // The spinner shows whole numbers; a fraction reaches it only typed.
    for (auto [value, text] :
         {std::pair{"3", "3"}, std::pair{"2.5", "2.5000000000"}, std::pair{"5000000000", "5000000000"}}) {
        speed->GetSpinner()->Edit()->setText(value);
        // With true the values go from the items to the document, with false the other way.
        EXPECT_EQ(dialog->UpdateConfigElement(true), S_OK);
        EXPECT_EQ(Text(u"cams/cam/speed"), text);
    }
}

TEST_F(PropTree, ValuesWriteBackInTheirTypes)
{
    Open(kCameras);
    Item<COptionTreeItemCheckBox>(u"cams/cam/enabled")->SetChecked(FALSE);
    Item<COptionTreeItemColor>(u"cams/cam/color")->SetColor(RGB(1, 2, 255));
    auto* proto = Item<COptionTreeItemComboBox>(u"cams/cam/proto");
    // The list shows the display names of the lookup, but the text of the chosen entry is written:
    // the second one shows "Pelco P" and gives "pelcop".
    proto->SetCurSel(1);
    Item<COptionTreeItemDate>(u"cams/cam/when/date")->SetWindowText("2025-12-31");
    Item<COptionTreeItemDate>(u"cams/cam/when/time")->SetWindowText("not a time");
    EXPECT_EQ(dialog->UpdateConfigElement(true), S_OK);
    EXPECT_EQ(Text(u"cams/cam/enabled"), "false");
    // The document keeps the order red, green, blue, so RGB(1, 2, 255) becomes 01, 02, ff.
    EXPECT_EQ(Text(u"cams/cam/color"), "#0102ff");
    EXPECT_EQ(Text(u"cams/cam/proto"), "pelcop");
    EXPECT_EQ(Text(u"cams/cam/when/date"), "2025-12-31");
    // Beside the text, the parts of the date are written as attributes; the type attribute that
    // was there before is kept.
    EXPECT_EQ(Attr(u"cams/cam/when/date", u"year"), "2025");
    EXPECT_EQ(Attr(u"cams/cam/when/date", u"day"), "31");
    EXPECT_EQ(Attr(u"cams/cam/when/date", u"type"), "x");
    EXPECT_EQ(Attr(u"cams/cam/when/time", u"hour"), "<none>");   // unreadable: attributes as they were
}

TEST_F(PropTree, SameValueTriggersNothingAndFailingOnChangeSkipsRebuilds)
{
    Open(u"<config><a type=\"BSTR\" onchange=\"throw 1\">x</a>"
         u"<v looksat=\"../a\"><c type=\"BSTR\">c</c></v></config>");
    auto* a = Item<COptionTreeItemEdit>(u"a");
    COptionTreeItem* c = Item(u"v/c");
    // A rebuild would replace the item, and its id would then no longer lead to the same pointer.
    // That is how the last checks see that no rebuild took place.
    const UINT cId = c->GetID();
    Commit(a);   // same text: no change
    // Removing an item writes expand to its element, so the missing attribute shows that nothing
    // was rebuilt.
    EXPECT_EQ(Attr(u"v/c", u"expand"), "<none>");
    a->SetWindowText("y");
    Commit(a);
    // The failing script does not take the new value back, but it ends the handling before the
    // dependent view is rebuilt.
    EXPECT_EQ(Text(u"a"), "y");
    EXPECT_EQ(dialog->Grid().FindItemById(cId), c);   // no looksat rebuild
    // The change depth and the wait cursor must be undone on the failing path too, or the dialog
    // would go on as if a change were still running.
    EXPECT_EQ(dialog->ChangeDepth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PropTree, LooksAtRebuildsTheViewerWritingExpand)
{
    Open(u"<config><a type=\"BSTR\">x</a><v looksat=\"../a\"><c type=\"BSTR\">c</c></v></config>");
    auto* a = Item<COptionTreeItemEdit>(u"a");
    a->SetWindowText("y");
    Commit(a);
    EXPECT_EQ(Attr(u"a", u"expand"), "false");   // every removed item writes its state
    EXPECT_EQ(Attr(u"v", u"expand"), "false");
    // The old item was deleted in the rebuild, so it is looked up again and the pointer a is not
    // used after the commit.
    EXPECT_NE(Item(u"a"), nullptr);
}

// A handler that lives on the stack of its test. It counts references as COM requires but does not
// delete itself at zero, so the test has to take it out of the dialog before it goes out of scope.
class CountingHandler : public ICustomPropertyHandler {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // One pointer serves both interfaces, and the reference is added before it is handed out,
        // as the caller will release it.
        if (riid == IIDOf<IUnknown>() || riid == IIDOf<ICustomPropertyHandler>()) {
            *ppv = static_cast<ICustomPropertyHandler*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP EditProperty(IConfigElement*) override { return S_OK; }
    STDMETHODIMP OnChange(IConfigElement*) override
    {
        ++changes;
        return answer;
    }
    ULONG refs = 1;
    int changes = 0;
    // The test changes this between two commits to see both answers: S_FALSE leaves the items as
    // they are, S_OK lets them be read again.
    HRESULT answer = S_FALSE;
};

TEST_F(PropTree, HandlerSFalseSuppressesRefresh)
{
    Open(u"<config><a type=\"BSTR\" onchange=\"SetValue('../b','new')\">x</a><b type=\"BSTR\">old</b></config>");
    CountingHandler handler;
    dialog->SetCustomPropertyHandler(&handler);
    auto* a = Item<COptionTreeItemEdit>(u"a");
    a->SetWindowText("y");
    Commit(a);
    EXPECT_EQ(handler.changes, 1);
    EXPECT_EQ(Text(u"b"), "new");
    // The script has already changed the document, but the item of b still shows the old text
    // because the refresh was held back.
    EXPECT_EQ(N(Item<COptionTreeItemEdit>(u"b")->GetWindowText()), "old");
    handler.answer = S_OK;
    a->SetWindowText("z");
    Commit(a);
    EXPECT_EQ(N(Item<COptionTreeItemEdit>(u"b")->GetWindowText()), "new");
    // The dialog is a member and outlives the local handler, so the handler is taken out first.
    dialog->SetCustomPropertyHandler(nullptr);
}

TEST_F(PropTree, FormulaLeavesItsSourceWhole)
{
    Open(u"<config><a type=\"BSTR\">x</a>"
         u"<tpl><k type=\"BSTR\">t</k></tpl>"
         u"<v looksat=\"../a\"><f formula=\"../../tpl\"><k type=\"BSTR\"/></f>"
         u"<g type=\"BSTR\" formula=\"concat(../../a, '!')\"/></v></config>");
    // Changing a rebuilds v, which looks at it, and the formulas below v are evaluated then. Their
    // paths start from the element itself: from f, ../../tpl climbs over v to config.
    auto* a = Item<COptionTreeItemEdit>(u"a");
    a->SetWindowText("y");
    Commit(a);
    EXPECT_EQ(Text(u"v/f/k"), "t");
    EXPECT_EQ(Text(u"tpl/k"), "t");   // the merge took a copy
    EXPECT_EQ(Text(u"v/g"), "y!");
    EXPECT_EQ(N(Item<COptionTreeItemEdit>(u"v/g")->GetWindowText()), "y!");
}

TEST_F(PropTree, RemoveCurrentElementFromDocumentGridAndNavigation)
{
    Open(kCameras, nullptr, true);
    // Answers the popup with its one entry, which is the removal command for a value item.
    SetPopupMenuHook([](QMenu& menu) {
        EXPECT_EQ(menu.actions().size(), 1);
        return menu.actions().value(0);
    });
    COptionTreeItem* name = Item(u"cams/cam[2]/name");
    ASSERT_NE(name, nullptr);
    // The name is removable, which makes the dialog the handler for clicks on the extra glyph in
    // its row.
    EXPECT_EQ(name->GetExtraHandler(), dialog.get());
    dialog->OnClick(name, FALSE, OptionTree::kHitGlyph);
    EXPECT_EQ(Text(u"cams/cam[2]/name"), "<none>");
    EXPECT_EQ(Item(u"cams/cam[2]/name"), nullptr);

    auto door = Element(u"cams/cam[2]");
    auto* group = dynamic_cast<COptionTreeItemGroup*>(dialog->FindItem(door));
    ASSERT_NE(group, nullptr);
    // The element and its group are passed together, so the document, the grid and the navigation
    // lose the camera in one call.
    ASSERT_EQ(dialog->RemoveElement(door, group), S_OK);
    EXPECT_EQ(Element(u"cams/cam[2]"), nullptr);
    EXPECT_EQ(NavigationDump(), "config\n  Cameras\n    Gate\n  Network\n");
    SetPopupMenuHook(nullptr);
}

TEST_F(PropTree, QueuedChangeOfDeletedItemIsDropped)
{
    Open(kCameras);
    auto* name = Item<COptionTreeItemEdit>(u"cams/cam/name");
    name->SetWindowText("Changed");
    // The notification is sent without Commit, which would run the queued change at once. The item
    // has to be deleted while the call is still waiting.
    dialog->Grid().OnItemNotify(OptionTree::kNotifyCommitted, name);
    ASSERT_EQ(dialog->RebuildItems(), S_OK);   // deletes the item before the call runs
    QApplication::processEvents();
    // The rebuild reads the document, so the text typed into the deleted item is lost with it.
    EXPECT_EQ(Text(u"cams/cam/name"), "Gate");
}

TEST_F(PropTree, FailingBuilderLeavesNoItemAndStopsSiblings)
{
    Open(u"<config><a type=\"BSTR\">a</a><c type=\"RGBQUAD\">red</c><b type=\"BSTR\">b</b></config>");
    // "red" cannot be read as a colour, so c gets no item and the build stops there. The item
    // built before it stays, and b is not reached.
    EXPECT_EQ(Dump(), "a = edit:a\n");
}

TEST_F(PropTree, DestroyWritesTypedValuesBack)
{
    Open(kCameras);
    Item<COptionTreeItemEdit>(u"cams/cam/name")->SetWindowText("Gate 2");
    // No commit was made; the destructor writes the typed text. The document belongs to the
    // fixture and can still be read afterwards.
    dialog.reset();
    EXPECT_EQ(Text(u"cams/cam/name"), "Gate 2");
}

TEST_F(PropTree, PreferencesComeFromTheUserFile)
{
    const std::string path = CPropTreeDlg::PreferencesPath();
    // No dialog has made the folder yet, and the file cannot be written without it.
    ASSERT_TRUE(EnsureFolder(JoinPath(AppDataFolder(), "Quorvel/Marnholt")));
    ASSERT_TRUE(WritePrivateProfileString("XmlConfig", "CollapseSiblings", "true", path));
    ASSERT_TRUE(WritePrivateProfileString("XmlConfig", "ExpandModalEdits", "True", path));
    Open(u"<config><g custom=\"modal-edit\" expand=\"true\"><a type=\"BSTR\">a</a></g>"
         u"<h expand=\"true\"><b type=\"BSTR\">b</b></h><i><c type=\"BSTR\">c</c></i></config>");
    // "True" does not count as "true", so one bit is set and the modal-edit group stays closed
    // despite its expand attribute.
    EXPECT_EQ(dialog->GetPreferences(), PropTreeIds::kPrefCollapseSiblings);
    // A modal-edit group does not open inline while the preference is off.
    EXPECT_FALSE(Item(u"g")->IsExpanded());
    COptionTreeItem* h = Item(u"h");
    COptionTreeItem* i = Item(u"i");
    EXPECT_TRUE(h->IsExpanded());
    // Opening i closes its sibling h, which shows that the preference read from the file is in
    // force from the start.
    i->SetExpanded(TRUE);
    EXPECT_FALSE(h->IsExpanded());
}

TEST_F(PropTree, ReadPassGoesOnPastAFailingRecord)
{
    Open(u"<config><a type=\"BSTR\">a</a><b type=\"BSTR\">b</b></config>");
    // The type is changed behind the dialog's back, so the record of a no longer matches a known
    // type and fails. The pass returns that error but still reads b, which comes after it.
    ASSERT_EQ(XmlConfig::WriteAttribute(Element(u"a"), u"type", u"x"), S_OK);
    ASSERT_EQ(Element(u"b")->SetText(CComBSTR(u"new")), S_OK);
    EXPECT_EQ(dialog->UpdateConfigElement(false), E_INVALIDARG);
    EXPECT_EQ(N(Item<COptionTreeItemEdit>(u"b")->GetWindowText()), "new");
}

TEST_F(PropTree, ReadOnlyScriptMustGiveABoolean)
{
    Open(u"<config><a type=\"BSTR\" readonly=\"'yes'\">a</a>"
         u"<b type=\"BSTR\" readonly=\"1 &gt; 2\">b</b></config>");
    // The script gives a string, and that is an error rather than "true". A comparison and the
    // plain word false are both accepted and leave the item editable.
    EXPECT_EQ(Dump(), "");   // the first element fails, its sibling is not shown
    Open(u"<config><b type=\"BSTR\" readonly=\"1 &gt; 2\">b</b>"
         u"<c type=\"BSTR\" readonly=\"false\">c</c></config>");
    EXPECT_EQ(Dump(), "b = edit:b\nc = edit:c\n");
}

TEST_F(PropTree, Screenshot)
{
    Open(kCameras, nullptr, true);
    dialog->resize(640, 480);
    // The resize is handled before the picture is taken, so it shows the layout at the new size.
    QApplication::processEvents();
    GrabToFile(dialog.get(), "proptreedlg");
}

}   // namespace PropTreeDlgTest
