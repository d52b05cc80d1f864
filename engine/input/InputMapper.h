#pragma once

#include <cstdint>
#include <functional>

#include "containers/DArray.h"
#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"
#include "scene/Agent.h"

class CallbacksBase;
class FunctionBase;
class HandleObjectInfo;
class InputMapper;

// Mappers are resources owned by the handle cache (or by the code that made them); Ptr does not count them.
inline void PtrModifyRefCount(InputMapper*, int) {}

// A named list of mappings from (input code, event type) to a script function and engine callbacks. Input
// producers queue raw events (QueueEvent); once per frame ProcessEvents hands every queued event to every
// active mapper, oldest activation first. Main thread only, no locks.
//
// The dispatch walks a snapshot of the active list taken per event: a handler may activate, deactivate or
// destroy mappers (its own included) while it runs. A mapper that is no longer active when its turn comes is
// skipped; the others still get the event. A destroyed mapper is struck from the snapshot and from the
// filters of queued events.
class InputMapper {
public:
    static constexpr char kMetaTypeName[] = "InputMapper";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // 0: press (also enter, move); 1: release (also leave, wheel notch).
    enum EventType : int32_t { eEventPress = 0, eEventRelease = 1 };

    // One mapping. The resolved script reference and the engine callbacks belong to this mapping: they move
    // with it when the array regrows or shifts and are released once, when it is destroyed. A copy starts
    // unresolved and without engine callbacks (docs/input.md).
    class EventMapping {
    public:
        static constexpr char kMetaTypeName[] = "InputMapper::EventMapping";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        EventMapping() = default;
        EventMapping(const EventMapping& other);
        EventMapping(EventMapping&& other) noexcept;
        EventMapping& operator=(const EventMapping& other);
        EventMapping& operator=(EventMapping&& other) noexcept;
        ~EventMapping();

        // Releases the resolved function (through the script interface) and sets it to 0.
        void ResetReference();
        // The engine callbacks, made on first use; null when there are none yet.
        CallbacksBase* GetCallbacks() const { return mpCallbacks; }
        CallbacksBase* GetOrCreateCallbacks();

        int32_t mInputCode = 0;
        int32_t mEvent = 0;
        String mScriptFunction;
        int32_t mScriptFunctionRef = 0;
        int32_t mControllerIndexOverride = -1;

    private:
        void ReleaseCallbacks();
        CallbacksBase* mpCallbacks = nullptr;
    };

    // One queued event. The filter names the mappers it is addressed to (empty: every active mapper).
    struct RawEvent {
        static constexpr char kMetaTypeName[] = "InputMapper::RawEvent";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        int32_t mKey = 0;
        int32_t mType = 0;
        float mX = 0.0f;
        float mY = 0.0f;
        int32_t mController = -1;
        DArray<InputMapper*> mIMAPFilter;
        WeakPtr<Agent> mpAgent;

        RawEvent() = default;
        RawEvent(const RawEvent& other);
        RawEvent& operator=(const RawEvent& other);
    };

    // The process-wide lists: {count, head, tail}, linked through each mapper's own links.
    struct MapperList {
        int32_t mCount = 0;
        InputMapper* mpHead = nullptr;
        InputMapper* mpTail = nullptr;
        void Append(InputMapper* mapper);
        void Remove(InputMapper* mapper);
        bool Contains(const InputMapper* mapper) const;
    };

    // Engine code never copies a mapper; only the description's CopyConstruct does (see the private copy
    // constructor).
    InputMapper() = default;
    InputMapper& operator=(const InputMapper&) = delete;
    ~InputMapper();

    void SetActive(bool active);
    bool IsActive() const { return mbActive; }
    bool AddEvent(int code, EventType type, const String& function, int controllerOverride);
    bool AddEvent(int code, EventType type, FunctionBase* callback, int controllerOverride);
    void DeleteEvent(int index);
    void SetInputCode(int index, int code);
    void SetEvent(int index, EventType type);
    void SetControllerOverride(int index, int controllerOverride);
    void SetCallback(int index, const String& function);
    void SetCallback(int index, const String& function, int reference);
    void SetCCallback(int index, FunctionBase* callback);
    void AddHandlingTableRef(int reference);
    void RemoveHandlingTableRef(int reference);
    void ProcessEvent(const RawEvent& event);

    static void QueueEvent(int code, EventType type, float x, float y, Agent* agent, int controller,
                           Ptr<InputMapper> mapper = nullptr);
    static void ProcessEvents();
    static void EnableInputMapping(bool enable) { smbInputMappingEnabled = enable; }
    static void Shutdown();
    static void ClearLuaReferences();
    static bool EnableTimeScaleCheats(bool) { return false; }

    static MetaOpResult MetaOperation_SetObjectName(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_OpenEditor(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);

    InputMapper* mpPrev = nullptr;
    InputMapper* mpNext = nullptr;
    // The list the mapper is linked into (active or pending), or null.
    MapperList* mpList = nullptr;
    Set<int32_t, std::less<int32_t>> mHandlerTableRefs;
    String mName;
    bool mbActive = false;
    DCArray<EventMapping> mMappedEvents;
    HandleObjectInfo* mpOwnHandle = nullptr;

    static inline bool smbInputMappingEnabled = false;
    static MapperList smActiveInputMapperList;
    static MapperList smPendingInputMapperList;
    static DCArray<RawEvent> smPendingEvents;
    static WeakPtr<Agent> smMouseOverAgent;

private:
    // The copy the description's CopyConstruct makes: every field in object order, except that the copy is
    // entered in neither list (its links start empty). The input codes and the mappings are copied (a copied
    // mapping starts unresolved); the copy takes a handle reference of its own on the source's record, and
    // the activation lock when the source is active. The handler-table references stay the source's: the
    // copy never releases them.
    InputMapper(const InputMapper& other);
    static void CopyConstructForDescription(void* dst, void* src);

    void SetOwnHandle(HandleObjectInfo* info);
    // Gives back the handle reference a copy holds on its record.
    void DropCountedHandle();
    void ReleaseAllReferences();
    // Empties the handler set, releasing each reference through the script interface.
    void ReleaseHandlerTables();

    // A copy holds a handle reference on mpOwnHandle (the cache's own mapper does not: the record holds it).
    bool mbCountsOwnHandle = false;
    // The handler-table references came with a copy: they are the source's, and this mapper releases none.
    bool mbBorrowsHandlerTables = false;
};

void DbgEnableTimeScaleCheats(bool enable);

// The display text of an input code, followed by the names of the platform buttons that produce it.
String GetInputCodeName(int code);
