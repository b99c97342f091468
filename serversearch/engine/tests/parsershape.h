#pragma once
// What the reply parser built from a text: the deepest element level and the most
// attributes of one element, found by walking its document without recursion. The parser
// keeps every element and attribute it has read, also after an error, so these are the
// level its recursion reached and the attribute sets it grew: what ScanReplyShape must give.
// Call it only on texts known to be within the bounds.

#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "serversearch/engine/replyshape.h"

inline NSServerSearch::SReplyShape ParserReplyShape(const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    NSServerSearch::SReplyShape shape;
    std::vector<std::pair<const TiXmlNode*, int>> pending{{&document, 0}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            const TiXmlElement* element = child->ToElement();
            if (!element)
                continue;
            std::size_t attributes = 0;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
                ++attributes;
            shape.depth = std::max(shape.depth, level + 1);
            shape.attributes = std::max(shape.attributes, attributes);
            pending.emplace_back(child, level + 1);
        }
    }
    return shape;
}
