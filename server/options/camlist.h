#pragma once
// The rows of the options sheet's two lists, and what their buttons do to the records.
//
// Camera rows: name, the model name of the camera's type and the short connection form;
// each row carries its record's index. Rows are sorted by name, case-insensitively first
// and, for names equal in that sense, byte by byte (so "CAM" comes before "cam").
// Interface rows: address and port, in list order.
//
// Threads: any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "server/config/camconfig.h"

struct CamRow {
    std::size_t record = 0;   // index into the records
    std::string name;         // UTF-8
    std::string protocol;     // the model name of camType
    std::string connecting;   // the short connection form
};

// One row per record, in display order.
std::vector<CamRow> CameraRows(const std::vector<CCamConfig>& records);

// The display-order comparison of two camera names.
bool CameraNameLess(const std::string& a, const std::string& b);

// Removes every selected record at once (indices into the list as it is; repeats and
// indices outside it are ignored). The others keep their order.
template <class Record>
void RemoveSelected(std::vector<Record>& records, std::vector<std::size_t> selected);

struct InterfaceRow {
    std::string address;
    std::string port;   // "%d"
};
std::vector<InterfaceRow> InterfaceRows(const std::vector<CInterfaceConfig>& interfaces);

extern template void RemoveSelected<CCamConfig>(std::vector<CCamConfig>&, std::vector<std::size_t>);
extern template void RemoveSelected<CInterfaceConfig>(std::vector<CInterfaceConfig>&, std::vector<std::size_t>);
