// The property dialog over optiontreedemo's sample document, driven as its user drives it:
// choice lists that keep their value when the items are read back, addresses typed with
// dots, style elements, decimal numbers checked while typing, the colour popup's
// "Automatic" and the splitter's percentage of the final width.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "configuration/optiontree/description.h"
#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/optiontree/grid/optiontreecolorpopup.h"
#include "configuration/optiontree/grid/optiontreeitemcolor.h"
#include "configuration/optiontree/grid/optiontreeitemcombobox.h"
#include "configuration/optiontree/grid/optiontreeitemedit.h"
#include "configuration/optiontree/grid/optiontreeitemhyperlink.h"
#include "configuration/optiontree/grid/optiontreeitemipaddress.h"
#include "configuration/optiontree/grid/optiontreelist.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"
#include "platform/ui/qt/prompt.h"
#include "testsupport/offscreen.h"
#include "tools/optiontreedemo/sampledocument.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook and ignores leaks whose stack matches the pattern.
    return "leak:libfontconfig.so\n";
}

namespace DemoDocumentTest {

std::string N(const QString& text)
{
    return text.toStdString();
}

void TypeKeys(QWidget* w, const QString& text)
{
    // The key code is 0 and only the text carries the character, which is enough for line editors.
    // No release events are sent.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Shows a document in a real dialog and gives the tests shortcuts in three steps: find an element
// or its row by path, work out where the row is drawn, and send mouse and key events there. The
// paths start at the document's root element. SetUp opens the sample, and a test that needs other
// content calls Open again.
class DemoDocument : public OffscreenTest {
protected:
    static void SetUpTestSuite()
    {
        OffscreenTest::SetUpTestSuite();
        RegisterConfigRootClass();
    }
    void SetUp() override { Open(OptionTreeDemo::kSample); }
    void Open(const char16_t* xml)
    {
        // The old dialog goes before the document it shows is replaced.
        dialog.reset();
        config = std::make_unique<XmlConfig::CXmlConfig>();
        ASSERT_EQ(config->Load(nullptr, CComBSTR(xml)), S_OK);
        dialog = std::make_unique<CPropTreeDlg>();
        dialog->resize(600, 900);
        // The root is set before the dialog is shown, so the rows are built as they are in normal
        // use, when the window is first laid out. The null path shows the root element.
        ASSERT_EQ(dialog->SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
        dialog->show();
        // Keyboard focus needs an active window; without one QApplication::focusWidget() has
        // nothing to return for TypeAtFocus.
        QApplication::setActiveWindow(dialog.get());
        QApplication::processEvents();
        ASSERT_TRUE(dialog->IsInitialized());
    }
    ComPtr<IConfigElement> Element(const char16_t* path)
    {
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> element;
        // Returns null when the path finds nothing or the node is no element, so callers can test
        // for a missing element.
        if (SUCCEEDED(config->m_spRootElement->SelectSingle(CComBSTR(path), &found)) && found)
            (void)found->QueryInterface(&element);
        return element;
    }
    std::string Text(const char16_t* path)
    {
        auto element = Element(path);
        // The marker keeps a missing element apart from one with empty text in a failed
        // comparison.
        if (!element)
            return "<none>";
        CComBSTR text;
        (void)element->GetText(&text);
        return N(QString::fromUtf16(text.View().data(), qsizetype(text.View().size())));
    }
    template <class T = COptionTreeItem>
    T* Item(const char16_t* path)
    {
        // Null has three causes: no such element, no row for it, or a row of another class than T.
        auto element = Element(path);
        return element ? dynamic_cast<T*>(dialog->FindItem(element)) : nullptr;
    }
    COptionTreeList* List() { return dialog->Grid().GetListWindow(); }
    QPoint ValuePoint(COptionTreeItem* item)
    {
        // Scrolling and layout come first because both change the numbers read next. The row's
        // position counts from the top of the whole list, so the scroll offset is taken off: a row
        // at 500 with the list scrolled by 300 gives y 210. The x lies 30 pixels right of the
        // splitter, in the value column.
        dialog->Grid().EnsureItemVisible(item, TRUE);
        dialog->Grid().UpdateLayout();
        return QPoint(dialog->Grid().GetSplitterPosition() + 30,
                      item->GetPosition().y() - dialog->Grid().GetScrollPosition() + 10);
    }
    QPoint LabelPoint(COptionTreeItem* item)
    {
        // Like ValuePoint, but 30 pixels in from the row's own left edge, in the label column.
        dialog->Grid().EnsureItemVisible(item, TRUE);
        dialog->Grid().UpdateLayout();
        return QPoint(item->GetPosition().x() + 30, item->GetPosition().y() - dialog->Grid().GetScrollPosition() + 10);
    }
    void PressAt(QPoint pt)
    {
        // A press reports the left button as held; the release below names it as the cause but
        // reports no button held, as Qt does for a real click.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(pt), QPointF(List()->mapToGlobal(pt)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(List(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pt), QPointF(List()->mapToGlobal(pt)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(List(), &release);
    }
    // Opens an item's editor as a press on its value does.
    void Activate(COptionTreeItem* item) { PressAt(ValuePoint(item)); }
    // Leaves the open editor for another row, which commits it; the queued change runs.
    void LeaveFor(COptionTreeItem* other)
    {
        // The press lands on the label, away from the value area where Activate opens an editor.
        // The change is queued, so the document holds the new value only after the events have
        // run.
        PressAt(LabelPoint(other));
        QApplication::processEvents();
    }
    // Every character goes to the widget that has the focus at that moment.
    static void TypeAtFocus(const QString& text)
    {
        // The focus is looked up again for each character because a key can move it, as the dot
        // does in an address.
        for (QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            TypeKeys(focus, QString(c));
        }
    }

    // Members are destroyed in reverse order, so the dialog goes before the document it shows.
    std::unique_ptr<XmlConfig::CXmlConfig> config;
    std::unique_ptr<CPropTreeDlg> dialog;
};

TEST_F(DemoDocument, ChoiceListKeepsAValueWhoseNameBeginsAnother)
{
    // "Pelco" is also the start of "Pelco D", so a search by prefix could turn the chosen entry
    // into the other one when the row is read back.
    auto* protocol = Item<COptionTreeItemComboBox>(u"cams/cam[1]/protocol");
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(N(protocol->GetWindowText()), "Pelco D");
    // The exact match is needed for the same reason: the default search of findText is not meant
    // to be relied on for such names.
    protocol->SetCurSel(protocol->GetComboBox()->findText("Pelco", Qt::MatchExactly));
    // Choosing an entry from code is followed by the notice that the grid gives on a commit. The
    // dialog then stores the entry's value "pelco", not its name "Pelco".
    dialog->Grid().OnItemNotify(OptionTree::kNotifyCommitted, protocol);
    QApplication::processEvents();
    ASSERT_EQ(Text(u"cams/cam[1]/protocol"), "pelco");

    // The address's change script reads every item back from the document.
    auto* address = Item<COptionTreeItemIPAddress>(u"cams/cam[1]/address");
    ASSERT_NE(address, nullptr);
    Activate(address);
    // Only the last field is replaced, which turns the address into 127.0.0.9.
    address->GetControl()->Field(3)->setFocus();
    address->GetControl()->Field(3)->selectAll();
    TypeAtFocus("9");
    LeaveFor(Item(u"cams/cam[1]/port"));
    // The link proves that the change script ran; without that the checks below would pass without
    // any reading back.
    ASSERT_EQ(Text(u"cams/cam[1]/manual"), "http://127.0.0.9/manual.html");
    EXPECT_EQ(N(Item<COptionTreeItemHyperLink>(u"cams/cam[1]/manual")->GetLinkText()), "http://127.0.0.9/manual.html");

    // The row pointer from the start is used again, so the change must update the rows in place
    // and not rebuild them.
    EXPECT_EQ(N(protocol->GetWindowText()), "Pelco");
    EXPECT_TRUE(dialog->CanApply());
    EXPECT_EQ(Text(u"cams/cam[1]/protocol"), "pelco");
    // The second camera's value is no prefix of another entry's name and stays too.
    EXPECT_EQ(Text(u"cams/cam[2]/protocol"), "axis");
}

TEST_F(DemoDocument, ChoiceListValueThatNoEntryHoldsFallsBackToThePrefixSearch)
{
    // The stored value of this entry is "axis", so "Axis" matches no value and only the beginning
    // of the name "Axis HTTP" is left to find it by.
    ASSERT_EQ(Element(u"cams/cam[2]/protocol")->SetText(CComBSTR(u"Axis")), S_OK);
    // The text was set behind the dialog's back, so the rows have to be read from the document
    // again.
    ASSERT_EQ(dialog->UpdateConfigElement(false), S_OK);
    EXPECT_EQ(N(Item<COptionTreeItemComboBox>(u"cams/cam[2]/protocol")->GetWindowText()), "Axis HTTP");
}

TEST_F(DemoDocument, AddressTypedWithDotsIsStoredAsTyped)
{
    auto* address = Item<COptionTreeItemIPAddress>(u"cams/cam[1]/address");
    ASSERT_NE(address, nullptr);
    Activate(address);
    // Typing starts in the first field. The dots must carry the focus on, since the test never
    // sets it: "10." fills field 0 and goes to field 1.
    ASSERT_TRUE(address->GetControl()->Field(0)->hasFocus());
    TypeAtFocus("10.1.2.3");
    // The picture is taken before leaving, while the address editor is still open.
    GrabToFile(dialog.get(), "optiontree_address_typed");
    LeaveFor(Item(u"cams/cam[1]/port"));
    EXPECT_EQ(Text(u"cams/cam[1]/address"), "10.1.2.3");
    EXPECT_EQ(Text(u"cams/cam[1]/manual"), "http://10.1.2.3/manual.html");
}

TEST_F(DemoDocument, StylesComeFromTheStyleElementsChildren)
{
    // The name and the log use different style elements, so a style that leaked from one row to
    // another would show. The port has none and sits at depth 3 (cams, cam, port), which gives 255
    // - 30 = 225.
    COptionTreeItem* name = Item(u"cams/cam[1]/name");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->IsLabelBold());
    EXPECT_EQ(name->GetLabelBackgroundColor(), RGB(0xd6, 0xe4, 0xf5));
    EXPECT_EQ(name->GetTextColor(), RGB(0x1c, 0x3f, 0x8c));
    COptionTreeItem* log = Item(u"server/log");
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->IsLabelBold());
    EXPECT_EQ(log->GetLabelColor(), RGB(0x50, 0x50, 0x50));
    EXPECT_EQ(log->GetBackgroundColor(), RGB(0xee, 0xee, 0xee));
    // An item without a style keeps the depth's grey.
    EXPECT_EQ(Item(u"cams/cam[1]/port")->GetLabelBackgroundColor(), RGB(225, 225, 225));
    // The style comes back after a mark is cleared.
    dialog->MarkItemError(name, true, PropTreeIds::kStrRuleFailed);
    // Marking an item changes its colours, so clearing the mark has to bring back the style and
    // not just the shading by depth.
    dialog->MarkItemError(name, false, PropTreeIds::kStrRuleFailed);
    EXPECT_EQ(name->GetLabelBackgroundColor(), RGB(0xd6, 0xe4, 0xf5));
    dialog->resize(640, 560);
    dialog->Grid().EnsureItemVisible(Item(u"server/log"), TRUE);
    QApplication::processEvents();
    GrabToFile(dialog.get(), "optiontree_styles");
}

TEST_F(DemoDocument, StyleAttributesStandInForMissingChildren)
{
    // Three styles for three cases: "old" has only attributes, "both" has children that contradict
    // its attributes, and "bad" has a colour that cannot be read. Each style path starts at the
    // item, so it goes up to the root element before it goes down into the styles.
    Open(u"<config><styles hidden=\"true\">"
         u"<old bgcolor=\"#102030\" color=\"#405060\" rootbgcolor=\"#708090\" labelcolor=\"#a0b0c0\" "
         u"labelbgcolor=\"#d0e0f0\" bold=\"true\"/>"
         u"<both color=\"#000001\" bold=\"true\"><TextColor type=\"RGBQUAD\">#000002</TextColor>"
         u"<LabelBold type=\"bool\">false</LabelBold><BackgroundColor type=\"BSTR\">#000003</BackgroundColor>"
         u"</both>"
         u"<bad><TextColor type=\"RGBQUAD\">red</TextColor></bad>"
         u"</styles>"
         u"<a type=\"BSTR\" style=\"../styles/old\">a</a>"
         u"<b type=\"BSTR\" style=\"../styles/both\">b</b>"
         u"<c type=\"BSTR\" style=\"../styles/bad\">c</c></config>");
    COptionTreeItem* a = Item(u"a");
    ASSERT_NE(a, nullptr);
    // The text is in the order red, green, blue, while a COLORREF keeps red in its lowest byte:
    // "#102030" becomes 0x302010. Each of the five colours differs, so a mix-up between two
    // attributes would fail.
    EXPECT_EQ(a->GetBackgroundColor(), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(a->GetTextColor(), RGB(0x40, 0x50, 0x60));
    EXPECT_EQ(a->GetRootBackgroundColor(), RGB(0x70, 0x80, 0x90));
    EXPECT_EQ(a->GetLabelColor(), RGB(0xa0, 0xb0, 0xc0));
    EXPECT_EQ(a->GetLabelBackgroundColor(), RGB(0xd0, 0xe0, 0xf0));
    EXPECT_TRUE(a->IsLabelBold());
    // A readable child wins over the attribute; a child of another type is unreadable.
    COptionTreeItem* b = Item(u"b");
    // The child's 000002 wins over the attribute's 000001, and below it the child's "false" wins
    // over bold="true".
    EXPECT_EQ(b->GetTextColor(), RGB(0, 0, 2));
    EXPECT_FALSE(b->IsLabelBold());
    // The background child is declared as BSTR and not as a colour, so it is ignored and the row
    // looks like "c", whose style names no background.
    EXPECT_EQ(b->GetBackgroundColor(), Item(u"c")->GetBackgroundColor());
    // An unreadable colour keeps the item's default.
    COptionTreeItem* plain = new COptionTreeItem;
    // A fresh row supplies the default text colour to compare with, so no fixed colour has to be
    // written here.
    dialog->Grid().InsertItem(plain);
    EXPECT_EQ(Item(u"c")->GetTextColor(), plain->GetTextColor());
}

TEST_F(DemoDocument, DecimalNumberIsCheckedWhileTyping)
{
    auto* zoom = Item<COptionTreeItemEdit>(u"cams/cam[1]/zoom");
    ASSERT_NE(zoom, nullptr);
    Activate(zoom);
    auto* editor = qobject_cast<QLineEdit*>(zoom->GetEditor());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->hasFocus());
    // With the old text selected, the first key replaces it instead of adding to it.
    editor->selectAll();
    TypeAtFocus("1,5");
    // Nothing has been committed yet, so both the verdict and the red text come from the typing
    // itself. The comma is no decimal separator here.
    EXPECT_FALSE(zoom->IsTextValid());
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(255, 0, 0));
    editor->selectAll();
    // An exponent is valid decimal text, and the red must go away again without a commit.
    TypeAtFocus("1e5");
    EXPECT_TRUE(zoom->IsTextValid());
    EXPECT_NE(editor->palette().color(QPalette::Text), QColor(255, 0, 0));
}

TEST_F(DemoDocument, DecimalFormatMarkStaysWhileAnotherItemChanges)
{
    auto* zoom = Item<COptionTreeItemEdit>(u"cams/cam[1]/zoom");
    Activate(zoom);
    zoom->GetEditor()->setFocus();
    qobject_cast<QLineEdit*>(zoom->GetEditor())->selectAll();
    TypeAtFocus("1,5");
    // Leaving the row commits the bad text and puts the format mark on it.
    LeaveFor(Item(u"cams/cam[1]/port"));
    ASSERT_TRUE(dialog->HasError(zoom, PropTreeIds::kStrBadReal));

    // Another item's change re-checks the marked items.
    auto* name = Item<COptionTreeItemEdit>(u"cams/cam[1]/name");
    Activate(name);
    qobject_cast<QLineEdit*>(name->GetEditor())->selectAll();
    TypeAtFocus("Gate 1");
    LeaveFor(Item(u"cams/cam[1]/port"));
    ASSERT_EQ(Text(u"cams/cam[1]/name"), "Gate 1");
    EXPECT_TRUE(dialog->HasError(zoom, PropTreeIds::kStrBadReal));
    EXPECT_EQ(N(zoom->GetInfoText()), "Incorrect format of the fractional number");
    EXPECT_EQ(zoom->GetBackgroundColor(), RGB(255, 0, 0));
    // The document has a readable number and not the typed "1,5", so a check that looked only at
    // the document would find nothing wrong and drop the mark.
    EXPECT_EQ(Text(u"cams/cam[1]/zoom"), "1.5");
    // One marked item is enough to keep the whole dialog from being applied.
    EXPECT_FALSE(dialog->CanApply());

    Activate(zoom);
    qobject_cast<QLineEdit*>(zoom->GetEditor())->selectAll();
    TypeAtFocus("2.5");
    LeaveFor(Item(u"cams/cam[1]/port"));
    // A valid number clears the mark, and with the last mark gone the dialog can be applied again.
    EXPECT_FALSE(dialog->HasError(zoom));
    EXPECT_EQ(Text(u"cams/cam[1]/zoom"), "2.5");
    EXPECT_TRUE(dialog->CanApply());
}

TEST_F(DemoDocument, ValidDecimalTextLeavesTheMarkOfItsRule)
{
    // The rule reads "< 10" once the XML is decoded.
    Open(u"<config><r type=\"DOUBLE\" check_value=\"&lt; 10\">1</r><n type=\"BSTR\">x</n></config>");
    auto* r = Item<COptionTreeItemEdit>(u"r");
    // 20 is a proper decimal number but breaks the rule, so the item gets the rule's mark and not
    // the one for a bad format.
    r->SetWindowText("20");
    dialog->Grid().OnItemNotify(OptionTree::kNotifyCommitted, r);
    QApplication::processEvents();
    ASSERT_TRUE(dialog->HasError(r, PropTreeIds::kStrRuleFailed));
    auto* n = Item<COptionTreeItemEdit>(u"n");
    // Changing the other item starts the check of the marked ones. The text "20" passes as a
    // number, and that must clear only a format mark; the rule is still broken.
    n->SetWindowText("y");
    dialog->Grid().OnItemNotify(OptionTree::kNotifyCommitted, n);
    QApplication::processEvents();
    ASSERT_EQ(Text(u"n"), "y");
    EXPECT_TRUE(dialog->HasError(r, PropTreeIds::kStrRuleFailed));
}

TEST_F(DemoDocument, ColourPopupsAutomaticIsBlack)
{
    auto* overlay = Item<COptionTreeItemColor>(u"cams/cam[1]/overlay");
    ASSERT_NE(overlay, nullptr);
    // The automatic colour is 0, which is black as a COLORREF.
    EXPECT_EQ(overlay->GetAutomaticColor(), 0u);
    Activate(overlay);
    COptionTreeColorPopUp* popup = overlay->GetWindow()->Popup();
    ASSERT_NE(popup, nullptr);
    // The highlight is set directly and Enter then takes it, as a user would with the keyboard.
    popup->ChangeHighlight(COptionTreeColorPopUp::kAutomatic);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(popup, &enter);
    // Objects given to deleteLater() are not destroyed by processEvents() when no event loop is
    // running, so their events are sent by hand. The popup pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_EQ(overlay->GetColor(), 0u);
    EXPECT_EQ(Text(u"cams/cam[1]/overlay"), "#000000");
}

TEST_F(DemoDocument, SplitterPercentageFollowsTheFinalWidthUntilMoved)
{
    COptionTreeCtrl& grid = dialog->Grid();
    // The sample asks for 40 percent. The number must fit the width after the layout, not the one
    // the grid had when the document was set.
    EXPECT_EQ(grid.GetSplitterPosition(), 40 * grid.width() / 100);
    dialog->resize(900, 700);
    QApplication::processEvents();
    ASSERT_EQ(grid.width(), 900);
    // 40 percent of 900.
    EXPECT_EQ(grid.GetSplitterPosition(), 360);

    // Dragged by the user, the splitter stays where it was put.
    COptionTreeItem* port = Item(u"cams/cam[1]/port");
    // The press has to hit the splitter's own x to start a drag; the y of any visible row will do.
    const QPoint on(grid.GetSplitterPosition(), LabelPoint(port).y());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(on), QPointF(List()->mapToGlobal(on)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(List(), &press);
    const QPoint to(200, on.y());
    // No move event is sent, so the release alone must carry the new position of 200.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(List()->mapToGlobal(to)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(List(), &release);
    ASSERT_EQ(grid.GetSplitterPosition(), 200);
    dialog->resize(700, 700);
    QApplication::processEvents();
    // 40 percent of 700 would be 280. Staying at 200 shows that the drag ended the percentage.
    EXPECT_EQ(grid.GetSplitterPosition(), 200);
}

TEST_F(DemoDocument, CamerasMenuOffersTheTemplateWithoutFrom)
{
    auto* cams = dynamic_cast<COptionTreeItemGroup*>(Item(u"cams"));
    ASSERT_NE(cams, nullptr);
    std::vector<std::string> entries;
    // The hook receives the menu in place of a user, notes each entry and returns the one to
    // choose. If "New camera" were absent it would return null, nothing would be chosen and the
    // list check below would show why.
    SetPopupMenuHook([&](QMenu& menu) {
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            entries.push_back(N(action->text()));
            if (action->text() == "New camera")
                chosen = action;
        }
        return chosen;
    });
    cams->OnDropDownClicked();
    // The hook refers to local variables, so it is removed before the test ends.
    SetPopupMenuHook(nullptr);
    EXPECT_EQ(entries, (std::vector<std::string>{"Group setting", "New camera"}));
    // The sample has two cameras, so the new one is the third. Its name and protocol come from the
    // template.
    EXPECT_EQ(Text(u"cams/cam[3]/name"), "New camera");
    EXPECT_EQ(Text(u"cams/cam[3]/protocol"), "pelco-d");
}

}   // namespace DemoDocumentTest
