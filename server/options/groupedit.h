#pragma once
// The group sheet: several selected cameras edited together. Only the camera's user name
// and the three passwords can be changed, and only what the operator changed is written
// to the selected cameras.
//
// On opening, the working record's user name is the selected cameras' common user name,
// or "<user_name>" when they differ; the three passwords are the password marker. When a
// page is accepted the working record goes to every selected camera: the user name unless
// it is "<user_name>", each password unless it is the marker.
//
// Threads: any thread.

#include <cstddef>
#include <string_view>
#include <vector>

#include "server/config/camconfig.h"

inline constexpr std::string_view kUserNameSentinel = "<user_name>";

// The working record for the selected records (indices into `records`; indices outside it
// are ignored). Its other fields keep the defaults of a new record.
CCamConfig OpenGroupRecord(const std::vector<CCamConfig>& records, const std::vector<std::size_t>& selected);

// Writes what changed in `working` into every selected record.
void ApplyGroupRecord(const CCamConfig& working, std::vector<CCamConfig>& records,
                      const std::vector<std::size_t>& selected);
