// The macros in the wide build's form.
#define MACRO_SUITE TraceMacrosWide
#include "trace/tests/macros_cases.inc"

static_assert(std::is_same_v<TCHAR, char16_t>);

TEST_F(TraceMacrosWide, LongCheckTextsAreWrittenWhole)
{
    const std::string check(2000, 'c');
    EXPECT_EQ(TraceFailureW(TRACE_POS(), check.c_str(), {}, E_FAIL), E_FAIL);
    EXPECT_EQ(OnlyWrite().text, check);
}
