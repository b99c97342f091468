// The OptionTreeCtrl class over a described document: its error table, the child window,
// the modal host with its placement, resizing and apply check, and the thread check.

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <thread>

#include <gtest/gtest.h>

#include "configuration/optiontree/ctrl/modalproptree.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"
#include "platform/com/comobject.h"
#include "testsupport/offscreen.h"

// LeakSanitizer looks this function up by its C name and ignores leaks whose stack matches the
// pattern, so allocations kept by fontconfig do not fail the run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace OptionTreeCtrlTest {

// The values are picked for the tests below: a = 50 and b = 60 both break the rule "<10", which
// gives exactly two errors, and "size" sets the opening size of the modal dialog. There is no
// "offset", so the default applies.
constexpr char16_t kCameras[] =
    u"<config displayname=\"`Cameras\" size=\"600,400\">"
    u"<cam displayname=\"`Gate\" expand=\"true\">"
    u"<name type=\"BSTR\" info=\"`Camera name\">Gate</name>"
    u"<port type=\"INT32\" min=\"1\" max=\"65535\">80</port>"
    u"<zoom type=\"DOUBLE\">1.5</zoom>"
    u"<enabled type=\"bool\">true</enabled>"
    u"<address type=\"IP\">127.0.0.1</address>"
    u"<a type=\"INT32\" check_value=\"&lt;10\">50</a>"
    u"<b type=\"INT32\" check_value=\"&lt;10\">60</b>"
    u"</cam>"
    u"</config>";

// Each test gets a fresh control, seen through both of its interfaces. A document is loaded only
// by the tests that call Load(), so the state before SetConfigRoot() can be tested as well.
class Ctrl : public OffscreenTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the one of the base class, which therefore has to be called
        // by hand.
        OffscreenTest::SetUpTestSuite();
        RegisterConfigRootClass();
    }
    void SetUp() override
    {
        ASSERT_EQ(CreateOptionTreeCtrl(nullptr, IIDOf<IOptionTreeCtrl>(), reinterpret_cast<void**>(&tree)), S_OK);
        ASSERT_EQ(tree->QueryInterface(&control), S_OK);
    }
    void Load(const char16_t* xml = kCameras)
    {
        config = std::make_unique<XmlConfig::CXmlConfig>();
        ASSERT_EQ(config->Load(nullptr, CComBSTR(xml)), S_OK);
    }
    void TearDown() override
    {
        // Both references go here, before the fixture destroys config, so the tree is deleted
        // while its document still exists.
        control = nullptr;
        tree = nullptr;
        QApplication::processEvents();
    }
    std::unique_ptr<XmlConfig::CXmlConfig> config;
    ComPtr<IOptionTreeCtrl> tree;
    ComPtr<IControl> control;
};

TEST_F(Ctrl, AnswersItsInterfacesOnly)
{
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(tree->QueryInterface(&unknown), S_OK);
    // The control uses such a handler but does not implement it, so its interface map has no entry
    // for it.
    ComPtr<ICustomPropertyHandler> handler;
    EXPECT_EQ(tree->QueryInterface(&handler), E_NOINTERFACE);
    EXPECT_EQ(control->Reserved1(0, 0), E_NOTIMPL);
    EXPECT_EQ(control->Reserved2(0, 0), E_NOTIMPL);
}

TEST_F(Ctrl, ErrorTable)
{
    ComPtr<IUnknown> element;
    EXPECT_EQ(tree->GetElement(CComBSTR(u"cam"), &element), HRESULT(0x8007139F)) << "no root yet";
    // A made-up non-null value, never dereferenced; it shows that GetWindow() clears the output
    // even when it fails.
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(control->GetWindow(nullptr), E_POINTER);
    EXPECT_EQ(control->GetWindow(&window), E_UNEXPECTED);
    EXPECT_EQ(window, nullptr);

    Load();
    ASSERT_EQ(tree->SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
    // 0x80070490 is kNotFound: the path is well formed but matches no node, unlike the missing
    // root above, which gave kInvalidState.
    EXPECT_EQ(tree->GetElement(CComBSTR(u"nothing/here"), &element), HRESULT(0x80070490));
    EXPECT_FALSE(element);
    EXPECT_EQ(tree->GetElement(CComBSTR(u"cam/name"), &element), S_OK);
    EXPECT_TRUE(element);

    ComPtr<IConfigElement> focused;
    EXPECT_EQ(tree->GetFocusedItem(&focused), HRESULT(0x80070490)) << "nothing focused";
    EXPECT_EQ(tree->SetCustomPropertyHandler(nullptr), S_FALSE);

    // Sets the value that must still hold at the HasNavigation() check below, after the refused
    // call with FALSE.
    EXPECT_EQ(tree->ShowNavigation(TRUE), S_OK) << "before the window exists";
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    ASSERT_EQ(control->SetParentWindow(&parent), S_OK);
    ASSERT_EQ(control->Show(FALSE), S_OK);
    EXPECT_EQ(tree->ShowNavigation(FALSE), HRESULT(0x8007139F));
    ASSERT_EQ(control->GetWindow(&window), S_OK);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &parent);
    EXPECT_EQ(window->geometry(), parent.rect()) << "the child covers the parent";
    auto* dialog = dynamic_cast<CPropTreeDlg*>(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->HasNavigation()) << "the late call changed nothing";

    // This is the cam/name element found above, now reached as IConfigElement.
    ComPtr<IConfigElement> port;
    ASSERT_EQ(element->QueryInterface(&port), S_OK);
    EXPECT_EQ(tree->SetFocusOn(port), S_OK);
    ASSERT_EQ(tree->GetFocusedItem(&focused), S_OK);
    // Compares the nodes, not the pointers, since two interface pointers may stand for one node.
    EXPECT_EQ(focused->CompareRef(port.Get()), S_OK) << "the same node";
    EXPECT_EQ(tree->SetFocusOn(nullptr), E_INVALIDARG);

    // Two failing rules: both marked, the answer S_FALSE.
    EXPECT_EQ(tree->CanApply(), S_FALSE);
    // A count of 2 shows that the check goes on after the first failing item.
    EXPECT_EQ(dialog->ErrorCount(), 2u);
    // Update() is accepted although the rules have just failed; checking first is up to the
    // caller.
    EXPECT_EQ(tree->Update(), S_OK);
    // In the other order the parent would delete the tree as its child, and FinalRelease() would
    // find a null pointer.
    control = nullptr;
    tree = nullptr;   // the window dies with the object, before its parent
}

// The smallest object that can be passed as a handler; the test looks only at the answers of the
// setter.
struct NullHandler : ComObjectRoot, ICustomPropertyHandler {
    BEGIN_COM_MAP(NullHandler)
        COM_INTERFACE_ENTRY(ICustomPropertyHandler)
    END_COM_MAP()
    STDMETHODIMP EditProperty(IConfigElement*) override { return S_OK; }
    STDMETHODIMP OnChange(IConfigElement*) override { return S_FALSE; }
};

TEST_F(Ctrl, HandlerIsSetAndCleared)
{
    ComObject<NullHandler>* raw = nullptr;
    ASSERT_EQ(CreateComObject<NullHandler>(&raw), S_OK);
    ComPtr<ICustomPropertyHandler> handler;
    handler.Attach(raw);
    EXPECT_EQ(tree->SetCustomPropertyHandler(handler.Get()), S_OK);
    // Takes the branch that skips the tree's setter because the handler is unchanged, and still
    // answers S_OK.
    EXPECT_EQ(tree->SetCustomPropertyHandler(handler.Get()), S_OK) << "the same again";
    EXPECT_EQ(tree->SetCustomPropertyHandler(nullptr), S_FALSE);
}

TEST_F(Ctrl, EveryMethodRefusesAnotherThread)
{
    Load();
    std::vector<HRESULT> results;
    // Four of these calls are refused by Dialog(), while SetParentWindow() and GetWindow() make
    // the check themselves. The worker only collects the results; they are read after join(), so
    // the vector needs no lock.
    std::thread other([&] {
        HWND window = nullptr;
        results.push_back(tree->SetConfigRoot(config->m_spConfigRoot, nullptr));
        results.push_back(tree->CanApply());
        results.push_back(tree->ShowNavigation(TRUE));
        results.push_back(control->SetParentWindow(nullptr));
        results.push_back(control->GetWindow(&window));
        results.push_back(control->Show(FALSE));
    });
    other.join();
    for (HRESULT hr : results)
        EXPECT_EQ(hr, RPC_E_WRONG_THREAD);
}

TEST(ModalPlacement, CentredPlusOffsetClampedAndOnScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QRect owner(0, 0, 1920, 1080);
    struct Case {
        QSize size;
        QPoint offset;
        QRect expected;
    } cases[] = {
        {{600, 400}, {10, 10}, {670, 350, 600, 400}},
        {{600, 400}, {0, 0}, {660, 340, 600, 400}},
        {{-5, 100000}, {10, 10}, {870, 0, 200, 1080}},
        {{600, 400}, {5000, -5000}, {1320, 0, 600, 400}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CModalPropTree::Placement(owner, screen, c.size, c.offset), c.expected)
            << c.size.width() << "," << c.size.height();
    EXPECT_EQ(CModalPropTree::ParsePair(u"600,400"), QPoint(600, 400));
    // Spaces around the numbers and a negative value are accepted; limits are applied by
    // Placement, not by the parser.
    EXPECT_EQ(CModalPropTree::ParsePair(u" -5 , 7"), QPoint(-5, 7));
    for (const char16_t* bad : {u"", u"600", u"a,b", u"1,2,3", u"99999999999,1"})
        EXPECT_FALSE(CModalPropTree::ParsePair(bad).has_value()) << QString::fromUtf16(bad).toStdString();
}

TEST_F(Ctrl, ModalStaysOpenOnFailingOkAndKeepsButtonsOnResize)
{
    Load();
    ASSERT_EQ(tree->SetConfigRoot(config->m_spConfigRoot, CComBSTR(u"cam")), S_OK);
    bool stayedOpen = false;
    QSize opened;
    QPoint okFromCorner;
    QPoint okAfterResize;
    QSize treeGrowth;
    // Show(TRUE) blocks in its own event loop, so the steps are queued beforehand and run once
    // that loop turns. The locals captured by reference outlive them, because Show() returns only
    // after the dialog has closed.
    QTimer::singleShot(0, [&] {
        auto* host = dynamic_cast<CModalPropTree*>(QApplication::activeModalWidget());
        ASSERT_NE(host, nullptr);
        opened = host->size();
        EXPECT_EQ(host->Aligners().Size(), 3u);   // the tree, OK and Cancel
        host->OkButton()->click();   // two rules fail
        QApplication::processEvents();
        stayedOpen = host->isVisible();
        const QSize treeBefore = host->findChild<CPropTreeDlg*>()->size();
        // The distance from the lower right corner to the button, which has to be the same after
        // the resize.
        okFromCorner = QPoint(host->width(), host->height()) - host->OkButton()->pos();
        host->resize(host->width() + 50, host->height() + 30);
        QApplication::processEvents();
        okAfterResize = QPoint(host->width(), host->height()) - host->OkButton()->pos();
        // Anchored on all four edges, the tree has to take up the whole growth of 50 x 30.
        treeGrowth = host->findChild<CPropTreeDlg*>()->size() - treeBefore;
        host->CancelButton()->click();
    });
    EXPECT_EQ(control->Show(TRUE), S_FALSE);
    EXPECT_TRUE(stayedOpen);
    // The size comes from the outer config element, although the root was set with the path "cam".
    EXPECT_EQ(opened, QSize(600, 400));
    EXPECT_EQ(okAfterResize, okFromCorner);
    EXPECT_EQ(treeGrowth, QSize(50, 30));
}

TEST_F(Ctrl, ModalOkWhenRulesPass)
{
    // The port has no rule to break, so the first click on OK passes the apply check and closes
    // the dialog.
    Load(u"<config displayname=\"`Cameras\"><cam><port type=\"INT32\">80</port></cam></config>");
    ASSERT_EQ(tree->SetConfigRoot(config->m_spConfigRoot, nullptr), S_OK);
    QTimer::singleShot(0, [&] {
        auto* host = dynamic_cast<CModalPropTree*>(QApplication::activeModalWidget());
        ASSERT_NE(host, nullptr);
        // The leading backquote of the displayname does not appear in the title.
        EXPECT_EQ(host->windowTitle(), QString("Cameras"));
        host->OkButton()->click();
    });
    EXPECT_EQ(control->Show(TRUE), S_OK);
}

}   // namespace OptionTreeCtrlTest
