/*
 * Checks that case folding maps one UTF-16 unit to one unit across several scripts, leaves
 * caseless characters alone, and makes names compare equal only at equal length.
 */
#include "platform/registry/casefold.h"

#include <gtest/gtest.h>

TEST(CaseFold, FoldsUpperToLowerAcrossScripts)
{
    const struct { char16_t upper, lower; } cases[] = {
        {u'A', u'a'},   {u'Z', u'z'},   {u'Ä', u'ä'},   {u'Þ', u'þ'},   {u'Ā', u'ā'},   {u'Ļ', u'ļ'},
        {u'Ž', u'ž'},   {u'Ÿ', u'ÿ'},   {u'Ə', u'ə'},   {u'Ğ', u'ğ'},   {u'Ş', u'ş'},   {u'Σ', u'σ'},
        {u'ς', u'σ'},   {u'Ά', u'ά'},   {u'Я', u'я'},   {u'Ё', u'ё'},   {u'Ґ', u'ґ'},   {u'Ա', u'ա'},
        {u'Ⴀ', u'ⴀ'},   {u'Ა', u'ა'},   {u'ẞ', u'ß'},   {u'Ỳ', u'ỳ'},   {u'Ａ', u'ａ'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldCase(c.upper), c.lower) << std::hex << unsigned(c.upper);
        // Folding a folded character must change nothing.
        EXPECT_EQ(FoldCase(c.lower), FoldCase(c.upper)) << std::hex << unsigned(c.lower);
    }
}

TEST(CaseFold, LeavesOtherCharactersAlone)
{
    // × and ÷ lie 0x20 apart among the Latin-1 letters, so a plain range offset would wrongly fold
    // one to the other.
    for (char16_t c : {u'×', u'÷', u'1', u'\\', u'İ', u'ı', u'中', u'ა', char16_t(0xD800)})
        EXPECT_EQ(FoldCase(c), c) << std::hex << unsigned(c);
    EXPECT_TRUE(EqualsFolded(u"Software\\Ärger", u"SOFTWARE\\äRGER"));
    EXPECT_FALSE(EqualsFolded(u"abc", u"abcd"));
    EXPECT_FALSE(EqualsFolded(u"İ", u"i"));
}
