// The drivers' library registers a driver for every camera type that has one: all types
// but 19 and 43, the two the server lists without a driver class.

#include <gtest/gtest.h>

#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"

TEST(RegisterAllDrivers, EveryTypeWithADriverClassHasOne)
{
    DriverTable table;
    RegisterAllDrivers(table);
    for (int type = 0; type < kCamTypeCount; ++type) {
        const DriverTable::Entry entry = table.Find(type);
        if (type == kCamLGMultix || type == kCamIDIS) {
            EXPECT_EQ(entry.maker, nullptr) << "type " << type;
        } else {
            EXPECT_NE(entry.maker, nullptr) << "type " << type;
        }
    }
    // The SDK drivers bring their own transport.
    EXPECT_EQ(table.Find(kCamHikvision).transport, DriverTransport::Own);
    EXPECT_EQ(table.Find(kCamBosch).transport, DriverTransport::Own);
    EXPECT_EQ(table.Find(kCamAcumen).transport, DriverTransport::Connection);
}
