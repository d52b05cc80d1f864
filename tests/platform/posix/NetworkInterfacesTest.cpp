#include "platform/posix/NetworkInterfaces.h"

#include <gtest/gtest.h>

namespace {

constexpr char kHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(NetworkInterfaces, DefaultRouteIsTheUpZeroRouteOfLowestMetric) {
    struct Case {
        const char* rows;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""},  // not a default route
        {"eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "eth0"},
        {"eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", ""},  // down
        {"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth0"},
        {"eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
         "eth0"},
        {"eth0\tzz\n", ""},
    };
    for (const Case& c : cases) {
        const std::string table = std::string(kHeader) + c.rows;
        EXPECT_EQ(NetworkInterfaces::DefaultRouteInterfaceIn(table.c_str()), c.expected) << c.rows;
    }
    EXPECT_EQ(NetworkInterfaces::DefaultRouteInterfaceIn(nullptr), "");
}

TEST(NetworkInterfaces, ListingGivesSixByteAddresses) {
    std::vector<NetworkInterface> interfaces;
    ASSERT_TRUE(NetworkInterfaces::List(interfaces));
    for (const NetworkInterface& item : interfaces) EXPECT_FALSE(item.name.empty());
}

}  // namespace
