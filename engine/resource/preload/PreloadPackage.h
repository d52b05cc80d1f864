#pragma once

#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Deque.h"
#include "containers/Set.h"
#include "dialog/DlgObjID.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"

class PreloadTimer;

// Preload packages: what a scene or a dialog is going to need, so that it can be loaded in the
// background before it is used. Two resource types hold them: RuntimeDataScene (".preloadpackagerts"),
// one flat list for a scene, and RuntimeDataDialog (".preloadpackagertd"), per dialog node the resources
// it uses and the time window in which each is in use. Preloading turns a package into one batch of
// asynchronous loads with delays, deadlines, priorities and a preload-batch offset.
class PreloadPackage {
public:
    // The key of a scene's own agent.
    static inline const Symbol kSceneAgent{"Scene Agent"};

    // Whether a scene preload that asks for it may leave out render resources (initially true).
    static bool gEnableSkippingRenderResources;

    // A resource: its name and the hash of its type's description.
    struct ResourceKey {
        static constexpr char kMetaTypeName[] = "PreloadPackage::ResourceKey";
        Symbol mResourceName;
        uint64_t mMetaClassDescriptionCrc = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
        // The order of maps keyed by resource: the name alone, so two keys that differ only in the type hash
        // are one key.
        friend bool operator<(const ResourceKey& a, const ResourceKey& b) { return a.mResourceName < b.mResourceName; }
    };

    // When a resource is in use, in seconds on the dialog's timeline from the start node.
    class ResourceSeenTimes final {
    public:
        static constexpr char kMetaTypeName[] = "PreloadPackage::ResourceSeenTimes";
        float mfEarliest = 0.0f;
        float mfLatest = 0.0f;
        Set<Symbol> mAdditionalScenes;

        virtual MetaClassDescription* GetMetaClassDescription() const;
        virtual const void* GetMetaClassObjPointer() const { return this; }
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // A start node without its own list is served from another node's list, from a point in its time.
    struct StartNodeOffset {
        static constexpr char kMetaTypeName[] = "PreloadPackage::StartNodeOffset";
        DlgObjID mStartNodeChain;
        float fStartTimeSeconds = 0.0f;
        float mfMinDurationToPreload = 0.0f;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // One asynchronous load of a preload, as handed to the load service.
    struct Request {
        ResourceAddress mAddress;
        const MetaClassDescription* mpType = nullptr;
        int32_t mPriority = -1;
        float mDelay = 0.0f;
        float mDeadline = -1.0f;  // -1: none
        int32_t mBatchOffset = 0;
    };
    // The loads of one preload, counted on one preload clock from the clock's time when the batch was
    // made (0 when the clock no longer exists).
    struct Batch {
        WeakPtr<PreloadTimer> mpTimer;
        float mBaseTime = 0.0f;
        std::vector<Request> mRequests;
        // Records the default services asked to load; kept until the batch is gone.
        std::vector<HandleBase> mHandles;
        explicit Batch(PreloadTimer* timer);
    };

    // The services a preload hands its work to. The render thread and the scene list install theirs;
    // submitting and waiting may be replaced too. Null members use the defaults: while the background
    // loader (AsyncLoadManager::smSingleton) exists, submitting makes one loader batch of the requests on
    // the preload's clock and waiting waits for that batch (off the main thread, by asking the main thread
    // for each missing resource); without a loader, submitting asks each resource's record for a
    // background load (HandleObjectInfo::LoadAsync) and waiting loads what is still not loaded. The render
    // frame is skipped, and a timed preload runs on the clock of the bottom active scene (the lowest one
    // not hidden), or on the object cache's when no scene is shown.
    struct Services {
        void (*mpSubmitBatch)(Batch& batch) = nullptr;
        void (*mpWaitBatch)(Batch& batch) = nullptr;
        // Submit the current render frame, wait until the render thread finished it, and resume it.
        void (*mpFinishRenderFrame)() = nullptr;
        // The preload clock of the bottom scene, or null when no scene is shown.
        PreloadTimer* (*mpBottomScenePreloadTimer)() = nullptr;
    };
    static void SetServices(const Services& services);
    // Sets mpFinishRenderFrame alone (the render thread fills it while it is statically initialised).
    static void SetFinishRenderFrame(void (*finish)());

    // A scene's preload data.
    class RuntimeDataScene : public RefCountObj_DebugPtr {
    public:
        static constexpr char kMetaTypeName[] = "PreloadPackage::RuntimeDataScene";

        DCArray<ResourceKey> mResources;
        String mName;  // the resource's name (not stored)

        RuntimeDataScene() = default;
        RuntimeDataScene(const RuntimeDataScene& other)
            : RefCountObj_DebugPtr(), mResources(other.mResources), mName(other.mName) {}

        // Requests every resource whose type is known (render resources left out when both skipping
        // switches are on) after `delay` seconds; with `wait` the caller blocks until they are loaded.
        // `effects` is not used.
        void PreloadScene(float delay, int batchOffset, bool effects, bool wait,
                          bool skipRenderResources) const;

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // A dialog's preload data.
    class RuntimeDataDialog : public RefCountObj_DebugPtr {
    public:
        static constexpr char kMetaTypeName[] = "PreloadPackage::RuntimeDataDialog";

        struct DialogResourceInfo {
            static constexpr char kMetaTypeName[] = "PreloadPackage::RuntimeDataDialog::DialogResourceInfo";
            ResourceKey mResourceKey;
            ResourceSeenTimes mResourceSeenTimes;
            static void InternalGetMetaClassDescription(MetaClassDescription* description);
        };
        // The resources used after a start at one node, in ascending order of mfEarliest.
        struct DlgObjIdAndResourceVector {
            static constexpr char kMetaTypeName[] =
                "PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector";
            DlgObjID mID;
            DCArray<DialogResourceInfo> mVector;
            static void InternalGetMetaClassDescription(MetaClassDescription* description);
        };
        struct DlgObjIdAndStartNodeOffset {
            static constexpr char kMetaTypeName[] =
                "PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset";
            DlgObjID mID;
            StartNodeOffset mOffset;
            static void InternalGetMetaClassDescription(MetaClassDescription* description);
        };

        // What one dialog preload asks for.
        struct PreloadRequest {
            DlgObjID mNode;       // whose resource list is used
            DlgObjID mStartNode;  // the start node asked for
            float mTimeOffset = 0.0f;
            float mWindow = 0.0f;  // 0 or less: no limit
            float mStartTime = 0.0f;
            int32_t mBatchOffset = 0;
            bool mbFromStart = false;
            bool mbUnused = false;
            bool mbWait = false;
            bool mbTimed = false;
        };

        // The start nodes preloaded most recently, newest first, at most kStartNodeCacheSize.
        static constexpr int kStartNodeCacheSize = 5;
        static Deque<DlgObjID> sPreloadedStartNodeCache;

        DCArray<DlgObjIdAndResourceVector> mDialogResourceVectors;
        DCArray<DlgObjIdAndStartNodeOffset> mStartNodeOffsets;
        String mName;  // the resource's name (not stored)

        RuntimeDataDialog() = default;
        RuntimeDataDialog(const RuntimeDataDialog& other)
            : RefCountObj_DebugPtr(),
              mDialogResourceVectors(other.mDialogResourceVectors),
              mStartNodeOffsets(other.mStartNodeOffsets),
              mName(other.mName) {}

        // Preloads what the dialog needs after a start at `startNode`: from its own list, or, when it has
        // none, from the chained node's list at the start node's offset.
        void PreloadDialogStartNode(const DlgObjID& startNode, float timeOffset, float window,
                                    int batchOffset, bool unused, bool wait, bool timed) const;
        // One request: false when it did nothing because the node has no resource list.
        bool RunPreloadRequest(const PreloadRequest& request) const;

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
