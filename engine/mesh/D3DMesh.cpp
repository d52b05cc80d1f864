#include "mesh/D3DMesh.h"

#include "mesh/ZqMeshCPUVertexProcess.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/address/ResourceAddress.h"
#include "scene/AgentModules.h"
#include "stream/MetaStream.h"

namespace {

const MetaClassDescription* MeshType() { return MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription(); }

// Whether an object already answers to `name` in the cache (loading it if its record can).
bool NameTaken(HandleObjectInfoCache& cache, const Symbol& name) {
    HandleBase found = cache.FindCachedObjectOrEmpty(ResourceAddress(name, ResourceAddress::kCache));
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    if (info == nullptr) return false;
    info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed));
    if (info->mpObject.load(std::memory_order_acquire) != nullptr) return true;
    if (info->mObjectName.GetCRC() == 0) return false;
    info->EnsureIsLoaded();
    return info->mpObject.load(std::memory_order_acquire) != nullptr;
}

// Embedded resources are limited to the resource types that have files of their own.
bool EmbeddableType(const MetaClassDescription* type) {
    return type != nullptr && type->mpExtension != nullptr && type->mpExtension[0] != '\0' && type != MeshType();
}

}  // namespace

D3DMesh::D3DMesh(const D3DMesh& other)
    : mName(other.mName),
      mVersion(other.mVersion),
      mhMeshProperties(other.mhMeshProperties),
      mToolProps(other.mToolProps),
      mMeshData(other.mMeshData),
      mInternalResources(other.mInternalResources) {}

D3DMesh::~D3DMesh() { FreeResources(); }

void D3DMesh::FreeResources() {
    mFreeResourcesCallbacks.Call(this, MeshType());
    ZqMeshUtil::Clear(mMeshData);
    for (int i = 0; i < mInternalResources.GetSize(); ++i) {
        HandleBase& handle = mInternalResources[i];
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        const MetaClassDescription* type = info != nullptr ? info->mpClassDescription : nullptr;
        void* object = info != nullptr ? info->mpObject.load(std::memory_order_acquire) : nullptr;
        if (info != nullptr && object != nullptr) info->mpObject.store(nullptr, std::memory_order_release);
        handle = HandleBase();
        if (type != nullptr && object != nullptr) type->Delete(object);
    }
    mInternalResources.Clear(0);
    mFreeResourcesCallbacks.Clear();
}

void D3DMesh::_SetInternalResources(const Set<HandleBase>& resources) {
    mInternalResources.Clear(0);
    for (const HandleBase& handle : resources) mInternalResources.Push_Back(handle);
}

void D3DMesh::InitializePropertySet() {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return;
    const String name = String("\"") + mName + "\" Mesh Properties";
    const ResourceAddress address(Symbol(name), ResourceAddress::kCache);
    HandleBase found = cache->FindCachedObject(address);
    if (found.GetHandleObjectInfo() == nullptr || found.IsNotFound() ||
        found.GetHandleObjectInfo()->mpObject.load(std::memory_order_acquire) == nullptr) {
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        auto* set = static_cast<PropertySet*>(type->New());
        if (set == nullptr) return;
        set->mPropertyFlags.mFlags |= int32_t(PropertySet::eGeneratedSet);
        ZqMeshUtil::CreateProperties(mMeshData, *set);
        found = cache->AddOrFindCachedObject(address, set, type);
        if (found.GetHandleObjectInfo() == nullptr ||
            found.GetHandleObjectInfo()->mpObject.load(std::memory_order_acquire) != set)
            type->Delete(set);
    }
    mhMeshProperties = found;
    if (HandleObjectInfo* info = mhMeshProperties.GetHandleObjectInfo()) info->SetFlag(0x4000, true);
}

int D3DMesh::GetMaxBonesPerPalette(PlatformType platform) {
    return platform == ePlatform_iPhone || platform == ePlatform_Android ? 28 : 64;
}

MetaOpResult D3DMesh::SerializeAsyncInternalResources(MetaStream& stream, D3DMesh& mesh) {
    int32_t count = mesh.mInternalResources.GetSize();
    stream.serialize_int32(count);
    if (stream.IsWrite()) {
        for (int i = 0; i < count; ++i) {
            HandleObjectInfo* info = mesh.mInternalResources[i].GetHandleObjectInfo();
            const MetaClassDescription* type = info != nullptr ? info->mpClassDescription : nullptr;
            void* object = info != nullptr ? info->mpObject.load(std::memory_order_acquire) : nullptr;
            Symbol name = mesh.mInternalResources[i].GetObjectName();
            unsigned long long hash = type != nullptr ? type->mHash : 0;
            stream.serialize_Symbol(name);
            stream.serialize_uint64(hash);
            stream.BeginBlock();
            MetaOpResult result = eMetaOpResultSuccess;
            if (object != nullptr)
                result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync,
                                              &Meta::MetaOperation_SerializeAsync, &stream);
            stream.EndBlock();
            if (result != eMetaOpResultSuccess) return result;
        }
        return eMetaOpResultSuccess;
    }

    // Each entry takes at least its name, its type and a block size.
    if (count < 0 || uint64_t(count) * 20 > stream.GetBytesLeftToRead()) return eMetaOpResultFailure;
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    for (int i = 0; i < count; ++i) {
        Symbol name;
        unsigned long long hash = 0;
        stream.serialize_Symbol(name);
        stream.serialize_uint64(hash);
        stream.BeginBlock();
        const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(uint64_t(hash));
        if (!EmbeddableType(type) || cache == nullptr) {
            if (type != nullptr)
                Console_Printf("Mesh %s: embedded resource %s of type %s refused\n", mesh.mName.c_str(),
                               name.CRCAsCstr(), type->mpTypeName);
            stream.SkipToEndOfCurrentBlock();
            stream.EndBlock();
            continue;
        }
        void* object = type->New();
        if (object == nullptr) {
            stream.EndBlock();
            return eMetaOpResultOutOfMemory;
        }
        const MetaOpResult result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync,
                                                         &Meta::MetaOperation_SerializeAsync, &stream);
        stream.EndBlock();
        if (result != eMetaOpResultSuccess) {
            type->Delete(object);
            return result;
        }
        while (NameTaken(*cache, name)) name.Concat("1");
        mesh.mInternalResources.Push_Back(cache->AddUnbackedObject(object, type, false, name));
    }
    return stream.CheckForErrors() ? eMetaOpResultFailure : eMetaOpResultSuccess;
}

MetaOpResult D3DMesh::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                               const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result == eMetaOpResultSuccess && userData != nullptr)
        static_cast<HandleObjectInfo*>(userData)->SetHeapUsage(sizeof(D3DMesh));
    return result;
}

MetaOpResult D3DMesh::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    auto* mesh = static_cast<D3DMesh*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (mesh == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = stream->IsRead();
    if (!reading) mesh->mVersion = kVersion;

    stream->BeginBlock();
    stream->serialize_String(mesh->mName);
    stream->EndBlock();
    stream->serialize_int32(mesh->mVersion);
    MetaOpResult result = PerformMetaOperation(&mesh->mToolProps, eMetaOpSerializeAsync,
                                               &Meta::MetaOperation_SerializeAsync, stream);
    if (result != eMetaOpResultSuccess) return result;
    if (reading && (mesh->mVersion < kOldestVersion || mesh->mVersion > kVersion)) return eMetaOpResultFailure;
    if (mesh->mVersion >= kFirstVersionWithInternalResources) {
        result = SerializeAsyncInternalResources(*stream, *mesh);
        if (result != eMetaOpResultSuccess) return result;
    }

    // A legacy block that older tools wrote: skipped whole.
    uint32_t legacy = 0;
    stream->serialize_uint32(legacy);
    if (reading && legacy != 0) {
        stream->BeginBlock();
        stream->SkipToEndOfCurrentBlock();
        stream->EndBlock();
    }

    stream->BeginBlock();
    const int dataResult = mesh->mMeshData.SerializeAsync(*stream, reading ? mesh->mName.c_str() : nullptr);
    stream->EndBlock();
    if (!reading) return eMetaOpResultSuccess;
    if (dataResult != 1) return MetaOpResult(dataResult);
    if (stream->CheckForErrors()) return eMetaOpResultFailure;
    String invalid = ZqMeshUtil::FindInvalidIndex(mesh->mMeshData);
    if (invalid.empty()) invalid = ZqMeshUtil::FindInvalidCPUSkinning(mesh->mMeshData);
    if (!invalid.empty()) {
        Console_Printf("Mesh %s refused: %s is out of range\n", mesh->mName.c_str(), invalid.c_str());
        return eMetaOpResultFailure;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult D3DMesh::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    auto* mesh = static_cast<D3DMesh*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (mesh == nullptr || stream == nullptr) return eMetaOpResultFailure;
    for (int i = 0; i < mesh->mInternalResources.GetSize(); ++i) {
        HandleObjectInfo* info = mesh->mInternalResources[i].GetHandleObjectInfo();
        void* object = info != nullptr ? info->mpObject.load(std::memory_order_acquire) : nullptr;
        if (object == nullptr) continue;
        const MetaOpResult result = PerformMetaOperation(object, info->mpClassDescription, nullptr,
                                                         eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                                         stream);
        if (result != eMetaOpResultSuccess) return result;
    }
    const MetaOpResult dataResult =
        PerformMetaOperation(&mesh->mMeshData, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, stream);
    if (stream->IsRead()) mesh->InitializePropertySet();
    return dataResult;
}

MetaOpResult D3DMesh::MetaOperation_PreloadDependantResources(void*, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult D3DMesh::MetaOperation_GetEstimatedVramUsage(void* obj, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void* userData) {
    auto* mesh = static_cast<D3DMesh*>(obj);
    if (mesh == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<uint32_t*>(userData) = ZqMeshUtil::GetGFXMemoryUsage(mesh->mMeshData);
    return eMetaOpResultSuccess;
}

bool ZqMeshUtil::CheckMaterialOverride(const HandleBase&, const ZqMeshData& data, unsigned materialIndex,
                                       const Handle<PropertySet>& material) {
    return HasMaterialOverride(data, int(materialIndex), material);
}

namespace {

// The rollover's module file holds an empty mesh handle (scene/Rollover.cpp).
[[maybe_unused]] const bool MsRolloverMeshTypeFilled =
    (AgentModules::spMeshHandleType = &MetaClassDescription_Typed<Handle<D3DMesh>>::GetMetaClassDescription, true);

}  // namespace
