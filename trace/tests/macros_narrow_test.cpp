// The macros in the narrow build's form (this file is compiled with PTZ_TRACE_NARROW).
#define MACRO_SUITE TraceMacrosNarrow
#include "trace/tests/macros_cases.inc"

static_assert(std::is_same_v<TCHAR, char>);

TEST_F(TraceMacrosNarrow, LongCheckTextsAreCutAfter1024Bytes)
{
    const std::string check(2000, 'c');
    EXPECT_EQ(TraceFailureA(TRACE_POS(), check.c_str(), {}, E_FAIL), E_FAIL);
    EXPECT_EQ(OnlyWrite().text, std::string(1024, 'c'));
}
