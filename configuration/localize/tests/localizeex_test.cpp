/*
 * Drives CLocalizeEx with values written to a temporary registry and with modules registered in
 * memory, then checks what the resource loaders return and what the trace engine recorded. A
 * typical test writes the two language values, registers a module, calls LocalizeModule and reads
 * strings, captions and bitmaps back. The helper keeps its cached language and its localised flag
 * in static state, so the fixture resets it on both sides of a test, and tests that localise more
 * than once reset it in between. The last test works on the scanner directly and needs neither
 * registry nor that state.
 */
#include "configuration/localize/localizeex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "configuration/localize/resourcescanner.h"
#include "trace/tests/engine_fixture.h"
#include "platform/base/textconv.h"
#include "platform/registry/registry.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

constexpr LANGID kUkrainian = 0x422;   // a language no test module carries

// The trace holds the checked expression as source text, so this has to match the condition given
// to TRACE_FAILED_CHECK in LocalizeModule character for character; renaming the variable there
// breaks the tests that compare it.
const char kCannotLocalize[] = "bModuleLocalized && \"cannot localize the module!\"\n";

// A registry value as the host system might hold it.
struct RegValueSpec {
    DWORD type = REG_DWORD;
    std::vector<BYTE> bytes;
};
// Lays the number out low byte first, because ReadDword has the bytes copied straight into a
// DWORD: 0x19 becomes 19 00 00 00.
RegValueSpec Dword(DWORD v)
{
    return {REG_DWORD, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}};
}

// Every test gets its own registry, a fresh copy state of the helper and a recording engine.
class LocalizeTest : public TraceEngineTest {
protected:
    void SetUp() override
    {
        TraceEngineTest::SetUp();
        CLocalizeEx::ResetForTesting();
    }
    // The state is static and outlives the fixture object, so it is cleared here too and not left
    // to whichever test runs next.
    void TearDown() override
    {
        CLocalizeEx::ResetForTesting();
        TraceEngineTest::TearDown();
    }

    // Without a value the entry is deleted, but the key itself is still created, so "value
    // missing" and "no key" stay different cases. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    static void SetValue(const char16_t* name, const std::optional<RegValueSpec>& value)
    {
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kMarnholtRegistryKey), LONG(ERROR_SUCCESS));
        if (!value) {
            key.DeleteValue(name);
            return;
        }
        ASSERT_EQ(RegSetValueEx(key, name, 0, value->type, value->bytes.data(), DWORD(value->bytes.size())),
                  LONG(ERROR_SUCCESS));
    }
    static void SetLanguage(DWORD lang, DWORD sublang)
    {
        SetValue(u"lang", Dword(lang));
        SetValue(u"sublang", Dword(sublang));
    }

    // A module in English and Russian, with an English-only string and a manifest that
    // exists in English alone. Names are unique per call: the resource registry outlives tests.
    static HMODULE MakeModule()
    {
        // Gives the names "localize-1", "localize-2" and so on, which also end up in the file path
        // that the trace messages quote.
        static int counter = 0;
        const std::u16string name = Utf8ToUtf16("localize-" + std::to_string(++counter));
        // Strings 100 and 101, dialog 212 and bitmap 218 exist in both languages, so these four
        // decide whether a language is complete. String 105 and the manifest are dropped by
        // RemoveSingleLanguage before that check.
        return RegisterResourceModule(name, u"/opt/veyra/mh/" + name + u".so",
                                      {MakeStringItem(100, kLangEnglish, u"Configuration"),
                                       MakeStringItem(100, kLangRussian, u"Конфигурация"),
                                       MakeStringItem(101, kLangEnglish, u"Remove current element"),
                                       MakeStringItem(101, kLangRussian, u"Удалить текущий элемент"),
                                       MakeStringItem(105, kLangEnglish, u"English only"),
                                       MakeDialogItem(212, kLangEnglish, {u"Clone", 360, 140, {}}),
                                       MakeDialogItem(212, kLangRussian, {u"Клонирование", 360, 140, {}}),
                                       MakeBitmapItem(218, kLangEnglish, {'e', 'n'}),
                                       MakeBitmapItem(218, kLangRussian, {'r', 'u'}),
                                       ResourceItem{RT_MANIFEST, WORD(2), kLangEnglish, std::vector<BYTE>{'m'}}});
    }

    // The marker text stands in for an absent resource, so a failed lookup shows up as a readable
    // mismatch and an empty optional is never dereferenced. Caption and Bitmap do the same.
    static std::string Text(HMODULE module, UINT id, LANGID requested = 0)
    {
        auto s = LoadResourceString(module, id, requested);
        return s ? Utf16ToUtf8(*s) : "<missing>";
    }
    static std::string Caption(HMODULE module, UINT id, LANGID requested = 0)
    {
        auto d = LoadDialogResource(module, id, requested);
        return d ? Utf16ToUtf8(d->caption) : "<missing>";
    }
    static std::string Bitmap(HMODULE module, UINT id, LANGID requested = 0)
    {
        auto b = LoadBitmapResource(module, id, requested);
        return b ? std::string(b->bytes.begin(), b->bytes.end()) : "<missing>";
    }

    // Must be declared before m_registry, whose initialiser reads the path. Members are destroyed
    // in reverse, so the directory also outlives the variable that points to it.
    TempDir m_dir;
    ScopedEnv m_registry{"QV_REGISTRY_DIR", m_dir.Path()};
};

}   // namespace

TEST_F(LocalizeTest, LanguageIdComesFromTypedDwordValuesOnly)
{
    // The expected numbers are lang plus sublang times 1024: 0x19 with 1 is 25 + 1024 = 1049. In
    // the fourth case the masks reduce 0xABCD0019 to 0x19 and 0x00010001 to 1. The binary case has
    // the right size and the right bytes, so the type check alone rejects it.
    const struct {
        const char* what;
        std::optional<RegValueSpec> lang;
        std::optional<RegValueSpec> sublang;
        LANGID expected;
    } cases[] = {
        {"Russian", Dword(0x19), Dword(1), 1049},
        {"English", Dword(0x09), Dword(1), 1033},
        {"Azerbaijani Latin", Dword(0x2C), Dword(1), 1068},
        {"only the low 16 bits of each count", Dword(0xABCD0019), Dword(0x00010001), 1049},
        {"sublang missing", Dword(0x19), std::nullopt, 0},
        {"lang missing", std::nullopt, Dword(1), 0},
        {"lang as text", RegValueSpec{REG_SZ, {'1', 0, '9', 0, 0, 0}}, Dword(1), 0},
        {"lang as four binary bytes", RegValueSpec{REG_BINARY, {0x19, 0, 0, 0}}, Dword(1), 0},
        {"sublang as a 64-bit number", Dword(0x19), RegValueSpec{REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}}, 0},
    };
    for (const auto& c : cases) {
        // Without the reset the first success would stay cached, and the later cases would all
        // return 1049. Both values are then rewritten, which also removes what the previous case
        // left.
        CLocalizeEx::ResetForTesting();
        SetValue(u"lang", c.lang);
        SetValue(u"sublang", c.sublang);
        EXPECT_EQ(CLocalizeEx::GetLanguageId(), c.expected) << c.what;
    }
}

TEST_F(LocalizeTest, LanguageIsCachedOnlyAfterASuccessfulRead)
{
    EXPECT_EQ(CLocalizeEx::GetLanguageId(), 0) << "no key at all";
    SetValue(u"lang", Dword(0x19));
    // lang was read successfully here, yet neither half is kept: the values are stored only when
    // both reads succeed.
    EXPECT_EQ(CLocalizeEx::GetLanguageId(), 0) << "sublang still missing";
    SetValue(u"sublang", Dword(1));
    EXPECT_EQ(CLocalizeEx::GetLanguageId(), 1049) << "a failed read is not cached";
    // The registry now describes 1033, but the cached flag is set, so the values are not read
    // again.
    SetLanguage(0x09, 1);
    EXPECT_EQ(CLocalizeEx::GetLanguageId(), 1049) << "a change takes effect at the next start";
}

TEST_F(LocalizeTest, ChosenLanguageWinsForEveryKindOfResourceWhateverIsAskedFor)
{
    const struct {
        DWORD lang;
        const char* string100;
        const char* caption;
        const char* bitmap;
    } cases[] = {
        {0x19, "Конфигурация", "Клонирование", "ru"},
        {0x09, "Configuration", "Clone", "en"},
    };
    for (const auto& c : cases) {
        // Clears the localised flag, without which the second round would be refused. It does not
        // undo the language chosen for a module, hence the new module in each round.
        CLocalizeEx::ResetForTesting();
        SetLanguage(c.lang, 1);
        HMODULE module = MakeModule();
        ASSERT_TRUE(CLocalizeEx::LocalizeModule(module)) << "lang " << c.lang;
        // The language chosen for the module overrides the one the caller asks for, so all three
        // requests have to give the same answer.
        for (LANGID asked : {LANGID(0), kLangEnglish, kLangRussian}) {
            EXPECT_EQ(Text(module, 100, asked), c.string100) << "lang " << c.lang << ", asked " << asked;
            EXPECT_EQ(Caption(module, 212, asked), c.caption) << "lang " << c.lang << ", asked " << asked;
            EXPECT_EQ(Bitmap(module, 218, asked), c.bitmap) << "lang " << c.lang << ", asked " << asked;
        }
        // Has no Russian form, so even in the Russian round the lookup falls back to the one
        // language present.
        EXPECT_EQ(Text(module, 105), "English only");
        const FoundResource manifest = FindResourceData(module, RT_MANIFEST, WORD(2));
        ASSERT_TRUE(manifest.data);
        EXPECT_EQ(manifest.language, kLangEnglish) << "a single-language resource keeps its language";
    }
    EXPECT_TRUE(m_engine.Writes().empty());
}

TEST_F(LocalizeTest, MissingValuesLeaveTheModuleAsItWasWithoutTrace)
{
    HMODULE module = MakeModule();
    SetValue(u"lang", Dword(0x19));   // sublang missing
    EXPECT_FALSE(CLocalizeEx::LocalizeModule(module));
    // 0 means that no language has been chosen for the module, which is why the explicit request
    // for Russian below is still honoured.
    EXPECT_EQ(GetResourceLanguage(module), 0);
    EXPECT_EQ(Text(module, 100), "Configuration");
    EXPECT_EQ(Text(module, 100, kLangRussian), "Конфигурация") << "the caller's own choice still works";
    EXPECT_TRUE(m_engine.Writes().empty());

    SetValue(u"sublang", Dword(1));
    EXPECT_TRUE(CLocalizeEx::LocalizeModule(module)) << "a failed read caches nothing and flags nothing, so a later call works";
    EXPECT_EQ(Text(module, 100), "Конфигурация");
}

TEST_F(LocalizeTest, UnknownLanguageChangesNothingTracesAndMayBeTriedAgain)
{
    // Splits 0x422 into primary language 0x22 and sub-language 1; GetLanguageId joins them again
    // as 0x22 | (1 << 10).
    SetLanguage(PRIMARYLANGID(kUkrainian), SUBLANGID(kUkrainian));
    HMODULE module = MakeModule();
    EXPECT_FALSE(CLocalizeEx::LocalizeModule(module));
    EXPECT_EQ(GetResourceLanguage(module), 0);
    EXPECT_EQ(Text(module, 100), "Configuration");
    EXPECT_EQ(Caption(module, 212), "Clone");

    auto writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].category, "TRASSDO");
    EXPECT_EQ(writes[0].text, kCannotLocalize);
    EXPECT_EQ(writes[0].function, "CLocalizeEx::LocalizeModule");

    // The flag takes the result of ApplyLanguage, here false, so this call scans again and reports
    // the same failure instead of "already localized".
    EXPECT_FALSE(CLocalizeEx::LocalizeModule(module));
    writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].text, kCannotLocalize) << "a failed attempt does not count as localised";
}

TEST_F(LocalizeTest, OneResourceWithoutTheLanguageKeepsEveryOtherResourceUnchanged)
{
    // The bitmap comes first in map order and has Russian; the dialog after it lacks Russian.
    // Choosing Russian for the bitmap alone would leave the user interface in two languages.
    SetLanguage(0x19, 1);
    // Each of the three resources has two languages, so none is dropped before the check. The
    // dialog offers English and 0x40C but not 1049, and that alone makes ApplyLanguage refuse
    // before it changes anything.
    HMODULE module = RegisterResourceModule(u"localize-partial", u"/opt/veyra/mh/partial.so",
                                            {MakeBitmapItem(1, kLangEnglish, {'e'}),
                                             MakeBitmapItem(1, kLangRussian, {'r'}),
                                             MakeStringItem(100, kLangEnglish, u"Configuration"),
                                             MakeStringItem(100, kLangRussian, u"Конфигурация"),
                                             MakeDialogItem(300, kLangEnglish, {u"Options", 0, 0, {}}),
                                             MakeDialogItem(300, 0x40C, {u"Réglages", 0, 0, {}})});
    EXPECT_FALSE(CLocalizeEx::LocalizeModule(module));
    EXPECT_EQ(Bitmap(module, 1), "e");
    EXPECT_EQ(Text(module, 100), "Configuration");
    EXPECT_EQ(Caption(module, 300), "Options");
    EXPECT_EQ(GetResourceLanguage(module), 0);
}

TEST_F(LocalizeTest, SecondLocalizeModuleTracesAlreadyLocalizedWithTheModulePath)
{
    SetLanguage(0x19, 1);
    HMODULE module = MakeModule();
    HMODULE other = MakeModule();
    ASSERT_TRUE(CLocalizeEx::LocalizeModule(module));
    EXPECT_FALSE(CLocalizeEx::LocalizeModule(module));
    // The flag belongs to the library copy and the handle is not compared, so a module never seen
    // before is refused as well, before it is scanned.
    EXPECT_FALSE(CLocalizeEx::LocalizeModule(other)) << "one module per copy of the library";
    EXPECT_EQ(GetResourceLanguage(other), 0);

    const auto writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].category, "error");
    // The message names the module passed to the refused call, not the one that was localised
    // first; the second message therefore carries the other path.
    EXPECT_EQ(writes[0].text, "module " + Utf16ToUtf8(ResourceModuleFileName(module)) + " is already localized!\n");
    EXPECT_EQ(writes[1].text, "module " + Utf16ToUtf8(ResourceModuleFileName(other)) + " is already localized!\n");
    EXPECT_EQ(Text(module, 100), "Конфигурация") << "the first localisation stays";
}

TEST_F(LocalizeTest, LongModulePathIsCutInTheMessage)
{
    SetLanguage(0x19, 1);
    // 1 + 1500 + 3 = 1504 characters, of which the first 1024 remain: the slash and 1023 times
    // "p". All are ASCII, so the surrogate rule does not shorten the cut further.
    const std::u16string path = u"/" + std::u16string(1500, u'p') + u".so";
    HMODULE module = RegisterResourceModule(u"localize-long-path", path, {MakeStringItem(1, kLangEnglish, u"x")});
    ASSERT_TRUE(CLocalizeEx::LocalizeModule(module));
    EXPECT_FALSE(CLocalizeEx::LocalizeModule(module));
    const auto writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_TRUE(writes[0].text);
    EXPECT_EQ(*writes[0].text, "module " + Utf16ToUtf8(path.substr(0, 1024)) + " is already localized!\n");
}

TEST_F(LocalizeTest, ModulesWithoutMultiLanguageResourcesSucceedUnchanged)
{
    SetLanguage(0x19, 1);
    HMODULE englishOnly = RegisterResourceModule(u"localize-english-only", u"/opt/veyra/mh/en.so",
                                                 {MakeStringItem(100, kLangEnglish, u"Configuration")});
    // RemoveSingleLanguage empties the map; the completeness check holds for an empty map, and
    // ApplyLanguage then reports success.
    EXPECT_TRUE(CLocalizeEx::LocalizeModule(englishOnly));
    EXPECT_EQ(Text(englishOnly, 100), "Configuration") << "falls back to the only language there is";
    EXPECT_TRUE(m_engine.Writes().empty());

    CLocalizeEx::ResetForTesting();
    HMODULE empty = RegisterResourceModule(u"localize-empty", u"/opt/veyra/mh/empty.so");
    EXPECT_TRUE(CLocalizeEx::LocalizeModule(empty));
    CLocalizeEx::ResetForTesting();
    // Scan fails for this handle and for the empty module above, but LocalizeModule only clears
    // the map and goes on, so both end as the empty-map success. Each success sets the flag, hence
    // the resets between them.
    EXPECT_TRUE(CLocalizeEx::LocalizeModule(nullptr)) << "a handle without resources has nothing to change";
    EXPECT_TRUE(m_engine.Writes().empty());
}

TEST(ResourceScanner, ScanReportsMissingModulesAndEmptyTablesAndMapsLanguages)
{
    CLocalizeEx::CResourceScanner scanner;
    // 0x72 is 114, the code Scan wraps with HRESULT_FROM_WIN32 when the handle names no module.
    EXPECT_EQ(scanner.Scan(nullptr), HRESULT(0x80070072));
    // The same scanner can be reused because both failures return before OnResource is called, so
    // its map is still empty for the full scan.
    EXPECT_EQ(scanner.Scan(RegisterResourceModule(u"scan-empty", u"/e.so")), E_NOT_FOUND);

    HMODULE module = RegisterResourceModule(u"scan-full", u"/f.so",
                                            {MakeStringItem(1, kLangEnglish, u"a"), MakeStringItem(1, kLangRussian, u"б"),
                                             MakeStringItem(2, kLangEnglish, u"c")});
    ASSERT_EQ(scanner.Scan(module), S_OK);
    // Three items give two entries: the two forms of string 1 differ only in language and share
    // one key.
    ASSERT_EQ(scanner.Resources().size(), 2u);
    EXPECT_EQ(scanner.Resources().begin()->second, (CLocalizeEx::CResourceScanner::Languages{kLangEnglish, kLangRussian}));
    scanner.RemoveSingleLanguage();
    ASSERT_EQ(scanner.Resources().size(), 1u);
    EXPECT_EQ(scanner.Resources().begin()->first.second, ResourceId(WORD(1)));
}
