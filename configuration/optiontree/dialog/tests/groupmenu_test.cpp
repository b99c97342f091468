// The group item's drop-down button and menu over a fixture document: which button a group
// shows, the single-entry rule, templates and scripted actions, removal, the edit and group
// settings commands, the clone counter and dialog, and the expansion preferences with their
// file.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configuration/optiontree/clonecounter.h"
#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/clonedialog.h"
#include "configuration/optiontree/dialog/groupdropdownbutton.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/optiontree/grid/optiontreelist.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/ini.h"
#include "platform/com/bstr.h"
#include "platform/ui/qt/prompt.h"
#include "testsupport/offscreen.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its C name, so it stands outside the namespace with C
    // linkage. A "leak:" line drops the reports whose call stack has a matching function, file or
    // module.
    return "leak:libfontconfig.so\n";
}

namespace GroupMenuTest {

// The tests address this document by position, so the order of its elements matters. The cams
// element has two direct cam children, Gate first and Door second; those inside newcam, pick and
// tpl lie deeper and are not counted by /config/cams/cam. Gate's name "Camera 7++" holds a clone
// counter, Door's name holds none. The add and in paths start from the element that carries them,
// so add=".." on newcam means cams.
constexpr char16_t kDocument[] =
    u"<config>"
    u"<cams displayname=\"`Cameras\" expand=\"true\">"
    u"<cam displayname=\"`Gate\" removable=\"true\" expand=\"true\">"
    u"<name type=\"BSTR\">Camera 7++</name><host type=\"BSTR\">gate++</host><port type=\"INT32\">80</port></cam>"
    u"<cam displayname=\"`Door\" removable=\"true\" expand=\"true\"><name type=\"BSTR\">Door</name></cam>"
    u"<newcam add=\"..\" displayname=\"`New camera\">"
    u"<cam displayname=\"`New\" removable=\"true\"><name type=\"BSTR\">New</name></cam></newcam>"
    u"<pick add=\"..\" from=\"cam\" displayname=\"`Pick\"><cam displayname=\"`Picked\"/></pick>"
    u"<rename do=\"SetValue('name', 'Renamed')\" in=\"../cam[1]\" displayname=\"`Rename\"/>"
    u"</cams>"
    u"<plain displayname=\"`Plain\"><x type=\"INT32\">1</x></plain>"
    u"<edited displayname=\"`Edited\" custom=\"modal-edit\"><y type=\"INT32\">2</y></edited>"
    u"<grouped displayname=\"`Grouped\" group-edit=\"../cams/cam\"><z type=\"INT32\">3</z></grouped>"
    u"<tpl hidden=\"true\">"
    u"<none from=\"nothing\"><a/></none>"
    u"<hiddencopy><cam hidden=\"true\" displayname=\"`H\"><name type=\"BSTR\">h</name></cam>"
    u"<cam type=\"unknowntype\">u</cam></hiddencopy>"
    u"<two><cam displayname=\"`A\"><name type=\"BSTR\">A</name></cam>"
    u"<cam displayname=\"`B\"><name type=\"BSTR\">B</name></cam></two>"
    u"<picked from=\"cam[2]\"><cam displayname=\"`P1\"/><cam displayname=\"`P2\"/></picked>"
    u"</tpl>"
    u"</config>";

std::string N(const QString& text)
{
    return text.toStdString();
}

// Answers the popup menus: records each menu's entries ("*" marks a checked one) and picks
// the entry with the given text, or none.
class MenuPicker {
public:
    // The hook captures this, so the picker must stay alive and in place while popups may open.
    // With the default empty pick no entry that has a text is chosen and the hook answers null, as
    // if the menu had been closed.
    explicit MenuPicker(std::string pick = {}) : m_pick(std::move(pick))
    {
        SetPopupMenuHook([this](QMenu& menu) -> QAction* {
            std::vector<std::string> texts;
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions()) {
                // The mark goes into the recorded text while the comparison below uses the bare
                // text, so a checked entry can still be picked by its plain name.
                texts.push_back((action->isChecked() ? "*" : "") + N(action->text()));
                if (N(action->text()) == m_pick)
                    chosen = action;
            }
            menus.push_back(texts);
            return chosen;
        });
    }
    // Clears the hook, so that a later popup does not call into a destroyed picker. It clears
    // whatever hook is set, so one picker has to be gone before the next is made.
    ~MenuPicker() { SetPopupMenuHook(nullptr); }
    // A copy would not be the object the hook refers to, and its destructor would clear the hook
    // while the first picker is still in use.
    MenuPicker(const MenuPicker&) = delete;
    MenuPicker& operator=(const MenuPicker&) = delete;

    // Holds one list per popup, in the order they opened. Tests of the single-entry rule check
    // that it stays empty, which shows that the command ran without a menu.
    std::vector<std::vector<std::string>> menus;

private:
    std::string m_pick;
};

// Tests load a document with Open and then reach elements and group items by path. The paths are
// resolved against the live document, so the same path may mean another element once cameras were
// added or removed, and a group pointer must be looked up again after its item was rebuilt.
class GroupMenu : public OffscreenTest {
protected:
    static void SetUpTestSuite()
    {
        // A static SetUpTestSuite hides the one of the base class, so the base setup has to be
        // called by hand. Registering the root class once per suite is enough for the documents
        // its tests open.
        OffscreenTest::SetUpTestSuite();
        RegisterConfigRootClass();
    }
    // The runners are set by free functions and belong to no dialog, so one left behind would
    // still answer in the next test.
    void TearDown() override
    {
        SetModalEditRunner(nullptr);
        SetGroupSettingsRunner(nullptr);
    }
    // May be called repeatedly within a test; the table tests do so to begin each row with an
    // untouched document.
    void Open(const char16_t* xml = kDocument)
    {
        // The old dialog goes first, while its document still exists, because a dialog writes
        // typed values back into the elements when it is destroyed.
        dialog.reset();
        config = std::make_unique<XmlConfig::CXmlConfig>();
        ASSERT_EQ(config->Load(nullptr, CComBSTR(xml)), S_OK);
        dialog = std::make_unique<CPropTreeDlg>();
        dialog->resize(500, 700);
        ASSERT_EQ(dialog->SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
        dialog->show();
        Settle();
        ASSERT_TRUE(dialog->IsInitialized());
    }
    // Paints the list and runs the queued button placements.
    void Settle()
    {
        // One round may leave work for the next, since placing or hiding a button can ask for
        // another paint. Tests that change the expansion call this again before they look at a
        // button.
        for (int i = 0; i < 3; ++i) {
            dialog->Grid().GetListWindow()->repaint();
            QApplication::processEvents();
        }
    }
    ComPtr<IConfigElement> Element(const char16_t* path)
    {
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> element;
        // The pointer is tested as well as the result, so a query that succeeds without a match
        // also ends in a null element.
        if (SUCCEEDED(config->m_spRootElement->SelectSingle(CComBSTR(path), &found)) && found)
            (void)found->QueryInterface(&element);
        return element;
    }
    std::string Text(const char16_t* path)
    {
        auto element = Element(path);
        // The marker keeps a missing element apart from one whose text is empty.
        if (!element)
            return "<none>";
        CComBSTR text;
        (void)element->GetText(&text);
        return N(QString::fromUtf16(text.View().data(), qsizetype(text.View().size())));
    }
    int Count(const char16_t* path)
    {
        ComPtr<IEnumUnknown> list;
        // A failed query gives -1, which keeps it apart from a valid path that matches nothing and
        // gives 0.
        if (FAILED(config->m_spRootElement->Select(CComBSTR(path), &list)) || !list)
            return -1;
        int count = 0;
        for (;;) {
            // A fresh pointer in each round releases the former node before the enumerator writes
            // the next one.
            ComPtr<IUnknown> node;
            ULONG fetched = 0;
            if (list->Next(1, &node, &fetched) != S_OK || fetched != 1)
                return count;
            ++count;
        }
    }
    COptionTreeItemGroup* Group(const char16_t* path)
    {
        // Gives null when the path matches nothing, when the element has no item in the grid, or
        // when its item is not a group. Tests use the null to show that a removed camera is gone.
        auto element = Element(path);
        return element ? dynamic_cast<COptionTreeItemGroup*>(dialog->FindItem(element)) : nullptr;
    }
    int ItemCount()
    {
        // The lambda captures nothing, so the address of the counter travels through the LPARAM.
        // Tests compare two results of this method and do not rely on the absolute number.
        int count = 0;
        (void)dialog->Grid().ForEachItem(
            dialog->Grid().GetRootItem(),
            [](COptionTreeCtrl*, COptionTreeItem*, LPARAM counter) {
                ++*reinterpret_cast<int*>(counter);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&count));
        return count;
    }
    // The names of the cameras in document order.
    std::string Names()
    {
        std::string out;
        // XPath positions begin at 1. A failed count of -1 ends the loop at once and gives an
        // empty string.
        for (int i = 1; i <= Count(u"/config/cams/cam"); ++i) {
            const std::u16string path = u"/config/cams/cam[" + QString::number(i).toStdU16String() + u"]/name";
            out += (out.empty() ? "" : ",") + Text(path.c_str());
        }
        return out;
    }

    // Members are destroyed in reverse order, so the document declared here outlives the dialog
    // that works on its elements. Swapping the two would break the write-back at the end of a
    // test.
    std::unique_ptr<XmlConfig::CXmlConfig> config;
    std::unique_ptr<CPropTreeDlg> dialog;
};

// ---- the button ----------------------------------------------------------------------------

TEST_F(GroupMenu, ButtonFollowsTheFlags)
{
    Open();
    // The flags come from different places: newcam and pick register with cams through add, rename
    // reaches cam[1] through in, while edited and grouped carry their own custom and group-edit
    // attributes. The plain group has none of these and shows no button.
    const struct {
        const char16_t* path;
        UINT bitmap;   // 0: no button
    } cases[] = {
        {u"/config/cams", GroupMenuIds::kBmpAdd},           // templates only
        {u"/config/cams/cam[1]", GroupMenuIds::kBmpMenu},   // removable, clone and an action
        {u"/config/cams/cam[2]", GroupMenuIds::kBmpMenu},   // removable and clone
        {u"/config/plain", 0},
        {u"/config/edited", GroupMenuIds::kBmpMenu},
        {u"/config/grouped", GroupMenuIds::kBmpMenu},
    };
    GrabToFile(dialog.get(), "groupmenu_buttons");
    for (const auto& c : cases) {
        SCOPED_TRACE(N(QString::fromUtf16(c.path)));
        COptionTreeItemGroup* group = Group(c.path);
        ASSERT_NE(group, nullptr);
        GroupDropDownButton* button = group->DropDownButton();
        // A group without commands may have no button object or a hidden one; both count as "no
        // button".
        EXPECT_EQ(button != nullptr && button->isVisible(), c.bitmap != 0);
        if (c.bitmap == 0)
            continue;
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->NormalBitmap(), c.bitmap);
        // The pressed picture has the id three above the normal one, so the ids of the two sets
        // must be kept in step.
        EXPECT_EQ(button->PressedBitmap(), c.bitmap + 3);
        // At the right end of the row, 20 wide and as high as the row.
        const QRect cell = group->GetValueCell();
        EXPECT_EQ(button->geometry().right(), cell.right());
        EXPECT_EQ(button->geometry().top(), cell.top());
        EXPECT_EQ(button->width(), GroupMenuIds::kButtonSize);
        EXPECT_EQ(button->height(), group->GetRowHeight());
    }
}

TEST_F(GroupMenu, RemovalAloneShowsTheMinusAndCollapsingHidesTheButton)
{
    Open();
    COptionTreeItemGroup* gate = Group(u"/config/cams/cam[1]");
    ASSERT_NE(gate, nullptr);
    // A group with only the removal flag, as a creator may pass it.
    auto* item = new COptionTreeItemGroup(dialog.get());
    // In the fixture a removable camera also offers Clone and so gets the menu picture. Building
    // the item by hand is the way to reach a group that has the removal flag alone. It is put into
    // the grid before Init.
    ASSERT_NE(dialog->Grid().InsertItem(item, nullptr), nullptr);
    ASSERT_EQ(item->Init(Element(u"/config/plain"), COptionTreeItemGroup::kFlagRemovable), S_OK);
    Settle();
    ASSERT_TRUE(item->DropDownButton()->isVisible());
    EXPECT_EQ(item->DropDownButton()->NormalBitmap(), GroupMenuIds::kBmpRemove);

    // Collapsing the cameras hides the buttons of the rows under it.
    ASSERT_TRUE(gate->DropDownButton()->isVisible());
    // Collapsing keeps the items below alive, so the gate pointer stays valid. Its button changes
    // with the queued placement, which is why Settle runs before the check.
    Group(u"/config/cams")->SetExpanded(FALSE);
    Settle();
    EXPECT_FALSE(gate->DropDownButton()->isVisible());
    EXPECT_TRUE(Group(u"/config/cams")->DropDownButton()->isVisible());
    Group(u"/config/cams")->SetExpanded(TRUE);
    Settle();
    EXPECT_TRUE(gate->DropDownButton()->isVisible());
}

TEST_F(GroupMenu, TemplatePathsCompareExactly)
{
    // Two lists whose paths differ only in letter case: the template belongs to one.
    Open(u"<config><Cams displayname=\"`Upper\"/>"
         u"<cams displayname=\"`Lower\"><t add=\"../../Cams\"><cam displayname=\"`C\"/></t></cams></config>");
    // From t the path ../../Cams climbs over cams to config and then names Cams. The template
    // therefore counts for the upper list although it lies inside the lower one, whose flags stay
    // 0.
    COptionTreeItemGroup* upper = Group(u"/config/Cams");
    COptionTreeItemGroup* lower = Group(u"/config/cams");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper->Flags(), COptionTreeItemGroup::kFlagTemplates);
    EXPECT_EQ(lower->Flags(), 0u);
    EXPECT_TRUE(upper->DropDownButton() != nullptr && upper->DropDownButton()->isVisible());
    EXPECT_FALSE(lower->DropDownButton() != nullptr && lower->DropDownButton()->isVisible());
}

TEST_F(GroupMenu, BitmapsAreTwentyPixelsAndDistinct)
{
    QImage previous;
    for (UINT id = GroupMenuIds::kBmpMenu; id <= GroupMenuIds::kBmpAddPressed; ++id) {
        // The ids from kBmpMenu to kBmpAddPressed must be consecutive for this loop. Each picture
        // is compared with the one before it; the first is compared with a null image.
        const QImage image = DrawGroupMenuBitmap(id);
        ASSERT_EQ(image.size(), QSize(20, 20)) << id;
        EXPECT_NE(image, previous) << id;
        previous = image;
    }
    // An id without a picture gives a null image and not a substitute.
    EXPECT_TRUE(DrawGroupMenuBitmap(212).isNull());
    EXPECT_FALSE(LoadGroupMenuBitmap(nullptr, GroupMenuIds::kBmpAdd).isNull());
}

// ---- the menu ------------------------------------------------------------------------------

TEST_F(GroupMenu, RemovableGroupAlwaysShowsItsMenu)
{
    Open();
    MenuPicker picker;   // picks nothing
    // Called directly, the handler opens the menu before it returns, so its result can be checked
    // without running the event queue.
    Group(u"/config/cams/cam[2]")->OnDropDownClicked();
    ASSERT_EQ(picker.menus.size(), 1u);
    // Rename is missing because its in path names cam[1], and this is cam[2].
    EXPECT_EQ(picker.menus[0], (std::vector<std::string>{"Remove current element", "Clone"}));
    EXPECT_EQ(Count(u"/config/cams/cam"), 2);
}

TEST_F(GroupMenu, SingleTemplateAddsAtOneClickAndFocusesTheCopy)
{
    Open();
    // Taken before the click, so that the check at the end counts just the items of the new
    // camera.
    const int before = ItemCount();
    MenuPicker picker;
    Group(u"/config/cams")->OnDropDownClicked();
    // The "from" template is not offered, which leaves one: no menu.
    EXPECT_TRUE(picker.menus.empty());
    // The copy is appended after the existing cameras, which makes it cam[3]. The wrapper newcam
    // is not copied, just the cam inside it.
    ASSERT_EQ(Count(u"/config/cams/cam"), 3);
    EXPECT_EQ(Text(u"/config/cams/cam[3]/name"), "New");
    COptionTreeItem* focused = dialog->Grid().GetFocusedItem();
    ASSERT_NE(focused, nullptr);
    // The label comes from displayname "`New", shown without its leading backtick. The copy is
    // expanded although the template has no expand attribute.
    EXPECT_EQ(N(focused->GetLabel()), "New");
    EXPECT_TRUE(focused->IsSelected());
    EXPECT_TRUE(focused->IsExpanded());
    EXPECT_EQ(ItemCount(), before + 2);   // the group and its name
}

TEST_F(GroupMenu, ClickOnTheButtonRunsTheMenuFromTheEventQueue)
{
    Open();
    COptionTreeItemGroup* door = Group(u"/config/cams/cam[2]");
    ASSERT_NE(door, nullptr);
    // A QPointer turns null when its object is destroyed, so the test can see the end of the
    // button without touching freed memory.
    QPointer<GroupDropDownButton> button = door->DropDownButton();
    MenuPicker picker("Remove current element");
    button->click();
    // The click only queues the command, since removing the group from inside the button's own
    // click would destroy the button while it is still handling it. The second round picks up what
    // the first one queued.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(picker.menus.size(), 1u);
    EXPECT_EQ(Count(u"/config/cams/cam"), 1);
    EXPECT_EQ(Group(u"/config/cams/cam[2]"), nullptr);
    // Outside a running event loop processEvents leaves deleteLater requests pending, so they are
    // delivered here explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(button.isNull());
}

TEST_F(GroupMenu, ScriptedActionRunsItsScript)
{
    Open();
    MenuPicker picker("Rename");
    // The script runs with the element that in selects as its context. 'name' is therefore the
    // name of cam[1], and no camera is added.
    Group(u"/config/cams/cam[1]")->OnDropDownClicked();
    ASSERT_EQ(picker.menus.size(), 1u);
    EXPECT_EQ(picker.menus[0], (std::vector<std::string>{"Remove current element", "Clone", "Rename"}));
    EXPECT_EQ(Text(u"/config/cams/cam[1]/name"), "Renamed");
    EXPECT_EQ(Count(u"/config/cams/cam"), 2);
}

TEST_F(GroupMenu, TemplateRegisteredTwiceIsListedOnce)
{
    Open();
    // Refilling cams goes over its children again and meets the rename element a second time. The
    // menu must still list it once.
    ASSERT_EQ(dialog->RefillElement(Element(u"/config/cams")), S_OK);
    MenuPicker picker;
    Group(u"/config/cams/cam[1]")->OnDropDownClicked();
    ASSERT_EQ(picker.menus.size(), 1u);
    EXPECT_EQ(picker.menus[0], (std::vector<std::string>{"Remove current element", "Clone", "Rename"}));
}

TEST_F(GroupMenu, TemplatesCopyWhatTheirFromSelects)
{
    // The items column counts groups and values: "two" adds two cameras with one name below each,
    // which makes 4. "picked" adds the second camera alone, without children, which makes 1.
    // "hiddencopy" adds two cameras to the document, but one is hidden and the other has an
    // unknown type, so no item appears. The focus goes to the first new item, "A" for "two".
    const struct {
        const char16_t* templ;
        HRESULT result;
        int added;           // cameras added to the document
        int items;           // grid items added
        const char* focus;   // label of the focused item afterwards, "" for none
    } cases[] = {
        {u"/config/tpl/two", S_OK, 2, 4, "A"},           // no "from": all children
        {u"/config/tpl/picked", S_OK, 1, 1, "P2"},       // "from" picks the second
        {u"/config/tpl/none", S_FALSE, 0, 0, ""},        // "from" selects nothing
        {u"/config/tpl/hiddencopy", S_OK, 2, 0, ""},     // copies without items
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(QString::fromUtf16(c.templ)));
        // Opening anew gives each row two cameras and no focused item, so an empty focus label
        // means that the call set none.
        Open();
        const int items = ItemCount();
        EXPECT_EQ(Group(u"/config/cams")->AddElementsFrom(Element(c.templ)), c.result);
        EXPECT_EQ(Count(u"/config/cams/cam"), 2 + c.added);
        EXPECT_EQ(ItemCount(), items + c.items);
        COptionTreeItem* focused = dialog->Grid().GetFocusedItem();
        EXPECT_EQ(focused != nullptr ? N(focused->GetLabel()) : "", c.focus);
    }
}

TEST_F(GroupMenu, SingleGroupSettingRunsAtOnceAndRefillsAfterOk)
{
    Open();
    // The runner captures nothing and reports through statics. They keep their values between runs
    // in one process, so they are reset before use.
    static std::u16string s_groupEdit;
    static int s_calls;
    s_groupEdit.clear();
    s_calls = 0;
    SetGroupSettingsRunner([](CPropTreeDlg*, IConfigElement* element, const std::u16string& groupEdit,
                              const QPixmap&) -> HRESULT {
        ++s_calls;
        s_groupEdit = groupEdit;
        // The dialog changed an object; OK refills the group's items.
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> z;
        if (SUCCEEDED(element->SelectSingle(CComBSTR(u"z"), &found)) && found)
            (void)found->QueryInterface(&z);
        // Success makes the dialog refill the group's items; E_FAIL stands for a fixture without
        // the z element.
        return z ? z->SetText(CComBSTR(u"33")) : E_FAIL;
    });
    MenuPicker picker;
    Group(u"/config/grouped")->OnDropDownClicked();
    EXPECT_TRUE(picker.menus.empty());
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(N(QString::fromStdU16String(s_groupEdit)), "../cams/cam");
    // The group is looked up again after the refill, and its child must have a record, which ties
    // the new item to its element.
    COptionTreeItemGroup* grouped = Group(u"/config/grouped");
    ASSERT_NE(grouped, nullptr);
    ASSERT_NE(grouped->GetChild(), nullptr);
    auto* record = dialog->RecordOf(grouped->GetChild());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Text(u"/config/grouped/z"), "33");

    // Without a group settings dialog the command fails and changes nothing.
    SetGroupSettingsRunner(nullptr);
    // With the runner cleared, the text written by the first run must still be there.
    grouped->OnDropDownClicked();
    EXPECT_EQ(Text(u"/config/grouped/z"), "33");
}

TEST_F(GroupMenu, EditOpensTheNestedTreeAndDoubleClickOnTheValueToo)
{
    Open();
    static int s_edits;
    s_edits = 0;
    SetModalEditRunner([](CPropTreeDlg*, IConfigElement*) -> HRESULT {
        ++s_edits;
        return S_FALSE;   // Cancel
    });
    MenuPicker picker;
    COptionTreeItemGroup* edited = Group(u"/config/edited");
    ASSERT_NE(edited, nullptr);
    edited->OnDropDownClicked();   // its only entry: at once
    EXPECT_TRUE(picker.menus.empty());
    EXPECT_EQ(s_edits, 1);

    // A double click on the value column of the locked row.
    const QRect cell = edited->GetValueCell();
    // An empty cell would give a centre outside the row and the events below would miss it.
    ASSERT_FALSE(cell.isEmpty());
    QWidget* pane = dialog->Grid().GetListWindow();
    const QPointF at(cell.center());
    // Press, release and double click are sent in the order in which Qt delivers the start of a
    // real double click, in the coordinates of the list window.
    QMouseEvent press(QEvent::MouseButtonPress, at, pane->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pane, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, pane->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(pane, &release);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, pane->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pane, &twice);
    QApplication::processEvents();
    // One run came from the button and one from the double click, so the single press and release
    // did not open the editor by themselves.
    EXPECT_EQ(s_edits, 2);
}

// ---- cloning -------------------------------------------------------------------------------

TEST(CloneCounter, FindsTheFirstCounterThatFits)
{
    // A counter is a run of digits directly followed by "++". In "A++ cam 12++" the first marker
    // has no digits before it and is passed over, so 12 is the counter. A number too large to hold
    // is passed over as well. Up to 32767 copies must fit above the value: 9223372036854775807 -
    // 32767 = 9223372036854743040 is the largest accepted. In "7+++x" the marker takes two plus
    // signs and the third stays in the text.
    const struct {
        const char16_t* text;
        long long value;   // -1: no counter
        const char16_t* first;
        // Null where the row does not check the text of the original. "007++" shows the difference
        // between the two columns: the original keeps its zeros, a copy is written as a plain
        // number.
        const char16_t* original;
    } cases[] = {
        {u"Camera 7++", 7, u"Camera 8", u"Camera 7"},
        {u"A++ cam 12++", 12, u"A++ cam 13", u"A++ cam 12"},
        {u"++", -1, nullptr, nullptr},
        {u"cam++ 5", -1, nullptr, nullptr},
        {u"007++", 7, u"8", u"007"},
        {u"123456789012345678901234567890++", -1, nullptr, nullptr},
        {u"123456789012345678901234567890++ 4++", 4, u"123456789012345678901234567890++ 5", nullptr},
        {u"9223372036854775807++", -1, nullptr, nullptr},   // no room for the copies' numbers
        {u"9223372036854743040++", 9223372036854743040LL, u"9223372036854743041", nullptr},
        {u"7+++x", 7, u"8+x", u"7+x"},
        {u"", -1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::u16string_view text(c.text);
        SCOPED_TRACE(N(QString::fromStdU16String(std::u16string(text))));
        const auto counter = OptionTree::FindCloneCounter(text);
        // A missing counter ends the row here, because the calls below dereference it.
        ASSERT_EQ(counter.has_value(), c.value >= 0);
        if (!counter)
            continue;
        EXPECT_EQ(counter->value, c.value);
        EXPECT_EQ(OptionTree::NumberCloneCopy(text, *counter, 1), c.first);
        if (c.original != nullptr) {
            EXPECT_EQ(OptionTree::DropCloneMarker(text, *counter), c.original);
        }
    }
    // A copy gets the counter plus its own position, so the second copy of 7 is 9.
    EXPECT_EQ(OptionTree::NumberCloneCopy(u"007++", *OptionTree::FindCloneCounter(u"007++"), 2), u"9");
}

TEST(CloneCounter, CountFromTheEdit)
{
    // Empty text gives 0, reading stops at the first character that is not a digit, so "12x" gives
    // 12, and larger numbers are cut to 32767, even those with 20 digits.
    const struct {
        const char16_t* text;
        unsigned count;
    } cases[] = {
        {u"", 0}, {u"0", 0}, {u"3", 3}, {u"32767", 32767}, {u"32768", 32767}, {u"40000", 32767},
        {u"99999999999999999999", 32767}, {u"12x", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OptionTree::ParseCloneCount(c.text), c.count) << N(QString::fromStdU16String(c.text));
}

TEST_F(GroupMenu, CloneThreeTimesNumbersTheCopiesAndKeepsTheOriginal)
{
    Open();
    // The callback has to be in place before the click below, because that call does not return
    // until the modal dialog is closed.
    WhenModal<CCloneDialog>([](CCloneDialog* clone) {
        EXPECT_TRUE(clone->OkButton()->isEnabled());
        EXPECT_FALSE(clone->Hint()->isVisible());
        EXPECT_EQ(N(clone->CountEdit()->text()), "1");
        GrabToFile(clone, "clonedialog_counter");
        clone->CountEdit()->setText(QStringLiteral("3"));
        clone->OkButton()->click();
    });
    MenuPicker picker("Clone");
    Group(u"/config/cams/cam[1]")->OnDropDownClicked();
    // The counter is 7, so the original loses its marker and the three copies get 7+1, 7+2 and
    // 7+3. They follow Door, at the end of the list.
    EXPECT_EQ(Names(), "Camera 7,Door,Camera 8,Camera 9,Camera 10");
    // A string child without a counter is copied as it is.
    EXPECT_EQ(Text(u"/config/cams/cam[5]/host"), "gate++");
    // The grid was rebuilt from the document: every copy has its group.
    for (const char16_t* path : {u"/config/cams/cam[3]", u"/config/cams/cam[4]", u"/config/cams/cam[5]"})
        EXPECT_NE(Group(path), nullptr);
    EXPECT_EQ(dialog->Navigation()->topLevelItemCount(), 0);   // hidden navigation stays empty
}

TEST_F(GroupMenu, CloneCountsFromTheDialog)
{
    // An empty edit may be confirmed and means 0. The rejected row still reports 5, so a caller
    // has to look at the result of exec before it uses the count.
    const struct {
        const char* typed;
        bool ok;
        unsigned count;
    } cases[] = {{"", true, 0}, {"40000", true, 32767}, {"5", false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CCloneDialog clone(nullptr, true);
        WhenModal<CCloneDialog>([&c](CCloneDialog* d) {
            d->CountEdit()->setText(QString::fromUtf8(c.typed));
            if (c.ok)
                d->OkButton()->click();
            else
                d->reject();
        });
        const int result = clone.exec();
        EXPECT_EQ(result, c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(clone.GetCount(), c.count);
    }
}

TEST_F(GroupMenu, EmptyCountClonesNothing)
{
    Open();
    WhenModal<CCloneDialog>([](CCloneDialog* clone) {
        clone->CountEdit()->clear();
        clone->OkButton()->click();
    });
    // S_FALSE tells "nothing done" from success. The original keeps its "++", so the marker is
    // dropped only when copies are made.
    EXPECT_EQ(Group(u"/config/cams/cam[1]")->Clone(), S_FALSE);
    EXPECT_EQ(Names(), "Camera 7++,Door");
}

TEST_F(GroupMenu, ElementWithoutCounterOnlyExplains)
{
    Open();
    // Door's name has no digits before a "++", so the dialog opens with the edit and OK disabled
    // and can only be left by cancelling.
    WhenModal<CCloneDialog>([](CCloneDialog* clone) {
        EXPECT_FALSE(clone->OkButton()->isEnabled());
        EXPECT_FALSE(clone->CountEdit()->isEnabled());
        EXPECT_TRUE(clone->Hint()->isVisible());
        EXPECT_TRUE(clone->Explanation()->isVisible());
        EXPECT_NE(N(clone->Explanation()->text()).find("two plus signs"), std::string::npos);
        EXPECT_TRUE(clone->CountEdit()->text().isEmpty());
        GrabToFile(clone, "clonedialog_nocounter");
        clone->reject();
    });
    MenuPicker picker("Clone");
    Group(u"/config/cams/cam[2]")->OnDropDownClicked();
    EXPECT_EQ(Names(), "Camera 7++,Door");
}

TEST_F(GroupMenu, UpDownStaysWithinItsRange)
{
    CCloneDialog clone(nullptr, true);
    WhenModal<CCloneDialog>([](CCloneDialog* d) {
        // The buttons stop at 1 and 32767. The lower end holds for the buttons alone, since an
        // emptied edit still counts as 0.
        d->DownButton()->click();
        EXPECT_EQ(N(d->CountEdit()->text()), "1");
        d->UpButton()->click();
        d->UpButton()->click();
        EXPECT_EQ(N(d->CountEdit()->text()), "3");
        d->CountEdit()->setText(QStringLiteral("32767"));
        d->UpButton()->click();
        EXPECT_EQ(N(d->CountEdit()->text()), "32767");
        d->reject();
    });
    (void)clone.exec();
}

TEST_F(GroupMenu, CloneElementWithoutDialogNumbersEveryCopy)
{
    Open();
    // Two cameras and 12 copies make 14. The copies begin at cam[3], so cam[14] is the twelfth and
    // gets 7 + 12 = 19.
    ASSERT_EQ(COptionTreeItemGroup::CloneElement(dialog.get(), Element(u"/config/cams/cam[1]"), 12), S_OK);
    EXPECT_EQ(Count(u"/config/cams/cam"), 14);
    EXPECT_EQ(Text(u"/config/cams/cam[1]/name"), "Camera 7");
    EXPECT_EQ(Text(u"/config/cams/cam[14]/name"), "Camera 19");
    // The expansion kept through the rebuild.
    EXPECT_TRUE(Group(u"/config/cams/cam[1]")->IsExpanded());
}

// ---- expansion preferences -----------------------------------------------------------------

TEST_F(GroupMenu, OpenOneElementOnlyCollapsesTheSiblings)
{
    Open();
    COptionTreeItemGroup* gate = Group(u"/config/cams/cam[1]");
    COptionTreeItemGroup* door = Group(u"/config/cams/cam[2]");
    ASSERT_TRUE(gate->IsExpanded());
    ASSERT_TRUE(door->IsExpanded());
    {
        // The block ends the first picker before the second one is made below; otherwise its
        // destructor would clear the hook of the second.
        MenuPicker picker("open one element only");
        dialog->OnContextMenu(QPoint(10, 10));
        ASSERT_EQ(picker.menus.size(), 1u);
        EXPECT_EQ(picker.menus[0],
                  (std::vector<std::string>{"open one element only", "open editable items in separate window"}));
    }
    EXPECT_EQ(GetPrivateProfileString("XmlConfig", "CollapseSiblings", "", CPropTreeDlg::PreferencesPath()), "true");
    // Without a focused item every top-level group collapsed.
    EXPECT_FALSE(Group(u"/config/cams")->IsExpanded());
    // The switch collapsed cams itself, so it is opened again before its children are tried. Door
    // is still open at this point and closes when gate opens.
    Group(u"/config/cams")->SetExpanded(TRUE);
    gate->SetExpanded(TRUE);
    EXPECT_FALSE(door->IsExpanded());
    door->SetExpanded(TRUE);
    EXPECT_FALSE(gate->IsExpanded());

    // The menu shows the preference checked; choosing it again switches it off.
    MenuPicker again("open one element only");
    // The same entry toggles the preference, and the file is written at once in both directions.
    dialog->OnContextMenu(QPoint(10, 10));
    EXPECT_EQ(again.menus[0][0], "*open one element only");
    EXPECT_EQ(GetPrivateProfileString("XmlConfig", "CollapseSiblings", "", CPropTreeDlg::PreferencesPath()), "false");
    // Door was left open by the step above, so it shows that opening gate no longer closes it.
    gate->SetExpanded(TRUE);
    EXPECT_TRUE(door->IsExpanded());
}

TEST_F(GroupMenu, FocusedItemCollapsesItsSiblingsWhenSwitchedOn)
{
    Open();
    COptionTreeItemGroup* gate = Group(u"/config/cams/cam[1]");
    // The focus must be set before the switch, since it decides what stays open: the focused item
    // and its parent cams do, its sibling does not.
    dialog->Grid().SetFocusedItem(gate);
    dialog->SetPreference(PropTreeIds::kPrefCollapseSiblings, true);
    EXPECT_TRUE(gate->IsExpanded());
    EXPECT_FALSE(Group(u"/config/cams/cam[2]")->IsExpanded());
    EXPECT_TRUE(Group(u"/config/cams")->IsExpanded());
}

TEST_F(GroupMenu, ModalEditGroupsExpandOnlyWhileTheirPreferenceIsOn)
{
    Open();
    COptionTreeItemGroup* edited = Group(u"/config/edited");
    ASSERT_NE(edited, nullptr);
    // The call is ignored and gives no error, so a caller has to ask IsExpanded to learn the
    // outcome.
    edited->SetExpanded(TRUE);
    EXPECT_FALSE(edited->IsExpanded());

    MenuPicker picker("open editable items in separate window");
    // The picker stays alive for the whole test, so this call and the later one choose the same
    // entry and toggle the preference on and off.
    dialog->OnContextMenu(QPoint(10, 10));
    EXPECT_EQ(dialog->GetPreferences() & PropTreeIds::kPrefExpandModalEdits, PropTreeIds::kPrefExpandModalEdits);
    edited->SetExpanded(TRUE);
    EXPECT_TRUE(edited->IsExpanded());

    // Switched off again: the open group collapses and stays locked.
    dialog->OnContextMenu(QPoint(10, 10));
    EXPECT_FALSE(edited->IsExpanded());
    edited->SetExpanded(TRUE);
    EXPECT_FALSE(edited->IsExpanded());
    EXPECT_EQ(GetPrivateProfileString("XmlConfig", "ExpandModalEdits", "", CPropTreeDlg::PreferencesPath()), "false");
}

TEST_F(GroupMenu, PreferencesReadBackExactlyTrue)
{
    // The comparison is exact: the lower-case word "true" switches a preference on, while "True",
    // "TRUE", "1" and "yes" leave it off.
    const struct {
        const char* collapse;
        const char* modal;
        unsigned expected;
    } cases[] = {
        {"true", "true", PropTreeIds::kPrefCollapseSiblings | PropTreeIds::kPrefExpandModalEdits},
        {"True", "TRUE", 0},
        {"false", "true", PropTreeIds::kPrefExpandModalEdits},
        {"1", "yes", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.collapse);
        Open();
        dialog->SetPreference(PropTreeIds::kPrefCollapseSiblings, true);   // makes the folder
        ASSERT_TRUE(WritePrivateProfileString("XmlConfig", "CollapseSiblings", c.collapse, CPropTreeDlg::PreferencesPath()));
        ASSERT_TRUE(WritePrivateProfileString("XmlConfig", "ExpandModalEdits", c.modal, CPropTreeDlg::PreferencesPath()));
        // The values were written behind the dialog's back, so it has to read the file again. The
        // whole value is compared, which also shows that the bit set above was cleared.
        dialog->ReadPreferences();
        EXPECT_EQ(dialog->GetPreferences(), c.expected);
    }
    // The file lies in the user's data folder, under Quorvel/Marnholt.
    EXPECT_NE(CPropTreeDlg::PreferencesPath().find(Temp().Path()), std::string::npos);
    EXPECT_NE(CPropTreeDlg::PreferencesPath().find("Quorvel/Marnholt/CommonSettings.ini"), std::string::npos);
}

}   // namespace GroupMenuTest
