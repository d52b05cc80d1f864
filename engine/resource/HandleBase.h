#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaForward.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleObjectInfo.h"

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
    // Takes over a handle count the caller already holds on `info`: none is added.
    struct AdoptCount {};
    HandleBase(HandleObjectInfo* info, AdoptCount) noexcept : mpHandleObjectInfo(info) {}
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
    // Every handle made from a name from outside the engine (a script's text, symbol or object, a stored
    // file's handle or parent list, a text converted to a handle) passes here: it stays as it is unless it
    // would reach one of the engine's own files of a folder (ResourceConcreteLocation::EngineFileKindOf, by
    // the name's text, its symbol or the text the folder holds) that the calling thread's code does not
    // read (EngineFileReader), or, given the name's text, a file its folder holds under another text (a
    // twin: MayTakeNameHeldAs). Then it becomes empty. Objects in memory alone (no file) stay.
    bool ForgetUnlessOutsideMayReach(const String* text);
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

// What every Handle<T> installs, shared by all T: T enters only as its description (`target`).
// Bodies in resource/HandleDescription.cpp.
namespace TypedHandle {
// Fills the description of Handle<T>: flags 0x20004, the member "Baseclass_HandleBase" and the nine
// operations in their installation order, from the caller's static records (one set per T).
struct Records;
void Describe(MetaClassDescription* d, Records* records, MetaOperation serializeAsync, MetaOperation objectState,
              MetaOperation equivalence, MetaOperation convertFrom, MetaOperation loadDependentResources,
              MetaOperation getObjectName, MetaOperation createComputedValue, MetaOperation fromString);
Records* NewRecords();
MetaOpResult SerializeAsync(HandleBase* handle, const MetaClassDescription* target, void* userData);
MetaOpResult ConvertFrom(HandleBase* handle, const MetaClassDescription* target, const MetaClassDescription* type,
                         const MetaMemberDescription* member, void* userData);
MetaOpResult FromString(HandleBase* handle, const MetaClassDescription* target, void* userData);
MetaOpResult Equivalence(void* obj, void* userData);
MetaOpResult GetObjectName(void* obj, void* userData);
MetaOpResult CreateComputedValue(void* userData);
// The handle names the resource with the target description (the record of kNotFound when another type
// holds the name).
void Assign(HandleBase* handle, const ResourceAddress& address, const MetaClassDescription* target);
// The description that claims the extension of the text's resource part, or null.
const MetaClassDescription* TypeOfText(const String& text);
}  // namespace TypedHandle

// The typed handle: no data of its own. It names resources with T's description, and its dereference
// answers null for a record of another type (a handle copied from an untyped one may hold such a record).
template <class T>
class Handle : public HandleBase {
public:
    Handle() = default;
    Handle(const HandleBase& other) : HandleBase(other) {}
    // Takes the record of an untyped handle about to go (a lookup's result) without counting it again.
    Handle(HandleBase&& other) noexcept : HandleBase(std::move(other)) {}
    explicit Handle(HandleObjectInfo* info) : HandleBase(info) {}

    Handle& operator=(const Symbol& name) {
        TypedHandle::Assign(this, ResourceAddress(name), GetTargetDescription());
        return *this;
    }
    Handle& operator=(const ResourceAddress& address) {
        TypedHandle::Assign(this, address, GetTargetDescription());
        return *this;
    }
    using HandleBase::operator=;

    static const MetaClassDescription* GetTargetDescription() {
        return MetaClassDescription_Typed<T>::GetMetaClassDescription();
    }

    T* GetObject() const {
        HandleObjectInfo* info = mpHandleObjectInfo;
        if (info == nullptr || info->mpClassDescription != MetaClassDescription_Typed<T>::GetDescriptionAddress())
            return nullptr;
        return static_cast<T*>(GetHandleObjectPointer());
    }
    T* operator->() const { return GetObject(); }
    T& operator*() const { return *GetObject(); }

    // Reflection: "Handle<T>", one pointer.
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static TypedHandle::Records* records = TypedHandle::NewRecords();
        TypedHandle::Describe(d, records, &MetaOperation_SerializeAsync, &MetaOperation_ObjectState,
                              &MetaOperation_Equivalence, &MetaOperation_ConvertFrom,
                              &MetaOperation_LoadDependentResources, &MetaOperation_GetObjectName,
                              &MetaOperation_CreateComputedValue, &MetaOperation_FromString);
    }
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void* userData) {
        return TypedHandle::SerializeAsync(static_cast<HandleBase*>(obj), GetTargetDescription(), userData);
    }
    static MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData) {
        return HandleBase::MetaOperation_ObjectState(obj, type, member, userData);
    }
    static MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
        return TypedHandle::Equivalence(obj, userData);
    }
    static MetaOpResult MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData) {
        return TypedHandle::ConvertFrom(static_cast<HandleBase*>(obj), GetTargetDescription(), type, member,
                                        userData);
    }
    static MetaOpResult MetaOperation_LoadDependentResources(void* obj, const MetaClassDescription*,
                                                             const MetaMemberDescription* member, void* userData) {
        return HandleBase::MetaOperation_LoadDependentResources(
            obj, MetaClassDescription_Typed<HandleBase>::GetMetaClassDescription(), member, userData);
    }
    static MetaOpResult MetaOperation_GetObjectName(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
        return TypedHandle::GetObjectName(obj, userData);
    }
    static MetaOpResult MetaOperation_CreateComputedValue(void*, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void* userData) {
        return TypedHandle::CreateComputedValue(userData);
    }
    static MetaOpResult MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void* userData) {
        return TypedHandle::FromString(static_cast<HandleBase*>(obj), GetTargetDescription(), userData);
    }
};

template <class T>
struct MetaTypeName<Handle<T>> {
    static constexpr auto value = MetaName{"Handle<"} + MetaTypeName<T>::value + MetaName{">"};
};

// A typed handle that also holds one lock count on the record it refers to, so that the object cache
// never unloads the object under it. Every re-pointing releases the old lock before and takes the new
// one after; destruction releases it. Use this class's own SetObject and assignments: the untyped ones
// of HandleBase would move the record without its lock.
template <class T>
class HandleLock : public Handle<T> {
public:
    HandleLock() = default;
    HandleLock(const HandleLock& other) : Handle<T>(other) { Lock(); }
    // Names the resource of the text with T's description, then locks.
    explicit HandleLock(const String& text) : HandleLock(ResourceAddress(text)) {}
    // Names the resource at the address with T's description, then locks.
    explicit HandleLock(const ResourceAddress& address) {
        Handle<T>::operator=(address);
        Lock();
    }
    ~HandleLock() { Release(); }

    HandleLock& operator=(const HandleLock& other) {
        SetObject(other.GetHandleObjectInfo());
        return *this;
    }
    HandleLock& operator=(const HandleBase& other) {
        SetObject(other.GetHandleObjectInfo());
        return *this;
    }
    void SetObject(HandleObjectInfo* info) {
        if (info == this->mpHandleObjectInfo) return;
        // The record is counted by `keep` while this handle's lock moves, so it outlives the release.
        HandleBase keep(info);
        Release();
        HandleBase::SetObject(info);
        Lock();
    }
    void Clear() {
        Release();
        HandleBase::Clear();
    }

    // For the reflection operations: the lock steps alone.
    void Release() {
        if (this->mpHandleObjectInfo != nullptr) this->mpHandleObjectInfo->ModifyLockCount(-1);
    }
    void Lock() {
        if (this->mpHandleObjectInfo != nullptr) this->mpHandleObjectInfo->ModifyLockCount(1);
    }

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(ObjectState);
    META_DECLARE_OPERATION(FromString);
    META_DECLARE_OPERATION(Equivalence);
    META_DECLARE_OPERATION(ConvertFrom);
};

template <class T>
struct MetaTypeName<HandleLock<T>> {
    static constexpr auto value = MetaName{"HandleLock<"} + MetaTypeName<T>::value + MetaName{">"};
};
