#include "resource/ResourceConcreteLocation_Bundle.h"

#include <cstring>
#include <utility>

#include "containers/Set.h"
#include "foundation/text/StringMask.h"
#include "foundation/threads/Thread.h"
#include "jobs/MTQueuedAction.h"
#include "reflection/MetaClassDescription.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceBundle.h"

namespace {

// The bundle behind a bundle location, held in memory (a lock count on its record) while it is in use.
class BundleAccess {
public:
    explicit BundleAccess(const ResourceAddress& address) {
        HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
        if (cache == nullptr) return;
        mHandle = cache->RetrieveObject(
            address, MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription());
        if (mHandle.IsEmpty() || mHandle.IsNotFound()) return;
        mpInfo = mHandle.GetHandleObjectInfo();
        mpInfo->ModifyLockCount(1);
        mpInfo->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed),
                                     std::memory_order_relaxed);
        void* object = mpInfo->mpObject.load(std::memory_order_acquire);
        if (object == nullptr && mpInfo->mObjectName.mCrc64 != 0) {
            mpInfo->EnsureIsLoaded();
            object = mpInfo->mpObject.load(std::memory_order_acquire);
        }
        mpBundle = static_cast<ResourceBundle*>(object);
    }
    ~BundleAccess() {
        if (mpInfo != nullptr) mpInfo->ModifyLockCount(-1);
    }
    BundleAccess(const BundleAccess&) = delete;
    BundleAccess& operator=(const BundleAccess&) = delete;

    ResourceBundle* operator->() const { return mpBundle; }
    explicit operator bool() const { return mpBundle != nullptr; }
    HandleObjectInfo* GetInfo() const { return mpInfo; }

private:
    HandleBase mHandle;
    HandleObjectInfo* mpInfo = nullptr;
    ResourceBundle* mpBundle = nullptr;
};

// Bundles belong to the main thread: an operation asked on another thread runs there while the caller waits.
template <class Work>
class BundleWorkAction final : public MTQueuedAction {
public:
    explicit BundleWorkAction(Work& work) : mWork(work) {}

protected:
    void DoExecute() override { mWork(); }

private:
    Work& mWork;
};

template <class Work>
void OnMainThread(Work&& work) {
    if (Thread::IsMainThread()) {
        work();
        return;
    }
    Ptr<MTQueuedAction> action(new BundleWorkAction<Work>(work));
    MTADealWithRequest(action.get());
}

}  // namespace

ResourceConcreteLocation_Bundle::ResourceConcreteLocation_Bundle(const Symbol& name,
                                                                 const ResourceAddress& bundleAddress)
    : ResourceConcreteLocation(name, eResourceLocationList_Main),
      mBundleAddress(bundleAddress),
      mResourceAddress(bundleAddress.CreateContainerAddress(ResourceAddress::kBundle)) {}

ResourceConcreteLocation_Bundle::~ResourceConcreteLocation_Bundle() = default;

bool ResourceConcreteLocation_Bundle::GetResources(Set<Symbol>& names, const StringMask* mask) {
    const MetaClassDescription* type = nullptr;
    if (mask != nullptr) {
        const char* text = mask->c_str();
        if (std::strncmp(text, "*.", 2) != 0) return false;
        type = MetaClassDescription::FindMetaClassDescriptionByExtension(text + 2);
        if (type == nullptr) return false;
    }
    bool listed = false;
    OnMainThread([&] {
        BundleAccess bundle(mBundleAddress);
        if (!bundle) return;
        bundle->GetResources(names, type);
        listed = true;
    });
    return listed;
}

bool ResourceConcreteLocation_Bundle::HasResource(const Symbol& name) {
    bool held = false;
    OnMainThread([&] {
        BundleAccess bundle(mBundleAddress);
        held = bundle && bundle->_GetResourceInfoByName(name) != nullptr;
    });
    return held;
}

ResourceAccessType ResourceConcreteLocation_Bundle::GetAccess(const Symbol& name) {
    return HasResource(name) ? eResourceAccess_ReadWrite : eResourceAccess_None;
}

bool ResourceConcreteLocation_Bundle::SetAccess(const Symbol&, ResourceAccessType) {
    return false;
}

bool ResourceConcreteLocation_Bundle::Lock(const Symbol&) {
    return false;
}

bool ResourceConcreteLocation_Bundle::Unlock(const Symbol&) {
    return false;
}

bool ResourceConcreteLocation_Bundle::GetResourceInfo(const Symbol& name, ResourceInfo& info) {
    bool found = false;
    OnMainThread([&] { found = GetResourceInfoHere(name, info); });
    return found;
}

bool ResourceConcreteLocation_Bundle::GetResourceInfoHere(const Symbol& name, ResourceInfo& info) {
    BundleAccess bundle(mBundleAddress);
    if (!bundle) return false;
    ResourceBundle::ResourceInfo* entry = bundle->_GetResourceInfoByName(name);
    if (entry == nullptr) return false;
    if (HandleObjectInfo* record = bundle.GetInfo()) {
        Ptr<ResourceConcreteLocation> holder = record->GetLocation();
        if (holder) holder->GetResourceInfo(record->mObjectName, info);
    }
    info.mSize = entry->mStreamSize;
    info.mOffset += entry->mStreamOffset;
    info.mEntryValue = 0;
    info.mEntryValue2 = 0;
    return true;
}

String ResourceConcreteLocation_Bundle::GetResourceName(const Symbol& name) {
    String text;
    OnMainThread([&] {
        BundleAccess bundle(mBundleAddress);
        if (bundle) text = bundle->GetResourceName(name);
    });
    return text;
}

Ptr<DataStream> ResourceConcreteLocation_Bundle::Open(const Symbol& name, ResourceAccessType access,
                                                      ResourceOpenType) {
    if (access != eResourceAccess_Read) return nullptr;
    Ptr<DataStream> stream;
    OnMainThread([&] { stream = OpenHere(name); });
    return stream;
}

Ptr<DataStream> ResourceConcreteLocation_Bundle::OpenHere(const Symbol& name) {
    BundleAccess bundle(mBundleAddress);
    if (!bundle) return nullptr;
    // A pending save stage replaces the stream being read: read the final one.
    bundle->WaitForAsyncOperation();
    if (!bundle->mpResourceStream) return nullptr;
    ResourceBundle::ResourceInfo* entry = bundle->_GetResourceInfoByName(name);
    if (entry == nullptr || entry->mKind != ResourceBundle::eResourceInfo_Internal || entry->mStreamSize == 0)
        return nullptr;
    DataStreamCloneOp op;
    op.mAddress = mResourceAddress.CreateChildAddress(name);
    op.mOffset = entry->mStreamOffset;
    op.mSize = entry->mStreamSize;
    return bundle->mpResourceStream->Clone(op);
}

bool ResourceConcreteLocation_Bundle::Delete(const Symbol& name) {
    bool removed = false;
    OnMainThread([&] {
        BundleAccess bundle(mBundleAddress);
        removed = bundle && bundle->RemoveResource(name);
    });
    return removed;
}

Ptr<DataStream> ResourceConcreteLocation_Bundle::InternalCreate(const String&, ResourceAccessType) {
    return nullptr;
}
