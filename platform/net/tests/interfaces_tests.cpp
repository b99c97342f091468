#include "platform/net/interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/hresult.h"
#include "platform/net/socket.h"

TEST(LocalInterfaces, LoopbackIsListed)
{
    std::vector<LocalInterface> interfaces;
    ASSERT_EQ(GetLocalInterfaces(interfaces), ERROR_SUCCESS);
    const auto loopback = std::find_if(interfaces.begin(), interfaces.end(),
                                       [](const LocalInterface& i) { return i.address == "127.0.0.1"; });
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_TRUE(loopback->up);
    EXPECT_TRUE(loopback->loopback);
    EXPECT_FALSE(loopback->name.empty());
    for (const auto& item : interfaces)
        EXPECT_TRUE(ParseIPv4(item.address).has_value()) << item.name << " " << item.address;

    const auto texts = LocalIPv4Addresses();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "127.0.0.1"), texts.end());
    for (const auto& text : texts)
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
}

TEST(LocalInterfaces, HardwareAddressesLeaveOutLoopback)
{
    std::vector<LocalInterface> interfaces;
    ASSERT_EQ(GetLocalInterfaces(interfaces), ERROR_SUCCESS);
    std::vector<LocalHardwareAddress> adapters;
    ASSERT_EQ(GetLocalHardwareAddresses(adapters), ERROR_SUCCESS);
    for (const auto& adapter : adapters) {
        EXPECT_FALSE(adapter.name.empty());
        EXPECT_LE(adapter.address.size(), 8u) << adapter.name;
        for (const auto& item : interfaces) {
            if (item.loopback) {
                EXPECT_NE(adapter.name, item.name) << "loopback has no hardware address to offer";
            }
        }
    }
}
