#pragma once
// The list of clients waiting for a position report, as both Samsung drivers keep it.
// Called under the device lock.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "server/devices/positionrequest.h"

// Adds `request` unless an equal one (tag, client address and port) already waits. A
// full list lets its oldest entry go, so that a client sending ever new tags cannot grow
// it without end.
inline void AddSamsungRequest(std::vector<CPositionRequest>& requests, CPositionRequest request, std::size_t cap)
{
    if (std::find(requests.rbegin(), requests.rend(), request) != requests.rend())
        return;
    if (cap == 0)
        return;
    while (requests.size() >= cap)
        requests.erase(requests.begin());
    requests.push_back(std::move(request));
}
