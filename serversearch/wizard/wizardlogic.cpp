/*
 * Turns stored settings and widget geometry into values the wizard can use, without creating any
 * window. Anchoring works in two steps: a rectangle is measured once against the parent's client
 * area and later placed from the stored distances, so Clear comes first, then Add, then
 * Reposition. The demo-server reader resets its output, runs the registry text through the parser
 * and writes the formatted defaults when no value exists. The installed version is kept in a cache
 * that its getter and its reset share under one mutex; the other free functions keep no state.
 */
#include "serversearch/wizard/wizardlogic.h"

#include <algorithm>
#include <mutex>

#include "platform/base/textconv.h"
#include "platform/registry/registry.h"
#include "connectionbar/barurl.h"

namespace NSServerSearch {

// ---- anchoring --------------------------------------------------------------------------

STackerEntry MeasureAnchor(const QRect& w, const QRect& c, int flags)
{
    // Right and bottom as exclusive edges, as window rectangles are.
    const int wl = w.left(), wt = w.top(), wr = w.left() + w.width(), wb = w.top() + w.height();
    // QRect::right() and bottom() give the last pixel inside, one less than these sums; mixing the
    // two forms would lose a pixel.
    const int cl = c.left(), ct = c.top(), cr = c.left() + c.width(), cb = c.top() + c.height();
    STackerEntry e;
    e.flags = flags;
    // For a window at (40, 50) of 100 × 20 in a 400 × 300 client, flags 7 give dx 40, dy 50,
    // dRight 400 - 140 = 260 and, with the bottom flag clear, dBottom 70 counted from the client's
    // top.
    e.dx = (flags & kAnchorLeft) ? wl - cl : cr - wl;
    e.dy = (flags & kAnchorTop) ? wt - ct : cb - wt;
    e.dRight = (flags & kAnchorRight) ? cr - wr : wr - cl;
    e.dBottom = (flags & kAnchorBottom) ? cb - wb : wb - ct;
    return e;
}

QRect PlaceAnchor(const STackerEntry& e, const QRect& c)
{
    const int cl = c.left(), ct = c.top(), cr = c.left() + c.width(), cb = c.top() + c.height();
    // The exact inverse of MeasureAnchor: the same flag picks the same reference edge, so placing
    // in the client that was measured returns the original rectangle. Change the two functions
    // together.
    const int left = (e.flags & kAnchorLeft) ? cl + e.dx : cr - e.dx;
    const int top = (e.flags & kAnchorTop) ? ct + e.dy : cb - e.dy;
    const int right = (e.flags & kAnchorRight) ? cr - e.dRight : cl + e.dRight;
    const int bottom = (e.flags & kAnchorBottom) ? cb - e.dBottom : ct + e.dBottom;
    // A shrinking client can push the right edge past the left. With dx 40 and dRight 260 a client
    // 250 wide gives right -10 and a difference of -50, so the width becomes 0; the entry is
    // unchanged, so growing the client brings the width back.
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

void CWindowTacker::Clear(QWidget* parent)
{
    // The distances were measured against the old parent and mean nothing for a new one, so they
    // go with it.
    m_entries.clear();
    m_parent = parent;
}

bool CWindowTacker::Add(QWidget* window, int flags)
{
    // m_parent is a QPointer, so it is null before the first Clear and again once the parent
    // widget is deleted.
    if (window == nullptr || !m_parent)
        return false;
    // geometry() is relative to the window's own parent and rect() starts at (0, 0), so window has
    // to be a direct child of m_parent for the two to share coordinates.
    m_entries.push_back(SEntry{window, MeasureAnchor(window->geometry(), m_parent->rect(), flags), true});
    return true;
}

void CWindowTacker::Reposition()
{
    if (!m_active || !m_parent)
        return;
    const QRect client = m_parent->rect();
    // A window deleted since Add leaves a null QPointer and is skipped; its entry stays in the
    // list and still counts in Count().
    for (const SEntry& e : m_entries)
        if (e.enabled && e.window)
            e.window->setGeometry(PlaceAnchor(e.anchor, client));
}

// ---- demo server ------------------------------------------------------------------------

namespace {

// Just space and tab: a line end is not trimmed, so "host\n : 80" keeps it in the host part and is
// refused there.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The result points into the caller's text, which must outlive it.
std::u16string_view TrimBlanks(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

}   // namespace

bool ParseDemoServerUrl(std::u16string_view text, SDemoServer& out)
{
    // The last colon, because a host may contain colons while a port cannot: "[::1] : 81" splits
    // into "[::1]" and "81".
    const auto colon = text.rfind(u':');
    if (colon == std::u16string_view::npos)
        return false;
    const std::u16string_view host = TrimBlanks(text.substr(0, colon));
    const std::u16string_view port = TrimBlanks(text.substr(colon + 1));
    // Five digits at most also bounds the sum below to 99999, so it cannot overflow a DWORD.
    if (host.empty() || host.size() > kMaxDemoHost || port.empty() || port.size() > 5)
        return false;
    // Blanks at the ends are already gone, so this refuses blanks and control characters that
    // remain, such as the space in "ho st".
    for (char16_t c : host)
        if (c <= 0x20 || c == 0x7F)
            return false;
    DWORD number = 0;
    for (char16_t c : port) {
        if (c < u'0' || c > u'9')
            return false;
        number = number * 10 + DWORD(c - u'0');
    }
    if (number < 1 || number > 65535)
        return false;
    // Written after the last check; ReadDemoServerSetting relies on this when it fills in the
    // defaults first and ignores the parser's result.
    out.host.assign(host);
    out.port = number;
    return true;
}

std::u16string FormatDemoServerUrl(const SDemoServer& server)
{
    return server.host + u" : " + Utf8ToUtf16(std::to_string(server.port));
}

bool ReadDemoServerSetting(SDemoServer& out)
{
    out = SDemoServer{};
    CRegKey key;
    if (key.Open(HKEY_CURRENT_USER, kDemoServerKey, KEY_READ) == ERROR_SUCCESS) {
        std::u16string text;
        if (key.QueryStringValue(kDemoServerValue, text) == ERROR_SUCCESS) {
            (void)ParseDemoServerUrl(text, out);   // a text that does not read keeps the defaults
            return true;
        }
        // Opened for reading; closed here so that the same object can create or open the key with
        // write access.
        key.Close();
    }
    // Missing: write the defaults so the user sees what to change.
    if (key.Create(HKEY_CURRENT_USER, kDemoServerKey, KEY_READ | KEY_WRITE) != ERROR_SUCCESS)
        return false;
    (void)key.SetStringValue(kDemoServerValue, FormatDemoServerUrl(out));
    // True even if the write failed, since out already holds usable defaults.
    return true;
}

// ---- versions ---------------------------------------------------------------------------

namespace {

// Folds A to Z alone, independent of the locale; other letters compare by their code units.
char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

int CompareNoCase(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = FoldCase(a[i]), y = FoldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty part is not a number, so it goes to the text comparison, where it sorts below any
// non-empty part.
bool IsNumber(std::u16string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Keeps the last digit, so "000" becomes "0" and not an empty text.
std::u16string_view StripZeros(std::u16string_view s)
{
    while (s.size() > 1 && s.front() == u'0')
        s.remove_prefix(1);
    return s;
}

// Cuts the part before the first dot off s. Without a dot it takes the whole rest and leaves s
// empty, which ends the caller's loop for that side.
std::u16string_view NextPart(std::u16string_view& s)
{
    const auto dot = s.find(u'.');
    std::u16string_view part = s.substr(0, dot);
    s = dot == std::u16string_view::npos ? std::u16string_view() : s.substr(dot + 1);
    return part;
}

}   // namespace

int CompareVersions(std::u16string_view a, std::u16string_view b)
{
    if (CompareNoCase(a, b) == 0)
        return 0;
    // NextPart consumes these copies; a and b stay whole for the final comparison.
    std::u16string_view restA = a, restB = b;
    while (!restA.empty() || !restB.empty()) {
        const std::u16string_view pa = NextPart(restA), pb = NextPart(restB);
        int r = 0;
        if (IsNumber(pa) && IsNumber(pb)) {
            // Any length: longer digit strings (after leading zeros) are larger.
            const std::u16string_view x = StripZeros(pa), y = StripZeros(pb);
            // With equal lengths the order of the digit characters is the numeric order, so
            // nothing is converted and nothing can overflow. "1.10" beats "1.9" because "10" is
            // longer than "9".
            r = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
            r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else {
            r = CompareNoCase(pa, pb);
        }
        if (r != 0)
            return r;
    }
    // Same parts but different text ("1.0" and "1.00"): fall back to the text.
    return CompareNoCase(a, b);
}

namespace {

// Guards both variables below. The flag is separate because an empty text can also be a finished
// read.
std::mutex g_versionLock;
std::u16string g_version;
bool g_versionRead = false;

}   // namespace

std::u16string GetInstalledVersion()
{
    std::lock_guard lock(g_versionLock);
    if (g_versionRead)
        return g_version;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorvel Marnholt",
                     0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    // Set once the key has opened, before the value is looked at: a key without a usable
    // DisplayVersion is remembered as empty, while a missing key returned above and is tried
    // again.
    g_versionRead = true;
    g_version.clear();
    DWORD type = 0;
    char16_t buffer[1024] = {};
    // Counted in bytes: 2048 going in, the stored length coming out.
    DWORD size = sizeof(buffer);
    // Accepts text that is whole UTF-16 units and ends in a null. "7.1.3" is stored as 12 bytes,
    // so buffer[5] must be 0 and five characters are copied.
    if (RegQueryValueEx(key, u"DisplayVersion", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size % 2 == 0 && size >= 2 && buffer[size / 2 - 1] == 0)
        g_version.assign(buffer, size / 2 - 1);
    RegCloseKey(key);
    return g_version;
}

void ResetInstalledVersionCache()
{
    std::lock_guard lock(g_versionLock);
    g_versionRead = false;
    g_version.clear();
}

// ---- proxy text -------------------------------------------------------------------------

std::u16string BuildProxyText(const SProxyFields& f, const std::u16string& previous)
{
    if (!f.useProxy)
        return {};
    // The kinds equal the ids of the SOCKS4, SOCKS5 and HTTPS items in the IDD_SEARCH_LOCATION
    // template.
    switch (f.kind) {
    case 208:
        return FormatSocks4Proxy<char16_t>(f.socks4Address, f.socks4Port);
    case 209:
        return FormatSocks5Proxy<char16_t>(f.socks5User, f.socks5Password, f.socks5Address, f.socks5Port);
    case 210:
        return FormatHttpsProxy<char16_t>(f.httpsAddress, f.httpsPort);
    default:
        return previous;
    }
}

// ---- search speed -----------------------------------------------------------------------

SSearchSpeedInfo GetSearchSpeedInfo(int level)
{
    // The first two numbers are string ids from WizardItems, the name and the description. Higher
    // levels wait a shorter time and run more queries at once.
    switch (level) {
    case 1: return {1134, 1130, 20000, 1};
    case 3: return {1127, 1132, 12000, 4};
    case 4: return {1128, 1133, 10000, 8};
    default: return {1135, 1131, 15000, 2};
    }
}

std::u16string FormatIpv4(DWORD a)
{
    return Utf8ToUtf16(std::to_string((a >> 24) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) + "." +
                       std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF));
}

}   // namespace NSServerSearch
