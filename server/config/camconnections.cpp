/*
 * Holds the table of which connection types suit which camera type as a single switch; each list
 * is written in ascending order, so a caller can print it as it stands.
 */
#include "server/config/camconnections.h"

#include "server/config/camconfig.h"

std::vector<int> OfferedConnections(int camType)
{
    switch (camType) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        return {kConnQV485Comm, kConnQV485QVDA};
    case 8:
        return {kConnQV485Comm, kConnQV485QVDA, kConnRS485AxisHTTP, kConnRS485QVIPHTTP};
    case 9: case 10: case 13: case 14: case 15: case 17: case 18: case 19: case 20: case 21:
    case 24: case 27: case 38: case 39:
        return {kConnQV485Comm, kConnQV485QVDA, kConnRS485AxisHTTP, kConnRS485Comm, kConnRS485QVIPHTTP,
                kConnRS485QVHIPHTTP};
    case 11: case 12: case 22: case 23: case 25: case 26: case 28: case 29: case 30: case 32:
    case 33: case 35: case 37: case 40: case 41: case 42: case 44: case 45: case 46: case 47:
        return {kConnIPCamera};
    case 16:
        return {kConnCBCIPServer};
    case 31:
        return {kConnHikvision};
    case 34:
        return {kConnDallmeier};
    case 36:
        return {kConnBosch};
    case 48:
        // Unlike the other RS-485 lists, this one has neither hub connection, so connection 0, the
        // record's default, does not suit type 48.
        return {kConnRS485Comm, kConnRS485QVIPHTTP, kConnRS485QVHIPHTTP};
    default:   // 43 and unknown types
        return {};
    }
}
