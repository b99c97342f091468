#pragma once
// MonikerKey: a text that two monikers of the moniker server's classes share exactly when
// IMoniker::IsEqual calls them the same object, so found objects can be kept in a keyed
// index and a lookup costs the same whatever the list holds.
//
// The key is read through the same calls the classes' IsEqual makes of the other moniker:
// - a network moniker: its public class (IMonikerInfo::GetObjectClsid) and its machine id
//   (IMachineInfo), compared exactly; bind text and protocols play no part;
// - an item moniker: its display name;
// - a composite: the keys of its two parts (IMoniker::Enum), in order.
// Any other class, a composite nested deeper than kMaxMonikerKeyDepth, or a part without a
// key gives no key (std::nullopt with S_OK): such a moniker is compared with IsEqual.
// A failing call of the moniker gives its HRESULT.
//
// Threads: any; the moniker's own calls are made.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/com/moniker.h"

namespace NSServerSearch {

inline constexpr int kMaxMonikerKeyDepth = 64;

[[nodiscard]] HRESULT MonikerKey(IMoniker* moniker, std::optional<std::u16string>& key);

}   // namespace NSServerSearch
