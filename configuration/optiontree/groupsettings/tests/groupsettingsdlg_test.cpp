// The group settings dialog over a camera list: which objects are listed, the combined
// properties, OK copying the edited properties into the checked objects only, a refused
// merge changing nothing, Cancel, the "all" boxes, Shift ranges, the filter and Delete.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configuration/module/classes.h"
#include "configuration/module/staticclassfactory.h"
#include "configuration/optiontree/ctrl/modalproptree.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"
#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/optiontree/groupsettings/groupsettingsdlg.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "guikit/skinbutton.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/ui/qt/prompt.h"
#include "testsupport/offscreen.h"
#include "tools/optiontreedemo/sampledocument.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds the enclosing function by its C name and ignores leaks whose stack
    // passes through this library; every other leak still fails the run.
    return "leak:libfontconfig.so\n";
}

namespace GroupSettingsTest {

// The path "*" selects six children, of which three may be listed: the clone, the hidden and the
// read-only one drop out. Gate alone has a ptz child and alone lacks removable="true", so its box
// decides both the PTZ property and the Delete button. XPath positions count only cam elements:
// cam[1] is Gate, cam[2] Door, cam[3] Yard, cam[4] Hidden and cam[5] Locked.
constexpr char16_t kCameras[] =
    u"<config>"
    u"<cams displayname=\"`Cameras\" group-edit=\"*\">"
    u"<cam displayname=\"`Gate\"><name type=\"BSTR\">Gate</name><speed type=\"INT32\">5</speed>"
    u"<ptz displayname=\"`PTZ\"><step type=\"INT32\">1</step></ptz></cam>"
    u"<cam displayname=\"`Door\" removable=\"true\"><name type=\"BSTR\">Door</name><speed type=\"INT32\">6</speed></cam>"
    u"<cam displayname=\"`Yard\" removable=\"true\"><name type=\"BSTR\">Yard</name><speed type=\"INT32\">7</speed></cam>"
    u"<clone displayname=\"`Template\"><name type=\"BSTR\">x</name></clone>"
    u"<cam displayname=\"`Hidden\" hidden=\"true\"><speed type=\"INT32\">1</speed></cam>"
    u"<cam displayname=\"`Locked\" readonly=\"true\"><speed type=\"INT32\">1</speed></cam>"
    u"</cams>"
    u"</config>";

std::string N(const QString& text)
{
    return text.toStdString();
}

// Each test starts with kCameras in config, may replace it through Load, and calls Open when it
// needs the dialog on its own. The two tests that start the dialog from a group item get it as a
// callback argument instead, and there the dialog member stays null, so Open, Edit and TreeDialog
// are of no use to them.
class GroupSettings : public OffscreenTest {
protected:
    static void SetUpTestSuite()
    {
        OffscreenTest::SetUpTestSuite();
        RegisterConfigRootClass();
        DWORD cookie = 0;
        // The class must be registered before a test creates a property tree control by its CLSID;
        // Open checks that the dialog got one.
        ASSERT_EQ(RegisterStaticClass<CreateOptionTreeCtrl>(CLSID_OptionTreeCtrl, &cookie), S_OK);
    }
    void SetUp() override { Load(kCameras); }
    void TearDown() override
    {
        // The dialog goes first, while config is still loaded. The keyboard override and the
        // runner outlive a test, so they are put back here, or the next test would inherit them.
        dialog.reset();
        SetKeyboardModifiersForTesting(std::nullopt);
        SetGroupSettingsRunner(nullptr);
    }
    void Load(const char16_t* xml)
    {
        // The dialog holds references to elements of the old document, so it has to go before that
        // document is replaced.
        dialog.reset();
        config = std::make_unique<XmlConfig::CXmlConfig>();
        ASSERT_EQ(config->Load(nullptr, CComBSTR(xml)), S_OK);
    }
    void Open()
    {
        // The edit path is passed directly as "*"; the group-edit attribute in the document has no
        // influence on tests that use Open.
        dialog = std::make_unique<CGroupSettingsDlg>(nullptr, Element(u"/config/cams"), u"*", QPixmap());
        dialog->show();
        // Runs the work queued by showing the window, so that a test begins with a settled dialog.
        QApplication::processEvents();
        ASSERT_NE(dialog->Tree(), nullptr);
    }
    // Null when nothing matches or the match is no configuration element. Absolute paths such as
    // "/config/cams" suit config, relative ones such as "speed" the scratch root passed as from.
    ComPtr<IConfigElement> Element(const char16_t* path, IConfigElement* from = nullptr)
    {
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> element;
        IConfigElement* start = from != nullptr ? from : config->m_spRootElement.Get();
        if (SUCCEEDED(start->SelectSingle(CComBSTR(path), &found)) && found)
            (void)found->QueryInterface(&element);
        return element;
    }
    std::string Text(const char16_t* path, IConfigElement* from = nullptr)
    {
        auto element = Element(path, from);
        if (!element)
            return "<none>";
        CComBSTR text;
        (void)element->GetText(&text);
        return N(QString::fromUtf16(text.View().data(), qsizetype(text.View().size())));
    }
    // A checked item gets a leading "+", so one comparison covers order, text and check state: a
    // checked Gate before an unchecked Door gives {"+Gate", "Door"}.
    static std::vector<std::string> Labels(QTreeWidget* tree)
    {
        std::vector<std::string> out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out.push_back((tree->topLevelItem(i)->checkState(0) == Qt::Checked ? "+" : "") +
                          N(tree->topLevelItem(i)->text(0)));
        return out;
    }
    // Checks every item with this label; an unknown label changes nothing and shows up only in the
    // later expectations.
    void Check(QTreeWidget* tree, const char* label)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (N(tree->topLevelItem(i)->text(0)) == label)
                tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
        // The dialog refills its lists from the event queue after a box has changed. Without this
        // call the property list would still be the old one when the next Check or Labels looks at
        // it.
        QApplication::processEvents();
    }
    // The control hands out its window only through IControl. Null when a call fails or the window
    // is not a CPropTreeDlg.
    CPropTreeDlg* TreeDialog()
    {
        ComPtr<IControl> control;
        HWND window = nullptr;
        if (FAILED(dialog->Tree()->QueryInterface(&control)) || FAILED(control->GetWindow(&window)))
            return nullptr;
        return dynamic_cast<CPropTreeDlg*>(window);
    }
    // Edits a value in the embedded tree: the scratch element, then read into its item.
    void Edit(const char16_t* path, const char16_t* value)
    {
        // The path is relative to the scratch root, so the property must have been checked before.
        // A failing ASSERT leaves only this helper, and the calling test goes on.
        auto element = Element(path, dialog->Scratch());
        ASSERT_TRUE(element);
        ASSERT_EQ(element->SetText(CComBSTR(value)), S_OK);
        ASSERT_NE(TreeDialog(), nullptr);
        ASSERT_EQ(TreeDialog()->UpdateConfigElement(false), S_OK);
    }

    // Declared before dialog and therefore destroyed after it, since the dialog works on elements
    // of this document.
    std::unique_ptr<XmlConfig::CXmlConfig> config;
    std::unique_ptr<CGroupSettingsDlg> dialog;
};

TEST_F(GroupSettings, ListsOnlyEditableObjectsAndStartsEmpty)
{
    Open();
    EXPECT_EQ(Labels(dialog->Objects()), (std::vector<std::string>{"Gate", "Door", "Yard"}));
    EXPECT_TRUE(Labels(dialog->Properties()).empty());
    EXPECT_FALSE(dialog->DeleteButton()->isEnabled());
    EXPECT_FALSE(dialog->CloneButton()->isVisible());
    // The embedded tree sits on the placeholder's place.
    ASSERT_NE(TreeDialog(), nullptr);
    EXPECT_TRUE(TreeDialog()->isVisible());
    EXPECT_EQ(TreeDialog()->parentWidget(), dialog.get());
}

// Gate gives name, speed and PTZ, Door gives name and speed; combined by name these are three
// properties, not five.
TEST_F(GroupSettings, CheckedObjectsCombineTheirPropertiesAndDecideDelete)
{
    Open();
    Check(dialog->Objects(), "Gate");
    Check(dialog->Objects(), "Door");
    EXPECT_EQ(Labels(dialog->Properties()), (std::vector<std::string>{"name", "speed", "PTZ"}));
    EXPECT_FALSE(dialog->DeleteButton()->isEnabled());   // Gate is not removable
    // The combination works on copies.
    EXPECT_EQ(Text(u"/config/cams/cam[1]/speed"), "5");

    // This change is not pumped by itself: the Check that follows runs the queued update for both
    // boxes at once, leaving Door and Yard. PTZ came from Gate alone and disappears.
    dialog->Objects()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    Check(dialog->Objects(), "Yard");
    EXPECT_EQ(Labels(dialog->Properties()), (std::vector<std::string>{"name", "speed"}));
    EXPECT_TRUE(dialog->DeleteButton()->isEnabled());

    // Checking a property puts a copy into the scratch document the tree shows.
    Check(dialog->Properties(), "speed");
    // Objects are combined in list order and the later value wins: Door's 6 is overwritten by
    // Yard's 7.
    EXPECT_EQ(Text(u"speed", dialog->Scratch()), "7");
    EXPECT_EQ(Text(u"name", dialog->Scratch()), "<none>");
}

// Three ways of being left out are covered: Yard is not checked and keeps its 7, name is not a
// checked property and stays "Gate", and Door has no ptz child to receive the new step.
TEST_F(GroupSettings, OkCopiesEditedPropertiesIntoTheCheckedObjectsOnly)
{
    Open();
    Check(dialog->Objects(), "Gate");
    Check(dialog->Objects(), "Door");
    Check(dialog->Properties(), "speed");
    Check(dialog->Properties(), "PTZ");
    // Before the edit the scratch speed is 6, Door's value over Gate's 5. Writing 9 makes the
    // result differ from both.
    Edit(u"speed", u"9");
    Edit(u"ptz/step", u"4");
    GrabToFile(dialog.get(), "groupsettings");
    dialog->OkButton()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Text(u"/config/cams/cam[1]/speed"), "9");
    EXPECT_EQ(Text(u"/config/cams/cam[2]/speed"), "9");
    EXPECT_EQ(Text(u"/config/cams/cam[3]/speed"), "7");
    EXPECT_EQ(Text(u"/config/cams/cam[1]/ptz/step"), "4");
    EXPECT_EQ(Text(u"/config/cams/cam[2]/ptz"), "<none>");   // not created where it was missing
    EXPECT_EQ(Text(u"/config/cams/cam[1]/name"), "Gate");
}

TEST_F(GroupSettings, RefusedMergeKeepsTheDialogOpenAndChangesNothing)
{
    // Gate's speed names no type, so its merge would pass; Door's clashes.
    Load(u"<config><cams group-edit=\"cam\">"
         u"<cam displayname=\"`Gate\"><speed>5</speed></cam>"
         u"<cam displayname=\"`Door\"><speed type=\"INT32\">6</speed></cam>"
         u"</cams></config>");
    Open();
    // Gate comes first in the list. If merges went straight into the document, its speed would
    // already be 9 when Door's was refused.
    Check(dialog->Objects(), "Gate");
    Check(dialog->Objects(), "Door");
    Check(dialog->Properties(), "speed");
    Edit(u"speed", u"9");
    // The scratch speed now claims BSTR against Door's INT32, which is what makes the merge fail.
    ASSERT_EQ(XmlConfig::WriteAttribute(Element(u"speed", dialog->Scratch()), u"type", u"BSTR"), S_OK);
    dialog->OkButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    // The click shows only that the dialog stays open; the direct call makes the error code
    // visible and is refused in the same way.
    EXPECT_EQ(dialog->ApplyChanges(), E_INVALIDARG);
    EXPECT_EQ(Text(u"/config/cams/cam[1]/speed"), "5");
    EXPECT_EQ(Text(u"/config/cams/cam[2]/speed"), "6");
}

// The edited 9 exists only in the scratch document, which is copied into the objects by OK and not
// by reject.
TEST_F(GroupSettings, CancelChangesNothing)
{
    Open();
    Check(dialog->Objects(), "Gate");
    Check(dialog->Objects(), "Door");
    Check(dialog->Properties(), "speed");
    Edit(u"speed", u"9");
    dialog->reject();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(Text(u"/config/cams/cam[1]/speed"), "5");
    EXPECT_EQ(Text(u"/config/cams/cam[2]/speed"), "6");
}

TEST_F(GroupSettings, AllBoxesShiftRangesAndTheFilter)
{
    Open();
    // No events are pumped after the "all" boxes: they update the lists before setChecked returns,
    // unlike a single box, whose update is queued.
    dialog->AllObjects()->setChecked(true);
    EXPECT_EQ(Labels(dialog->Objects()), (std::vector<std::string>{"+Gate", "+Door", "+Yard"}));
    EXPECT_EQ(Labels(dialog->Properties()), (std::vector<std::string>{"name", "speed", "PTZ"}));
    dialog->AllProperties()->setChecked(true);
    EXPECT_EQ(Labels(dialog->Properties()), (std::vector<std::string>{"+name", "+speed", "+PTZ"}));
    EXPECT_EQ(Text(u"ptz/step", dialog->Scratch()), "1");
    // With no object checked there are no properties left, and the "all properties" box must fall
    // back to unchecked with them.
    dialog->AllObjects()->setChecked(false);
    EXPECT_EQ(Labels(dialog->Objects()), (std::vector<std::string>{"Gate", "Door", "Yard"}));
    EXPECT_TRUE(Labels(dialog->Properties()).empty());
    EXPECT_FALSE(dialog->AllProperties()->isChecked());

    // Shift held while the current object moves from Gate to Yard toggles all three.
    dialog->Objects()->setCurrentItem(dialog->Objects()->topLevelItem(0));
    dialog->Objects()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QApplication::processEvents();
    SetKeyboardModifiersForTesting(Qt::ShiftModifier);
    // The range includes both ends and each box is inverted, not set: Gate goes on, Door, checked
    // above, goes off, and Yard goes on. PTZ is offered again because Gate is checked.
    dialog->Objects()->setCurrentItem(dialog->Objects()->topLevelItem(2));
    QApplication::processEvents();
    EXPECT_EQ(Labels(dialog->Objects()), (std::vector<std::string>{"+Gate", "Door", "+Yard"}));
    EXPECT_EQ(Labels(dialog->Properties()), (std::vector<std::string>{"name", "speed", "PTZ"}));
    // Ends the override before the filter refills the list, so that later moves of the current
    // item toggle nothing.
    SetKeyboardModifiersForTesting(std::nullopt);

    // The filter is case-sensitive and takes the "all" box's state.
    dialog->Filter()->setText(QStringLiteral("a"));
    EXPECT_EQ(Labels(dialog->Objects()), (std::vector<std::string>{"Gate", "Yard"}));
    dialog->AllObjects()->setChecked(true);
    // Only "Door" has a capital D, as the one in "Yard" is small. The box is on now, so the new
    // item arrives checked, and Delete is enabled because Door is removable.
    dialog->Filter()->setText(QStringLiteral("D"));
    EXPECT_EQ(Labels(dialog->Objects()), (std::vector<std::string>{"+Door"}));
    EXPECT_TRUE(dialog->DeleteButton()->isEnabled());
}

TEST_F(GroupSettings, DeleteRemovesTheCheckedObjects)
{
    Open();
    Check(dialog->Objects(), "Door");
    Check(dialog->Objects(), "Yard");
    ASSERT_TRUE(dialog->DeleteButton()->isEnabled());
    // Has to exist, with its answer set, before the click, because the question is asked and
    // answered inside it.
    PromptCatcher prompts;
    prompts.answer = IDYES;   // no modal tree around it: Delete asks first
    dialog->DeleteButton()->click();
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Delete the 2 checked objects? They cannot be brought back."}));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Text(u"/config/cams/cam[1]/name"), "Gate");
    EXPECT_EQ(Text(u"/config/cams/cam[2]/name"), "<none>");   // hidden and read-only ones follow
    EXPECT_EQ(Text(u"/config/cams/cam[2]/speed"), "1");
}

TEST_F(GroupSettings, GroupItemRunsTheDialogAndRefillsAfterOk)
{
    // Must come before the drop-down is used, as it connects group items with this dialog.
    InstallGroupSettingsDialog();
    CPropTreeDlg tree;
    tree.resize(400, 400);
    ASSERT_EQ(tree.SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
    tree.show();
    QApplication::processEvents();
    auto* group = dynamic_cast<COptionTreeItemGroup*>(tree.FindItem(Element(u"/config/cams")));
    ASSERT_NE(group, nullptr);
    // Registered before OnDropDownClicked, which returns only after the dialog has closed; the
    // callback does the user's part in between.
    WhenModal<CGroupSettingsDlg>([this](CGroupSettingsDlg* d) {
        Check(d->Objects(), "Yard");
        Check(d->Properties(), "speed");
        auto speed = Element(u"speed", d->Scratch());
        ASSERT_TRUE(speed);
        (void)speed->SetText(CComBSTR(u"70"));
        // Edit and TreeDialog work on the fixture's own dialog, which is null here, so the
        // embedded tree is reached by hand.
        ComPtr<IControl> control;
        HWND window = nullptr;
        ASSERT_EQ(d->Tree()->QueryInterface(&control), S_OK);
        ASSERT_EQ(control->GetWindow(&window), S_OK);
        ASSERT_EQ(dynamic_cast<CPropTreeDlg*>(window)->UpdateConfigElement(false), S_OK);
        d->OkButton()->click();
    });
    group->OnDropDownClicked();   // "Group setting" is its only entry
    EXPECT_EQ(Text(u"/config/cams/cam[3]/speed"), "70");
    // The refilled items show the new value.
    auto* yard = tree.FindItem(Element(u"/config/cams/cam[3]/speed"));
    ASSERT_NE(yard, nullptr);
}

TEST_F(GroupSettings, DeleteInANonModalTreeAsksFirst)
{
    Load(OptionTreeDemo::kSample);
    InstallGroupSettingsDialog();
    QWidget host;   // the tree as a child window, as IControl::Show(FALSE) places it
    host.resize(600, 700);
    // The host owns the tree as its Qt parent and deletes it, so the test must not.
    auto* tree = new CPropTreeDlg(nullptr, &host);
    // Qt::Widget clears the window flags, which makes the tree an embedded child and not a window
    // of its own.
    tree->setParent(&host, Qt::Widget);
    tree->resize(600, 700);
    ASSERT_EQ(tree->SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
    host.show();
    QApplication::processEvents();
    auto* cams = dynamic_cast<COptionTreeItemGroup*>(tree->FindItem(Element(u"/config/cams")));
    ASSERT_NE(cams, nullptr);
    // Picks the menu entry by its text; a null action means that nothing was chosen.
    SetPopupMenuHook([](QMenu& menu) {
        for (QAction* action : menu.actions())
            if (action->text() == "Group setting")
                return action;
        return static_cast<QAction*>(nullptr);
    });
    PromptCatcher prompts;
    WhenModal<CGroupSettingsDlg>([&](CGroupSettingsDlg* d) {
        d->AllObjects()->setChecked(true);
        QApplication::processEvents();
        ASSERT_TRUE(d->DeleteButton()->isEnabled());
        // The first answer must leave the dialog open and both cameras in place, the second
        // removes them. That is why the same question is expected twice below.
        prompts.answer = IDNO;
        d->DeleteButton()->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(Text(u"/config/cams/cam[1]/name"), "Gate");
        EXPECT_EQ(Text(u"/config/cams/cam[2]/name"), "Yard");
        prompts.answer = IDYES;
        d->DeleteButton()->click();
    });
    cams->OnDropDownClicked();
    // TearDown does not reset this hook, so it is removed here.
    SetPopupMenuHook(nullptr);
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Delete the 2 checked objects? They cannot be brought back.",
                                                             "Delete the 2 checked objects? They cannot be brought back."}));
    EXPECT_EQ(Element(u"/config/cams/cam"), nullptr);
}

// The tree is a child of the modal dialog and the settings dialog a child of the tree, so the
// parent chain leads to a host whose Cancel can restore the document. Delete then asks nothing.
TEST_F(GroupSettings, DeleteInAModalTreeLeavesTheUndoToItsCancel)
{
    Load(OptionTreeDemo::kSample);
    CPropTreeDlg tree;
    ASSERT_EQ(tree.SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
    CModalPropTree modal(nullptr, &tree, nullptr);
    modal.show();
    QApplication::processEvents();
    ASSERT_EQ(tree.parentWidget(), &modal);
    CGroupSettingsDlg settings(nullptr, Element(u"/config/cams"), u"cam", QPixmap(), &tree);
    settings.show();
    QApplication::processEvents();
    Check(settings.Objects(), "Yard");
    PromptCatcher prompts;
    settings.DeleteButton()->click();
    EXPECT_TRUE(prompts.requests.empty());
    EXPECT_EQ(settings.result(), QDialog::Accepted);
    EXPECT_EQ(Text(u"/config/cams/cam[1]/name"), "Gate");
    // Yard was cam[2] in the sample; with it gone only Gate is left.
    EXPECT_EQ(Element(u"/config/cams/cam[2]"), nullptr);
    settings.hide();
    modal.hide();
}

}   // namespace GroupSettingsTest
