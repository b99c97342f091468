#pragma once
// One request of the COM-port and adapter workers.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

// What the worker does with the bytes.
inline constexpr int kCommHubPacket = 0;     // a hub command: framed and acknowledged
inline constexpr int kCommWrapped = 1;       // camera bytes passed through the hub
inline constexpr int kCommRaw = 2;           // raw bytes on an RS-485 converter

struct CCommRequest {
    int kind = kCommRaw;
    int kindMask = 0;
    int address = 0;
    std::vector<BYTE> bytes;   // the worker's own copy
    int replyKind = 0;         // 0: no answer is handed over
    int replyLength = 0;       // answer bytes to read; 0 = none
    std::string deviceName;

    int length() const { return static_cast<int>(bytes.size()); }
    // The worker reads the camera's answer to it (a hub packet is answered by the hub alone).
    bool IsQuery() const { return kind != kCommHubPacket && replyKind != 0 && replyLength > 0; }
    // The same exchange on the line (the address is the target, compared apart).
    bool SameContent(const CCommRequest& o) const
    {
        return kind == o.kind && bytes == o.bytes && replyKind == o.replyKind && replyLength == o.replyLength &&
               deviceName == o.deviceName;
    }
    std::size_t Footprint() const { return bytes.size() + deviceName.size(); }
};
