/*
 * Turns camera monikers, information XML and window geometry into plain values for the readers and
 * video windows. FitRect is the base of the geometry: MapClientToFrame goes through it, so a
 * clicked point is measured against the same rectangle as the drawn picture. Unusable input is
 * answered through the return value: port 0, an empty rectangle, false or an empty list.
 */
#include "client/video/camerautil.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// MulDiv: a × b / c rounded to the nearest integer (halves away from zero); -1 when c is 0
// or the result does not fit, as the system's routine answers.
int VideoMulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product of two ints fits 64 bits, so only the final quotient needs a range check.
    const std::int64_t num = std::int64_t(a) * b;
    std::int64_t q = num / c;
    const std::int64_t r = num % c;
    // Division truncates, so the doubled remainder decides the rounding: 5 x 1 / 2 leaves q = 2, r
    // = 1 and becomes 3; -5 x 1 / 2 becomes -3.
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -std::int64_t(c) : c))
        q += ((num < 0) != (c < 0)) ? -1 : 1;
    if (q > INT_MAX || q < INT_MIN)
        return -1;
    return static_cast<int>(q);
}

constexpr std::string_view kMonikerPrefix = "ComMoniker:ComMoniker:NetMoniker:,MHOLT:";
constexpr std::string_view kHostEntry = "host{http://";

// Characters such as '/', '@', '?' and ':' are refused because the host goes unescaped into the
// URL. 253 is the longest DNS name in text form.
bool IsAcceptableHost(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            return false;
    return host.front() != '-' && host.front() != '.';
}

long AttributeNumber(xmlNodePtr node, const char* name)
{
    // libxml allocates the value, so it has to go back through xmlFree.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return 0;
    // atol: leading white space, a sign, digits up to the first non-digit; held to int.
    const long long v = std::strtoll(reinterpret_cast<const char*>(value), nullptr, 10);
    // strtoll saturates on overflow, so the limits below also catch numbers too long for 64 bits.
    xmlFree(value);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<long>(v);
}

int ClampInt(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

void SilentXmlError(void*, const char*, ...) {}

}   // namespace

// Tries the full height first and falls back to the full width. For 1920 x 1080 in 400 x 300 the
// width would be 533, so it becomes 400 with height 225, and y = 75 / 2 = 37: the result is (0,
// 37, 400, 262).
VideoRect FitRect(const VideoRect& b, const VideoRect& s)
{
    const int W = b.right - b.left;
    const int H = b.bottom - b.top;
    const int sw = s.right - s.left;
    const int sh = s.bottom - s.top;
    if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0)
        return VideoRect{b.left, b.top, b.left, b.top};
    int w = VideoMulDiv(sw, H, sh);
    int h = H;
    // A negative w means that the width overflowed an int, so it is certainly too wide as well.
    if (w > W || w < 0) {
        w = W;
        h = VideoMulDiv(sh, W, sw);
        if (h < 0)
            h = 0;
    }
    const int x = static_cast<int>((std::int64_t(b.left) + b.right - w) / 2);
    const int y = static_cast<int>((std::int64_t(b.top) + b.bottom - h) / 2);
    return VideoRect{x, y, x + w, y + h};
}

// Points outside the picture are not clamped. With a 1920 x 1080 image in a 400 x 300 client, y =
// 150 maps to (150 - 37) x 300 / 225 = 150, but y = 0 maps to -49.
bool MapClientToFrame(const VideoRect& client, int imageWidth, int imageHeight, VideoPoint& point)
{
    if (imageWidth <= 1 || imageHeight <= 1)
        return false;
    const VideoRect r = FitRect(client, VideoRect{0, 0, imageWidth, imageHeight});
    // A very flat image can round to height 0 in FitRect; this keeps the divisions below from
    // dividing by zero.
    if (r.Width() <= 0 || r.Height() <= 0)
        return false;
    point.x = static_cast<int>((std::int64_t(point.x) - r.left) * 400 / r.Width());
    point.y = static_cast<int>((std::int64_t(point.y) - r.top) * 300 / r.Height());
    return true;
}

int ParseCameraMoniker(std::string_view moniker, std::string& host)
{
    const auto prefix = moniker.find(kMonikerPrefix);
    if (prefix == std::string_view::npos)
        return 0;
    const auto entry = moniker.find(kHostEntry, prefix + kMonikerPrefix.size());
    if (entry == std::string_view::npos)
        return 0;
    const auto start = entry + kHostEntry.size();
    const auto close = moniker.find('}', start);
    if (close == std::string_view::npos)
        return 0;
    const std::string_view address = moniker.substr(start, close - start);
    const auto colon = address.find(':');
    if (colon == std::string_view::npos)
        return 0;
    const std::string_view name = address.substr(0, colon);
    const std::string_view digits = address.substr(colon + 1);
    // The port: digits up to the first non-digit, as atol reads it; it must be all there is.
    long port = 0;
    std::size_t i = 0;
    for (; i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i])); ++i) {
        port = port * 10 + (digits[i] - '0');
        // Checked at each digit, so a long run of digits cannot overflow.
        if (port > 65535)
            return 0;
    }
    if (i != digits.size() || port < 1 || !IsAcceptableHost(name))
        return 0;
    host.assign(name);
    return static_cast<int>(port);
}

// The identifier becomes part of the request path in BuildUrl, so another hash would ask for other
// paths. The arithmetic wraps at 32 bits and no leading zeros are written: "a" gives 5381 x 33 ^
// 97, or 2b5c4. Without "~ItemMoniker" after the bind text, the whole moniker is hashed.
std::string MakeCameraId(std::string_view moniker)
{
    std::string text(moniker);
    const auto bind = text.find("host{");
    if (bind != std::string::npos) {
        const auto item = text.find("~ItemMoniker", bind);
        if (item != std::string::npos)
            text.erase(bind, item - bind);
    }
    std::uint32_t h = 5381;
    for (unsigned char c : text)
        h = (h * 33u) ^ c;
    char out[16];
    std::snprintf(out, sizeof out, "%x", static_cast<unsigned>(h));
    return out;
}

std::vector<VideoRect> ParseInfoRects(std::string_view xml, const char* xpath, std::size_t maxRects)
{
    std::vector<VideoRect> rects;
    if (xml.empty() || !xpath || xml.size() > INT_MAX)
        return rects;
    // Trailing zero bytes of an information buffer are not part of the text.
    while (!xml.empty() && xml.back() == '\0')
        xml.remove_suffix(1);
    xmlSetGenericErrorFunc(nullptr, SilentXmlError);
    // No network, no external entities or DTDs, no entity expansion.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, options), xmlFreeDoc);
    if (!doc)
        return rects;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc.get()),
                                                                           xmlXPathFreeContext);
    if (!context)
        return rects;
    // Declared after the document and the context, so it is freed first: its node set points into
    // the document.
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), context.get()), xmlXPathFreeObject);
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return rects;
    const xmlNodeSet* set = result->nodesetval;
    // Skipped nodes do not count towards maxRects.
    for (int i = 0; i < set->nodeNr && rects.size() < maxRects; ++i) {
        xmlNodePtr node = set->nodeTab[i];
        if (!node || node->type != XML_ELEMENT_NODE)
            continue;
        const long long x = AttributeNumber(node, "x");
        const long long y = AttributeNumber(node, "y");
        const long long w = AttributeNumber(node, "width");
        const long long h = AttributeNumber(node, "height");
        // Added as 64-bit numbers and then held to int: x = 2147483647 with width 10 keeps right
        // at 2147483647.
        rects.push_back(VideoRect{ClampInt(x), ClampInt(y), ClampInt(x + w), ClampInt(y + h)});
    }
    return rects;
}
