#pragma once
// 32-bit handles for regions handed across a dispatch interface: a handle names a QRegion
// held in a process-wide table until its taker deletes it. Handles start at 1 and are not
// reused while the table lives; 0 is no region.
//
// The table is shared by every module of the process (a component and its host) and
// needs the QApplication; without one no handle is made (0).
//
// Threads: the GUI thread (QRegion is not shared across threads).

#include <QRegion>
#include <cstdint>
#include <optional>

namespace ptzpad {

std::uint32_t CreateRegionHandle(const QRegion& region);
// The region of a live handle; nothing for 0 or a handle already deleted.
std::optional<QRegion> RegionFromHandle(std::uint32_t handle);
// False for 0 or a handle already deleted.
bool DeleteRegionHandle(std::uint32_t handle);
std::size_t LiveRegionHandleCount();

}  // namespace ptzpad
