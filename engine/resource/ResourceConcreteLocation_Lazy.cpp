#include "resource/ResourceConcreteLocation_Lazy.h"

#include "stream/DataStream.h"

ResourceConcreteLocation_Lazy::ResourceConcreteLocation_Lazy(const Symbol& name)
    : ResourceConcreteLocation(name, eResourceLocationList_Main) {}

void ResourceConcreteLocation_Lazy::SetLocation(const Ptr<ResourceConcreteLocation>& location) {
    ResourceConcreteLocation* none = nullptr;
    if (location) mpTarget.compare_exchange_strong(none, location.get(), std::memory_order_acq_rel);
}

bool ResourceConcreteLocation_Lazy::GetResources(Set<Symbol>& names, const StringMask* mask) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResources(names, mask);
}

bool ResourceConcreteLocation_Lazy::GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders,
                                                 const StringMask* mask) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResources(holders, mask);
}

bool ResourceConcreteLocation_Lazy::GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResources(addresses, mask);
}

bool ResourceConcreteLocation_Lazy::GetResourceNames(Set<String>& names, const StringMask* mask) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResourceNames(names, mask);
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Lazy::LocateResource(const Symbol& name) {
    ResourceConcreteLocation* target = GetTarget();
    return target ? target->LocateResource(name) : nullptr;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation_Lazy::LocateResourceWhere(const Symbol& name,
                                                                                 HolderFilter accept) {
    ResourceConcreteLocation* target = GetTarget();
    return target ? target->LocateResourceWhere(name, accept) : nullptr;
}

ResourceAddress ResourceConcreteLocation_Lazy::GetResourceAddress() const {
    ResourceConcreteLocation* target = GetTarget();
    return target ? target->GetResourceAddress() : ResourceAddress();
}

bool ResourceConcreteLocation_Lazy::HasResource(const Symbol& name) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->HasResource(name);
}

ResourceAccessType ResourceConcreteLocation_Lazy::GetAccess(const Symbol& name) {
    ResourceConcreteLocation* target = GetTarget();
    return target ? target->GetAccess(name) : eResourceAccess_None;
}

bool ResourceConcreteLocation_Lazy::SetAccess(const Symbol& name, ResourceAccessType access) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->SetAccess(name, access);
}

bool ResourceConcreteLocation_Lazy::Lock(const Symbol& name) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->Lock(name);
}

bool ResourceConcreteLocation_Lazy::Unlock(const Symbol& name) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->Unlock(name);
}

bool ResourceConcreteLocation_Lazy::GetResourceInfo(const Symbol& name, ResourceInfo& info) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->GetResourceInfo(name, info);
}

String ResourceConcreteLocation_Lazy::GetResourceName(const Symbol& name) {
    ResourceConcreteLocation* target = GetTarget();
    return target ? target->GetResourceName(name) : String();
}

Ptr<DataStream> ResourceConcreteLocation_Lazy::Open(const Symbol& name, ResourceAccessType access,
                                                    ResourceOpenType openType) {
    ResourceConcreteLocation* target = GetTarget();
    if (!target) return nullptr;
    return target->Open(name, access, openType);
}

bool ResourceConcreteLocation_Lazy::Delete(const Symbol& name) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->Delete(name);
}

bool ResourceConcreteLocation_Lazy::Rename(const Symbol& name, const String& newName) {
    ResourceConcreteLocation* target = GetTarget();
    return target && target->Rename(name, newName);
}

Ptr<DataStream> ResourceConcreteLocation_Lazy::InternalCreate(const String& name, ResourceAccessType access) {
    ResourceConcreteLocation* target = GetTarget();
    if (!target) return nullptr;
    return target->Create(name, access);
}
