#pragma once

#include <cstdint>

#include "containers/Map.h"
#include "dialog/DlgObjID.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Callbacks.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Dlg;

// One message between the parts of a dialog run: a jump, a return, an exit or a halt, with its arguments.
// Plain record, not reflected. Main thread.
class DlgEvent {
public:
    enum EventT : int32_t {
        eEventJump = 1,    // play the target, then the pending list
        eEventReturn = 2,  // drop the current node: the nested run ends
        eEventExit = 3,    // drop the current node: the dialog ends
        eEventHalt = 4,    // never handled: the dialog does not advance while it is in front
    };
    static constexpr int32_t msDefJumpPri = 500;
    static constexpr int32_t msDefExitPri = 1000;
    static constexpr int32_t msDefHaltPri = 2000;
    // Jump arguments: the target (DlgObjID), its dialog (Handle<Dlg>), the nodes to play after the target's
    // chain (DCArray<DlgStructs::DlgObjIDAndDlg>).
    static constexpr Symbol msKeyJumpToNodeID{"jump to node id"};
    static constexpr Symbol msKeyJumpToDlg{"jump to node dlg"};
    static constexpr Symbol msKeyJumpPendingNodeIDs{"pending nodes post jump"};

    DlgEvent(EventT type, int32_t priority) : mType(type), mPriority(priority) {}
    DlgEvent(const DlgEvent&) = delete;
    DlgEvent& operator=(const DlgEvent&) = delete;

    DlgEvent* mpPrev = nullptr;
    DlgEvent* mpNext = nullptr;
    EventT mType;
    int32_t mPriority;
    PropertySet mProps;
};

// The events of one run, higher priorities first and equal ones in posting order. Owns its events.
class DlgEventQueue {
public:
    DlgEventQueue() = default;
    DlgEventQueue(const DlgEventQueue& other) { *this = other; }
    // Replaces the events by copies of the other's, in its order, each with a copy of its arguments.
    DlgEventQueue& operator=(const DlgEventQueue& other);
    ~DlgEventQueue() { Clear(); }

    // The new event, placed before the first one of lower priority; the caller may fill its arguments.
    DlgEvent* PostEvent(DlgEvent::EventT type, int32_t priority);
    DlgEvent* GetFrontEvent() const { return mpHead; }
    // False when the queue was empty.
    bool PopFrontEvent();
    void Clear();
    int32_t GetCount() const { return miCount; }

private:
    int32_t miCount = 0;
    DlgEvent* mpHead = nullptr;
    DlgEvent* mpTail = nullptr;
};

// The dialog runtime's global notifications: four callback lists (each called with the int32 dialog
// instance id) and the script functions called when a node of a kind begins or ends. Main thread.
class DlgCallbacks {
public:
    // Callback kinds besides the node class ids 1-18.
    static constexpr int kKindAll = 21;
    static constexpr int kKindChoice = 22;
    static constexpr int kKindCase = 23;

    static CallbacksBase cbDlgBegin;
    static CallbacksBase cbDlgEnd;
    static CallbacksBase cbChoicesAvailable;
    static CallbacksBase cbChoicesChanged;
    // Calls a list with an instance id (an "int32" value).
    static void CallWithID(CallbacksBase& list, int32_t instanceID);

    static Map<int, String> luaCBDlgNodeBegin;
    static Map<int, String> luaCBDlgNodeEnd;

    // Sets or replaces the function name of a kind.
    static void SetNodeBeginLuaCallback(int kind, const String& name);
    static void SetNodeEndLuaCallback(int kind, const String& name);
    // The kind's function, then (unless the kind is a choice or a case) the one set for every kind. Each is
    // a global function called with the dialog's name, "dlg_id: " and the id, the instance id and the count.
    static void CallNodeBeginLuaCallback(int kind, const Handle<Dlg>& dlg, const DlgObjID& id, int instanceID,
                                         int count);
    static void CallNodeEndLuaCallback(int kind, const Handle<Dlg>& dlg, const DlgObjID& id, int instanceID,
                                       int count);
    // Empties the four lists and both maps.
    static void Shutdown();
};
