// Rule scripts: a composed rule through the script site's dispatch bridge (the rule
// functions on a real document) against the same script evaluated by a bare engine with
// the DOM calls stubbed in JavaScript. A rule should take under 100 us and stay within 3x
// of the stubbed script.

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <benchmark/benchmark.h>

#include "configuration/optiontree/jsglobalfunctionset.h"
#include "configuration/optiontree/scriptsite.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

namespace {

// True only if 'port' is looked up from the context element, the second item, and
// '/config/net/port' from the document root: the first item would give 80. Because && stops at the
// first false operand, a true result also shows that all three functions were called.
constexpr char16_t kRule[] =
    u"SelectOne('port').text == '81' && SelectAll('/config/net/port').length == 2 && !IsOnApply()";

// The answers match what the real document gives (81, two ports, not on apply), so this run also
// evaluates every operand of the rule instead of stopping early.
constexpr char kStubs[] =
    "function SelectOne(p) { return { text: '81', nodeName: 'port' }; }"
    "function SelectAll(p) { return { length: 2, item: function (i) { return null; } }; }"
    "function IsOnApply() { return false; }";

QCoreApplication& Application()
{
    // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
    // long as the application object does.
    static int argc = 1;
    static char name[] = "optiontree_bench";
    static char* argv[] = {name, nullptr};
    // Built on the first call and shared by both benchmarks, since Qt allows one application
    // object per process.
    static QCoreApplication application(argc, argv);
    return application;
}

void BM_RuleThroughBridge(benchmark::State& state)
{
    (void)Application();
    RegisterConfigRootClass();
    XmlConfig::CXmlConfig config;
    if (FAILED(config.Load(nullptr, CComBSTR(u"<config><cams><item><port>80</port></item><item><port>81</port>"
                                             u"</item></cams><net><port>1</port><port>2</port></net></config>")))) {
        state.SkipWithError("document did not load");
        return;
    }
    ComPtr<IUnknown> found;
    ComPtr<IConfigElement> element;
    // XPath positions start at 1, so item[2] is the item with port 81. The || leaves found
    // untouched when the selection failed.
    if (FAILED(config.m_spRootElement->SelectSingle(CComBSTR(u"cams/item[2]"), &found)) ||
        FAILED(found->QueryInterface(&element))) {
        state.SkipWithError("element not found");
        return;
    }
    ScriptSite::CScriptSite site;
    ComPtr<OptionTree::CJSGlobalFunctionSet> functions;
    if (FAILED(OptionTree::InitializeRuleScripts(site, functions))) {
        state.SkipWithError("no script site");
        return;
    }
    for (auto _ : state) {
        VARIANT result;
        VariantInit(&result);
        // Success alone is not enough: a rule that evaluates to a string or to false also ends the
        // run.
        if (FAILED(OptionTree::EvalScript(site, *functions, kRule, element.Get(), &result, false)) ||
            result.vt != VT_BOOL || result.boolVal != VARIANT_TRUE) {
            state.SkipWithError("the rule failed");
            break;
        }
        VariantClear(&result);
    }
}
BENCHMARK(BM_RuleThroughBridge)->Unit(benchmark::kMicrosecond);

void BM_RuleWithStubs(benchmark::State& state)
{
    (void)Application();
    QJSEngine engine;
    (void)engine.evaluate(QString::fromLatin1(kStubs));
    // Converted once outside the loop, so the timing covers only the evaluation of the rule.
    const QString rule = QString::fromUtf16(kRule);
    for (auto _ : state) {
        const QJSValue value = engine.evaluate(rule);
        // A script exception comes back as an error object, which is not a boolean and so fails
        // here too.
        if (!value.isBool() || !value.toBool()) {
            state.SkipWithError("the stubbed rule failed");
            break;
        }
    }
}
BENCHMARK(BM_RuleWithStubs)->Unit(benchmark::kMicrosecond);

}   // namespace

BENCHMARK_MAIN();
