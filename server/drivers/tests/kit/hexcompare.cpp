/*
 * Compares sent bytes or frames with expected hex text and explains a mismatch. Expected text goes
 * through NormalHex, which parses it and prints it again with ToHex, so case and spacing make no
 * difference. The comparisons then work on plain strings, and their results carry the message for
 * the test's output.
 */
#include "server/drivers/tests/kit/hexcompare.h"

#include <algorithm>
#include <optional>

#include "testsupport/waitfor.h"

namespace {

// The first differing byte of two canonical hex texts ("ff 01"), as a byte index.
std::size_t FirstDifference(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    // A byte takes three characters, two digits and a space. "ff 01" and "ff 02" differ at
    // character 4, and 4 / 3 gives byte 1.
    return i / 3;
}

}   // namespace

std::string NormalHex(std::string_view hex)
{
    const std::optional<std::vector<std::uint8_t>> bytes = TryFromHex(hex);
    if (!bytes) {
        // Marks the test as failed but lets it go on. The text returned is not valid hex, so it
        // cannot equal a proper frame; two identical bad texts would match, but the test has
        // failed by then.
        ADD_FAILURE() << "not hex text: \"" << hex << "\"";
        return "<bad hex: " + std::string(hex) + ">";
    }
    return ToHex(*bytes);
}

::testing::AssertionResult BytesAre(const std::vector<std::uint8_t>& actual, std::string_view expectedHex)
{
    const std::string want = NormalHex(expectedHex);
    const std::string got = ToHex(actual);
    if (got == want)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  sent:     " << got << "\n  expected: " << want
                                         << "\n  first difference at byte " << FirstDifference(got, want);
}

::testing::AssertionResult FramesAre(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    // Both lists are normalized, so the sent frames may also be in any case and spacing.
    std::vector<std::string> got;
    for (const std::string& f : actual)
        got.push_back(NormalHex(f));
    std::vector<std::string> want;
    for (const std::string& f : expected)
        want.push_back(NormalHex(f));
    if (got == want)
        return ::testing::AssertionSuccess();

    auto failure = ::testing::AssertionFailure();
    failure << got.size() << " frame(s) sent, " << want.size() << " expected";
    // Runs to the end of the longer list, so missing or extra frames get a row too. With 2 sent
    // and 3 expected, row #2 shows "(none)" as sent and is marked with "!".
    const std::size_t n = std::max(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string g = i < got.size() ? got[i] : "(none)";
        const std::string w = i < want.size() ? want[i] : "(none)";
        failure << "\n  #" << i << (g == w ? "   " : " ! ") << "sent: " << g;
        if (g != w)
            failure << "\n        expected: " << w;
    }
    return failure;
}

::testing::AssertionResult FramesAre(const std::vector<std::string>& actual,
                                     std::initializer_list<std::string_view> expected)
{
    // Copies the views into strings so that a braced list of literals can use the vector overload
    // above.
    std::vector<std::string> want;
    for (std::string_view f : expected)
        want.emplace_back(f);
    return FramesAre(actual, want);
}
