#pragma once
// The attribute table of QVVeyraSrvCfg.xml's items: each attribute a camera or interface
// item may carry, in the order the file writes them, with its kind, the record field it
// fills, and the values the server can work with where a range is known. The exchange of a
// record with its item (configexchange.h) and the check of a loaded file (configcheck.h)
// both walk this table, so an attribute the table lacks is one the server does not read.
//
// Threads: any thread; the tables are constant.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "server/config/camconfig.h"

enum class AttributeKind {
    Type,       // the item's "type": "cam" or "interface"
    Int,        // a number read as C's "%i"
    Flag,       // a number; set when not 0
    Text,       // stored as it is
    Password,   // stored scrambled (passwordscrambler.h)
    ReadOnly,   // a number read but never written ("boschModel")
};

// The values an attribute can work with, and what the server does with one outside them.
struct AttributeRange {
    int low = 0;
    int high = 0;
    const char* origin = "";   // where the range comes from: "(one byte on the line)"
    const char* outside = "";  // what happens: "the camera is left out"
    // Whether the record uses the attribute at all (null: always).
    bool (*uses)(const CCamConfig& record) = nullptr;
    // Whether a value outside leaves the record out (a camera without driver, an interface
    // that never listens).
    bool drops = false;
};

struct CamAttribute {
    std::u16string_view name;
    AttributeKind kind;
    int CCamConfig::*number = nullptr;           // Int and Flag
    std::string CCamConfig::*text = nullptr;     // Text and Password
    std::optional<AttributeRange> range{};
};

struct InterfaceAttribute {
    std::u16string_view name;
    AttributeKind kind;
    int CInterfaceConfig::*number = nullptr;
    std::string CInterfaceConfig::*text = nullptr;
    std::optional<AttributeRange> range{};
};

// "type", then the record's attributes in field order, then "boschModel".
std::span<const CamAttribute> CameraAttributes();
// "type", "address", "port".
std::span<const InterfaceAttribute> InterfaceAttributes();

// The interface port range: 0 (the system picks a port) to 65535.
inline constexpr int kMaxInterfacePort = 65535;

// The attribute among `names` nearest to `name` when one is near enough to be a slip of
// the hand: the same name in another case, or at most a letter or two wrong, missing, extra
// or swapped (one for names of up to four letters). None otherwise.
std::optional<std::u16string_view> ClosestName(std::u16string_view name, std::span<const std::u16string_view> names);

// Edit distance of two names ignoring case: insertions, deletions, substitutions and swaps
// of neighbours each count 1.
std::size_t NameDistance(std::u16string_view a, std::u16string_view b);
