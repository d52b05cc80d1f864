#pragma once

#include <atomic>
#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "jobs/JobCallbacks.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "stream/DataStream.h"

class HandleObjectInfo;
class MetaStream;
class ResourceConcreteLocation;

// A resource bundle (".bundle"): several resources stored in one file. The default section of its meta
// stream holds a table of 40-byte entries, the async section each contained resource as a complete nested
// meta stream. Once the bundle is in the object cache it has a location of its own (ResourceLocation_Bundle)
// through which handles load its resources on demand, each read through a clone limited to its range.
//
// Saves serialize into memory first, read the bundle's resources from there while an I/O job writes a
// temporary file beside the destination, and put the file in the destination's place (synced, then renamed)
// only when every byte was written: a failed or interrupted save leaves the previous file as it was.
//
// Bundles, their entries and the list of live bundles belong to the main thread.
class ResourceBundle {
public:
    static constexpr char kMetaTypeName[] = "ResourceBundle";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    enum ResourceInfoKind : int32_t {
        eResourceInfo_None = 0,         // fresh or cleared; every entry right after a read until AddToCache
        eResourceInfo_Internal = 1,     // stored in this bundle's async section
        eResourceInfo_External = 2,     // a live resource with an address of its own, stored at the next save
        eResourceInfo_Created = 3,      // made inside the bundle by CreateResource, in memory until saved
        eResourceInfo_OtherBundle = 4,  // bytes taken at save time from the same entry of the source bundle
    };

    struct ResourceInfo {
        static constexpr char kMetaTypeName[] = "ResourceBundle::ResourceInfo";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        int32_t mKind = eResourceInfo_None;
        char mShortName[16] = {};  // the file name cut to 15 characters, NUL-terminated
        Symbol mResNameSymbol;
        uint32_t mStreamOffset = 0;
        uint32_t mStreamSize = 0;
        HandleBase mhResource;
        const MetaClassDescription* mpResourceDescription = nullptr;

        void Clear() { *this = ResourceInfo(); }
    };

    // Bytes of one stored entry.
    static constexpr uint32_t kStoredEntrySize = 40;
    // Attempts of one asynchronous stage (the first and the retries) before it is given up and reported.
    static constexpr int kMaxStageAttempts = 3;

    ResourceBundle();
    ResourceBundle(const ResourceBundle& other);
    ResourceBundle& operator=(const ResourceBundle&) = delete;
    ~ResourceBundle();

    // Entries --------------------------------------------------------------------------------------------
    // A new object of the type inside the bundle (or the existing entry's handle); empty without a location.
    HandleBase CreateResource(const String& name, const MetaClassDescription* type);
    void AddExternalResource(const HandleBase& handle);
    // Records that the resource's stored bytes come from the source bundle (SetOtherBundleSource) at save.
    void AddOtherBundleInternalResource(const HandleBase& handle);
    bool RemoveResource(const Symbol& name);
    int RemoveResources(const Set<Symbol>& names);
    // The entry's handle, or HandleBase::kNotFound.
    HandleBase GetResource(const Symbol& name);
    // Names of the entries of exactly that type (all entries for null).
    void GetResources(Set<Symbol>& names, const MetaClassDescription* type) const;
    String GetResourceName(const Symbol& name) const;
    const MetaClassDescription* GetResourceDescription(const Symbol& name) const;
    uint32_t GetCompressedSize(const Symbol& name) const;
    // A stream over an Internal entry's stored bytes (a nested meta stream), or null.
    Ptr<DataStream> OpenResourceStream(const Symbol& name);

    ResourceInfo* _GetResourceInfoByName(const Symbol& name);
    HandleBase _GetResourceHandle(ResourceInfo& entry);
    void _DestroyResource(ResourceInfo& entry);

    // Stream hand-over ------------------------------------------------------------------------------------
    bool _AcquireResourceStream(MetaStream& stream);
    bool _AcquireResourceStream(const Ptr<DataStream>& stream);
    void _ReleaseResourceStream();
    static void ReleaseResourceStreams();
    static void AcquireResourceStreams();

    // Saving and copying ------------------------------------------------------------------------------------
    // How a save or copy ends, reported once on the main thread: after the file is in place, or after the
    // last attempt failed (then the previous file is untouched).
    using FinishedCallback = void (*)(ResourceBundle* bundle, bool success, void* data);
    struct SaveObserver {
        void (*mpOnPreSave)() = nullptr;    // a save or copy starts writing
        void (*mpOnPostSave)() = nullptr;   // it has ended, whatever the result
        void (*mpBeforeRetry)() = nullptr;  // before each retry (the platform's system dialogs)
        // the bundle has been serialized and its write is about to start
        void (*mpOnSerialized)(ResourceBundle* bundle) = nullptr;
    };
    static void SetSaveObserver(const SaveObserver& observer);

    // Serializes the bundle and starts writing it into `name` of the location. True when the write stage
    // was started; false (nothing started, the previous file untouched) otherwise. `finished` runs when
    // the stage has ended.
    bool Save(const String& name, const Ptr<ResourceConcreteLocation>& location,
              FinishedCallback finished = nullptr, void* data = nullptr);
    // Waits until this bundle's pending stage (and its completion) has finished.
    void WaitForAsyncOperation();
    bool HasPendingOperation() const { return !mAsyncHandle.IsEmpty(); }
    static void WaitForAyncOperations();
    // Asynchronous stages in flight.
    static std::atomic<int32_t> sAsyncWriteCount;
    // The bundle OtherBundle entries take their bytes from when saved (the last saved game), or null.
    static void SetOtherBundleSource(ResourceBundle* bundle);

    // Reflection operations -------------------------------------------------------------------------------
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(AddToCache);
    // RemoveFromCache: the generic one, and the bundle forgets its record.
    META_DECLARE_OPERATION(RemoveFromCache);
    META_DECLARE_OPERATION(Delete);
    META_DECLARE_OPERATION(Save);
    // Copy (argument: Meta::CopyInfo): a new bundle with the source's entries whose stored bytes are read
    // into memory by an I/O job and then saved under the destination name (the caller adds the new bundle
    // to the cache). Success when the read stage was started.
    META_DECLARE_OPERATION(Copy);
    META_DECLARE_OPERATION(SetObjectName);
    META_DECLARE_OPERATION(PreloadDependantResources);

    // Fields --------------------------------------------------------------------------------------------
    int32_t mVersion = 0;
    String mName;
    Ptr<ResourceConcreteLocation> mpBundleLocation;
    DCArray<ResourceInfo> mResourceInfo;
    Ptr<DataStream> mpResourceStream;
    Ptr<DataStream> mpSaveSourceStream;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;  // the bundle's own record (kept loaded while cached)

    // Live bundles in creation order.
    static ResourceBundle* smpFirst;
    static ResourceBundle* smpLast;
    static int32_t smCount;
    static ResourceBundle* smpOtherBundleSource;

    // Internal: the pending stage of a save or of a copy's read.
    struct PendingStage;
    struct PendingRead;

private:
    friend struct PendingStage;
    friend struct PendingRead;
    ResourceAddress ChildAddress(const Symbol& name) const;
    void AssignAsyncHandle(JobCallbacks::Waitable* waitable);
    void Link();
    void Unlink();

    JobCallbacks::HandleBase mAsyncHandle;
    PendingStage* mpPendingStage = nullptr;
    ResourceBundle* mpPrev = nullptr;
    ResourceBundle* mpNext = nullptr;
};
