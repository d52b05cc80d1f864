#include "platform/MachineAddress.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

NetworkInterface Make(const char* name, std::initializer_list<uint8_t> bytes, bool loopback = false) {
    NetworkInterface item;
    item.name = name;
    int i = 0;
    for (uint8_t b : bytes) item.address[i++] = b;
    item.loopback = loopback;
    return item;
}

std::vector<NetworkInterface> gInterfaces;
bool gListOk = true;
std::string gRoute;
std::string gMachineId;

bool FakeList(std::vector<NetworkInterface>& out) {
    out = gListOk ? gInterfaces : std::vector<NetworkInterface>();
    return gListOk;
}
std::string FakeRoute() { return gRoute; }
bool FakeMachineId(std::string& out) {
    out = gMachineId;
    return !gMachineId.empty();
}

MachineAddress::Sources Fakes() {
    MachineAddress::Sources sources;
    sources.listInterfaces = &FakeList;
    sources.defaultRouteInterface = &FakeRoute;
    sources.readMachineId = &FakeMachineId;
    return sources;
}

class MachineAddressTest : public ::testing::Test {
protected:
    void SetUp() override {
        gInterfaces.clear();
        gListOk = true;
        gRoute.clear();
        gMachineId.clear();
    }
};

bool IsIdentifierText(const std::string& text) {
    if (text.size() != 12) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

TEST_F(MachineAddressTest, BytesFormatLowerCaseAndTheIdentifierHidesThem) {
    const uint8_t bytes[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ(MachineAddress::FormatBytes(bytes), "0a1b2c3d4e5f");

    gInterfaces = {Make("eth0", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F})};
    for (const char* machineId : {"", "4c4c4544003957108052b4c04f384833"}) {
        gMachineId = machineId;
        const std::string id = MachineAddress::Compute(Fakes());
        EXPECT_TRUE(IsIdentifierText(id)) << id;
        EXPECT_NE(id, "0a1b2c3d4e5f");
        EXPECT_EQ(id, MachineAddress::Compute(Fakes()));  // stable
    }
}

TEST_F(MachineAddressTest, TheMachineIdKeysTheIdentifier) {
    gInterfaces = {Make("eth0", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F})};
    gMachineId = "aaaa";
    const std::string first = MachineAddress::Compute(Fakes());
    gMachineId = "bbbb";
    EXPECT_NE(first, MachineAddress::Compute(Fakes()));
    // Keyed with the machine id, the identifier does not follow a change of network card.
    gInterfaces = {Make("eth0", {1, 2, 3, 4, 5, 6})};
    gMachineId = "aaaa";
    EXPECT_EQ(first, MachineAddress::Compute(Fakes()));
}

TEST_F(MachineAddressTest, NoInterfaceAndFailedQuery) {
    EXPECT_EQ(MachineAddress::Compute(Fakes()), "000000000000");
    gInterfaces = {Make("lo", {0, 0, 0, 0, 0, 0}, true), Make("tun0", {0, 0, 0, 0, 0, 0})};
    EXPECT_EQ(MachineAddress::Compute(Fakes()), "000000000000");
    gListOk = false;
    EXPECT_EQ(MachineAddress::Compute(Fakes()), "");
}

TEST_F(MachineAddressTest, TheDefaultRoutesInterfaceWins) {
    const std::vector<NetworkInterface> interfaces = {Make("lo", {9, 9, 9, 9, 9, 9}, true),
                                                      Make("eth0", {1, 1, 1, 1, 1, 1}),
                                                      Make("wlan0", {2, 2, 2, 2, 2, 2})};
    EXPECT_EQ(MachineAddress::ChoosePrimary(interfaces, "wlan0"), &interfaces[2]);
    // No default route, or one over an interface without an address: the first by name, never loopback.
    EXPECT_EQ(MachineAddress::ChoosePrimary(interfaces, ""), &interfaces[1]);
    EXPECT_EQ(MachineAddress::ChoosePrimary(interfaces, "ppp0"), &interfaces[1]);
    const std::vector<NetworkInterface> reversed = {interfaces[2], interfaces[1]};
    EXPECT_EQ(MachineAddress::ChoosePrimary(reversed, ""), &reversed[1]);

    gInterfaces = interfaces;
    gRoute = "wlan0";
    const std::string viaRoute = MachineAddress::Compute(Fakes());
    gRoute = "";
    EXPECT_NE(viaRoute, MachineAddress::Compute(Fakes()));
}

TEST(MachineAddressSystem, TheSystemGivesAnIdentifierText) {
    const std::string id = GetPrimaryMACAddress();
    EXPECT_TRUE(id.empty() || IsIdentifierText(id)) << id;
    EXPECT_EQ(id, std::string(GetPrimaryMACAddress()));
}

}  // namespace
