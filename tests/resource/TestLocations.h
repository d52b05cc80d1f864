#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "containers/Set.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceConcreteLocation_Bundle.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "../support/RemoveEntry.h"

// A concrete location over a fixed list of names held in memory, whose own address is the folder root
// "/mem/<name>/". It opens nothing.
class MemoryLocation : public ResourceConcreteLocation {
public:
    MemoryLocation(const char* name, std::vector<const char*> resources,
                   ResourceLocationList list = eResourceLocationList_Main)
        : ResourceConcreteLocation(Symbol(name), list),
          mAddress(String("/mem/") + name + "/") {
        for (const char* resource : resources) mNames.emplace(Symbol(resource), String(resource));
    }

    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask* mask) override {
        for (const auto& [symbol, text] : mNames)
            if (!mask || *mask == text) names.insert(symbol);
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mNames.count(name) != 0; }
    ResourceAccessType GetAccess(const Symbol& name) override {
        return HasResource(name) ? eResourceAccess_ReadWrite : eResourceAccess_None;
    }
    bool SetAccess(const Symbol& name, ResourceAccessType) override { return HasResource(name); }
    bool Lock(const Symbol& name) override { return HasResource(name); }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override {
        if (!HasResource(name)) return false;
        info.mSize = mNames[name].size();
        return true;
    }
    String GetResourceName(const Symbol& name) override {
        auto at = mNames.find(name);
        return at == mNames.end() ? String() : at->second;
    }
    Ptr<DataStream> Open(const Symbol&, ResourceAccessType, ResourceOpenType) override { return nullptr; }
    bool Delete(const Symbol& name) override { return mNames.erase(name) != 0; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }

private:
    ResourceAddress mAddress;
    std::map<Symbol, String> mNames;
};

// Gives each test a master location and deletes the locations the test made (after clearing every member
// list), so tests do not see one another's locations.
class LocationTest : public ::testing::Test {
protected:
    void SetUp() override { ResourceFinder::Initialize(); }
    void TearDown() override {
        ResourceFinder::GetMasterLocator()->ClearSets();
        for (ResourceLogicalLocation* location : mMade) location->ClearSets();
        for (auto it = mMade.rbegin(); it != mMade.rend(); ++it) delete *it;
    }

    template <class T, class... Args>
    T* Make(Args&&... args) {
        T* location = new T(std::forward<Args>(args)...);
        mMade.push_back(location);
        return location;
    }
    MemoryLocation* Memory(const char* name, std::vector<const char*> resources) {
        return Make<MemoryLocation>(name, std::move(resources));
    }
    ResourceLogicalLocation* Logical(const char* name) { return Make<ResourceLogicalLocation>(Symbol(name)); }

    std::vector<ResourceLogicalLocation*> mMade;
};

// A LocationTest with a fresh temporary folder, removed with everything in it after the test's locations
// and the engine's folder objects are gone.
class FolderLocationTest : public LocationTest {
protected:
    void SetUp() override {
        LocationTest::SetUp();
        char folder[] = "/tmp/vh-resource-folder-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
    }
    void TearDown() override {
        LocationTest::TearDown();
        ResourceDirectory::Shutdown();
        nftw(mRoot.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // The path of `relative` inside the folder.
    std::string Path(const std::string& relative) const { return mRoot + "/" + relative; }

    std::string mRoot;
};

// Bundle locations stay registered until deleted; a test that opened bundles deletes them with its folder.
inline void DeleteBundleLocations() {
    Set<Symbol> names;
    ResourceConcreteLocation::GetLocations(names);
    for (const Symbol& name : names) {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(name);
        if (dynamic_cast<ResourceConcreteLocation_Bundle*>(location.get()) == nullptr) continue;
        location->ClearSets();
        ResourceConcreteLocation* raw = location.get();
        location = nullptr;
        delete raw;
    }
}
