// TraceMessage and friends of both builds, called directly.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "trace/tests/engine_fixture.h"
#include "trace/trace.h"
#include "platform/base/hresult.h"
#include "testsupport/scopedenv.h"

namespace {

// A full signature, as a compiler spells it, so the tests also show that the engine receives the
// reduced name CConfigRoot::Load.
const STracePos kTracemessageTestPos{"virtual HRESULT CConfigRoot::Load(BSTR)", "configuration/configroot.cpp", 42};

}   // namespace

using TraceMessageTest = TraceEngineTest;

TEST_F(TraceMessageTest, HandsTheEngineTheQualifiedNamePositionTextAndCategory)
{
    // The character type of the category selects the overload: the wide call formats its
    // arguments, the narrow one passes finished text through.
    TraceMessage(kTracemessageTestPos, u"info", u"loaded %s in %d ms", u"cfg.xml", 12);
    TraceMessage(kTracemessageTestPos, "warning", "narrow text");
    const auto writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].function, "CConfigRoot::Load");
    EXPECT_EQ(writes[0].file, "configuration/configroot.cpp");
    EXPECT_EQ(writes[0].line, 42);
    EXPECT_EQ(writes[0].text, "loaded cfg.xml in 12 ms");
    EXPECT_EQ(writes[0].category, "info");
    EXPECT_EQ(writes[1].function, "CConfigRoot::Load");
    EXPECT_EQ(writes[1].text, "narrow text");
    EXPECT_EQ(writes[1].category, "warning");
}

TEST_F(TraceMessageTest, DisabledEngineWritesOnlyCallsWithoutCategoryUnderDirect)
{
    m_engine.SetEnabled(false);
    ASSERT_EQ(LoadLogEngine(), &m_engine);
    // Taken after the load, so that only the four calls below enter the difference.
    const int enabledCallsBefore = m_engine.IsEnabledCalls();

    TraceMessage(kTracemessageTestPos, u"info", u"wide with category %d", 1);
    TraceMessage(kTracemessageTestPos, "error", "narrow with category");
    TraceText(kTracemessageTestPos, u"wide trace text");
    TraceText(kTracemessageTestPos, "narrow trace text %d", 2);
    EXPECT_TRUE(m_engine.Writes().empty());
    EXPECT_EQ(m_engine.IsEnabledCalls() - enabledCallsBefore, 4) << "a dropped call costs one IsEnabled";

    // A null category is not subject to the enabled state, so these three are written although the
    // engine is disabled.
    TraceMessage(kTracemessageTestPos, nullptr, u"wide direct %d", 3);
    TraceMessage(kTracemessageTestPos, nullptr, "narrow direct");
    TraceMessageFormat(kTracemessageTestPos, nullptr, "narrow formatted direct %d", 4);
    const auto writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].text, "wide direct 3");
    EXPECT_EQ(writes[1].text, "narrow direct");
    EXPECT_EQ(writes[2].text, "narrow formatted direct 4");
    for (const auto& w : writes)
        EXPECT_EQ(w.category, "DIRECT");

    // TraceWanted must agree with what was just seen: a message with a category is dropped, one
    // without is not.
    EXPECT_FALSE(TraceWanted(true));
    EXPECT_TRUE(TraceWanted(false));
}

TEST_F(TraceMessageTest, TraceTextUsesTheTraceCategoryInBothBuilds)
{
    // The wide call has no arguments and the narrow one formats through "%s\n"; both must keep the
    // trailing line feed.
    TraceText(kTracemessageTestPos, u"CCreateHTMLImage::DocumentComplete\n");
    TraceText(kTracemessageTestPos, "%s\n", "CCreateHTMLImage::DocumentComplete");
    const auto writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 2u);
    for (const auto& w : writes) {
        EXPECT_EQ(w.category, "trace");
        EXPECT_EQ(w.text, "CCreateHTMLImage::DocumentComplete\n");
    }
}

TEST_F(TraceMessageTest, WithoutEngineNothingIsWrittenAndNothingChanges)
{
    s_engine = nullptr;
    // Set before the calls to values other than success, so a stray change while no engine is
    // found shows up.
    errno = EINTR;
    SetLastError(ERROR_ACCESS_DENIED);
    TraceMessage(kTracemessageTestPos, u"info", u"%s", u"lost");
    TraceMessage(kTracemessageTestPos, nullptr, "lost");
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(m_engine.Writes().empty());
    // A message without a category passes a disabled engine, but with no engine at all even that
    // is unwanted.
    EXPECT_FALSE(TraceWanted(false));
}

TEST_F(TraceMessageTest, EngineThatDisturbsErrnoOrLastErrorChangesNeitherForTheCaller)
{
    // The recorder runs this inside Write, so the caller's values survive only if the library
    // saves them before the engine call and restores them afterwards.
    m_engine.SetOnWrite([] {
        errno = EIO;
        SetLastError(ERROR_GEN_FAILURE);
    });
    errno = EINTR;
    SetLastError(ERROR_ACCESS_DENIED);
    TraceMessage(kTracemessageTestPos, u"info", u"wide");
    TraceMessage(kTracemessageTestPos, "info", "narrow");
    EXPECT_EQ(m_engine.Writes().size(), 2u);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(TraceMessageTest, NarrowNullTextReachesTheEngineAsNull)
{
    TraceMessage(kTracemessageTestPos, "info", static_cast<const char*>(nullptr));
    const auto writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 1u);
    // The recorder keeps a null text as nullopt, which sets it apart from an empty string.
    EXPECT_FALSE(writes[0].text.has_value());
}

TEST_F(TraceMessageTest, WideMessagesHaveNoLengthLimitAndNarrowOnesStopAt1024)
{
    // Longer than kTraceTextLength: the wide call must deliver the 2000 characters, the narrow one
    // the first 1024.
    const std::string long2000(2000, 'x');
    TraceMessage(kTracemessageTestPos, u"info", u"%s", long2000);
    TraceMessageFormat(kTracemessageTestPos, "info", "%s", long2000.c_str());
    const auto writes = m_engine.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].text, long2000);
    EXPECT_EQ(writes[1].text, std::string(1024, 'x'));
}

TEST(FormatTraceText, WritesAtMostCountBytesAndReportsTruncation)
{
    // Truncation reports -1 although the buffer holds the cut text. After 1023 letters a two-byte
    // character would end at 1025, so it is dropped and 1023 bytes remain; after 1022 it ends at
    // exactly 1024 and stays, and the following b is what is cut. A three-byte character fits the
    // same way after 1021 letters, but not after 1022.
    const struct {
        std::string input;
        int result;
        std::string text;
    } cases[] = {
        {"short", 5, "short"},
        {std::string(1024, 'a'), 1024, std::string(1024, 'a')},
        {std::string(1025, 'a'), -1, std::string(1024, 'a')},
        {std::string(2000, 'a'), -1, std::string(1024, 'a')},
        // A two-byte character across the limit is dropped whole, not split.
        {std::string(1023, 'a') + "\xC3\xA4" + "b", -1, std::string(1023, 'a')},
        {std::string(1022, 'a') + "\xC3\xA4" + "b", -1, std::string(1022, 'a') + "\xC3\xA4"},
        {std::string(1021, 'a') + "\xE2\x82\xAC" + "b", -1, std::string(1021, 'a') + "\xE2\x82\xAC"},
        {std::string(1022, 'a') + "\xE2\x82\xAC", -1, std::string(1022, 'a')},
    };
    for (const auto& c : cases) {
        // The extra byte holds the terminator, since the count covers text alone and its 1024
        // bytes may be used in full.
        char buffer[kTraceTextLength + 1] = {};
        EXPECT_EQ(FormatTraceText(buffer, kTraceTextLength, "%s", c.input.c_str()), c.result)
            << c.input.size() << " bytes";
        EXPECT_EQ(std::string(buffer), c.text) << c.input.size() << " bytes";
    }
}

TEST(FormatTraceText, WritesNumbersInTheCLocaleWhateverTheProcessLocale)
{
    ScopedLocale german("de_DE.UTF-8");
    char buffer[kTraceTextLength + 1] = {};
    // The result counts bytes without the terminator: "0.500:7" is 7.
    EXPECT_EQ(FormatTraceText(buffer, kTraceTextLength, "%.3f:%d", 0.5, 7), 7);
    EXPECT_STREQ(buffer, "0.500:7");
}
