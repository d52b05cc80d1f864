#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceAddress.h"

class MetaClassDescription;
class ResourceConcreteLocation;

// The one-word reference to a named resource. A handle points at the shared HandleObjectInfo of the
// resource (null: the empty handle) and holds one handle count on it. The first dereference loads the
// object (on the main thread; a worker blocks until the main loop has run the load); the object cache may
// unload it later, and a later dereference loads it again.
//
// Copy, assign and destroy on any thread: the count moves atomically, and an assignment counts the new
// record before it releases the old one, so a handle never points at a record whose count it does not
// hold. One handle object itself is not to be written by two threads at once.
class HandleBase {
public:
    static constexpr char kMetaTypeName[] = "HandleBase";

    // The empty handle.
    static const HandleBase kEmptyHandle;
    // The handle that failed lookups return: a permanent record with an empty name, no type, no object,
    // eNotUnloadable and eLoadFailed. Empty until Initialize (which the object cache manager calls when it
    // is constructed) and again after Shutdown.
    static HandleBase kNotFound;

    HandleBase() = default;
    HandleBase(const HandleBase& other) : HandleBase(other.mpHandleObjectInfo) {}
    HandleBase(HandleBase&& other) noexcept : mpHandleObjectInfo(other.mpHandleObjectInfo) {
        other.mpHandleObjectInfo = nullptr;
    }
    explicit HandleBase(HandleObjectInfo* info) : mpHandleObjectInfo(info) {
        if (info) info->ModifyHandleCount(1);
    }
    ~HandleBase() { Clear(); }

    HandleBase& operator=(const HandleBase& other) {
        SetObject(other.mpHandleObjectInfo);
        return *this;
    }
    HandleBase& operator=(HandleBase&& other) noexcept {
        if (this != &other) {
            HandleObjectInfo* old = mpHandleObjectInfo;
            mpHandleObjectInfo = other.mpHandleObjectInfo;
            other.mpHandleObjectInfo = nullptr;
            if (old) old->ModifyHandleCount(-1);
        }
        return *this;
    }

    // Counts the new record first, stores it, then releases the old one.
    void SetObject(HandleObjectInfo* info) {
        if (info == mpHandleObjectInfo) return;
        if (info) info->ModifyHandleCount(1);
        HandleObjectInfo* old = mpHandleObjectInfo;
        mpHandleObjectInfo = info;
        if (old) old->ModifyHandleCount(-1);
    }
    // The handle object cache's record for the address and type (kNotFound's record for an empty name or
    // a type mismatch); empty when no cache exists.
    void SetObject(const ResourceAddress& address, const MetaClassDescription* type);
    void Clear() {
        HandleObjectInfo* old = mpHandleObjectInfo;
        mpHandleObjectInfo = nullptr;
        if (old) old->ModifyHandleCount(-1);
    }

    // Creates kNotFound's record; Shutdown releases it.
    static void Initialize();
    static void Shutdown();

    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    bool IsEmpty() const { return mpHandleObjectInfo == nullptr; }
    bool IsNotFound() const { return mpHandleObjectInfo != nullptr && mpHandleObjectInfo == kNotFound.mpHandleObjectInfo; }

    Symbol GetObjectName() const { return mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName : Symbol(); }
    const MetaClassDescription* GetHandleMetaClassDescription() const {
        return mpHandleObjectInfo ? mpHandleObjectInfo->mpClassDescription : nullptr;
    }
    Ptr<ResourceConcreteLocation> GetLocation() const;
    ResourceAddress GetLocationAddress() const;
    ResourceAddress GetObjectAddress() const;
    bool IsAnonymous() const { return HasFlags(HandleObjectInfo::eAnonymous); }
    bool Loaded() const { return HasFlags(HandleObjectInfo::eLoaded); }
    bool LoadFailed() const { return HasFlags(HandleObjectInfo::eLoadFailed); }
    bool IsHandleToCachedObject() const { return HasFlags(HandleObjectInfo::eInCache); }
    bool Loadable() const;
    bool Unloadable() const;
    bool QuickSave() const { return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->QuickSave(); }
    bool Revert(const String& text) const { return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->Revert(text); }
    // True when some cached record holds exactly this object.
    static bool ExistResourceInCache(void* object);
    // Both empty: true; one empty: false; both hold objects: same object; else same record.
    bool EqualTo(const HandleBase& other) const;

    // The dereference: stamps the record with the current frame and answers the object, loading it first
    // when it is due (never for an empty name). Takes no lock when the object is present.
    void* GetHandleObjectPointer() const {
        HandleObjectInfo* info = mpHandleObjectInfo;
        if (info == nullptr) return nullptr;
        const int32_t frame = HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed);
        // Store the stamp only when it changes, so that threads using one loaded object in one frame do
        // not write its line.
        if (info->mLastUsedFrame.load(std::memory_order_relaxed) != frame)
            info->mLastUsedFrame.store(frame, std::memory_order_relaxed);
        void* object = info->mpObject.load(std::memory_order_acquire);
        if (object != nullptr || info->mObjectName.mCrc64 == 0) return object;
        return LoadAndGetObject(info);
    }

    // Names compared as unsigned 64-bit numbers; the empty handle is the name 0.
    friend bool operator<(const HandleBase& a, const HandleBase& b) { return a.NameKey() < b.NameKey(); }
    friend bool operator<=(const HandleBase& a, const HandleBase& b) { return a.NameKey() <= b.NameKey(); }
    friend bool operator>(const HandleBase& a, const HandleBase& b) { return a.NameKey() > b.NameKey(); }
    friend bool operator>=(const HandleBase& a, const HandleBase& b) { return a.NameKey() >= b.NameKey(); }
    friend bool operator<(const HandleBase& a, const Symbol& b) { return a.NameKey() < b.mCrc64; }
    friend bool operator<=(const HandleBase& a, const Symbol& b) { return a.NameKey() <= b.mCrc64; }
    friend bool operator>(const HandleBase& a, const Symbol& b) { return a.NameKey() > b.mCrc64; }
    friend bool operator>=(const HandleBase& a, const Symbol& b) { return a.NameKey() >= b.mCrc64; }

    // Reflection: the type "HandleBase" (one pointer) and its operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(ConvertFrom);
    META_DECLARE_OPERATION(ObjectState);
    META_DECLARE_OPERATION(LoadDependentResources);
    META_DECLARE_OPERATION(GetObjectName);
    META_DECLARE_OPERATION(Equivalence);
    META_DECLARE_OPERATION(FromString);
    META_DECLARE_OPERATION(PreloadDependantResources);

protected:
    uint64_t NameKey() const { return mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName.mCrc64 : 0; }
    bool HasFlags(uint32_t flags) const { return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->HasFlags(flags); }
    // The slow path of the dereference: EnsureIsLoaded, then the object (null when the load failed).
    static void* LoadAndGetObject(HandleObjectInfo* info);

    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

// The typed handle: no data of its own; its dereference answers the object as T.
template <class T>
class Handle : public HandleBase {
public:
    Handle() = default;
    Handle(const HandleBase& other) : HandleBase(other) {}
    explicit Handle(HandleObjectInfo* info) : HandleBase(info) {}

    T* GetObject() const { return static_cast<T*>(GetHandleObjectPointer()); }
    T* operator->() const { return GetObject(); }
    T& operator*() const { return *GetObject(); }
};
