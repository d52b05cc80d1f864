#include "resource/MetaLoadSave.h"

#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/UserFolderBudget.h"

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

// The file a save writes: the caller's text when it gave one (the location judges it against the file it
// holds under the symbol), else the name the location holds; empty (no save) for a text of another symbol.
String SavedName(ResourceConcreteLocation& location, const Meta::SaveInfo& info) {
    if (info.mResourceText.empty()) return location.GetResourceName(info.mResourceName);
    return Symbol(info.mResourceText) == info.mResourceName ? info.mResourceText : String();
}

bool IsEmbeddedResourceMember(const MetaMemberDescription* member) {
    if (!(member->mFlags & eMemberFlagEmbeddedResource) || (member->mFlags & eMemberFlagNotSerialized)) return false;
    const MetaClassDescription* type = member->mpMemberType;
    return type != nullptr && !(type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNotSerialized);
}

}  // namespace

Meta::LoadInfo::LoadInfo() : mpBlowfish(Blowfish::Get()) {}

bool Meta::LoadInfo::Locate() {
    if (mpLocation) {
        mbResourceExists = mpLocation->HasResource(mResourceName);
    } else {
        mpLocation = ResourceFinder::LocateResource(mResourceName);
        mbResourceExists = static_cast<bool>(mpLocation);
    }
    return mbResourceExists;
}

MetaOpResult Meta::MetaOperation_Load(void*, const MetaClassDescription* type, const MetaMemberDescription*,
                                      void* userData) {
    auto* info = static_cast<LoadInfo*>(userData);
    if (info == nullptr || type == nullptr) return eMetaOpResultFailure;
    info->mpObject = nullptr;
    MetaStream stream(info->mpBlowfish);
    // A type whose objects are engine files (the event storage) is those files' own reader.
    const EngineFileReader reader(EngineFileReader::KindsOfType(type));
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
    // The file is assembled apart first, then written beside the resource and put in its place only once
    // every byte arrived: a failed serialization or write leaves the previous file as it was.
    const ResourceAddress address = location->GetResourceAddress().CreateChildAddress(info->mResourceName);
    Ptr<DataStream> file = AssembleFile(obj, type, address, info->mStreamParams);
    if (!file) return eMetaOpResultFailure;
    const String name = SavedName(*location, *info);
    return ResourceLocationUtil::WriteResource(info->mpLocation, name, *file, file->GetSize())
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}

namespace {

// One background save: the assembled file, and where it goes. In a folder the copy fills a temporary file
// that the completion puts in place; elsewhere it writes the resource itself.
struct AsyncSaveCopy {
    DataStreamCopyOp mOp;
    JobHandle<DataStreamOp> mJob;
    Ptr<DataStream> mpFile;
    uint64_t mSize = 0;
    Ptr<ResourceDirectory> mpFolder;  // null when the location has no folder
    String mTempPath;
    String mName;
    // The engine-file kinds the save's start was allowed to write: its commit says so again.
    uint32_t mEngineKinds = 0;
    void (*mpDone)(void*, bool) = nullptr;
    void* mpObject = nullptr;
};

void AsyncSaveFinished(void* data) {
    auto* copy = static_cast<AsyncSaveCopy*>(data);
    const DataStreamOp* output = copy->mJob.GetOutput();
    bool written = JobHandleBase::GetResult(copy->mJob) == eJobResult_Success && output != nullptr &&
                   output->mProcessedBytes == copy->mSize;
    copy->mJob = JobHandle<DataStreamOp>();
    copy->mOp.mpDestStream = nullptr;  // closes the file before it is renamed or removed
    if (copy->mpFolder) {
        const EngineFileWriter writer(copy->mEngineKinds);
        if (written)
            written = copy->mpFolder->CommitReplacement(copy->mTempPath, copy->mName);
        else
            ResourceDirectory::DiscardReplacement(copy->mTempPath);
    }
    if (!written)
        Console_Printf("could not write %s; the previous file is kept\n",
                       copy->mName.empty() ? "a resource" : copy->mName.c_str());
    if (copy->mpDone != nullptr) copy->mpDone(copy->mpObject, written);
    delete copy;
}

}  // namespace

bool Meta::AsyncSave(void* object, const MetaClassDescription* type, const MetaMemberDescription*, void* saveInfo,
                     JobCallbacks::HandleBase* handle, void (*done)(void*, bool)) {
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
    // Serialize before anything is opened: a failure leaves the previous file untouched.
    Ptr<DataStream> file = AssembleFile(object, type, address, info->mStreamParams);
    if (!file) return false;

    auto* copy = new AsyncSaveCopy;
    copy->mpFile = file;
    copy->mSize = file->GetSize();
    copy->mName = SavedName(*location, *info);
    if (copy->mName.empty()) {
        delete copy;
        return false;
    }
    copy->mEngineKinds = EngineFileWriter::Held();
    copy->mpDone = done;
    copy->mpObject = object;
    copy->mpFolder = Ptr<ResourceDirectory>(ResourceConcreteLocation_Directory::FolderOf(location));
    // A save the user's folders' budget refuses answers false before any file is made; the commit asks
    // again, for what other writes did meanwhile.
    if (copy->mpFolder && !UserFolderBudget::MayWrite(*copy->mpFolder, copy->mName, copy->mSize)) {
        delete copy;
        return false;
    }
    Ptr<DataStream> target;
    if (copy->mpFolder)
        target = copy->mpFolder->CreateReplacement(copy->mName, copy->mTempPath);
    else
        target = location->OpenNamed(copy->mName, eResourceAccess_Write, eResourceOpen_CreateOrEmpty);
    if (!target || copy->mSize > UINT32_MAX) {
        ResourceDirectory::DiscardReplacement(copy->mTempPath);
        delete copy;
        return false;
    }
    copy->mOp.mpDestStream = target;
    copy->mOp.mSize = copy->mSize;
    copy->mOp.mbFinal = true;  // a temporary file is synced by its last write, before the rename
    copy->mJob = file->AsyncCopy(copy->mOp);
    callbacks->_AddWaitableCallback(*handle, copy->mJob, &AsyncSaveFinished, copy, 0);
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
    const EngineFileReader reader(EngineFileReader::KindsOfType(type));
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
    const Symbol destName(info.mDestName);
    // A destination that exists is left as it is until the save replaces it whole; a new one is made
    // (empty) only so that the save can take it, and goes again when the save fails.
    const bool existed = info.mpDestLocation->HasResource(destName);
    if (!existed) {
        // A destination that cannot be made (an empty name, one past the folder's limits, one holding a
        // zero byte) is no copy.
        Ptr<DataStream> created = info.mpDestLocation->Create(info.mDestName, eResourceAccess_Write);
        if (!created) return false;
    }
    SaveInfo save;
    save.mResourceName = destName;
    save.mpLocation = info.mpDestLocation;
    // Once a save was attempted its outcome is the answer: a destination that could not be written is
    // never reported as copied.
    const bool saved =
        PerformMetaOperation(object, type, nullptr, eMetaOpSave, &MetaOperation_Save, &save) == eMetaOpResultSuccess;
    if (!saved && !existed) info.mpDestLocation->Delete(destName);
    return saved;
}

MetaOpResult Meta::MetaOperation_CopyRaw(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
    auto* info = static_cast<CopyInfo*>(userData);
    if (info == nullptr || info->mpSourceLocation == nullptr || info->mpDestLocation == nullptr)
        return eMetaOpResultFailure;
    Ptr<DataStream> source = info->mpSourceLocation->Open(info->mSourceName, eResourceAccess_Read, eResourceOpen_Existing);
    if (!source) return eMetaOpResultFailure;
    DataStreamInfo sourceInfo;
    source->GetInfo(sourceInfo, eDataStreamInfo_Size);
    return ResourceLocationUtil::WriteResource(Ptr<ResourceConcreteLocation>(info->mpDestLocation), info->mDestName,
                                               *source, sourceInfo.mSize)
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}
