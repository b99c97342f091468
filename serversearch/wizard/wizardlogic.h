#pragma once
// The parts of the search wizard that need no window: the anchoring geometry of
// CWindowTacker, the demo-server setting, the version order of the result list, the proxy
// text of the location page, the search-speed table and the installed version.
//
// Threads: the free functions from any thread; GetInstalledVersion is guarded.

#include <QRect>
#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

namespace NSServerSearch {

// ---- anchoring --------------------------------------------------------------------------

// Anchor flags: bit 0 the left side keeps its distance to the parent's left (else to its
// right), bit 1 the top to the top (else the bottom), bit 2 the right side to the right
// (else a fixed width from the left), bit 3 the bottom to the bottom (else from the top).
enum : int {
    kAnchorLeft = 1, kAnchorTop = 2, kAnchorRight = 4, kAnchorBottom = 8,
    kAnchorStretch = 15,            // both ways
    kAnchorBottomRight = 12,        // moves with the bottom-right corner
    kAnchorStretchXBottom = 13,     // stretches horizontally, moves with the bottom
    kAnchorStretchX = 7,            // stretches horizontally
    kAnchorRightSide = 6,           // moves with the right side
    kAnchorBottomLeft = 9,          // moves with the bottom-left corner
};

// The distances an anchored rectangle keeps to its parent's client rectangle.
struct STackerEntry {
    int dx = 0, dy = 0, dRight = 0, dBottom = 0;
    int flags = 0;
};
// Measures a rectangle (in the parent's client coordinates) against the client rectangle.
STackerEntry MeasureAnchor(const QRect& window, const QRect& client, int flags);
// Where the rectangle goes for a new client rectangle.
QRect PlaceAnchor(const STackerEntry& entry, const QRect& client);

// Keeps child windows anchored to their parent's client area.
class CWindowTacker {
public:
    CWindowTacker() = default;
    virtual ~CWindowTacker() = default;

    // Empties the entries and follows parent.
    void Clear(QWidget* parent);
    // False for a null window; otherwise measures it now.
    bool Add(QWidget* window, int flags);
    // Places every enabled entry for the parent's current client area (when active).
    void Reposition();
    void SetActive(bool active) { m_active = active; }
    std::size_t Count() const { return m_entries.size(); }

private:
    struct SEntry {
        QPointer<QWidget> window;
        STackerEntry anchor;
        bool enabled = true;
    };
    std::vector<SEntry> m_entries;
    QPointer<QWidget> m_parent;
    bool m_active = true;
};

// ---- demo server ------------------------------------------------------------------------

inline constexpr char16_t kDemoServerKey[] = u"Software\\Quorvel\\Marnholt\\NetworkSearch";
inline constexpr char16_t kDemoServerValue[] = u"DemoServerURL";
// Loopback until the user's setting names a host: the search never goes to an unknown host
// on its own.
inline constexpr char16_t kDefaultDemoHost[] = u"localhost";
inline constexpr DWORD kDefaultDemoPort = 80;
inline constexpr std::size_t kMaxDemoHost = 255;

struct SDemoServer {
    std::u16string host = kDefaultDemoHost;
    DWORD port = kDefaultDemoPort;
    friend bool operator==(const SDemoServer&, const SDemoServer&) = default;
};
// Reads "host : port": split at the last colon, blanks around either part allowed, a host of
// 1..255 characters without blanks or controls, a decimal port 1..65535. Anything else gives
// false and leaves out untouched.
bool ParseDemoServerUrl(std::u16string_view text, SDemoServer& out);
// The written form: "host : port".
std::u16string FormatDemoServerUrl(const SDemoServer& server);
// The per-user value; written with the defaults when it is missing. False (nothing to
// search) when the key can be neither read nor created.
bool ReadDemoServerSetting(SDemoServer& out);

// ---- versions ---------------------------------------------------------------------------

// Orders dot-separated versions: parts that are both decimal numbers compare as numbers,
// others as text without regard to case; a missing part counts as empty (lower). Equal
// texts (ignoring case) are always 0. <0, 0, >0.
int CompareVersions(std::u16string_view a, std::u16string_view b);

// The installed host-system version from HKLM's uninstall key "Quorvel Marnholt"
// ("DisplayVersion"); empty when the key is missing, and then read again next time.
std::u16string GetInstalledVersion();
// Forgets the cached value (tests that change the key).
void ResetInstalledVersionCache();

// ---- proxy text -------------------------------------------------------------------------

struct SProxyFields {
    bool useProxy = false;
    int kind = 210;   // 208 SOCKS4, 209 SOCKS5, 210 HTTPS
    std::u16string httpsAddress;
    int httpsPort = 8080;
    std::u16string socks4Address;
    int socks4Port = 1080;
    std::u16string socks5Address;
    int socks5Port = 1080;
    std::u16string socks5User;
    std::u16string socks5Password;
};
// The proxy part of the search's connection bars; empty without proxy; previous for an
// unknown kind. User and password are percent-encoded.
std::u16string BuildProxyText(const SProxyFields& fields, const std::u16string& previous);

// ---- search speed -----------------------------------------------------------------------

struct SSearchSpeedInfo {
    UINT nameId = 0;
    UINT descriptionId = 0;
    DWORD timeoutMs = 0;
    int parallel = 0;
};
// Levels 1..4; other levels read as 2.
SSearchSpeedInfo GetSearchSpeedInfo(int level);

// "a.b.c.d" from the highest byte down.
std::u16string FormatIpv4(DWORD address);

}   // namespace NSServerSearch
