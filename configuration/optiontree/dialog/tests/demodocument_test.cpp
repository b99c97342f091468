// The property dialog over optiontreedemo's sample document, driven as its user drives it:
// choice lists that keep their value when the items are read back, addresses typed with
// dots, style elements, decimal numbers checked while typing, the colour popup's
// "Automatic" and the splitter's percentage of the final width.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "configuration/optiontree/description.h"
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
#include "platform/ui/qt/testing/offscreen.h"
#include "tools/optiontreedemo/sampledocument.h"

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace DemoDocumentTest {

std::string N(const QString& text)
{
    return text.toStdString();
}

void TypeKeys(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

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
        dialog.reset();
        config = std::make_unique<XmlConfig::CXmlConfig>();
        ASSERT_EQ(config->Load(nullptr, CComBSTR(xml)), S_OK);
        dialog = std::make_unique<CPropTreeDlg>();
        dialog->resize(600, 900);
        ASSERT_EQ(dialog->SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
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
        return N(QString::fromUtf16(text.View().data(), qsizetype(text.View().size())));
    }
    template <class T = COptionTreeItem>
    T* Item(const char16_t* path)
    {
        auto element = Element(path);
        return element ? dynamic_cast<T*>(dialog->FindItem(element)) : nullptr;
    }
    COptionTreeList* List() { return dialog->Grid().GetListWindow(); }
    QPoint ValuePoint(COptionTreeItem* item)
    {
        dialog->Grid().EnsureItemVisible(item, TRUE);
        dialog->Grid().UpdateLayout();
        return QPoint(dialog->Grid().GetSplitterPosition() + 30,
                      item->GetPosition().y() - dialog->Grid().GetScrollPosition() + 10);
    }
    QPoint LabelPoint(COptionTreeItem* item)
    {
        dialog->Grid().EnsureItemVisible(item, TRUE);
        dialog->Grid().UpdateLayout();
        return QPoint(item->GetPosition().x() + 30, item->GetPosition().y() - dialog->Grid().GetScrollPosition() + 10);
    }
    void PressAt(QPoint pt)
    {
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
        PressAt(LabelPoint(other));
        QApplication::processEvents();
    }
    // Every character goes to the widget that has the focus at that moment.
    static void TypeAtFocus(const QString& text)
    {
        for (QChar c : text) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            TypeKeys(focus, QString(c));
        }
    }

    std::unique_ptr<XmlConfig::CXmlConfig> config;
    std::unique_ptr<CPropTreeDlg> dialog;
};

TEST_F(DemoDocument, ChoiceListKeepsAValueWhoseNameBeginsAnother)
{
    auto* protocol = Item<COptionTreeItemComboBox>(u"cams/cam[1]/protocol");
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(N(protocol->GetWindowText()), "Pelco D");
    protocol->SetCurSel(protocol->GetComboBox()->findText("Pelco", Qt::MatchExactly));
    dialog->Grid().OnItemNotify(OptionTree::kNotifyCommitted, protocol);
    QApplication::processEvents();
    ASSERT_EQ(Text(u"cams/cam[1]/protocol"), "pelco");

    // The address's change script reads every item back from the document.
    auto* address = Item<COptionTreeItemIPAddress>(u"cams/cam[1]/address");
    ASSERT_NE(address, nullptr);
    Activate(address);
    address->GetControl()->Field(3)->setFocus();
    address->GetControl()->Field(3)->selectAll();
    TypeAtFocus("9");
    LeaveFor(Item(u"cams/cam[1]/port"));
    ASSERT_EQ(Text(u"cams/cam[1]/manual"), "http://127.0.0.9/manual.html");
    EXPECT_EQ(N(Item<COptionTreeItemHyperLink>(u"cams/cam[1]/manual")->GetLinkText()), "http://127.0.0.9/manual.html");

    EXPECT_EQ(N(protocol->GetWindowText()), "Pelco");
    EXPECT_TRUE(dialog->CanApply());
    EXPECT_EQ(Text(u"cams/cam[1]/protocol"), "pelco");
    // The second camera's value is no prefix of another entry's name and stays too.
    EXPECT_EQ(Text(u"cams/cam[2]/protocol"), "axis");
}

TEST_F(DemoDocument, ChoiceListValueThatNoEntryHoldsFallsBackToThePrefixSearch)
{
    ASSERT_EQ(Element(u"cams/cam[2]/protocol")->SetText(CComBSTR(u"Axis")), S_OK);
    ASSERT_EQ(dialog->UpdateConfigElement(false), S_OK);
    EXPECT_EQ(N(Item<COptionTreeItemComboBox>(u"cams/cam[2]/protocol")->GetWindowText()), "Axis HTTP");
}

TEST_F(DemoDocument, AddressTypedWithDotsIsStoredAsTyped)
{
    auto* address = Item<COptionTreeItemIPAddress>(u"cams/cam[1]/address");
    ASSERT_NE(address, nullptr);
    Activate(address);
    ASSERT_TRUE(address->GetControl()->Field(0)->hasFocus());
    address->GetControl()->Field(0)->selectAll();
    TypeAtFocus("10.1.2.3");
    GrabToFile(dialog.get(), "optiontree_address_typed");
    LeaveFor(Item(u"cams/cam[1]/port"));
    EXPECT_EQ(Text(u"cams/cam[1]/address"), "10.1.2.3");
    EXPECT_EQ(Text(u"cams/cam[1]/manual"), "http://10.1.2.3/manual.html");
}

}   // namespace DemoDocumentTest
