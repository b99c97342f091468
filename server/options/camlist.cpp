/*
 * Turns camera and interface records into display rows and removes the records selected in a list.
 * Camera rows are sorted, so a row's position says nothing about its record; the index stored in
 * the row is what RemoveSelected needs. Those indices go stale once records are removed, and the
 * rows have to be built again.
 */
#include "server/options/camlist.h"

#include <algorithm>

#include "platform/base/numbers.h"
#include "platform/base/textconv.h"
#include "platform/registry/casefold.h"
#include "server/devices/cammodels.h"
#include "server/options/connectiontexts.h"

bool CameraNameLess(const std::string& a, const std::string& b)
{
    // Folding puts "a" before "B", which plain byte order would reverse (0x61 against 0x42).
    const std::u16string fa = FoldCase(Utf8ToUtf16(a));
    const std::u16string fb = FoldCase(Utf8ToUtf16(b));
    if (fa != fb)
        return fa < fb;
    // Byte order: unsigned, so that letters beyond ASCII sort after it.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

std::vector<CamRow> CameraRows(const std::vector<CCamConfig>& records)
{
    std::vector<CamRow> rows;
    rows.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CCamConfig& r = records[i];
        rows.push_back({i, r.name, std::string(CameraModelName(r.camType)), ConnectionShortText(r)});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CamRow& x, const CamRow& y) { return CameraNameLess(x.name, y.name); });
    return rows;
}

template <class Record>
void RemoveSelected(std::vector<Record>& records, std::vector<std::size_t> selected)
{
    std::sort(selected.begin(), selected.end());
    // A repeat would remove a neighbour: with A, B, C and indices 1, 1 the second erase would hit
    // C, which has moved to 1.
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    // From the highest index down, so each index still names the record it named.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        if (*it < records.size())
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

// The template's body is not in the header, so a further record type needs its own instantiation
// here.
template void RemoveSelected<CCamConfig>(std::vector<CCamConfig>&, std::vector<std::size_t>);
template void RemoveSelected<CInterfaceConfig>(std::vector<CInterfaceConfig>&, std::vector<std::size_t>);

std::vector<InterfaceRow> InterfaceRows(const std::vector<CInterfaceConfig>& interfaces)
{
    std::vector<InterfaceRow> rows;
    rows.reserve(interfaces.size());
    for (const CInterfaceConfig& i : interfaces)
        rows.push_back({i.address, FormatInt(i.port)});
    return rows;
}
