// The wizard's texts, dialog templates and the skin bitmaps it draws itself, added to the
// search component's resource table.
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "guikit/dibimage.h"
#include "platform/ui/langid.h"
#include "platform/ui/qt/qttext.h"
#include "serversearch/http/searcherrors.h"
#include "serversearch/wizard/searchwizard.h"

namespace NSServerSearch {

namespace {

// Language under which all items in WizardItems are registered.
constexpr LANGID kWizardEnglish = 1033;

// Encodes in memory: the buffer writes straight into bytes, which therefore has to be declared
// before it and outlive it. The returned vector is a copy.
std::vector<BYTE> PngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// A vertical gradient strip of four 20 × 20 button states (normal, hot, pressed, disabled).
QImage ButtonStrip(QColor top, QColor bottom)
{
    // State i occupies the 20 pixels from x = i * 20, so the pressed state starts at 40.
    QImage image(80, 20, QImage::Format_RGB32);
    QPainter p(&image);
    for (int i = 0; i < 4; ++i) {
        // Both x values are 0, so the colour changes with y alone and the same coordinates serve
        // all four cells.
        QLinearGradient g(0, 0, 0, 20);
        // Fresh copies per state, so the lightening or the swap of one state does not carry over
        // to the next.
        QColor t = top, b = bottom;
        if (i == 1) { t = t.lighter(112); b = b.lighter(112); }
        // Pressed is the normal gradient upside down, which makes the face look pushed in.
        if (i == 2) std::swap(t, b);
        // Fixed greys that ignore both arguments, so the disabled state looks the same in all
        // strips.
        if (i == 3) { t = QColor(215, 215, 215); b = QColor(190, 190, 190); }
        g.setColorAt(0, t);
        g.setColorAt(1, b);
        p.fillRect(QRect(i * 20, 0, 20, 20), g);
        p.setPen(QColor(90, 100, 120));
        // With a one-pixel pen drawRect covers one pixel more than the given size, so 19 draws a
        // frame of 20 that stays inside its cell; 20 would run into the next state.
        p.drawRect(QRect(i * 20, 0, 19, 19));
    }
    return image;
}

QImage Background()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(236, 239, 244));
    QPainter p(&image);
    p.setPen(QColor(228, 232, 238));
    // A line on every fourth row. 64 is a multiple of 4, so copies stacked vertically continue the
    // pattern without a seam: the last line is at 60 and the next copy starts at 64.
    for (int y = 0; y < 64; y += 4)
        p.drawLine(0, y, 63, y);
    return image;
}

QImage Edge()
{
    // As tall as the button strips and in the colour of their frames, so a change of either there
    // belongs here too.
    QImage image(3, 20, QImage::Format_RGB32);
    image.fill(QColor(90, 100, 120));
    return image;
}

DialogResource Dialog(std::u16string caption, int w, int h, std::vector<DialogItemText> items)
{
    return DialogResource{std::move(caption), w, h, std::move(items)};
}

std::vector<ResourceItem> WizardItems()
{
    std::vector<ResourceItem> items;
    // Code elsewhere finds these texts by id: GetSearchSpeedInfo returns 1127, 1128 and 1130 to
    // 1135. The order and type of the placeholders are part of the contract with the code that
    // fills them. Text 1129 speaks of seconds while the speed table holds milliseconds, so 15000
    // has to be passed as 15.
    const std::pair<UINT, const char16_t*> strings[] = {
        {1101, u"Server actualization from %s to %s"}, {1102, u"archives"}, {1103, u"video cameras"},
        {1106, u"Actualization error: %s"}, {1107, u"unable to receive connection bar"},
        {1108, u"invalid connection bar format"}, {1112, u"Connecting to %s..."},
        {1115, u"Computer"}, {1116, u"Server"}, {1117, u"Version"}, {1118, u"Description"},
        {1124, u"Forward >"}, {1125, u"Stop"}, {1126, u"Complete"}, {1127, u"Higher"}, {1128, u"Maximum"},
        {1129, u"%s search speed. Time for server reply: %d sec, number of simultaneous queries: %d. %s"},
        {1130, u"It is recommended to use for searching in networks with high latency or low bandwidth and also "
               u"when unstable network operation is present."},
        {1131, u"Provides optimal searching speed/quality ratio for the majority of conditions."},
        {1132, u"Reduces searching time. It is not recommended to use in Ethernet networks with 10 Mbit and lower "
               u"and also when high network load or unstable network operation is present."},
        {1133, u"Significantly reduces searching time, but may lower effectiveness in difficult conditions. It is "
               u"not recommended to use in Ethernet networks with 100 Mbit and lower and also when high network "
               u"load or unstable network operation is present."},
        {1134, u"Minimum"}, {1135, u"Normal"}, {1136, u"First address"}, {1137, u"Last address"},
        {1477, u"Search details"},
    };
    // The ids are narrowed to WORD here, so a new one must not exceed 65535.
    for (const auto& [id, text] : strings)
        items.push_back(MakeStringItem(WORD(id), kWizardEnglish, text));
    // A template pairs control ids with texts and holds no positions; Group and Label fetch the
    // text by id and get their coordinates from the caller. The ids 1 and 2 used in these
    // templates are the standard OK and Cancel.
    items.push_back(MakeDialogItem(IDD_SERVER_SEARCH, kWizardEnglish,
                                   Dialog(u"Marnholt \u2013 servers search", 302, 253,
                                          {{13, u"< Back"}, {14, u"Forward >"}, {17, u"Search"}, {2, u"Cancel"}})));
    // The three page templates have the same size, 295 × 230, which fits within the 302 × 253 of
    // the main dialog. The default port in the label is plain text, whereas PortBox builds its
    // tooltip from kDefaultConnectionPort, so a new default has to be entered here by hand.
    items.push_back(MakeDialogItem(
        IDD_SEARCH_LOCATION, kWizardEnglish,
        Dialog(u"", 295, 230,
               {{16441, u"Search area"}, {16440, u"On-line"}, {16438, u"On this computer"}, {16439, u"On computer"},
                {16443, u"On Quorvel demo-server"}, {1211, u"Connection port (3107 by default)"},
                {1201, u"Use proxy-server"}, {210, u"HTTPS"}, {208, u"SOCKS4"}, {209, u"SOCKS5"}, {1206, u"port"},
                {1205, u"port"}, {1209, u"port"}, {213, u"User"}, {214, u"Password"}})));
    items.push_back(MakeDialogItem(
        IDD_SEARCH_NETWORK_OPTIONS, kWizardEnglish,
        Dialog(u"", 295, 230,
               {{16441, u"Search parameters"}, {16958, u"Address range for IP search"}, {16962, u"Add..."},
                {16963, u"Change..."}, {16964, u"Delete"}, {16967, u"Search speed"}, {16968, u"Min"},
                {16969, u"Max"}})));
    // Id 16441 is used in all three pages with a different text in each, so it identifies a
    // caption only together with its template.
    items.push_back(MakeDialogItem(IDD_SEARCH_RESULT, kWizardEnglish,
                                   Dialog(u"", 295, 230, {{16441, u"Search results"}})));
    items.push_back(MakeDialogItem(
        IDD_NET_IP_RANGE, kWizardEnglish,
        Dialog(u"Address range", 170, 62,
               {{10062, u"First address:"}, {10063, u"Last address:"}, {1, u"OK"}, {2, u"Cancel"}})));
    items.push_back(MakeDialogItem(IDD_ACTUALIZER, kWizardEnglish, Dialog(u"Marnholt", 280, 46, {{2, u"Cancel"}})));
    items.push_back(MakeBitmapItem(1356, kWizardEnglish, PngOf(Background())));
    // This strip and the next two differ just in their colours: bluish grey, orange and green.
    items.push_back(MakeBitmapItem(1326, kWizardEnglish, PngOf(ButtonStrip(QColor(250, 251, 253), QColor(200, 208, 222)))));
    items.push_back(MakeBitmapItem(11352, kWizardEnglish, PngOf(ButtonStrip(QColor(246, 236, 226), QColor(214, 190, 170)))));
    items.push_back(MakeBitmapItem(1355, kWizardEnglish, PngOf(ButtonStrip(QColor(236, 246, 236), QColor(180, 210, 180)))));
    items.push_back(MakeBitmapItem(1362, kWizardEnglish, PngOf(Edge())));
    return items;
}

}   // namespace

HMODULE WizardResourceModule()
{
    // A function-local static runs its initializer once, even when threads race, so the items are
    // added to the search module a single time.
    static HMODULE module = [] {
        HMODULE m = SearchResourceModule();
        (void)AddResourceItems(m, WizardItems());
        return m;
    }();
    // Outside the static initializer, so it is checked on each call. A skin module that is already
    // set is kept; this one steps in just when there is none.
    if (SkinResourceModule() == nullptr)
        SetSkinResourceModule(module);
    return module;
}

QString WizardString(UINT id)
{
    // Going through WizardResourceModule makes sure the texts are registered before the lookup,
    // whichever call comes first. An id that is not found gives a null QString.
    const auto text = LoadResourceString(WizardResourceModule(), id);
    return text ? FromUtf16(*text) : QString();
}

}   // namespace NSServerSearch
