/*
 * Checks the resource registry, where modules are registered by name with typed items and looked
 * up by type, id and language. Most tests register a module under a name of their own, then read
 * it back through the typed loaders, FindResourceData or EnumResourceKeys. The chosen language is
 * state kept per module and steers every later lookup in it, while a language passed with a call
 * serves only that call. Modules and the current resource handle outlast a test, so names must
 * stay unique across the tests, and a test that changes the handle puts the former one back.
 */
#include "platform/ui/resources.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/textconv.h"

namespace {

constexpr LANGID kGerman = 0x407;
// Larger than the German id (0x40C against 0x407), which makes German the answer when the lowest
// language is taken.
constexpr LANGID kFrench = 0x40C;
// No item is registered in this language; it stands for a choice the module cannot meet.
constexpr LANGID kUkrainian = 0x422;

// Each test registers modules under its own names: the registry lives as long as the process.
HMODULE MakeLanguageModule(std::u16string_view name)
{
    // The strings cover the fallback cases: 1 exists in English and Russian, 2 only in English, 3
    // only in Russian, and 4 in two languages that are neither.
    return RegisterResourceModule(name, u"/opt/test/" + std::u16string(name) + u".so",
                                  {MakeStringItem(1, kLangEnglish, u"Options"),
                                   MakeStringItem(1, kLangRussian, u"Настройки"),
                                   MakeStringItem(2, kLangEnglish, u"Edit"),
                                   MakeStringItem(3, kLangRussian, u"Включить очиститель"),
                                   MakeStringItem(4, kFrench, u"Cloner"),
                                   MakeStringItem(4, kGerman, u"Klonen")});
}

// A requested language of 0 means that the caller asks for none. A missing string gets a marker of
// its own, so it cannot be mistaken for an empty text.
std::string Text(HMODULE module, UINT id, LANGID requested = 0)
{
    auto s = LoadResourceString(module, id, requested);
    return s ? Utf16ToUtf8(*s) : "<missing>";
}

}   // namespace

TEST(ResourceLookup, LanguageOrderIsChosenThenRequestedThenEnglishThenLowest)
{
    HMODULE module = MakeLanguageModule(u"lookup-order");
    // String 3 with English chosen shows the whole chain: the chosen language has no such string,
    // the caller requests none, English is missing too, and the lowest language present is
    // Russian.
    const struct {
        LANGID chosen;
        LANGID requested;
        UINT id;
        const char* expected;
    } cases[] = {
        {0, 0, 1, "Options"},                        // nothing chosen: English
        {0, kLangRussian, 1, "Настройки"},           // the caller's language when nothing is chosen
        {kLangRussian, 0, 1, "Настройки"},
        {kLangRussian, kLangEnglish, 1, "Настройки"},   // the chosen language wins over the caller's
        {kLangRussian, 0, 2, "Edit"},                 // missing in Russian: English
        {kUkrainian, 0, 1, "Options"},                // a language the module lacks: English
        {kLangEnglish, 0, 3, "Включить очиститель"},   // single language: that one, whatever is chosen
        {0, 0, 4, "Klonen"},                          // no English: the lowest language (1031)
        {kFrench, 0, 4, "Cloner"},
        {0, 0, 5, "<missing>"},
    };
    for (const auto& c : cases) {
        // The choice stays with the module, so each case sets it anew, and 0 clears what the case
        // before it left.
        ASSERT_TRUE(SetResourceLanguage(module, c.chosen));
        EXPECT_EQ(Text(module, c.id, c.requested), c.expected)
            << "chosen " << c.chosen << ", requested " << c.requested << ", string " << c.id;
    }
    ASSERT_TRUE(SetResourceLanguage(module, kLangRussian));
    EXPECT_EQ(GetResourceLanguage(module), kLangRussian);
    // The result names the language that was found, not the chosen one: string 2 exists only in
    // English although Russian is chosen.
    const FoundResource found = FindResourceData(module, RT_STRING, WORD(2));
    EXPECT_EQ(found.language, kLangEnglish);
}

TEST(ResourceLookup, TypedLookupsReturnTheirKindOnly)
{
    DialogResource dialog{u"Clone", 360, 140, {{207, u""}, {2, u"Close"}}};
    MenuResource menu{{{0, u"&File", false, {{100, u"E&xit", false, {}}}}, {0, u"", true, {}}}};
    // Besides well-formed items there are two special ones: id 213 is filed as a dialog but holds
    // text, and the REGISTRY item has a text as its type.
    HMODULE module = RegisterResourceModule(u"typed", u"/opt/test/typed.so",
                                            {MakeDialogItem(212, kLangEnglish, dialog),
                                             MakeMenuItem(132, kLangEnglish, menu),
                                             MakeBitmapItem(218, kLangEnglish, {0x42, 0x4D, 1, 2}),
                                             MakeIconItem(128, kLangEnglish, {0, 0, 1, 0}),
                                             ResourceItem{RT_DIALOG, WORD(213), kLangEnglish, std::u16string(u"text")},
                                             ResourceItem{u"REGISTRY", WORD(101), kLangEnglish,
                                                          std::vector<BYTE>{'H', 'K', 'C', 'R'}}});
    auto d = LoadDialogResource(module, 212);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, dialog);
    auto m = LoadMenuResource(module, 132);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, menu);
    auto b = LoadBitmapResource(module, 218);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->bytes, (std::vector<BYTE>{0x42, 0x4D, 1, 2}));
    ASSERT_TRUE(LoadIconResource(module, 128));

    EXPECT_FALSE(LoadDialogResource(module, 213)) << "a dialog id holding text is not a dialog";
    EXPECT_FALSE(LoadBitmapResource(module, 128)) << "an icon is not a bitmap";
    // Ids count per type: 212 exists as a dialog, which does not make it a string.
    EXPECT_FALSE(LoadResourceString(module, 212));
    // 212 + 0x10000 is 65748; cut to 16 bits it would be 212 again and wrongly find the dialog.
    EXPECT_FALSE(LoadDialogResource(module, 212 + 0x10000)) << "ids are 16-bit; larger ones must not wrap";
    const FoundResource script = FindResourceData(module, u"REGISTRY", WORD(101));
    ASSERT_TRUE(script.data);
    // std::get throws if the item holds another kind of data, so this also checks that the bytes
    // were kept as bytes.
    EXPECT_EQ(std::get<std::vector<BYTE>>(*script.data).size(), 4u);
}

TEST(ResourceRegistry, RegisteringANameAgainAddsToTheSameModuleAndKeepsFirstItems)
{
    HMODULE first = RegisterResourceModule(u"again", u"/opt/test/again.so", {MakeStringItem(1, kLangEnglish, u"one")});
    // The second call gives another path and another text for string 1. Both are ignored in favour
    // of the first ones, and only string 2, which is new, is added.
    HMODULE second = RegisterResourceModule(u"again", u"/elsewhere/again.so",
                                            {MakeStringItem(1, kLangEnglish, u"replaced?"),
                                             MakeStringItem(2, kLangEnglish, u"two")});
    EXPECT_EQ(first, second);
    EXPECT_EQ(FindResourceModule(u"again"), first);
    EXPECT_EQ(ResourceModuleName(first), u"again");
    EXPECT_EQ(ResourceModuleFileName(first), u"/opt/test/again.so");
    EXPECT_EQ(Text(first, 1), "one");
    EXPECT_EQ(Text(first, 2), "two");

    // The same id in another language is an item of its own, not a duplicate, so it is added
    // beside the English text.
    ASSERT_TRUE(AddResourceItems(first, {MakeStringItem(1, kLangRussian, u"один")}));
    EXPECT_EQ(Text(first, 1, kLangRussian), "один");
    EXPECT_FALSE(FindResourceModule(u"Again")) << "names compare exactly";
}

TEST(ResourceRegistry, UnknownHandlesAreRefusedWithoutBeingTouched)
{
    // A readable address that no registration returned. A handle must be recognised by looking it
    // up among the known modules, not by reading what it points to.
    int notAModule = 0;
    for (HMODULE bad : {HMODULE(nullptr), reinterpret_cast<HMODULE>(&notAModule)}) {
        EXPECT_FALSE(IsResourceModule(bad));
        EXPECT_FALSE(AddResourceItems(bad, {MakeStringItem(1, kLangEnglish, u"x")}));
        EXPECT_FALSE(SetResourceLanguage(bad, kLangRussian));
        EXPECT_EQ(GetResourceLanguage(bad), 0);
        EXPECT_TRUE(ResourceModuleFileName(bad).empty());
        // The list starts with an entry in it, to show that a refused call empties it instead of
        // leaving old keys for the caller to use.
        std::vector<ResourceKey> keys{ResourceKey{WORD(1), WORD(1), 0}};
        EXPECT_EQ(EnumResourceKeys(bad, keys), E_HANDLE);
        EXPECT_TRUE(keys.empty());
        EXPECT_FALSE(FindResourceData(bad, RT_STRING, WORD(1)).data);
        EXPECT_FALSE(LoadResourceString(bad, 1));
    }
}

TEST(ResourceRegistry, KeysComeOrderedByTypeNameAndLanguageWithTextsBeforeNumbers)
{
    // Registered out of order on purpose, so that the order of the result can only come from the
    // registry.
    HMODULE module = RegisterResourceModule(u"ordered", u"/opt/test/ordered.so",
                                            {MakeStringItem(7, kLangRussian, u"b"),
                                             MakeStringItem(7, kLangEnglish, u"a"),
                                             MakeBitmapItem(300, kLangEnglish, {}),
                                             ResourceItem{u"TYPELIB", WORD(1), kLangEnglish, std::vector<BYTE>{}},
                                             ResourceItem{u"REGISTRY", u"Z", kLangEnglish, std::vector<BYTE>{}},
                                             ResourceItem{u"REGISTRY", WORD(101), kLangEnglish, std::vector<BYTE>{}},
                                             MakeStringItem(6, kLangEnglish, u"c")});
    std::vector<ResourceKey> keys;
    ASSERT_EQ(EnumResourceKeys(module, keys), S_OK);
    // Types sort first, then names, then languages, and texts come before numbers at each of the
    // first two steps. So the name Z precedes 101 within REGISTRY, both text types precede the
    // numeric ones, and string 7 comes in English before Russian.
    const std::vector<ResourceKey> expected{
        {u"REGISTRY", u"Z", kLangEnglish},   {u"REGISTRY", WORD(101), kLangEnglish},
        {u"TYPELIB", WORD(1), kLangEnglish}, {RT_BITMAP, WORD(300), kLangEnglish},
        {RT_STRING, WORD(6), kLangEnglish},  {RT_STRING, WORD(7), kLangEnglish},
        {RT_STRING, WORD(7), kLangRussian}};
    EXPECT_EQ(keys, expected);
}

TEST(ResourceRegistry, CurrentResourceModuleCanBeChosen)
{
    // Null if nothing was registered in this process yet, for instance when this test runs alone.
    HINSTANCE before = AfxGetResourceHandle();
    HMODULE module = RegisterResourceModule(u"current", u"/opt/test/current.so");
    EXPECT_NE(AfxGetResourceHandle(), nullptr) << "the first registration becomes the current module";
    AfxSetResourceHandle(module);
    EXPECT_EQ(AfxGetResourceHandle(), module);
    // Later tests get the former handle back; if there was none, the module stays current.
    AfxSetResourceHandle(before ? before : module);
}

TEST(ResourceRegistry, DataHandedOutOutlivesLaterChangesAndConcurrentUse)
{
    HMODULE module = MakeLanguageModule(u"concurrent");
    // Keeps only the data and not the lookup result; holding it must be enough to keep the text
    // alive while the module changes.
    auto held = FindResourceData(module, RT_STRING, WORD(1), kLangRussian).data;
    ASSERT_TRUE(held);
    {
        // A jthread joins when destroyed, so the end of this block waits for all four threads and
        // the checks below see a module at rest.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([module, t] {
                for (int i = 0; i < 200; ++i) {
                    // Each thread has 200 ids to itself: thread 0 adds 1000 to 1199, thread 3 adds
                    // 1600 to 1799. No item collides with another, so each one must show up in the
                    // final count.
                    AddResourceItems(module, {MakeStringItem(WORD(1000 + t * 200 + i), kLangEnglish, u"x")});
                    SetResourceLanguage(module, (i & 1) ? kLangRussian : kLangEnglish);
                    (void)LoadResourceString(module, 1);
                }
            });
        }
    }
    EXPECT_EQ(std::get<std::u16string>(*held), u"Настройки");
    std::vector<ResourceKey> keys;
    ASSERT_EQ(EnumResourceKeys(module, keys), S_OK);
    // Six items from MakeLanguageModule and 4 * 200 added by the threads; fewer would mean that an
    // addition was lost.
    EXPECT_EQ(keys.size(), 6u + 800u);
}
