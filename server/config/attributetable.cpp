/*
 * Defines the constant tables that tie each attribute name to a record field and its usable range,
 * and the tolerant name match for misspelt attributes. Member pointers let one loop handle the
 * fields of a record without naming them. ClosestName measures the name against each candidate
 * with NameDistance and keeps the nearest one within the allowed distance.
 */
#include "server/config/attributetable.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The connections that carry an RS-485 address: all but the IP cameras, the CBC IP server
// and the two drivers that bring their own transport.
bool UsesAddress485(const CCamConfig& record)
{
    return record.connection != kConnIPCamera && record.connection != kConnCBCIPServer &&
           record.connection != kConnHikvision && record.connection != kConnBosch;
}

// NIVOSensor's range matters only while the sensor is switched on.
bool UsesSensor(const CCamConfig& record)
{
    return record.setNIVOSensor != 0;
}

// Likewise, resetTimeout is only held to its range when reset is on.
bool UsesReset(const CCamConfig& record)
{
    return record.reset != 0;
}

constexpr const char* kLeftOut = "the camera is left out";
constexpr const char* kUsedAsItIs = "it is used as it is";
constexpr const char* kSheetRange = "(the Options sheet's range)";

// Entries are positional: the number pointer comes first, so text attributes pass nullptr before
// theirs. In a range the last two values are the uses predicate and the drops flag. The array size
// must follow the entries, since a size too large would compile and leave nameless entries at the
// end.
const std::array<CamAttribute, 21> kCameraAttributes = {{
    {u"type", AttributeKind::Type},
    {u"camType", AttributeKind::Int, &CCamConfig::camType, nullptr,
     AttributeRange{0, kCamTypeCount - 1, "(the camera types)", kLeftOut, nullptr, true}},
    {u"connection", AttributeKind::Int, &CCamConfig::connection, nullptr,
     AttributeRange{0, kConnTypeCount - 1, "(the connection types)", kLeftOut, nullptr, true}},
    {u"name", AttributeKind::Text, nullptr, &CCamConfig::name},
    {u"comm", AttributeKind::Int, &CCamConfig::comm},
    // The speed is named by the line's worker, for every camera of the port (committhread.h).
    {u"commSpeed", AttributeKind::Int, &CCamConfig::commSpeed},
    {u"addr485", AttributeKind::Int, &CCamConfig::addr485, nullptr,
     AttributeRange{0, 255, "(one byte on the line)", "its frames carry the low byte", &UsesAddress485}},
    {u"addrINet", AttributeKind::Text, nullptr, &CCamConfig::addrINet},
    {u"userPass", AttributeKind::Password, nullptr, &CCamConfig::userPass},
    {u"adminPass", AttributeKind::Password, nullptr, &CCamConfig::adminPass},
    {u"iNetUser", AttributeKind::Text, nullptr, &CCamConfig::iNetUser},
    {u"iNetPass", AttributeKind::Password, nullptr, &CCamConfig::iNetPass},
    {u"releaseTime", AttributeKind::Int, &CCamConfig::releaseTime},
    {u"offTime", AttributeKind::Int, &CCamConfig::offTime, nullptr,
     AttributeRange{100, 10000, kSheetRange, kUsedAsItIs}},
    {u"setNIVOSensor", AttributeKind::Flag, &CCamConfig::setNIVOSensor},
    {u"NIVOSensor", AttributeKind::Int, &CCamConfig::NIVOSensor, nullptr,
     AttributeRange{0, 32, kSheetRange, kUsedAsItIs, &UsesSensor}},
    {u"checkWork", AttributeKind::Flag, &CCamConfig::checkWork},
    {u"reset", AttributeKind::Flag, &CCamConfig::reset},
    {u"resetTimeout", AttributeKind::Int, &CCamConfig::resetTimeout, nullptr,
     AttributeRange{1, 1440, kSheetRange, kUsedAsItIs, &UsesReset}},
    {u"model", AttributeKind::Int, &CCamConfig::model},
    {u"boschModel", AttributeKind::ReadOnly},
}};

// The port's range has no uses predicate, as that takes a camera record; null means it always
// applies.
const std::array<InterfaceAttribute, 3> kInterfaceAttributes = {{
    {u"type", AttributeKind::Type},
    {u"address", AttributeKind::Text, nullptr, &CInterfaceConfig::address},
    {u"port", AttributeKind::Int, &CInterfaceConfig::port, nullptr,
     AttributeRange{0, kMaxInterfacePort, "", "the interface is skipped", nullptr, true}},
}};

// Folds ASCII letters only, independent of the locale; other characters must match exactly.
char16_t Folded(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

}   // namespace

std::span<const CamAttribute> CameraAttributes()
{
    return kCameraAttributes;
}

std::span<const InterfaceAttribute> InterfaceAttributes()
{
    return kInterfaceAttributes;
}

std::size_t NameDistance(std::u16string_view a, std::u16string_view b)
{
    // Optimal string alignment: three rows of the table are enough for the swap.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // The row for an empty a: reaching the first j characters of b takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Column 0: the first i characters of a are all deleted to reach an empty b.
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
            // The cheapest of deleting from a, inserting from b, and substituting, which is free
            // when the letters match.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Two neighbours swapped: for "prot" and "port" the step at i = 3, j = 3 finds "ro"
            // against "or" and takes before[1] + 1 = 1, where the three plain edits would give 2.
            if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) && Folded(a[i - 2]) == Folded(b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // Rotates the rows without copying: the finished row becomes previous, and the oldest one
        // lands in current to be overwritten.
        before.swap(previous);
        previous.swap(current);
    }
    // The last finished row is in previous after the swap; for an empty a it is still the starting
    // row, giving b's length.
    return previous[b.size()];
}

std::optional<std::u16string_view> ClosestName(std::u16string_view name, std::span<const std::u16string_view> names)
{
    // Past this length a name is no slip of the hand of any attribute, and the distance
    // table stays small whatever the file holds.
    constexpr std::size_t kLongestCandidate = 64;
    if (name.size() > kLongestCandidate)
        return std::nullopt;
    std::optional<std::u16string_view> best;
    std::size_t bestDistance = 0;
    for (std::u16string_view candidate : names) {
        // The shorter of the two names decides. "adr458" against "addr485" has one letter missing
        // and one swap, distance 2, which is accepted as both names are longer than four.
        const std::size_t allowed = std::min(name.size(), candidate.size()) <= 4 ? 1 : 2;
        const std::size_t distance = NameDistance(name, candidate);
        // The strict comparison keeps the earlier candidate on a tie, so the order of names
        // matters.
        if (distance <= allowed && (!best || distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // The view refers to the caller's characters and is valid only as long as they are.
    return best;
}
