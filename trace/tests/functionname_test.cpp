/*
 * Runs a table of function signatures, spelled as GCC and clang print them, through
 * QualifiedFunctionName and compares each result with the bare qualified name.
 */
#include "trace/functionname.h"

#include <gtest/gtest.h>

// The result keeps scopes, template arguments, operator names and the destructor's tilde, and
// loses the return type, the parameters, a trailing const and the bracketed template list.
TEST(QualifiedFunctionName, ReducesSignaturesToTheQualifiedName)
{
    // The rows cover text where a simple cut goes wrong: in "void Free(void (*)(int))" the name
    // ends at the first parenthesis, but in "void Task::operator()()" the first pair belongs to
    // the name. A lambda is reported under its enclosing function.
    const struct {
        const char* signature;
        const char* name;
    } cases[] = {
        {"CConfigRoot::Load", "CConfigRoot::Load"},                         // given by hand
        {"virtual HRESULT CConfigRoot::Load(BSTR)", "CConfigRoot::Load"},
        {"HRESULT CConfigRoot::GetXml(BSTR*) const", "CConfigRoot::GetXml"},
        {"int main()", "main"},
        {"void Free(void (*)(int))", "Free"},
        {"char* Name::Get()", "Name::Get"},
        {"const char *Name::Get()", "Name::Get"},
        {"static std::map<int, int> Cache<T>::Find(T) [with T = int]", "Cache<T>::Find"},
        {"bool Pos::operator<(const Pos&) const", "Pos::operator<"},
        {"Stream& Stream::operator>>(int&)", "Stream::operator>>"},
        {"void Task::operator()()", "Task::operator()"},
        {"void* Pool::operator new(std::size_t)", "Pool::operator new"},
        {"Guard::operator bool() const", "Guard::operator bool"},
        {"CConfigRoot::Load(BSTR)::<lambda(int)>", "CConfigRoot::Load"},
        {"HRESULT {anonymous}::Helper(int)", "{anonymous}::Helper"},
        {"HRESULT (anonymous namespace)::Helper(int)", "{anonymous}::Helper"},   // clang
        {"std::map<int, int> Cache<int>::Find(T) [T = int]", "Cache<int>::Find"},  // clang
        {"auto CConfigRoot::Load(BSTR)::(anonymous class)::operator()(int) const",
         "CConfigRoot::Load"},                                                    // clang
        {"CThread::~CThread()", "CThread::~CThread"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualifiedFunctionName(c.signature), c.name) << c.signature;
}
