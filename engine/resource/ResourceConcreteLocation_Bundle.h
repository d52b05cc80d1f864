#pragma once

#include "resource/ResourceConcreteLocation.h"

class ResourceBundle;

// A resource bundle seen as a concrete location: its resources are the bundle's entries, and opening one
// yields the entry's stored bytes. The location holds no reference to the bundle: every operation fetches
// it through the handle cache by the bundle's address (loading it when it was unloaded) and holds a lock
// count on its record meanwhile. Bundles belong to the main thread: an operation asked on another thread is
// carried out there (a main-thread request) while the caller waits; the stream Open answers is a clone with
// its own position, readable on any thread. Only reading is served; entries are written by saving the bundle.
class ResourceConcreteLocation_Bundle : public ResourceConcreteLocation {
public:
    ResourceConcreteLocation_Bundle(const Symbol& name, const ResourceAddress& bundleAddress);
    ~ResourceConcreteLocation_Bundle() override;

    using ResourceConcreteLocation::GetResources;
    // Without a mask every entry's name; with a mask only "*.<extension>" (entries of exactly the type
    // registered for it). Any other mask, or an extension no type claims: false.
    bool GetResources(Set<Symbol>& names, const StringMask* mask) override;
    ResourceAddress GetResourceAddress() const override { return mResourceAddress; }
    bool HasResource(const Symbol& name) override;
    ResourceAccessType GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, ResourceAccessType access) override;
    bool Lock(const Symbol& name) override;
    bool Unlock(const Symbol& name) override;
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    // Read access only; waits for the bundle's pending save stage first.
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType access, ResourceOpenType openType) override;
    // Removes the entry from the bundle in memory.
    bool Delete(const Symbol& name) override;
    Ptr<DataStream> InternalCreate(const String& name, ResourceAccessType access) override;

    const ResourceAddress& GetBundleAddress() const { return mBundleAddress; }

private:
    bool GetResourceInfoHere(const Symbol& name, ResourceInfo& info);
    Ptr<DataStream> OpenHere(const Symbol& name);

    ResourceAddress mBundleAddress;
    ResourceAddress mResourceAddress;
};
