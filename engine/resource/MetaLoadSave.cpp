#include "resource/MetaLoadSave.h"

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"

MetaOpResult Meta::SerializeBothPasses(void* object, const MetaClassDescription* type, MetaStream* stream) {
    MetaOpResult result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync,
                                               &Meta::MetaOperation_SerializeAsync, stream);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                      stream);
    return result;
}

namespace {

// The whole file of the object as one stream, assembled in memory; null when the serialization did not
// succeed. Nothing is written anywhere.
Ptr<DataStream> AssembleFile(void* object, const MetaClassDescription* type, const ResourceAddress& address,
                             const MetaStreamParams& params) {
    MetaStream stream;
    if (!stream.AttachToTempStream(address, params)) return nullptr;
    if (Meta::SerializeBothPasses(object, type, &stream) != eMetaOpResultSuccess) return nullptr;
    return stream.CloseAndDetachStream();
}

bool IsEmbeddedResourceMember(const MetaMemberDescription* member) {
    if (!(member->mFlags & eMemberFlagEmbeddedResource) || (member->mFlags & eMemberFlagNotSerialized)) return false;
    const MetaClassDescription* type = member->mpMemberType;
    return type != nullptr && !(type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNotSerialized);
}

}  // namespace

Meta::LoadInfo::LoadInfo() : mpBlowfish(Blowfish::Get()) {}

MetaOpResult Meta::MetaOperation_Load(void*, const MetaClassDescription* type, const MetaMemberDescription*,
                                      void* userData) {
    auto* info = static_cast<LoadInfo*>(userData);
    if (info == nullptr || type == nullptr) return eMetaOpResultFailure;
    info->mpObject = nullptr;
    MetaStream stream(info->mpBlowfish);
    if (!info->mpLocation) info->mpLocation = ResourceFinder::LocateResource(info->mResourceName);

    if (info->mLoadMode == LoadInfo::eLocateOnly) return info->mpLocation ? eMetaOpResultSuccess : eMetaOpResultFailure;
    if (info->mLoadMode == LoadInfo::eCheckExists) {
        if (info->mpLocation) info->mbResourceExists = info->mpLocation->HasResource(info->mResourceName);
        return eMetaOpResultSuccess;
    }

    if (info->mpLocation) {
        info->mpStream = info->mpLocation->Open(info->mResourceName, eResourceAccess_Read, eResourceOpen_Existing);
        info->mbResourceExists = static_cast<bool>(info->mpStream);
    }
    if (!info->mpStream || !stream.Attach(info->mpStream, eMetaStream_Read, MetaStreamParams())) {
        info->mpStream = nullptr;
        return eMetaOpResultFailure;
    }
    info->mpStream = nullptr;
    const uint64_t start = stream.GetPos();
    info->mpObject = type->New();
    MetaOpResult result = eMetaOpResultFailure;
    if (info->mpObject != nullptr) result = Meta::SerializeBothPasses(info->mpObject, type, &stream);
    info->mSerializedSize = stream.GetPos() - start;
    stream.Close();
    return result == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_Save(void* obj, const MetaClassDescription* type, const MetaMemberDescription*,
                                      void* userData) {
    auto* info = static_cast<SaveInfo*>(userData);
    if (info == nullptr || obj == nullptr || type == nullptr || !info->mpLocation) return eMetaOpResultFailure;
    ResourceConcreteLocation* location = info->mpLocation.get();
    if (!location->Lock(info->mResourceName)) return eMetaOpResultFailure;
    // The file is assembled apart first: the resource is opened for writing (and emptied) only once the
    // object has serialized completely, so a failed save leaves the previous file as it was.
    const ResourceAddress address = location->GetResourceAddress().CreateChildAddress(info->mResourceName);
    Ptr<DataStream> file = AssembleFile(obj, type, address, info->mStreamParams);
    if (!file) return eMetaOpResultFailure;
    Ptr<DataStream> target = location->Open(info->mResourceName, eResourceAccess_Write, eResourceOpen_CreateOrEmpty);
    if (!target) return eMetaOpResultFailure;
    const uint64_t size = file->GetSize();
    return file->Copy(target.get(), 0, 0, size) == size ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

namespace {

struct AsyncSaveCopy {
    DataStreamCopyOp mOp;
    Ptr<DataStream> mpFile;
    void (*mpDone)(void*) = nullptr;
    void* mpObject = nullptr;
};

void AsyncSaveFinished(void* data) {
    auto* copy = static_cast<AsyncSaveCopy*>(data);
    if (copy->mpDone != nullptr) copy->mpDone(copy->mpObject);
    delete copy;
}

}  // namespace

bool Meta::AsyncSave(void* object, const MetaClassDescription* type, const MetaMemberDescription*, void* saveInfo,
                     JobCallbacks::HandleBase* handle, void (*done)(void*)) {
    auto* info = static_cast<SaveInfo*>(saveInfo);
    if (handle == nullptr || info == nullptr || !info->mpLocation || object == nullptr || type == nullptr)
        return false;
    JobCallbacks* callbacks = JobCallbacks::Get();
    if (callbacks == nullptr) return false;
    // The previous save made with this handle completes (its callback runs) before this one starts.
    while (!handle->IsEmpty()) {
        callbacks->Cancel(*handle, 0);
        handle->Clear();
    }
    ResourceConcreteLocation* location = info->mpLocation.get();
    if (!location->Lock(info->mResourceName)) return false;
    const ResourceAddress address = location->GetResourceAddress().CreateChildAddress(info->mResourceName);
    // Serialize before the resource is opened: a failure leaves the previous file untouched.
    Ptr<DataStream> file = AssembleFile(object, type, address, info->mStreamParams);
    if (!file) return false;
    Ptr<DataStream> target = location->Open(info->mResourceName, eResourceAccess_Write, eResourceOpen_CreateOrEmpty);
    if (!target) return false;

    auto* copy = new AsyncSaveCopy;
    copy->mpFile = file;
    copy->mpDone = done;
    copy->mpObject = object;
    copy->mOp.mpDestStream = target;
    copy->mOp.mSize = file->GetSize();
    JobHandle<DataStreamOp> job = file->AsyncCopy(copy->mOp);
    callbacks->_AddWaitableCallback(*handle, job, &AsyncSaveFinished, copy, 0);
    return true;
}

MetaOpResult Meta::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type, const MetaMemberDescription*,
                                            void* userData) {
    auto* owner = static_cast<HandleObjectInfo*>(userData);
    if (obj == nullptr || type == nullptr || owner == nullptr) return eMetaOpResultFailure;
    for (MetaMemberDescription* member = type->mpFirstMember; member != nullptr; member = member->mpNextMember) {
        if (!IsEmbeddedResourceMember(member)) continue;
        const Symbol name(EmbeddedResourceName(owner->mObjectName.mCrc64, member->mpName));
        void* embedded = static_cast<char*>(obj) + member->mOffset;
        if (HandleObjectInfo* info = HandleObjectInfo::AddEmbeddedCachedObject(name, embedded, member->mpMemberType))
            info->ModifyHandleCount(-1);
    }
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_RemoveFromCache(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription*, void* userData) {
    auto* owner = static_cast<HandleObjectInfo*>(userData);
    if (obj == nullptr || type == nullptr || owner == nullptr) return eMetaOpResultFailure;
    for (MetaMemberDescription* member = type->mpFirstMember; member != nullptr; member = member->mpNextMember) {
        if (!IsEmbeddedResourceMember(member)) continue;
        HandleObjectInfo::UncacheEmbeddedObject(Symbol(EmbeddedResourceName(owner->mObjectName.mCrc64, member->mpName)));
    }
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_LoadDependantResources(void*, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}

// The resource steps of the reflection defaults Copy, CopyRaw and Delete ------------------------------------

MetaOpResult Meta::MetaOperation_Delete(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
    auto* info = static_cast<DeleteInfo*>(userData);
    if (info == nullptr || info->mpLocation == nullptr) return eMetaOpResultFailure;
    return info->mpLocation->Delete(info->mName) ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_Copy(void*, const MetaClassDescription* type, const MetaMemberDescription*,
                                      void* userData) {
    auto* info = static_cast<CopyInfo*>(userData);
    if (info == nullptr || type == nullptr) return eMetaOpResultFailure;
    Ptr<DataStream> source;
    if (info->mpSourceLocation != nullptr)
        source = info->mpSourceLocation->Open(info->mSourceName, eResourceAccess_Read, eResourceOpen_Existing);
    MetaStream stream;
    const bool attached = source && stream.Attach(source, eMetaStream_Read, MetaStreamParams());
    const bool result = CopyFrom(attached ? &stream : nullptr, type, *info);
    return result ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

bool Meta::CopyFrom(MetaStream* source, const MetaClassDescription* type, CopyInfo& info) {
    void* object = type->New();
    info.mpNewObject = object;
    if (object == nullptr) return false;

    bool loaded = false;
    if (source != nullptr) loaded = Meta::SerializeBothPasses(object, type, source) != eMetaOpResultFailure;
    PerformMetaOperation(object, type, nullptr, eMetaOpSetObjectName, nullptr, &info.mDestName);
    // An object that could not be read is never saved over the destination.
    if (!loaded) return false;
    if (info.mpDestLocation == nullptr) return loaded;
    Ptr<DataStream> created = info.mpDestLocation->Create(info.mDestName, eResourceAccess_Write);
    if (!created) return loaded;
    created = nullptr;
    SaveInfo save;
    save.mResourceName = Symbol(info.mDestName);
    save.mpLocation = info.mpDestLocation;
    // Once a save was attempted its outcome is the answer: a destination that could not be written is
    // never reported as copied.
    return PerformMetaOperation(object, type, nullptr, eMetaOpSave, &MetaOperation_Save, &save) ==
           eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_CopyRaw(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
    auto* info = static_cast<CopyInfo*>(userData);
    if (info == nullptr || info->mpSourceLocation == nullptr || info->mpDestLocation == nullptr)
        return eMetaOpResultFailure;
    Ptr<DataStream> source = info->mpSourceLocation->Open(info->mSourceName, eResourceAccess_Read, eResourceOpen_Existing);
    if (!source) return eMetaOpResultFailure;
    Ptr<DataStream> dest = info->mpDestLocation->Create(info->mDestName, eResourceAccess_Write);
    if (!dest) return eMetaOpResultFailure;
    DataStreamInfo sourceInfo;
    source->GetInfo(sourceInfo, eDataStreamInfo_Size);
    DataStreamCopyOp op;
    op.mpDestStream = dest;
    op.mSize = sourceInfo.mSize;
    return source->Copy(op) && op.mCopiedBytes == sourceInfo.mSize ? eMetaOpResultSuccess : eMetaOpResultFailure;
}
