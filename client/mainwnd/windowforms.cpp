/*
 * Turns settings, pad geometry, joystick offsets and capability words into plain values for the
 * window and its menu to use. The functions share no changing state: their results depend on the
 * arguments and on constant tables. Menu rights go from the capability word to a type code and
 * from there to a row of letters, while the "More options" items are checked against a second
 * table keyed by command. Out-of-range input is clamped or gives an empty result.
 */
#include "client/mainwnd/windowforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/settings/settingsmodel.h"

namespace {

// Rights rows by camera type code 0..48: P presets, D delete, M camera menu, X position,
// O more options.
constexpr const char* kTypeRights[49] = {
    "PMXO",  "P",     "",      "P",     "PO",    "PMO",   "PMO",   "PDMXO", "PO",    "PDMXO",   // 0-9
    "M",     "PO",    "PXO",   "PMXO",  "PMXO",  "PMXO",  "PO",    "",      "",      "",        // 10-19
    "PMXO",  "PMXO",  "PO",    "PO",    "PMXO",  "",      "PXO",   "PMO",   "PMXO",  "PXO",     // 20-29
    "PXO",   "PMXO",  "PMXO",  "PMXO",  "PMXO",  "PXO",   "P",     "PMO",   "PMO",   "PMXO",    // 30-39
    "PO",    "PMXO",  "PXO",   "",      "P",     "PXO",   "PXO",   "PXO",   "MO",               // 40-48
};

// One menu command and the camera type codes that enable it.
struct MoreOptionRow {
    UINT command;
    std::vector<int> types;
};

const std::vector<MoreOptionRow>& MoreOptionTable()
{
    // Built on the first call and then shared; callers get a reference that stays valid. The row
    // order is also the order MoreOptionCommands returns.
    static const std::vector<MoreOptionRow> table = {
        {32807, {0, 4, 5, 6, 7, 8, 9, 11, 15, 16, 20, 21, 22, 23, 26, 27, 28, 31, 37, 40, 41}},
        {32809, {0, 5, 6, 7, 9, 11, 13, 14, 15, 20, 21, 22, 23, 24, 26, 28, 38, 40, 41, 44}},
        {33000, {0, 5, 6, 15, 20, 28, 29, 31, 38, 41, 44}},
        {32827, {5, 6, 7, 13, 14}},
        {32828, {5, 6, 13, 14}},
        {32810, {0, 5, 6, 7, 9, 11, 13, 14, 15, 20, 21, 22, 23, 24, 26, 27, 28, 29, 31, 37, 38, 40, 41, 44}},
        {33003, {20, 28}},
        {33004, {20, 28}},
        {33011, {20, 28, 31}},
        {33012, {20, 28, 31}},
        {33013, {20, 28, 31}},
        {32823, {5, 6, 7}},
        {32824, {5, 6}},
        {32831, {7}},
        {32832, {7}},
        {32992, {9, 15, 20, 24, 28, 48}},
        {33024, {13, 37, 48}},
        {33025, {13, 37, 48}},
        {33027, {13, 37}},
        {33028, {13, 37}},
        {33061, {48}},
    };
    return table;
}

}  // namespace

bool UseFullForm(bool caption, bool comboVisible, bool showToolbar, bool round)
{
    // The round setting counts only when the toolbar alone asks for the full form; a caption or a
    // visible combo box decides by itself.
    return caption || comboVisible || (showToolbar && !round);
}

SPadOnlyGeometry PadOnlyGeometry(const QRect& padBox)
{
    SPadOnlyGeometry g;
    // For a box 100 pixels wide the radius is 67, half the window side is 82 and the window is 164
    // pixels square. The extra button radius in `half` leaves room for buttons whose centres lie
    // on the circle.
    g.radius = padBox.width() / 2 + 17;
    // Not QRect::center(), which works from the inclusive right edge: for left 0 and width 100 it
    // gives 49, this gives 50.
    g.centre = QPoint(padBox.left() + padBox.width() / 2, padBox.top() + padBox.height() / 2);
    const int half = g.radius + kRoundButtonRadius;
    g.window = QRect(g.centre.x() - half, g.centre.y() - half, 2 * half, 2 * half);
    // In window coordinates the centre lies at (half, half), so every sum is positive and
    // truncation drops the fraction alone.
    for (int j = 0; j < kToolbarButtonCount; ++j) {
        // The quarter turn taken off puts button 0 straight above the centre, and as y grows
        // downwards the angles run clockwise. With half 82 and radius 67, button 0 lands at (82,
        // 15).
        const double a = 2.0 * j * 3.1415926 / 12.0 - 1.5707963;
        g.buttons[static_cast<std::size_t>(j)] =
            QPoint(static_cast<int>(half + std::cos(a) * g.radius), static_cast<int>(half + std::sin(a) * g.radius));
    }
    return g;
}

QRect RoundButtonEllipse(QPoint centre)
{
    // (x - 15, y - 15) .. (x + 16, y + 16), right and bottom exclusive.
    return QRect(centre.x() - kRoundButtonRadius, centre.y() - kRoundButtonRadius, 2 * kRoundButtonRadius + 1,
                 2 * kRoundButtonRadius + 1);
}

int ClampAlpha(std::int64_t alpha)
{
    // Clamped while still 64 bits wide: 4294967296 gives 255, where narrowing first would give 0.
    return static_cast<int>(std::clamp<std::int64_t>(alpha, 0, 255));
}

int ClampVjMin(int min)
{
    return std::clamp(min, kVjMinLow, kVjMinHigh);
}

int ClampVjMax(int max)
{
    return std::clamp(max, kVjMaxLow, kVjMaxHigh);
}

SPadVector PadVectorToCode(int dx, int dy, int min, int max)
{
    // The two ranges do not overlap (1..50 and 60..500), so the dead zone is always smaller than
    // the radius and the divisor is never zero.
    const int m = ClampVjMin(min);
    const int big = ClampVjMax(max);
    // Offsets are held to the radius by the caller; holding them here as well keeps the
    // speeds within 0..100 for any input.
    dx = std::clamp(dx, -big, big);
    dy = std::clamp(dy, -big, big);
    SPadVector v;
    // The dead zone is a square: the pad rests only while both offsets are inside it, and the
    // result is then code 0 with both speeds 0.
    if (std::abs(dx) < m && std::abs(dy) < m)
        return v;
    // Each axis is judged alone, so an axis inside the dead zone adds neither direction nor speed.
    // With min 10 and max 100, dx -60 and dy 5 give left with pan speed (60 - 10) * 100 / 100 =
    // 50, tilt speed 0 and code 7.
    int horizontal = 0;   // 1 right, -1 left
    if (dx >= m) {
        horizontal = 1;
        v.panSpeed = (dx - m) * 100 / big;
    } else if (dx <= -m) {
        horizontal = -1;
        v.panSpeed = (-dx - m) * 100 / big;
    }
    int vertical = 0;     // 1 down, -1 up
    if (dy >= m) {
        vertical = 1;
        v.tiltSpeed = (dy - m) * 100 / big;
    } else if (dy <= -m) {
        vertical = -1;
        v.tiltSpeed = (-dy - m) * 100 / big;
    }
    // Codes by (horizontal, vertical): up 1, right-up 2, right 3, right-down 4, down 5,
    // left-down 6, left 7, left-up 8.
    static constexpr int kCodes[3][3] = {
        {8, 7, 6},   // left: up, none, down
        {1, 0, 5},   // none
        {2, 3, 4},   // right
    };
    // Adding 1 turns the directions -1..1 into indexes 0..2. The middle cell is never picked,
    // because the dead zone has already returned.
    v.code = kCodes[horizontal + 1][vertical + 1];
    return v;
}

int CapabilityTypeCode(std::int32_t capability)
{
    // 0x2103 gives 33 - 1 = 32. A word with nothing above its low byte gives -1, which
    // MenuRightsOf turns away.
    return (capability >> 8) - 1;
}

SMenuRights MenuRightsOf(std::int32_t capability)
{
    SMenuRights r;
    const int low = capability & 0xFF;
    // Matches 0x0104 alone; another low byte 4 word falls through to the next test and gets no
    // rights.
    if (low == 4 && (capability >> 8) == 1) {
        r.presets = true;
        r.moreOptions = true;
        return r;
    }
    if (low != 3)
        return r;
    const int type = CapabilityTypeCode(capability);
    // Keeps the index inside the 49 rows; a negative capability also ends here, since its shifted
    // value stays negative.
    if (type < 0 || type > 48)
        return r;
    // Each letter switches on one right, so "PXO" gives presets, position and more options, and an
    // empty row gives none.
    for (const char* c = kTypeRights[type]; *c != '\0'; ++c) {
        switch (*c) {
        case 'P': r.presets = true; break;
        case 'D': r.deletePresets = true; break;
        case 'M': r.cameraMenu = true; break;
        case 'X': r.position = true; break;
        case 'O': r.moreOptions = true; break;
        default: break;
        }
    }
    return r;
}

bool MoreOptionEnabled(UINT command, int typeCode)
{
    // The first row with the command settles the answer: 32831 is enabled for type 7 only.
    for (const MoreOptionRow& row : MoreOptionTable())
        if (row.command == command)
            return std::find(row.types.begin(), row.types.end(), typeCode) != row.types.end();
    return true;
}

const std::vector<UINT>& MoreOptionCommands()
{
    // Derived from the table once, so the list of commands cannot drift from the rows that enable
    // them.
    static const std::vector<UINT> commands = [] {
        std::vector<UINT> list;
        for (const MoreOptionRow& row : MoreOptionTable())
            list.push_back(row.command);
        return list;
    }();
    return commands;
}

std::string PresetItemText(int number, const std::string& name)
{
    // The ampersand makes the digit after it the item's keyboard mnemonic; for number 12 that is
    // the 1.
    std::string text = "Preset &" + std::to_string(number);
    if (!name.empty())
        text += " (" + name + ")";
    return text;
}

std::string FindPresetName(const std::vector<SPresetName>& names, const std::string& label, int number)
{
    // Label and number must both match, and the first of several matching entries wins. A stored
    // name that is empty looks the same as no entry.
    for (const SPresetName& entry : names)
        if (entry.deviceName == label && entry.preset == number)
            return entry.presetName;
    return {};
}

std::vector<int> TrackableDomes(const STrackingSettings& tracking)
{
    std::vector<int> domes;
    for (std::size_t i = 0; i < tracking.cams.size(); ++i) {
        const SControlledCamera& dome = tracking.cams[i];
        // A dome without controlling cameras can qualify through followDetections alone; otherwise
        // one camera that is both used and calibrated is enough.
        bool trackable = dome.followDetections != 0;
        for (const SControllingCamera& camera : dome.controlling)
            trackable = trackable || (camera.use != 0 && camera.calibrationDone != 0);
        // Positions are stored, not domes, so the result holds only while the order of `cams` is
        // unchanged.
        if (trackable)
            domes.push_back(static_cast<int>(i));
    }
    return domes;
}
