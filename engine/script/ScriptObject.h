#pragma once

#include <atomic>
#include <cstdint>

#include <map>
#include <vector>
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"

struct lua_State;
class GPool;

// The record that binds one engine object (address and type) to the Lua table scripts see for it. The
// table holds the record in its "__ScriptObject" field: a userdata with the record's address, whose
// metatable says whether the record is live or left to the collector. Main thread only.
//
// A record is in exactly one of two lists: the live list, or the released list once its table is left
// to Lua's collector (which deletes the record when it collects the userdata). Bound, unreleased
// records are mapped from their object's address, so pushing an object twice gives one table.
class ScriptObject : public WeakPointerID {
public:
    static constexpr char kMetaTypeName[] = "ScriptObject";
    enum : uint32_t {
        eReleased = 0x1,         // the table is left to Lua's collector
        eCollected = 0x2,        // Lua has collected the table
        eInLiveList = 0x200,
        eInReleasedList = 0x800,
    };

    struct List {
        int mCount = 0;
        ScriptObject* mpOldest = nullptr;
        ScriptObject* mpNewest = nullptr;
    };

    ScriptObject() = default;
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;
    ~ScriptObject() override;

    // Records come from their own pool.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Binds (null unbinds): unlocks and unmaps the previous object, locks and maps the new one.
    void SetObjectPtr(void* object, const MetaClassDescription* type);
    // Makes a new table for the record (dropping the old reference).
    void AllocTable();
    // Pushes the table, making it on first use; a bound object of a type flagged 0x800 is released at
    // once unless keepFromCollector. Returns the table's stack index.
    int PushTable(lua_State* L, bool keepFromCollector);
    // Leaves the table to Lua's collector (the record is deleted when Lua collects it).
    void SetTableToGarbageCollect(lua_State* L, bool tableOnStack);
    // Moves the record into the list its released flag calls for.
    void ManageListMembership();
    // Drops the table's registry reference; with clearKey the table first loses its "__ScriptObject".
    void FreeTable(bool clearKey);
    // True when the record has a table whose "__ScriptObject" field is a userdata.
    bool Validate();
    void OnGarbageCollect() { mFlags = (mFlags & ~eReleased) | eCollected; }
    String GetObjectLabel() const;
    String GetLabel() const { return String(); }
    // A wrong script object, reported as a script error while a script runs.
    static void ReportGetObjectError();

    // The bound object as a T: through a bound handle record only when the handle's resource type is T
    // (another type is reported and gives null), else only when the bound type is T.
    template <class T>
    T* GetObjectPtr();

    // ---- Records bound inside other objects. A record bound to a container element or a structure
    // member is anchored to the records it was reached through (each anchor is an object and the type it
    // was bound with, the owner's own anchors included), so that it never outlives its value: when that
    // value or anything it lies in dies or is edited, the record is unbound and its table, still valid
    // for scripts, finds no object.
    struct Anchor {
        const void* mpObject;
        const MetaClassDescription* mpType;
        bool operator<(const Anchor& other) const {
            return mpObject != other.mpObject ? mpObject < other.mpObject : mpType < other.mpType;
        }
        bool operator==(const Anchor& other) const = default;
    };
    // Anchors the record to the owner's binding and the owner's anchors; a record inside a resource
    // also keeps that resource loaded (the owner's handle, or the owner itself when it is a handle's
    // record). Nothing for an unbound record or when the record is the owner.
    void AnchorTo(const ScriptObject& owner);
    // Anchors the record to one object (and keeps the handle's resource loaded when that is a handle's
    // record).
    void AnchorTo(const void* object, const MetaClassDescription* type);
    // The value (object, type) is dying or being replaced: unbinds the records bound to it and every
    // record anchored in it. Each unbound record gives up its resource lock, and its table is left to the
    // collector.
    static void UnbindValue(const void* object, const MetaClassDescription* type);
    // The value is being edited in place (a container gaining, losing or replacing elements): unbinds
    // only the records anchored in it; the value's own records stay bound.
    static void UnbindContents(const void* object, const MetaClassDescription* type);

    static Ptr<ScriptObject> FindScriptObject(void* object);
    static void Init() {}
    static void Shutdown() {}
    static void Update() {}

    // Fields, in the record's order.
    ScriptObject* mpNext = nullptr;
    ScriptObject* mpPrev = nullptr;
    std::atomic<int32_t> mRefCount{0};
    uint32_t mFlags = eInLiveList;
    int mTableRef = -1;
    void* mpObject = nullptr;
    const MetaClassDescription* mpType = nullptr;
    HandleBase mHandle;  // its object stays locked while the record lives
    // The slot of the record's current "__ScriptObject" userdata while that userdata lives; cleared
    // here when the record dies, so the userdata never leads to a deleted record.
    ScriptObject** mpUserdataSlot = nullptr;
    // The anchors of a record bound inside other objects (empty for the others); cleared on unbinding.
    std::vector<Anchor> mAnchors;

    static GPool* GetPool();
    static List msObjectList;
    static List msGarbageCollectedObjectList;
    static std::map<void*, ScriptObject*>& ObjectMap();
    // Every bound record under its own binding, and every anchored one under each anchor; the flag says
    // which (true: its own binding). Released records stay in it while they are bound.
    struct IndexEntry {
        ScriptObject* mpRecord;
        bool mbOwn;
    };
    static std::multimap<Anchor, IndexEntry>& Index();

private:
    friend class ScriptManager;
    static void* HandleObjectOf(HandleObjectInfo* info);
    void Deindex();
    void HoldResource(HandleObjectInfo* info);
    static void Unbind(const void* object, const MetaClassDescription* type, bool own);
    void Unlink();
    void LinkInto(List& list, uint32_t flag);
};

// Counting alone: reaching 0 deletes nothing (the lists own the records).
inline void PtrModifyRefCount(ScriptObject* record, int delta) {
    record->mRefCount.fetch_add(delta, std::memory_order_relaxed);
}

template <class T>
T* ScriptObject::GetObjectPtr() {
    if (mpType == nullptr || mpObject == nullptr) return nullptr;
    const MetaClassDescription* wanted = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    if (mpType == MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription()) {
        auto* info = static_cast<HandleObjectInfo*>(mpObject);
        if (info->mpClassDescription != wanted) {
            ReportGetObjectError();
            return nullptr;
        }
        return static_cast<T*>(HandleObjectOf(info));
    }
    return mpType == wanted ? static_cast<T*>(mpObject) : nullptr;
}
