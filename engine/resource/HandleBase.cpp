#include "resource/HandleBase.h"

#include "foundation/memory/StaticOrder.h"
#include "foundation/text/CRC32.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "stream/MetaStream.h"

VH_STATIC_GROUP(4) constinit const HandleBase HandleBase::kEmptyHandle;
VH_STATIC_GROUP(4) constinit HandleBase HandleBase::kNotFound;

void HandleBase::SetObject(const ResourceAddress& address, const MetaClassDescription* type) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    HandleObjectInfo* info = cache != nullptr ? cache->AcquireInfo(address, type) : nullptr;
    HandleObjectInfo* old = mpHandleObjectInfo;
    mpHandleObjectInfo = info;
    if (old) old->ModifyHandleCount(-1);
}

void HandleBase::Initialize() {
    if (!kNotFound.IsEmpty()) return;
    HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(), nullptr, nullptr);
    if (info == nullptr) return;
    info->LockAsNotUnloadable(true);
    info->NoteLoadFailed();
    kNotFound.SetObject(info);
}

void HandleBase::Shutdown() {
    if (HandleObjectInfo* info = kNotFound.mpHandleObjectInfo) info->LockAsNotUnloadable(false);
    kNotFound.Clear();
}

bool HandleBase::ForgetUnlessOutsideMayReach(const String* text) {
    HandleObjectInfo* info = mpHandleObjectInfo;
    if (info == nullptr || IsNotFound() || info->HasFlags(HandleObjectInfo::eInMemory)) return true;
    const uint32_t reads = EngineFileReader::Held();
    const auto refused = [reads](uint32_t kind) { return kind != 0 && (kind & reads) == 0; };
    const Symbol name = info->mObjectName;
    bool reaches = text != nullptr && refused(ResourceConcreteLocation::EngineFileKindOf(*text));
    Ptr<ResourceConcreteLocation> location = info->GetLocation();
    // A text's holder is looked for even when the record has none yet, for the twin's judgement.
    if (!location && text != nullptr && !reaches) location = ResourceFinder::LocateResource(name);
    if (!reaches && location && ResourceConcreteLocation_Directory::FolderOf(location.get()) != nullptr) {
        const String held = location->GetResourceName(name);
        reaches = (!held.empty() && refused(ResourceConcreteLocation::EngineFileKindOf(held))) ||
                  (text != nullptr && !text->empty() && !ResourceConcreteLocation::MayTakeNameHeldAs(*text, held));
    }
    // A record not yet placed would find the file of its symbol: the engine's whole names are judged by it.
    if (!reaches && !location) reaches = refused(ResourceConcreteLocation::EngineFileKindOfSymbol(name));
    if (reaches) Clear();
    return !reaches;
}

Ptr<ResourceConcreteLocation> HandleBase::GetLocation() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetLocation() : Ptr<ResourceConcreteLocation>();
}

ResourceAddress HandleBase::GetLocationAddress() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->GetLocationAddress() : ResourceAddress();
}

ResourceAddress HandleBase::GetObjectAddress() const {
    return mpHandleObjectInfo ? mpHandleObjectInfo->InternalGetObjectAddress(false) : ResourceAddress();
}

bool HandleBase::Loadable() const {
    if (mpHandleObjectInfo == nullptr) return false;
    if (HasFlags(HandleObjectInfo::eLoaded)) return true;
    return mpHandleObjectInfo->mObjectName.mCrc64 != 0 &&
           !HasFlags(HandleObjectInfo::eFlushWhenOnlyCached | HandleObjectInfo::eLoadFailed |
                     HandleObjectInfo::eInMemory);
}

bool HandleBase::Unloadable() const {
    HandleObjectInfo* info = mpHandleObjectInfo;
    if (info == nullptr) return false;
    return !HasFlags(HandleObjectInfo::eNotUnloadable | HandleObjectInfo::eFlushWhenOnlyCached |
                     HandleObjectInfo::eLoading) &&
           info->mLockCount.load(std::memory_order_acquire) <= 0 &&
           info->mpObject.load(std::memory_order_acquire) != nullptr &&
           info->mLockFrame != HandleObjectInfo::smCurrentLockFrame.load(std::memory_order_relaxed);
}

bool HandleBase::ExistResourceInCache(void* object) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return false;
    HandleBase found = cache->FindLoadedCachedObject(object);
    return !found.IsEmpty() && !found.IsNotFound();
}

bool HandleBase::EqualTo(const HandleBase& other) const {
    HandleObjectInfo* a = mpHandleObjectInfo;
    HandleObjectInfo* b = other.mpHandleObjectInfo;
    if (a == nullptr || b == nullptr) return a == b;
    void* objectA = a->mpObject.load(std::memory_order_acquire);
    void* objectB = b->mpObject.load(std::memory_order_acquire);
    if (objectA != nullptr && objectB != nullptr) return objectA == objectB;
    return a == b;
}

void* HandleBase::LoadAndGetObject(HandleObjectInfo* info) {
    info->EnsureIsLoaded();
    return info->mpObject.load(std::memory_order_acquire);
}

// Reflection ------------------------------------------------------------------------------------------------

MetaOpResult HandleBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
    auto* handle = static_cast<HandleBase*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (handle == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->GetMode() != eMetaStream_Read) {
        HandleObjectInfo* info = handle->mpHandleObjectInfo;
        Symbol name;
        if (info != nullptr && info->mpClassDescription != nullptr) name = info->mObjectName;
        stream->serialize_Symbol(name);
        if (name.mCrc64 != 0) {
            unsigned long long hash = info->mpClassDescription->mHash;
            stream->serialize_uint64(hash);
        }
        return eMetaOpResultSuccess;
    }
    // A JSON meta stream holds what the writer above writes: the name's symbol and the type's hash.
    if (stream->mStreamVersion >= 5 || stream->GetStreamType() == 1) {
        Symbol name;
        stream->serialize_Symbol(name);
        if (name.mCrc64 == 0) return eMetaOpResultSuccess;
        unsigned long long hash = 0;
        stream->serialize_uint64(hash);
        const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(static_cast<uint64_t>(hash));
        handle->SetObject(ResourceAddress(name), type);
        handle->ForgetUnlessOutsideMayReach(nullptr);
        return eMetaOpResultSuccess;
    }
    String text;
    stream->serialize_String(text);
    if (text.empty()) return eMetaOpResultSuccess;
    // The stored text is a bare resource name from a file: a scheme or a path in it is refused, and the
    // handle stays as it was.
    const ResourceAddress address = ResourceAddress::FromDataName(text);
    if (address.IsEmpty()) {
        stream->Error(eMetaStreamError_Warning,
                      String("a handle refused a stored name that is no resource name: ") + text);
        return eMetaOpResultSuccess;
    }
    const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescriptionByExtension(text.Extension().c_str());
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) {
        handle->Clear();
        return eMetaOpResultSuccess;
    }
    *handle = cache->RetrieveObject(address, type);
    handle->ForgetUnlessOutsideMayReach(&text);
    return eMetaOpResultSuccess;
}

MetaOpResult HandleBase::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (info != nullptr && info->mpSourceDescription != nullptr && info->mpSource != nullptr &&
        (info->mpSourceDescription->mClassFlags.load(std::memory_order_relaxed) & eClassFlagHandle)) {
        static_cast<HandleBase*>(obj)->SetObject(static_cast<const HandleBase*>(info->mpSource)->mpHandleObjectInfo);
        return eMetaOpResultSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}

MetaOpResult HandleBase::MetaOperation_ObjectState(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    auto* handle = static_cast<HandleBase*>(obj);
    auto* state = static_cast<Meta::ObjectState*>(userData);
    if (state == nullptr || handle->mpHandleObjectInfo == nullptr) return eMetaOpResultSuccess;
    const Symbol name = handle->mpHandleObjectInfo->mObjectName;
    state->mStateValue = CRC32(state->mStateValue, &name.mCrc64, sizeof(name.mCrc64));
    return eMetaOpResultSuccess;
}

MetaOpResult HandleBase::MetaOperation_LoadDependentResources(void* obj, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void* userData) {
    auto* handle = static_cast<HandleBase*>(obj);
    HandleObjectInfo* info = handle->mpHandleObjectInfo;
    if (info == nullptr) return eMetaOpResultFailure;
    if (!info->Load(Ptr<Blowfish>())) return eMetaOpResultFailure;
    info->ModifyLockCount(1);
    void* object = handle->GetHandleObjectPointer();
    MetaOpResult result = eMetaOpResultFailure;
    if (object != nullptr && info->mpClassDescription != nullptr)
        result = PerformMetaOperation(object, info->mpClassDescription, nullptr, eMetaOpLoadDependentResources,
                                      &Meta::MetaOperation_LoadDependantResources, userData);
    info->ModifyLockCount(-1);
    return result == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult HandleBase::MetaOperation_GetObjectName(void* obj, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void* userData) {
    auto* handle = static_cast<HandleBase*>(obj);
    if (userData != nullptr && handle->mpHandleObjectInfo != nullptr)
        *static_cast<String*>(userData) =
            String(static_cast<unsigned long long>(handle->mpHandleObjectInfo->mObjectName.mCrc64));
    return eMetaOpResultSuccess;
}

MetaOpResult HandleBase::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (obj == nullptr || info == nullptr || info->mpOther == nullptr) return eMetaOpResultFailure;
    info->mbEqual = static_cast<HandleBase*>(obj)->EqualTo(*static_cast<const HandleBase*>(info->mpOther));
    return eMetaOpResultSuccess;
}

MetaOpResult HandleBase::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    auto* handle = static_cast<HandleBase*>(obj);
    auto* text = static_cast<String*>(userData);
    if (text == nullptr) return eMetaOpResultFailure;
    if (*text == " (empty)") {
        handle->Clear();
        return eMetaOpResultSuccess;
    }
    const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescriptionByExtension(text->Extension().c_str());
    if (type == nullptr && !text->empty()) return eMetaOpResultFailure;
    // The text comes from outside (a script, a preference, a tool): a bare resource name, never a scheme or
    // a path. The empty text names nothing and clears the handle.
    const ResourceAddress address = ResourceAddress::FromDataName(*text);
    if (address.IsEmpty() && !text->empty()) return eMetaOpResultFailure;
    handle->SetObject(address, type);
    if (handle->IsNotFound()) handle->Clear();
    handle->ForgetUnlessOutsideMayReach(text);
    return eMetaOpResultSuccess;
}

MetaOpResult HandleBase::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                 const MetaMemberDescription*, void* userData) {
    auto* handle = static_cast<HandleBase*>(obj);
    if (handle->mpHandleObjectInfo == nullptr) return eMetaOpResultFailure;
    const float time = userData != nullptr ? *static_cast<const float*>(userData) : 0.0f;
    return handle->mpHandleObjectInfo->Preload(time) ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

void HandleBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<HandleBase>(d, {.mClassFlags = eClassFlagHandle},
        MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
        MetaOp{eMetaOpConvertFrom, &MetaOperation_ConvertFrom},
        MetaOp{eMetaOpObjectState, &MetaOperation_ObjectState},
        MetaOp{eMetaOpLoadDependentResources, &MetaOperation_LoadDependentResources},
        MetaOp{eMetaOpGetObjectName, &MetaOperation_GetObjectName},
        MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence},
        MetaOp{eMetaOpFromString, &MetaOperation_FromString},
        MetaOp{eMetaOpPreloadDependantResources, &MetaOperation_PreloadDependantResources});
    // clang-format on
}
