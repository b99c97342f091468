// CScriptSite: completion values, script errors that leave the site usable, the time limit
// and the sandbox's global object.

#include <chrono>
#include <string>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "configuration/optiontree/scriptsite.h"
#include "platform/base/hresult.h"

namespace OptionTreeScriptSiteTest {

using ScriptSite::CScriptSite;

// The engine needs an application object; one for the whole test program.
class ScriptSite : public ::testing::Test {
protected:
    // The arguments are static because the application object refers to them for as long as it
    // lives. The rule tests create theirs in the same way, so whichever suite runs first in a
    // process provides it.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "optiontree_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            static QCoreApplication application(argc, argv);
    }
};

std::string Narrow(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

TEST_F(ScriptSite, CompletionValuesAndBooleans)
{
    // The using declaration has to stand above the fixture: once the fixture is declared, the name
    // ScriptSite means that class in here and hides the namespace.
    CScriptSite site;
    struct SCase {
        const char16_t* script;
        const char16_t* completion;
    };
    // The completion value is that of the last expression, so the second script gives "xy" and not
    // "x". An undefined value becomes an empty text.
    const SCase cases[] = {
        {u"1 + 2", u"3"}, {u"var a = 'x'; a + 'y'", u"xy"}, {u"undefined", u""}, {u"(1 < 2)", u"true"},
    };
    for (const SCase& c : cases) {
        std::u16string completion;
        ASSERT_EQ(site.Evaluate(c.script, &completion), S_OK) << Narrow(c.script);
        EXPECT_EQ(Narrow(completion), Narrow(c.completion));
    }
    // One engine per site: globals survive between evaluations.
    ASSERT_EQ(site.Evaluate(u"var kept = 41;"), S_OK);
    // Starts as false, so the first check fails unless the call really writes the result.
    bool value = false;
    ASSERT_EQ(site.EvaluateBool(u"kept + 1 == 42", value), S_OK);
    EXPECT_TRUE(value);
    ASSERT_EQ(site.EvaluateBool(u"false", value), S_OK);
    EXPECT_FALSE(value);
    // Only a real boolean is accepted; the string 'true' is not converted by JavaScript's truth
    // rules.
    EXPECT_EQ(site.EvaluateBool(u"'true'", value), E_INVALIDARG);
}

TEST_F(ScriptSite, ErrorsFailAndTheNextScriptWorks)
{
    CScriptSite site;
    // A syntax error, a thrown Error, an unknown name and a property of null all end with the same
    // result code.
    for (const char16_t* bad : {u"(1 +", u"throw new Error('boom')", u"missingName + 1", u"null.x"}) {
        EXPECT_EQ(site.Evaluate(bad), DISP_E_EXCEPTION) << Narrow(bad);
        EXPECT_FALSE(site.LastError().empty()) << Narrow(bad);
        std::u16string completion;
        ASSERT_EQ(site.Evaluate(u"2 * 3", &completion), S_OK);
        EXPECT_EQ(completion, u"6");
        // A successful evaluation clears the message, so LastError describes the latest script
        // only.
        EXPECT_TRUE(site.LastError().empty());
    }
}

TEST_F(ScriptSite, EndlessLoopEndsWithinTheLimit)
{
    CScriptSite site(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(site.Evaluate(u"for (;;) {}"), DISP_E_EXCEPTION);
    // Far above the limit of 100 milliseconds, so a slow machine does not fail the test while an
    // endless loop still does.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::u16string completion;
    ASSERT_EQ(site.Evaluate(u"'alive'", &completion), S_OK);
    EXPECT_EQ(completion, u"alive");
}

TEST_F(ScriptSite, OnlyBuiltInsAreReachable)
{
    CScriptSite site;
    for (const char16_t* name : {u"Qt", u"console", u"print", u"gc", u"require", u"XMLHttpRequest", u"qsTr",
                                 u"importScripts", u"process", u"File"}) {
        std::u16string completion;
        // typeof gives "undefined" for a name that does not exist, where a plain use would throw.
        ASSERT_EQ(site.Evaluate(u"typeof " + std::u16string(name), &completion), S_OK);
        EXPECT_EQ(Narrow(completion), "undefined") << Narrow(name);
    }
    std::u16string completion;
    // Guards the other side: removing host globals must not take the language's own objects with
    // them.
    ASSERT_EQ(site.Evaluate(u"typeof Math.max + typeof JSON.parse + typeof RegExp", &completion), S_OK);
    EXPECT_EQ(Narrow(completion), "functionfunctionfunction");
}

}   // namespace OptionTreeScriptSiteTest
