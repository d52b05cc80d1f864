#pragma once

#include <atomic>

#include "resource/ResourceConcreteLocation.h"

// A concrete location that stands for another one supplied after the lazy one was registered and handed
// out. Until its target is set it holds nothing (false, 0, null, the empty address, an empty text);
// afterwards every resource operation goes to the target with the same arguments. Its own member sets
// are never asked, and caching stays the base's.
//
// The lazy location neither owns its target nor counts a reference on it: whoever sets the target keeps it
// alive while the lazy location is used. The first non-null target wins; later ones are ignored. The
// target may be set on one thread while others use the location.
class ResourceConcreteLocation_Lazy : public ResourceConcreteLocation {
public:
    explicit ResourceConcreteLocation_Lazy(const Symbol& name);

    // Sets the target when none is set yet and the location is not null; otherwise changes nothing.
    void SetLocation(const Ptr<ResourceConcreteLocation>& location);
    // The target, or null.
    ResourceConcreteLocation* GetTarget() const { return mpTarget.load(std::memory_order_acquire); }

    bool GetResources(Set<Symbol>& names, const StringMask* mask) override;
    bool GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders, const StringMask* mask) override;
    bool GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask) override;
    bool GetResourceNames(Set<String>& names, const StringMask* mask) override;
    Ptr<ResourceConcreteLocation> LocateResource(const Symbol& name) override;
    Ptr<ResourceConcreteLocation> LocateResourceWhere(const Symbol& name, HolderFilter accept) override;
    ResourceAddress GetResourceAddress() const override;
    bool HasResource(const Symbol& name) override;
    ResourceAccessType GetAccess(const Symbol& name) override;
    bool SetAccess(const Symbol& name, ResourceAccessType access) override;
    bool Lock(const Symbol& name) override;
    bool Unlock(const Symbol& name) override;
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override;
    String GetResourceName(const Symbol& name) override;
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType access, ResourceOpenType openType) override;
    bool Delete(const Symbol& name) override;
    bool Rename(const Symbol& name, const String& newName) override;
    // Creates through the target's Create, so that the target's handles are refreshed.
    Ptr<DataStream> InternalCreate(const String& name, ResourceAccessType access) override;

private:
    std::atomic<ResourceConcreteLocation*> mpTarget{nullptr};
};
