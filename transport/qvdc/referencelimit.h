#pragma once
// The size of the process's reference table, which the bounds on exports are shares of.

#include <cstddef>

namespace qvdc {

inline constexpr std::size_t kMaxReferences = 65536;

}   // namespace qvdc
