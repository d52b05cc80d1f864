// Saving a bundle: serialize into memory, read from there, write a temporary file beside the destination
// in an I/O job, then put it in place on the main thread. Copying: read the source's stored bytes into
// memory in an I/O job, then save the copy the same way.
#include <atomic>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceBundle.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/UserFolderBudget.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

std::atomic<int32_t> ResourceBundle::sAsyncWriteCount{0};
ResourceBundle* ResourceBundle::smpOtherBundleSource = nullptr;

namespace {
ResourceBundle::SaveObserver sObserver;

// How a save that is waited for ended.
struct SaveOutcome {
    bool mbEnded = false;
    bool mbPlaced = false;
};
void RecordSaveOutcome(ResourceBundle*, bool placed, void* data) {
    auto* outcome = static_cast<SaveOutcome*>(data);
    outcome->mbEnded = true;
    outcome->mbPlaced = placed;
}

// Whether the destination of a copy can take it, found without touching what it holds now: in a folder a
// replacement file is made and removed again; elsewhere an existing resource is opened without emptying it,
// and a missing one is created (there is nothing to lose).
bool CanTakeCopy(ResourceConcreteLocation* location, const String& name) {
    if (ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(location)) {
        String tempPath;
        const bool writable = static_cast<bool>(folder->CreateReplacement(name, tempPath));
        ResourceDirectory::DiscardReplacement(tempPath);
        return writable;
    }
    if (location->HasResource(Symbol(name)))
        return static_cast<bool>(location->OpenNamed(name, eResourceAccess_Write, eResourceOpen_Existing));
    return location->MayTakeName(name) && location->Create(name, eResourceAccess_Write);
}
}  // namespace

struct ResourceBundle::PendingStage {
    ResourceBundle* mpBundle = nullptr;
    Ptr<DataStream> mpSource;  // the complete new file, in memory
    Ptr<DataStream> mpDest;    // the temporary file, or the destination itself
    Ptr<ResourceDirectory> mpDirectory;
    Ptr<ResourceConcreteLocation> mpLocation;
    bool mbNewResource = false;  // the folder did not hold the name when the save started
    String mTempPath;  // empty when the destination is written in place
    String mFinalName;
    uint64_t mSize = 0;
    DataStreamCopyOp mOp;
    JobHandle<DataStreamOp> mJob;
    int mAttempts = 0;
    FinishedCallback mpFinished = nullptr;
    void* mpData = nullptr;

    bool Start() {
        JobCallbacks* callbacks = JobCallbacks::Get();
        if (callbacks == nullptr) return false;
        ++mAttempts;
        mOp = DataStreamCopyOp();
        mOp.mpDestStream = mpDest;
        mOp.mSize = mSize;
        mOp.mbFinal = true;  // the temporary file syncs itself on its last write
        mJob = mpSource->AsyncCopy(mOp);
        JobCallbacks::HandleBase handle;
        callbacks->_AddWaitableCallback(handle, mJob, &ResourceBundle::PendingStage::OnCopyComplete, this, 0);
        mpBundle->AssignAsyncHandle(handle._Get());
        ++ResourceBundle::sAsyncWriteCount;
        return true;
    }

    bool Succeeded() const {
        if (JobHandleBase::GetResult(mJob) != eJobResult_Success) return false;
        const DataStreamOp* output = mJob.GetOutput();
        return output != nullptr && output->mProcessedBytes == mSize;
    }

    static void OnCopyComplete(void* data) {
        auto* stage = static_cast<PendingStage*>(data);
        ResourceBundle* bundle = stage->mpBundle;
        const bool copied = stage->Succeeded();
        bundle->AssignAsyncHandle(nullptr);
        --ResourceBundle::sAsyncWriteCount;
        if (!copied && stage->mAttempts < ResourceBundle::kMaxStageAttempts) {
            if (sObserver.mpBeforeRetry != nullptr) sObserver.mpBeforeRetry();
            if (stage->Start()) return;
        }
        stage->mJob = JobHandle<DataStreamOp>();
        bool placed = copied;
        if (!stage->mTempPath.empty()) {
            stage->mpDest = nullptr;
            if (placed)
                placed = stage->mpDirectory->CommitReplacement(stage->mTempPath, stage->mFinalName);
            else
                ResourceDirectory::DiscardReplacement(stage->mTempPath);
            if (placed && stage->mbNewResource) stage->mpLocation->RefreshHandlesOf(stage->mFinalName);
        }
        if (placed) {
            // Read from the file the bundle was saved to from now on.
            HandleObjectInfo* info = bundle->mpHandleObjectInfo;
            Ptr<ResourceConcreteLocation> location = info != nullptr ? info->GetLocation() : nullptr;
            if (location) {
                Ptr<DataStream> stream =
                    location->Open(info->mObjectName, eResourceAccess_Read, eResourceOpen_Existing);
                if (stream) bundle->_AcquireResourceStream(stream);
            }
        }
        // On failure the bundle keeps reading from the complete new contents in memory.
        bundle->mpSaveSourceStream = nullptr;
        bundle->mpPendingStage = nullptr;
        const FinishedCallback finished = stage->mpFinished;
        void* finishedData = stage->mpData;
        delete stage;
        if (sObserver.mpOnPostSave != nullptr) sObserver.mpOnPostSave();
        if (finished != nullptr) finished(bundle, placed, finishedData);
    }
};

void ResourceBundle::SetSaveObserver(const SaveObserver& observer) {
    sObserver = observer;
}

void ResourceBundle::SetOtherBundleSource(ResourceBundle* bundle) {
    smpOtherBundleSource = bundle;
}

void ResourceBundle::AssignAsyncHandle(JobCallbacks::Waitable* waitable) {
    mAsyncHandle.Clear();
    if (waitable != nullptr) {
        waitable->mReferences.fetch_add(1, std::memory_order_acq_rel);
        mAsyncHandle._Set(waitable);
    }
    // A nested bundle's resources live in this bundle's stream: it waits for the same stage.
    for (int i = 0; i < mResourceInfo.GetSize(); ++i) {
        ResourceInfo& entry = mResourceInfo[i];
        if (entry.mpResourceDescription !=
            MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription())
            continue;
        HandleObjectInfo* info =
            entry.mhResource.IsNotFound() ? nullptr : entry.mhResource.GetHandleObjectInfo();
        auto* nested = info != nullptr ? static_cast<ResourceBundle*>(info->mpObject.load()) : nullptr;
        if (nested != nullptr && nested != this) nested->AssignAsyncHandle(waitable);
    }
}

void ResourceBundle::WaitForAsyncOperation() {
    JobCallbacks* callbacks = JobCallbacks::Get();
    while (!mAsyncHandle.IsEmpty()) {
        if (callbacks == nullptr) {
            mAsyncHandle.Clear();
            break;
        }
        // The waitable is held while it is waited for: a completion that starts a retry makes a new one,
        // which could otherwise take the freed one's address, so that the address alone could not tell
        // whether the completion ran.
        JobCallbacks::Waitable* waitable = mAsyncHandle._Get();
        waitable->mReferences.fetch_add(1, std::memory_order_acq_rel);
        JobCallbacks::HandleBase held;
        held._Set(waitable);
        callbacks->Cancel(held, 0);
        const bool ran = waitable->mpFunction.load(std::memory_order_acquire) == nullptr;
        // A completion that did not run here (another thread's type) must not make this loop spin on the
        // same waitable.
        if (!ran && mAsyncHandle._Get() == waitable) mAsyncHandle.Clear();
    }
}

void ResourceBundle::WaitForAyncOperations() {
    for (ResourceBundle* bundle = smpFirst; bundle != nullptr; bundle = bundle->mpNext)
        bundle->WaitForAsyncOperation();
}

bool ResourceBundle::Save(const String& name, const Ptr<ResourceConcreteLocation>& location,
                          FinishedCallback finished, void* data) {
    if (!location || name.empty()) return false;
    WaitForAsyncOperation();
    const Symbol symbol(name);
    const ResourceAddress address = location->GetResourceAddress().CreateChildAddress(symbol);

    MetaStream stream;
    MetaStreamParams params;
    params.mbCompress = true;
    if (!stream.AttachToTempStream(address, params)) return false;
    const MetaClassDescription* type = MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
    MetaOpResult result = PerformMetaOperation(this, type, nullptr, eMetaOpSerializeAsync,
                                               &ResourceBundle::MetaOperation_SerializeAsync, &stream);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(this, type, nullptr, eMetaOpSerializeMain,
                                      &Meta::MetaOperation_SerializeMain, &stream);
    Ptr<DataStream> file = stream.CloseAndDetachStream();
    if (result != eMetaOpResultSuccess || !file) return false;

    // From now on the contained resources are read from the new contents, so the old file may be replaced.
    _AcquireResourceStream(file);

    auto* stage = new PendingStage;
    stage->mpBundle = this;
    stage->mpSource = file;
    stage->mSize = file->GetSize();
    stage->mFinalName = name;
    stage->mpFinished = finished;
    stage->mpData = data;
    stage->mpLocation = location;
    if (ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(location.get())) {
        // The file appears (or replaces the old one) only when the whole of it is on the disk.
        stage->mpDirectory = Ptr<ResourceDirectory>(folder);
        stage->mbNewResource = !folder->HasResource(symbol, nullptr);
        // Asked of the user's folders' budget with its size before any file is made (the commit asks
        // again, for what other writes did meanwhile).
        if (UserFolderBudget::MayWrite(*folder, name, stage->mSize))
            stage->mpDest = folder->CreateReplacement(name, stage->mTempPath);
    } else {
        stage->mpDest = location->OpenNamed(name, eResourceAccess_ReadWrite, eResourceOpen_CreateOrEmpty);
    }
    if (!stage->mpDest || stage->mSize > UINT32_MAX) {
        stage->mpDest = nullptr;
        ResourceDirectory::DiscardReplacement(stage->mTempPath);
        delete stage;
        return false;
    }
    if (sObserver.mpOnPreSave != nullptr) sObserver.mpOnPreSave();
    if (sObserver.mpOnSerialized != nullptr) sObserver.mpOnSerialized(this);
    mpSaveSourceStream = file;
    mpPendingStage = stage;
    if (!stage->Start()) {
        stage->mpDest = nullptr;
        ResourceDirectory::DiscardReplacement(stage->mTempPath);
        mpSaveSourceStream = nullptr;
        mpPendingStage = nullptr;
        delete stage;
        if (sObserver.mpOnPostSave != nullptr) sObserver.mpOnPostSave();
        return false;
    }
    return true;
}

MetaOpResult ResourceBundle::MetaOperation_Save(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(obj);
    auto* info = static_cast<Meta::SaveInfo*>(userData);
    if (bundle == nullptr || info == nullptr || !info->mpLocation) return eMetaOpResultFailure;
    // The caller's text when it gave one: the location refuses it when it holds the symbol under another
    // text, so a save never replaces a file of another name.
    String name = info->mResourceText;
    if (name.empty()) name = info->mpLocation->GetResourceName(info->mResourceName);
    if (name.empty() && bundle->mpHandleObjectInfo != nullptr &&
        bundle->mpHandleObjectInfo->mObjectName == info->mResourceName)
        name = bundle->mName;
    if (name.empty()) return eMetaOpResultFailure;
    SaveOutcome outcome;
    if (!bundle->Save(name, info->mpLocation, &RecordSaveOutcome, &outcome)) return eMetaOpResultFailure;
    // The answer is the write's outcome: wait for the stage, whose completion runs on this (the main)
    // thread. A completion that could not run here must not reach this frame later; its outcome is unknown.
    bundle->WaitForAsyncOperation();
    if (!outcome.mbEnded) {
        if (bundle->mpPendingStage != nullptr) bundle->mpPendingStage->mpFinished = nullptr;
        return eMetaOpResultFailure;
    }
    return outcome.mbPlaced ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

// Copying
// ----------------------------------------------------------------------------------------------------

struct ResourceBundle::PendingRead {
    ResourceBundle* mpBundle = nullptr;
    Ptr<DataStream> mpSource;
    Ptr<ResourceConcreteLocation> mpDestLocation;
    uint64_t mSize = 0;
    JobHandle<DataStreamOp> mJob;
    int mAttempts = 0;

    bool Start() {
        JobCallbacks* callbacks = JobCallbacks::Get();
        if (callbacks == nullptr) return false;
        ++mAttempts;
        DataStreamOp op;
        op.mSize = static_cast<uint32_t>(mSize);
        op.mPosition = 0;
        mJob = mpSource->AsyncRead(op);
        JobCallbacks::HandleBase handle;
        callbacks->_AddWaitableCallback(handle, mJob, &ResourceBundle::PendingRead::OnReadComplete, this, 0);
        mpBundle->AssignAsyncHandle(handle._Get());
        return true;
    }

    static void OnReadComplete(void* data) {
        auto* stage = static_cast<PendingRead*>(data);
        ResourceBundle* bundle = stage->mpBundle;
        bundle->AssignAsyncHandle(nullptr);
        const DataStreamOp* output = stage->mJob.GetOutput();
        const bool read = JobHandleBase::GetResult(stage->mJob) == eJobResult_Success && output != nullptr &&
                          output->mpBuffer != nullptr && output->mProcessedBytes == stage->mSize;
        if (!read && stage->mAttempts < ResourceBundle::kMaxStageAttempts) {
            if (sObserver.mpBeforeRetry != nullptr) sObserver.mpBeforeRetry();
            if (stage->Start()) return;
        }
        --ResourceBundle::sAsyncWriteCount;
        if (read) {
            // The bytes live as long as the read job: keep a copy of them.
            Ptr<DataStream> memory = DataStreamFactory::CreateMemoryStream(
                stage->mpSource->GetResourceAddress(), 0x10000, nullptr);
            DataStreamOp write;
            write.mpBuffer = output->mpBuffer;
            write.mSize = output->mProcessedBytes;
            if (memory && memory->Write(write) && write.mProcessedBytes == write.mSize) {
                bundle->mpResourceStream = memory;
                HandleObjectInfo* info = bundle->mpHandleObjectInfo;
                Ptr<ResourceConcreteLocation> location = info != nullptr ? info->GetLocation() : nullptr;
                if (!location) location = stage->mpDestLocation;
                if (bundle->Save(bundle->mName, location)) {
                    for (const char* name : {"metadata_save.prop", "metadata_slot.prop"}) {
                        ResourceInfo* entry = bundle->_GetResourceInfoByName(Symbol(name));
                        if (entry == nullptr) continue;
                        HandleBase handle = bundle->_GetResourceHandle(*entry);
                        if (HandleObjectInfo* record = handle.GetHandleObjectInfo();
                            record != nullptr && !handle.IsNotFound())
                            record->EnsureIsLoaded();
                    }
                }
            }
        }
        stage->mJob = JobHandle<DataStreamOp>();
        delete stage;
        if (sObserver.mpOnPostSave != nullptr) sObserver.mpOnPostSave();
    }
};

MetaOpResult ResourceBundle::MetaOperation_Copy(void*, const MetaClassDescription* type,
                                                const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::CopyInfo*>(userData);
    if (info == nullptr || info->mpSourceInfo == nullptr || info->mpDestLocation == nullptr)
        return eMetaOpResultFailure;
    HandleObjectInfo* sourceInfo = info->mpSourceInfo;
    if (sourceInfo->mpObject.load() == nullptr) sourceInfo->EnsureIsLoaded();
    auto* source = static_cast<ResourceBundle*>(sourceInfo->mpObject.load());
    // The copy reads the source's stored bytes: a bundle that was never read or saved has none.
    if (source == nullptr || !source->mpResourceStream || type == nullptr) return eMetaOpResultFailure;
    const uint64_t size = source->mpResourceStream->GetSize();
    if (size == 0 || size > UINT32_MAX) return eMetaOpResultFailure;
    if (!CanTakeCopy(info->mpDestLocation, info->mDestName)) return eMetaOpResultFailure;
    if (sObserver.mpOnPreSave != nullptr) sObserver.mpOnPreSave();

    auto* copy = new ResourceBundle;
    copy->mVersion = 1;
    copy->mName = info->mDestName;
    for (int i = 0; i < source->mResourceInfo.GetSize(); ++i) {
        ResourceInfo* entry =
            copy->mResourceInfo.Push_Back(source->mResourceInfo[i]) ? &copy->mResourceInfo[i] : nullptr;
        if (entry != nullptr) entry->mhResource.Clear();
    }
    copy->mpResourceStream = source->mpResourceStream;
    info->mpNewObject = copy;

    auto* stage = new PendingRead;
    stage->mpBundle = copy;
    stage->mpSource = source->mpResourceStream;
    stage->mpDestLocation = Ptr<ResourceConcreteLocation>(info->mpDestLocation);
    stage->mSize = size;
    if (!stage->Start()) {
        delete stage;
        if (sObserver.mpOnPostSave != nullptr) sObserver.mpOnPostSave();
        return eMetaOpResultFailure;
    }
    ++sAsyncWriteCount;
    return eMetaOpResultSuccess;
}
