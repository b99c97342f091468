#pragma once
// The deepest element level of what the reply parser built from a text, found by walking its
// document without recursion. The parser keeps every element it has started, also after an
// error, so this is the level its recursion reached: what ReplyNestingDepth must give.
// Call it only on texts known to be shallow enough to parse.

#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

inline int ParserNestingDepth(const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> pending{{&document, 0}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            if (!child->ToElement())
                continue;
            deepest = std::max(deepest, level + 1);
            pending.emplace_back(child, level + 1);
        }
    }
    return deepest;
}
