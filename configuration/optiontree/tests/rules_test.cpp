// Rule scripts through the site's bridge: the global function set ("jsgfs") on a current
// element, DOM nodes and lists reached from it, argument and name failures, traced script
// errors and the sandbox with items added.

#include <string>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "configuration/optiontree/jsglobalfunctionset.h"
#include "configuration/optiontree/scriptsite.h"
#include "trace/tests/engine_fixture.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"
#include "platform/com/typeinfo.h"

namespace OptionTreeRulesTest {

using OptionTree::CJSGlobalFunctionSet;
using ScriptSite::CScriptSite;

std::string Narrow(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

// All four ports have different numbers, so an expected text tells exactly which node was
// selected. The name "Cam" is the beginning of "Camera", which would expose a comparison by
// prefix.
constexpr char16_t kDocument[] =
    u"<config><cams><item name=\"Cam\"><port>80</port></item>"
    u"<item name=\"Camera\"><port>81</port><alias>Camera</alias></item></cams>"
    u"<net><port>8080</port><port>8081</port></net></config>";

class Rules : public TraceEngineTest {
protected:
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static. The check for an existing instance is needed because a process may have only one
    // application object, and another suite may have created it already.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "optiontree_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication application(argc, argv);
        RegisterConfigRootClass();
    }
    // The base fixture comes first, because ScriptErrors reads the writes recorded by its engine.
    // The second item becomes the default current element: it has a sibling of the same name
    // before it, so a path to it must carry a position.
    void SetUp() override
    {
        TraceEngineTest::SetUp();
        ASSERT_EQ(m_config.Load(nullptr, CComBSTR(kDocument)), S_OK);
        ASSERT_EQ(OptionTree::InitializeRuleScripts(m_site, m_functions), S_OK);
        m_second = Element(u"cams/item[2]");
        ASSERT_TRUE(m_second);
    }

    // Paths start at the <config> root element. No match, or a malformed path, gives a null
    // pointer.
    ComPtr<IConfigElement> Element(const char16_t* path)
    {
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> element;
        if (SUCCEEDED(m_config.m_spRootElement->SelectSingle(CComBSTR(path), &found)) && found)
            (void)found->QueryInterface(&element);
        return element;
    }
    // The rule's completion value as text, or "FAILED" when the evaluation fails.
    std::string Eval(std::u16string_view script, IConfigElement* element = nullptr, bool onApply = false)
    {
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = OptionTree::EvalScript(m_site, *m_functions, script, element ? element : m_second.Get(),
                                                  &result, onApply);
        // Also remains the answer when the evaluation succeeds but its value has no text form.
        std::string text = "FAILED";
        if (SUCCEEDED(hr)) {
            VARIANT converted;
            VariantInit(&converted);
            if (result.vt == VT_EMPTY)
                text = "undefined";
            else if (result.vt == VT_NULL)
                text = "null";
            else if (result.vt == VT_DISPATCH)
                text = "object";
            else if (SUCCEEDED(VariantChangeType(&converted, &result, 0, VT_BSTR)))
                text = BstrToUtf8(converted.bstrVal);
            VariantClear(&converted);
        }
        // The value may hold a string or an object reference, so it is cleared on each path; after
        // a failed evaluation it was at least initialised.
        VariantClear(&result);
        return text;
    }
    // Collects the lines from all writes recorded so far, so within one test the count grows with
    // each failing rule.
    std::vector<std::string> ScriptErrors() const
    {
        std::vector<std::string> lines;
        for (const SRecordedWrite& write : m_engine.Writes())
            if (write.text && write.text->starts_with("ScriptError: "))
                lines.push_back(*write.text);
        return lines;
    }

    // Declared first and therefore destroyed last, after the site, the function set and the
    // element reference into this document.
    XmlConfig::CXmlConfig m_config;
    CScriptSite m_site;
    ComPtr<CJSGlobalFunctionSet> m_functions;
    ComPtr<IConfigElement> m_second;
};

TEST_F(Rules, SelectionsFromTheCurrentElement)
{
    // XPath positions count from 1, but item() counts from 0: item(1) gives 8081, the second port
    // of <net>. An index past the end gives null, not an error. In the case of "811", the text
    // "81" and the length 1 are joined as strings.
    const struct {
        const char16_t* script;
        const char* expected;
    } cases[] = {
        {u"SelectOne('port').text", "81"},
        {u"SelectOne('port').nodeName", "port"},
        {u"SelectOne('.').getAttribute('name')", "Camera"},
        {u"SelectOne('.').getAttribute('missing') === null", "True"},
        {u"SelectOne('port').xml", "<port>81</port>"},
        {u"SelectOne('nothing') === null", "True"},
        {u"SelectOne('((') === null", "True"},            // a malformed path selects nothing
        {u"SelectOne(5) === null", "True"},               // a number becomes the text "5"
        {u"SelectAll('nothing').length", "0"},
        {u"SelectAll('/config/net/port').length", "2"},
        {u"SelectAll('/config/net/port').item(1).text", "8081"},
        {u"SelectAll('/config/net/port').item(7) === null", "True"},
        {u"SelectOne('..').selectNodes('item').item(0).getAttribute('name')", "Cam"},
        {u"SelectOne('..').selectSingleNode('item[2]/alias').text", "Camera"},
        // Names are matched without regard to case; the item is reachable by its name too.
        {u"selectone('port').text + jsgfs.SELECTALL('port').length", "811"},
        {u"typeof SelectOne", "function"},
        {u"'SetValue' in jsgfs", "True"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.script), c.expected) << Narrow(c.script);
    // Empty selections and malformed paths are ordinary results, so none of the rows may leave a
    // script error in the trace.
    EXPECT_TRUE(ScriptErrors().empty());
}

// If current() became a path without a position, it would stand for both items. Both names, Cam
// and Camera, would then match, and the first selection would return 2 instead of 1.
TEST_F(Rules, CurrentIsReplacedByThePathWithPositionSteps)
{
    // The second item's path carries its position step: the comparison finds it alone.
    EXPECT_EQ(Eval(u"SelectAll('/config/cams/item[@name=current()/@name]').length"), "1");
    EXPECT_EQ(Eval(u"SelectOne('current()/port').text"), "81");
    // The replacement follows the element given to this evaluation: the same script now reads the
    // first item's port.
    EXPECT_EQ(Eval(u"SelectOne('current()/port').text", Element(u"cams/item[1]").Get()), "80");
    // Every occurrence is replaced.
    EXPECT_EQ(Eval(u"SelectAll('current()/port | current()/alias').length"), "2");
    // SetValue leaves "current()" alone: outside a style sheet the target fails.
    EXPECT_EQ(Eval(u"SetValue('current()/port', '1')"), "False");
    // The refused SetValue must not have touched the port.
    EXPECT_EQ(Eval(u"SelectOne('port').text"), "81");
}

TEST_F(Rules, SetValueWritesAPathsTextOrTheLiteral)
{
    // The rows build on each other, since they share one document. After the fourth row the port
    // holds "nothing", and the next two rows expect it unchanged, because one has no target and
    // the other a malformed one. Reordering the rows would change the expected ports.
    const struct {
        const char16_t* script;
        const char* result;
        const char* port;   // the second item's port afterwards
    } cases[] = {
        {u"SetValue('port', '/config/net/port[2]')", "True", "8081"},   // the selected node's text
        {u"SetValue('port', 'plain text')", "True", "plain text"},      // no path: the text itself
        {u"SetValue('port', 'alias')", "True", "Camera"},
        {u"SetValue('port', 'nothing')", "True", "nothing"},            // selects nothing: literal
        {u"SetValue('nothing', 'x')", "True", "nothing"},               // no target: still true
        {u"SetValue('((', 'x')", "False", "nothing"},                   // a malformed target
        {u"SetValue('port | alias', \"it's & <done>\")", "True", "it's & <done>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(c.script), c.result) << Narrow(c.script);
        EXPECT_EQ(Eval(u"SelectOne('port').text"), c.port) << Narrow(c.script);
    }
    // The last row's target selects two nodes, so the alias must have received the text as well.
    // The markup characters come back as plain text.
    EXPECT_EQ(Eval(u"SelectOne('alias').text"), "it's & <done>");
    EXPECT_TRUE(ScriptErrors().empty());
}

TEST_F(Rules, IsOnApplyFollowsTheLastReInit)
{
    // The flag goes with each evaluation: a value left over from the previous rule would make the
    // second or the third line fail.
    EXPECT_EQ(Eval(u"IsOnApply()", nullptr, true), "True");
    EXPECT_EQ(Eval(u"IsOnApply()", nullptr, false), "False");
    EXPECT_EQ(Eval(u"IsOnApply() ? 'apply' : 'edit'", Element(u"net").Get(), true), "apply");
    // Without a node the functions answer null and false.
    EXPECT_FALSE(m_functions->ReInit(u"/config", nullptr, 0));
    // Evaluates on the site directly, because EvalScript would set a current element again.
    // SelectOne gives null and SetValue gives false, which JavaScript joins to "nullfalse". The
    // lambda makes sure that the evaluation has run before its text is compared.
    EXPECT_EQ(Narrow([&] {
                  std::u16string text;
                  EXPECT_EQ(m_site.Evaluate(u"String(SelectOne('.')) + SetValue('a', 'b')", &text), S_OK);
                  return text;
              }()),
              "nullfalse");
}

TEST_F(Rules, WrongCallsAndUnknownNamesFailTheScript)
{
    // Covers too few and too many arguments, an unknown function, unknown members, a write to the
    // read-only text, and item() without its index. Every one has to raise a script error instead
    // of yielding undefined.
    for (const char16_t* bad : {u"SelectOne()", u"SelectOne('a', 'b')", u"SetValue('port')", u"IsOnApply(1)",
                                u"Frobnicate()", u"SelectOne('port').bogus", u"SelectOne('port').text = 'x'",
                                u"SelectAll('port').item()", u"jsgfs.Nothing()"}) {
        EXPECT_EQ(Eval(bad), "FAILED") << Narrow(bad);
        // Shows that the site still works after each failure, and that the attempted assignment of
        // 'x' left the port's text alone.
        EXPECT_EQ(Eval(u"SelectOne('port').text"), "81") << "after " << Narrow(bad);
    }
    // Nine bad scripts give nine lines: one for each failure and none for the working rules in
    // between.
    EXPECT_EQ(ScriptErrors().size(), 9u);
    EXPECT_NE(Narrow(m_site.LastError()), "x");
}

TEST_F(Rules, ScriptErrorIsOneTraceLineAndTheNextRuleWorks)
{
    // The rule spans two lines and breaks off in the second one, yet it must be reported as a
    // single trace line.
    EXPECT_EQ(Eval(u"var a = 1;\n(a +"), "FAILED");
    std::vector<std::string> lines = ScriptErrors();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("ScriptError: '")) << lines[0];
    EXPECT_NE(lines[0].find("' at source line '"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", line: "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(", pos: "), std::string::npos) << lines[0];

    EXPECT_EQ(Eval(u"throw new Error('boom')"), "FAILED");
    lines = ScriptErrors();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("boom"), std::string::npos) << lines[1];
    // The report quotes the failing source line, and the line number counts from 1 within the rule
    // itself.
    EXPECT_NE(lines[1].find("source line 'throw new Error('boom')', line: 1"), std::string::npos) << lines[1];

    EXPECT_EQ(Eval(u"throw 5"), "FAILED");   // a thrown value that is no Error object
    EXPECT_EQ(Eval(u"SelectOne('port').text"), "81");
    EXPECT_EQ(ScriptErrors().size(), 3u);
}

TEST_F(Rules, ElementWithoutPathIsRefusedBeforeTheScriptRuns)
{
    // Calls EvalScript directly, since Eval would replace the null element by the second item.
    EXPECT_EQ(OptionTree::EvalScript(m_site, *m_functions, u"var ran = true;", nullptr, nullptr, false), E_UNEXPECTED);
    std::u16string text;
    // A global variable outlives its evaluation, so "ran" would be visible here if the script had
    // been started.
    ASSERT_EQ(m_site.Evaluate(u"typeof ran", &text), S_OK);
    EXPECT_EQ(Narrow(text), "undefined");
}

TEST_F(Rules, ObjectsLiveForOneEvaluation)
{
    // Evaluate on the site does not choose a current element, so the function set is pointed at
    // the second item by hand.
    ASSERT_EQ(m_functions->ReInit(u"/config/cams/item[position()=2]", m_second.Get(), 0), true);
    ASSERT_EQ(m_site.Evaluate(u"var kept = SelectOne('port'); kept.text"), S_OK);
    // The variable "kept" survives in the engine, but the node behind it does not. A rule
    // therefore cannot store a node for a later rule; it has to select it again.
    EXPECT_EQ(m_site.Evaluate(u"kept.text"), DISP_E_EXCEPTION);
    // The completion value keeps its own reference.
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(m_site.Evaluate(u"SelectOne('alias')", &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    // In capitals, because member names are matched without regard to case on this interface too.
    LPOLESTR name = const_cast<LPOLESTR>(u"TEXT");
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(result.pdispVal->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT text;
    VariantInit(&text);
    ASSERT_EQ(result.pdispVal->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &text, nullptr, nullptr), S_OK);
    EXPECT_EQ(BstrToUtf8(text.bstrVal), "Camera");
    VariantClear(&text);
    // Drops the reference to the node and leaves the VARIANT empty for the next result. The
    // numbers stored below own nothing, so they need no clearing.
    VariantClear(&result);
    // Numbers come back as whole or real numbers.
    ASSERT_EQ(m_site.Evaluate(u"6 * 7", &result), S_OK);
    // A whole result such as 42 arrives as VT_I4, while 0.5 needs VT_R8.
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    ASSERT_EQ(m_site.Evaluate(u"0.5", &result), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
}

TEST_F(Rules, ItemsAndTheirTypeInformation)
{
    ComPtr<IUnknown> unknown;
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(m_site.GetItemInfo("other", ScriptSite::SCRIPTINFO_IUNKNOWN, &unknown, &info), TYPE_E_ELEMENTNOTFOUND);
    ASSERT_EQ(m_site.GetItemInfo("jsgfs", ScriptSite::SCRIPTINFO_IUNKNOWN | ScriptSite::SCRIPTINFO_ITYPEINFO,
                                 &unknown, &info),
              S_OK);
    ASSERT_TRUE(unknown && info);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // The four functions are SelectOne, SelectAll, SetValue and IsOnApply.
    EXPECT_EQ(attr->cFuncs, 4);
    // The attribute block belongs to the type information and has to be handed back to it, not
    // freed by the caller.
    info->ReleaseTypeAttr(attr);
    BSTR names[1] = {nullptr};
    UINT count = 0;
    // Member 4 is SetValue. The name is a BSTR that the caller frees.
    ASSERT_EQ(info->GetNames(4, names, 1, &count), S_OK);
    EXPECT_EQ(BstrToUtf8(names[0]), "SetValue");
    SysFreeString(names[0]);
    // Both references go now, because the counts below would otherwise include them.
    unknown = nullptr;
    info = nullptr;

    // The site counts its reference: closing it leaves ours alone.
    m_functions->AddRef();
    // Release returns the remaining count, so the pair of calls reads it without changing it. It
    // is above 1 while the site holds its reference, and exactly 1 after Close, when only
    // m_functions is left.
    EXPECT_GT(m_functions->Release(), 1u);
    EXPECT_EQ(m_site.Close(), S_OK);
    m_functions->AddRef();
    EXPECT_EQ(m_functions->Release(), 1u);
    // After Close there is nothing left to terminate, which S_FALSE reports. Evaluating fails, and
    // an item added now is accepted but cannot be looked up.
    EXPECT_EQ(m_site.Terminate(), S_FALSE);
    EXPECT_EQ(m_site.Evaluate(u"1"), E_POINTER);
    EXPECT_EQ(m_site.AddItem("jsgfs", static_cast<OptionTree::IJSGlobalFunctionSet*>(m_functions.Get()), true), S_OK);
    EXPECT_EQ(m_site.GetItemInfo("jsgfs", ScriptSite::SCRIPTINFO_IUNKNOWN, &unknown, nullptr),
              TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Rules, OnlyBuiltInsAndTheItemAreReachable)
{
    // The names cover globals that script hosts often offer and names that a bridge between script
    // and C++ might leak. typeof does not throw for an undeclared name, so a missing one simply
    // reads "undefined".
    for (const char16_t* name : {u"Qt", u"console", u"print", u"gc", u"require", u"XMLHttpRequest", u"bridge",
                                 u"invoke", u"lookup", u"globalLookup", u"handles", u"wrap", u"objectName"}) {
        std::u16string text;
        ASSERT_EQ(m_site.Evaluate(u"typeof " + std::u16string(name), &text), S_OK);
        EXPECT_EQ(Narrow(text), "undefined") << Narrow(name);
        // Looks for the same name on the prototype of the global object, where a plain typeof
        // might not reveal where it comes from. A lookup that throws counts as absent.
        ASSERT_EQ(m_site.Evaluate(u"try { typeof Object.getPrototypeOf(this)." + std::u16string(name) +
                                      u" } catch (e) { 'undefined' }",
                                  &text),
                  S_OK);
        EXPECT_EQ(Narrow(text), "undefined") << Narrow(name);
    }
    std::u16string text;
    ASSERT_EQ(m_site.Evaluate(u"typeof jsgfs + ' ' + typeof Math.max + ' ' + typeof JSON.parse", &text), S_OK);
    EXPECT_EQ(Narrow(text), "object function function");
    // The global object keeps its own prototype's members; unknown names stay undefined.
    ASSERT_EQ(m_site.Evaluate(u"this.hasOwnProperty('jsgfs') + ' ' + this.toString() + ' ' + ('toString' in this)", &text),
              S_OK)
        << Narrow(m_site.LastError());
    EXPECT_EQ(Narrow(text), "true [object Object] true");
    // typeof hides the difference between a missing name and one whose value is undefined. A plain
    // use must raise a ReferenceError, so the global object may not answer unknown names with
    // undefined.
    EXPECT_EQ(m_site.Evaluate(u"missingName + 1"), DISP_E_EXCEPTION);
    EXPECT_EQ(Narrow(m_site.LastError()), "ReferenceError: missingName is not defined");
    // The item's object offers its members only.
    EXPECT_EQ(m_site.Evaluate(u"jsgfs.objectName"), DISP_E_EXCEPTION);
    // deleteLater, like objectName, belongs to every QObject; a script that reached it could
    // destroy the object behind the item.
    EXPECT_EQ(m_site.Evaluate(u"jsgfs.deleteLater()"), DISP_E_EXCEPTION);
    EXPECT_EQ(m_site.Evaluate(u"Object.defineProperty(jsgfs, 'x', {value: 1})"), DISP_E_EXCEPTION);
    // With a null prototype the item does not inherit toString or other members of Object.
    EXPECT_EQ(m_site.Evaluate(u"Object.getPrototypeOf(jsgfs)", &text), S_OK);
    EXPECT_EQ(Narrow(text), "null");
}

TEST_F(Rules, EndlessRuleEndsWithinTheLimit)
{
    m_site.SetTimeLimit(std::chrono::milliseconds(200));
    // The loop calls into the function set on every turn, so the limit must also work when the
    // script keeps moving between engine and C++ code.
    EXPECT_EQ(Eval(u"while (SelectOne('port')) {}"), "FAILED");
    const std::vector<std::string> lines = ScriptErrors();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("time limit"), std::string::npos) << lines[0];
    // The interruption ends only that one rule; the next one runs on the same site.
    EXPECT_EQ(Eval(u"SelectOne('port').text"), "81");
}

}   // namespace OptionTreeRulesTest
