// The client-side helpers: the fake root, the modal tree with roll-back on Cancel, and the
// nested modal edit of a "modal-edit" group, which restores its element in place.

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "configuration/module/classes.h"
#include "configuration/module/staticclassfactory.h"
#include "configuration/optiontree/ctrl/modalproptree.h"
#include "configuration/optiontree/ctrl/xmlpropdlgex.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "testsupport/offscreen.h"
#include "tools/optiontreedemo/sampledocument.h"

namespace XmlPropDlgExTest {

// The "cam" group is what the dialog tests edit. Its "size" of 500,300 and its literal display
// name "Gate" come back as the host's size and window title in the nested edit. It has attributes,
// a child with text and a child group, so a roll-back has each of these to restore.
constexpr char16_t kDoc[] =
    u"<config displayname=\"`Site\">"
    u"<cam displayname=\"`Gate\" custom=\"modal-edit\" size=\"500,300\">"
    u"<name type=\"BSTR\">Gate</name><port type=\"INT32\" min=\"1\" max=\"65535\">80</port>"
    u"<ptz displayname=\"`PTZ\"><speed type=\"INT32\">5</speed></ptz>"
    u"</cam>"
    u"</config>";

// Each test gets its own freshly loaded document, while the class registrations are made once for
// the whole suite.
class Helpers : public OffscreenTest {
protected:
    static void SetUpTestSuite()
    {
        OffscreenTest::SetUpTestSuite();
        RegisterConfigRootClass();
        DWORD cookie = 0;
        // CXmlPropDlgEx::Init makes its control with CoCreateInstance, so the class object has to
        // be registered before a test opens a dialog.
        ASSERT_EQ(RegisterStaticClass<CreateOptionTreeCtrl>(CLSID_OptionTreeCtrl, &cookie), S_OK);
    }
    void SetUp() override
    {
        config = std::make_unique<XmlConfig::CXmlConfig>();
        ASSERT_EQ(config->Load(nullptr, CComBSTR(kDoc)), S_OK);
    }
    // The whole document as text, so that comparing two calls shows a difference in any part of
    // it, not just in the node a test touched.
    std::u16string Xml()
    {
        CComBSTR xml;
        EXPECT_EQ(config->m_spConfigRoot->GetXml(&xml), S_OK);
        return std::u16string(xml.View());
    }
    // Looks the path up anew on each call and gives a null pointer when the root, the selection or
    // the interface is not there.
    ComPtr<IConfigElement> Element(const char16_t* path)
    {
        // The document's current root: a restored text brings new nodes.
        ComPtr<IConfigElement> root;
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> element;
        if (SUCCEEDED(config->m_spConfigRoot->GetRootElement(&root)) && root &&
            SUCCEEDED(root->SelectSingle(CComBSTR(path), &found)) && found)
            (void)found->QueryInterface(&element);
        return element;
    }
    // Only meaningful from a callback that runs while a dialog is open: with no modal widget, or
    // one of another type, the cast gives null.
    static CModalPropTree* Host() { return dynamic_cast<CModalPropTree*>(QApplication::activeModalWidget()); }
    std::unique_ptr<XmlConfig::CXmlConfig> config;
};

TEST_F(Helpers, FakeRootServesOneElementAndCounts)
{
    // A fake root made without an element is valid: GetRootElement succeeds and hands out null
    // until SetConfigElement supplies one.
    ComPtr<IConfigRoot> fake;
    ASSERT_EQ(XmlConfig::CreateFakeConfigRoot(nullptr, &fake), S_OK);
    ComPtr<IConfigElement> root;
    EXPECT_EQ(fake->GetRootElement(&root), S_OK);
    EXPECT_FALSE(root);
    auto* object = static_cast<XmlConfig::CFakeConfigRoot*>(fake.Get());
    EXPECT_EQ(object->SetConfigElement(nullptr), E_POINTER);
    ComPtr<IConfigElement> cam = Element(u"cam");
    ASSERT_EQ(object->SetConfigElement(cam), S_OK);
    ASSERT_EQ(fake->GetRootElement(&root), S_OK);
    EXPECT_EQ(root.Get(), cam.Get());
    CComBSTR xml;
    EXPECT_EQ(fake->GetXml(&xml), E_NOTIMPL);
    EXPECT_EQ(fake->LoadXml(CComBSTR(u"<a/>")), E_NOTIMPL);
}

TEST_F(Helpers, CancelRestoresTheDocumentTextExactly)
{
    const std::u16string before = Xml();
    XmlConfig::CXmlPropDlgEx dialog;
    ASSERT_EQ(dialog.Init(config->m_spConfigRoot, nullptr, nullptr, nullptr), S_OK);
    // ShowDlg blocks in a modal event loop, so the steps are queued beforehand and run inside that
    // loop. The callback has to end with a button click, because ShowDlg returns only once the
    // dialog is closed.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(Host(), nullptr);
        // The edit goes straight into the live document, past the tree, so only reloading the
        // saved text can undo it.
        ASSERT_EQ(Element(u"cam/name")->SetText(CComBSTR(u"Changed")), S_OK);
        Host()->CancelButton()->click();
    });
    // The same dialog object is shown twice. That works because ShowDlg saves the text and sets
    // the root again on each call.
    EXPECT_EQ(dialog.ShowDlg(config->m_spConfigRoot, u"cam"), S_FALSE);
    EXPECT_EQ(Xml(), before);

    QTimer::singleShot(0, [&] {
        ASSERT_NE(Host(), nullptr);
        // As if typed: the document's value read into the nested tree's items.
        ASSERT_EQ(Element(u"cam/name")->SetText(CComBSTR(u"Kept")), S_OK);
        ASSERT_EQ(Host()->findChild<CPropTreeDlg*>()->UpdateConfigElement(false), S_OK);
        Host()->OkButton()->click();
    });
    EXPECT_EQ(dialog.ShowDlg(config->m_spConfigRoot, u"cam"), S_OK);
    EXPECT_NE(Xml().find(u"Kept"), std::u16string::npos);
}

TEST_F(Helpers, NestedModalEditCancelRestoresTheElementInPlace)
{
    const std::u16string before = Xml();
    ComPtr<IConfigElement> cam = Element(u"cam");
    // RunModalEdit takes the parent window, the background and the custom property handler from
    // this owner.
    CPropTreeDlg owner;
    ASSERT_EQ(owner.SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
    owner.show();
    QApplication::processEvents();
    QTimer::singleShot(0, [&] {
        ASSERT_NE(Host(), nullptr);
        EXPECT_EQ(Host()->size(), QSize(500, 300)) << "the element's own size";
        EXPECT_EQ(Host()->windowTitle(), QString("Gate"));
        // Three kinds of change, one for each thing RestoreElement must put back: the text of a
        // child, a removed child element and an added attribute.
        ASSERT_EQ(Element(u"cam/name")->SetText(CComBSTR(u"Changed")), S_OK);
        ASSERT_EQ(Element(u"cam/ptz")->Remove(), S_OK);
        // This attribute is not in the snapshot, so it goes away only because the restore clears
        // all attributes before it copies the old ones back.
        ComPtr<IConfigAttribute> extra;
        ASSERT_EQ(cam->CreateAttribute(CComBSTR(u"extra"), &extra), S_OK);
        Host()->CancelButton()->click();
    });
    EXPECT_EQ(XmlConfig::RunModalEdit(&owner, cam), S_FALSE);
    EXPECT_EQ(Xml(), before);
    ComPtr<IConfigElement> again = Element(u"cam");
    ASSERT_TRUE(again);
    // The pointer in cam was taken before the edit. Equality here shows that the content was
    // replaced inside the node, not the node itself, which is what holders of the element depend
    // on.
    EXPECT_EQ(again->CompareRef(cam.Get()), S_OK) << "the node itself stays";

    QTimer::singleShot(0, [&] {
        ASSERT_NE(Host(), nullptr);
        // As if typed: the document's value read into the nested tree's items.
        ASSERT_EQ(Element(u"cam/name")->SetText(CComBSTR(u"Door")), S_OK);
        ASSERT_EQ(Host()->findChild<CPropTreeDlg*>()->UpdateConfigElement(false), S_OK);
        Host()->OkButton()->click();
    });
    // After OK no restore takes place, so the text set in the callback must still be in the
    // document.
    EXPECT_EQ(XmlConfig::RunModalEdit(&owner, cam), S_OK);
    EXPECT_NE(Xml().find(u"Door"), std::u16string::npos);
}

TEST_F(Helpers, DemoSplitterPercentageAppliesToTheFinalWidth)
{
    ASSERT_EQ(config->Load(nullptr, CComBSTR(OptionTreeDemo::kSample)), S_OK);
    // Starting at -1 makes the width check below fail if the callback never got as far as
    // measuring.
    int splitter = -1;
    int width = -1;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(Host(), nullptr);
        // Handles the pending layout events first, so that the splitter and the width are read
        // after the dialog has its final size.
        QApplication::processEvents();
        auto* tree = Host()->findChild<CPropTreeDlg*>();
        ASSERT_NE(tree, nullptr);
        splitter = tree->Grid().GetSplitterPosition();
        width = tree->Grid().width();
        Host()->CancelButton()->click();
    });
    EXPECT_EQ(XmlConfig::CXmlPropDlgEx::ShowDlg(config->m_spConfigRoot, nullptr, nullptr, nullptr), S_FALSE);
    ASSERT_GT(width, 400);   // the document's "size" of 720 x 520, less the navigation tree
    // Integer arithmetic, rounding down: a grid 501 wide gives 40 * 501 / 100 = 200. A percentage
    // applied to an earlier, different width would miss this value.
    EXPECT_EQ(splitter, 40 * width / 100);
}

TEST_F(Helpers, Screenshot)
{
    config = std::make_unique<XmlConfig::CXmlConfig>();
    // Replaces the document from SetUp with one item for each of several value types. The last one
    // is invalid on purpose: the parser turns its check_value into "<100", so its rule compares
    // 500 < 100 and fails.
    ASSERT_EQ(config->Load(nullptr, CComBSTR(
        u"<config displayname=\"`Site\" splitter=\"45%\">"
        u"<cams displayname=\"`Cameras\" expand=\"true\">"
        u"<cam displayname=\"`Gate\" expand=\"true\">"
        u"<name type=\"BSTR\" info=\"`Camera name\">Gate</name>"
        u"<port type=\"INT32\" min=\"1\" max=\"65535\">80</port>"
        u"<zoom type=\"DOUBLE\">1.5</zoom>"
        u"<enabled type=\"bool\">true</enabled>"
        u"<address type=\"IP\">127.0.0.1</address>"
        u"<color type=\"RGBQUAD\">#ff8000</color>"
        u"<limit type=\"INT32\" check_value=\"&lt;100\">500</limit>"
        u"</cam>"
        u"<cam displayname=\"`Door\" custom=\"modal-edit\"><name type=\"BSTR\">Door</name></cam>"
        u"</cams></config>")), S_OK);
    ComPtr<IOptionTreeCtrl> tree;
    // Calls the factory function directly, so this test does not go through the class
    // registration.
    ASSERT_EQ(CreateOptionTreeCtrl(nullptr, IIDOf<IOptionTreeCtrl>(), reinterpret_cast<void**>(&tree)), S_OK);
    ComPtr<IControl> control;
    ASSERT_EQ(tree->QueryInterface(&control), S_OK);
    ASSERT_EQ(tree->SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(Host(), nullptr);
        // A fixed size keeps the picture's dimensions independent of the dialog's default.
        Host()->resize(640, 420);
        Host()->OkButton()->click();   // the failing limit is marked and the dialog stays
        QApplication::processEvents();
        GrabToFile(Host(), "optiontreectrl_modal");
        Host()->CancelButton()->click();
    });
    // The earlier OK was refused and left the dialog open, so the result comes from the Cancel
    // click.
    EXPECT_EQ(control->Show(TRUE), S_FALSE);
}

}   // namespace XmlPropDlgExTest
