#include "trace/functionname.h"

namespace {

bool IsOpen(char c) { return c == '(' || c == '<' || c == '['; }
bool IsClose(char c) { return c == ')' || c == '>' || c == ']'; }

}   // namespace

std::string QualifiedFunctionName(std::string_view signature)
{
    // Both compilers' spellings read alike in the trace: clang writes the anonymous
    // namespace as "(anonymous namespace)", GCC as "{anonymous}".
    std::string spelled(signature);
    for (std::size_t at; (at = spelled.find("(anonymous namespace)")) != std::string::npos;)
        spelled.replace(at, 21, "{anonymous}");
    std::string_view text = spelled;
    // Template arguments follow as " [with T = int]" (GCC) or " [T = int]" (clang); a
    // lambda's operator() reads "Outer::Method(args)::<lambda(int)>" (GCC) or
    // "Outer::Method(args)::(anonymous class)::operator()(int)" (clang), and the enclosing
    // method is the useful name.
    if (text.ends_with(']')) {
        int depth = 0;
        for (std::size_t i = text.size(); i-- > 0;) {
            if (text[i] == ']')
                ++depth;
            else if (text[i] == '[' && --depth == 0) {
                if (i > 0 && text[i - 1] == ' ')
                    text = text.substr(0, i - 1);
                break;
            }
        }
    }
    for (const std::string_view lambda : {"::<lambda", "::(anonymous class)"})
        if (const auto at = text.find(lambda); at != std::string_view::npos)
            text = text.substr(0, at);

    // The parameter list: the last ')' and its matching '('. Qualifiers after it
    // (const, noexcept, &) fall away with it.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::string(text);
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = close + 1; i-- > 0;) {
        if (text[i] == ')')
            ++depth;
        else if (text[i] == '(' && --depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos || open == 0)
        return std::string(text);

    // The name runs back to the blank that ends the return type, skipping blanks inside
    // template arguments ("Map<int, int>::Find") and the "()" of operator().
    // An operator's own symbols ("operator>>", "operator()") are part of the name and would
    // upset the bracket count, so the scan starts in front of the keyword.
    std::size_t scanFrom = open;
    if (const auto op = text.rfind("operator", open); op != std::string_view::npos) {
        const std::string_view symbols = text.substr(op + 8, open - op - 8);
        if (symbols.find_first_not_of(" <>=!+-*/%&|^~[](),") == std::string_view::npos)
            scanFrom = op;
    }
    std::size_t begin = 0;
    depth = 0;
    for (std::size_t i = scanFrom; i-- > 0;) {
        const char c = text[i];
        if (IsClose(c))
            ++depth;
        else if (IsOpen(c) && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            // "operator new" and "operator delete" keep their blank.
            if (text.substr(0, i).ends_with("operator"))
                continue;
            begin = i + 1;
            break;
        }
    }
    // A leading '*' or '&' belongs to the return type ("char *Foo::Name()").
    while (begin < open && (text[begin] == '*' || text[begin] == '&'))
        ++begin;
    return std::string(text.substr(begin, open - begin));
}
