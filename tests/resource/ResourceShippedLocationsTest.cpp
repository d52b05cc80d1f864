#include "resource/ResourceShippedLocations.h"

#include <gtest/gtest.h>

#include "TestLocations.h"

namespace {

class ResourceShippedLocationsTest : public LocationTest {
protected:
    void TearDown() override {
        ResourceShippedLocations::Clear();
        LocationTest::TearDown();
    }
};

TEST_F(ResourceShippedLocationsTest, HighestPriorityFirstAndOnlyShippedLocations) {
    MemoryLocation* base = Memory("base", {"a.lua", "b.lua"});
    MemoryLocation* patch = Memory("patch", {"a.lua"});
    MemoryLocation* user = Memory("user", {"a.lua", "c.lua"});
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("<User>"), 10000, Ptr<ResourceLogicalLocation>(user));
    ResourceShippedLocations::Add(Symbol("base"), 0);
    ResourceShippedLocations::Add(Symbol("patch"), 5);

    EXPECT_EQ(ResourceShippedLocations::Locate(Symbol("a.lua")).get(), patch);
    EXPECT_EQ(ResourceShippedLocations::Locate(Symbol("b.lua")).get(), base);
    EXPECT_EQ(ResourceShippedLocations::Locate(Symbol("c.lua")).get(), nullptr);
    EXPECT_FALSE(ResourceShippedLocations::IsShipped(Symbol("user")));

    ResourceShippedLocations::Add(Symbol("base"), 10);  // entered again: only the priority changes
    EXPECT_EQ(ResourceShippedLocations::Locate(Symbol("a.lua")).get(), base);
    ResourceShippedLocations::Remove(Symbol("base"));
    EXPECT_EQ(ResourceShippedLocations::Locate(Symbol("a.lua")).get(), patch);
    EXPECT_EQ(ResourceShippedLocations::Locate(Symbol("b.lua")).get(), nullptr);

    ResourceShippedLocations::Add(Symbol("gone"), 20);  // no such location: skipped
    EXPECT_EQ(ResourceShippedLocations::Locate(Symbol("a.lua")).get(), patch);
}

}  // namespace
