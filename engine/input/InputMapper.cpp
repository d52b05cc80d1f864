#include "input/InputMapper.h"

#include <algorithm>
#include <vector>

#include "input/InputServices.h"
#include "input/PlatformInputMapper.h"
#include "reflection/Callbacks.h"
#include "resource/HandleObjectInfo.h"

InputMapper::MapperList InputMapper::smActiveInputMapperList;
InputMapper::MapperList InputMapper::smPendingInputMapperList;
DCArray<InputMapper::RawEvent> InputMapper::smPendingEvents;
WeakPtr<Agent> InputMapper::smMouseOverAgent;

namespace {

// The mappers of the event being dispatched, taken from the active list before the event is handed out.
// Its storage is kept between frames; a destroyed mapper is struck out (null).
std::vector<InputMapper*>& DispatchSnapshot() {
    static std::vector<InputMapper*> snapshot;
    return snapshot;
}
bool gDispatching = false;
// Changes whenever a mapper joins or leaves a list, so the dispatch rebuilds its snapshot only then.
uint64_t gListVersion = 0;

InputScriptInterface* Scripts() { return InputScriptInterface::Get(); }

// A mapping's code and event type as one word, as MappingAt's scan compares them.
inline uint64_t MappingKey(int32_t code, int32_t type) {
    return uint64_t(uint32_t(code)) | uint64_t(uint32_t(type)) << 32;
}

// The index of the first of `count` mappings at or after `i` whose code and event type make `key`; `count`
// when none does. Every event scans every active mapper's mappings, so this is most of the dispatch's time:
// four mappings a step, each one compare of both words, and the loop out of line on a line of its own, so
// that it is placed the same in every build (in line, the same code ran a third slower on one processor
// after an unrelated change moved it, and faster on another).
[[gnu::noinline, gnu::aligned(64)]] int MappingAt(const InputMapper::EventMapping* mappings, int i, int count,
                                                  uint64_t key) {
    auto at = [mappings](int k) { return MappingKey(mappings[k].mInputCode, mappings[k].mEvent); };
    for (; i + 4 <= count; i += 4) {
        if (at(i) == key) return i;
        if (at(i + 1) == key) return i + 1;
        if (at(i + 2) == key) return i + 2;
        if (at(i + 3) == key) return i + 3;
    }
    for (; i < count; ++i)
        if (at(i) == key) return i;
    return count;
}

// The mappers handling an event right now (innermost first). A mapper destroyed by one of its own handlers
// marks its frame, and the handling stops without touching it again.
struct RunFrame {
    const InputMapper* mpMapper;
    bool mbDestroyed;
    RunFrame* mpOuter;
};
RunFrame* gRunFrames = nullptr;

// The engine callback lists being called right now. A list whose mapping goes away during its own call is
// deleted after the call returns instead.
struct CallingList {
    CallbacksBase* mpList;
    bool mbOrphaned;
    CallingList* mpOuter;
};
CallingList* gCallingLists = nullptr;

// Cursor 0's position in device pixels; (0, 0) without cursors.
Vector2I CursorZeroPosition() {
    Vector2I position;
    if (InputSceneInterface* scene = InputSceneInterface::Get()) scene->GetCursorPosition(0, position.x, position.y);
    return position;
}

// Holds one lock on a handle object info for a scope.
class OwnHandleLock {
public:
    explicit OwnHandleLock(HandleObjectInfo* info) : mpInfo(info) {
        if (mpInfo) mpInfo->ModifyLockCount(1);
    }
    ~OwnHandleLock() {
        if (mpInfo) mpInfo->ModifyLockCount(-1);
    }
    OwnHandleLock(const OwnHandleLock&) = delete;
    OwnHandleLock& operator=(const OwnHandleLock&) = delete;

private:
    HandleObjectInfo* mpInfo;
};

}  // namespace

// ---- EventMapping ----

InputMapper::EventMapping::EventMapping(const EventMapping& other)
    : mInputCode(other.mInputCode),
      mEvent(other.mEvent),
      mScriptFunction(other.mScriptFunction),
      mControllerIndexOverride(other.mControllerIndexOverride) {}

InputMapper::EventMapping::EventMapping(EventMapping&& other) noexcept
    : mInputCode(other.mInputCode),
      mEvent(other.mEvent),
      mScriptFunction(other.mScriptFunction),
      mScriptFunctionRef(other.mScriptFunctionRef),
      mControllerIndexOverride(other.mControllerIndexOverride),
      mpCallbacks(other.mpCallbacks) {
    other.mScriptFunctionRef = 0;
    other.mpCallbacks = nullptr;
}

InputMapper::EventMapping& InputMapper::EventMapping::operator=(const EventMapping& other) {
    if (this == &other) return *this;
    ResetReference();
    ReleaseCallbacks();
    mInputCode = other.mInputCode;
    mEvent = other.mEvent;
    mScriptFunction = other.mScriptFunction;
    mControllerIndexOverride = other.mControllerIndexOverride;
    return *this;
}

InputMapper::EventMapping& InputMapper::EventMapping::operator=(EventMapping&& other) noexcept {
    if (this == &other) return *this;
    ResetReference();
    ReleaseCallbacks();
    mInputCode = other.mInputCode;
    mEvent = other.mEvent;
    mScriptFunction = other.mScriptFunction;
    mControllerIndexOverride = other.mControllerIndexOverride;
    mScriptFunctionRef = other.mScriptFunctionRef;
    mpCallbacks = other.mpCallbacks;
    other.mScriptFunctionRef = 0;
    other.mpCallbacks = nullptr;
    return *this;
}

InputMapper::EventMapping::~EventMapping() {
    ResetReference();
    ReleaseCallbacks();
}

void InputMapper::EventMapping::ResetReference() {
    if (mScriptFunctionRef != 0) {
        if (InputScriptInterface* scripts = Scripts()) scripts->UnReferenceFunction(mScriptFunctionRef);
    }
    mScriptFunctionRef = 0;
}

CallbacksBase* InputMapper::EventMapping::GetOrCreateCallbacks() {
    if (mpCallbacks == nullptr) mpCallbacks = new CallbacksBase();
    return mpCallbacks;
}

void InputMapper::EventMapping::ReleaseCallbacks() {
    if (mpCallbacks == nullptr) return;
    for (CallingList* calling = gCallingLists; calling; calling = calling->mpOuter) {
        if (calling->mpList == mpCallbacks) {
            calling->mbOrphaned = true;
            mpCallbacks = nullptr;
            return;
        }
    }
    delete mpCallbacks;
    mpCallbacks = nullptr;
}

// ---- RawEvent ----

InputMapper::RawEvent::RawEvent(const RawEvent& other)
    : mKey(other.mKey),
      mType(other.mType),
      mX(other.mX),
      mY(other.mY),
      mController(other.mController),
      mIMAPFilter(other.mIMAPFilter),
      mpAgent(other.mpAgent) {}

InputMapper::RawEvent& InputMapper::RawEvent::operator=(const RawEvent& other) {
    if (this == &other) return *this;
    mKey = other.mKey;
    mType = other.mType;
    mX = other.mX;
    mY = other.mY;
    mController = other.mController;
    // Keeps this filter's block when the other has no elements, so plain events never allocate.
    mIMAPFilter.Clear();
    for (int i = 0; i < other.mIMAPFilter.GetSize(); ++i) mIMAPFilter.Push_Back(other.mIMAPFilter[i]);
    mpAgent = other.mpAgent;
    return *this;
}

// ---- lists ----

void InputMapper::MapperList::Append(InputMapper* mapper) {
    mapper->mpPrev = mpTail;
    mapper->mpNext = nullptr;
    if (mpTail) {
        mpTail->mpNext = mapper;
    } else {
        mpHead = mapper;
    }
    mpTail = mapper;
    mapper->mpList = this;
    ++mCount;
    ++gListVersion;
}

void InputMapper::MapperList::Remove(InputMapper* mapper) {
    if (mapper->mpList != this) return;
    if (mapper->mpPrev) {
        mapper->mpPrev->mpNext = mapper->mpNext;
    } else {
        mpHead = mapper->mpNext;
    }
    if (mapper->mpNext) {
        mapper->mpNext->mpPrev = mapper->mpPrev;
    } else {
        mpTail = mapper->mpPrev;
    }
    mapper->mpPrev = mapper->mpNext = nullptr;
    mapper->mpList = nullptr;
    --mCount;
    ++gListVersion;
}

bool InputMapper::MapperList::Contains(const InputMapper* mapper) const { return mapper->mpList == this; }

// ---- mapper ----

InputMapper::~InputMapper() {
    for (RunFrame* frame = gRunFrames; frame; frame = frame->mpOuter) {
        if (frame->mpMapper == this) frame->mbDestroyed = true;
    }
    SetActive(false);
    for (InputMapper*& entry : DispatchSnapshot()) {
        if (entry == this) entry = nullptr;
    }
    // Queued events addressed to this mapper reach no other mapper that may later take its address.
    for (int j = 0; j < smPendingEvents.GetSize(); ++j) {
        DArray<InputMapper*>& filter = smPendingEvents[j].mIMAPFilter;
        for (int k = 0; k < filter.GetSize(); ++k) {
            if (filter[k] == this) filter[k] = nullptr;
        }
    }
    DropCountedHandle();
    mpOwnHandle = nullptr;
}

InputMapper::InputMapper(const InputMapper& other)
    : mHandlerTableRefs(other.mHandlerTableRefs),
      mName(other.mName),
      mbActive(other.mbActive),
      mMappedEvents(other.mMappedEvents),
      mpOwnHandle(other.mpOwnHandle),
      mbBorrowsHandlerTables(!other.mHandlerTableRefs.empty()) {
    if (mpOwnHandle == nullptr) return;
    mpOwnHandle->ModifyHandleCount(1);
    mbCountsOwnHandle = true;
    if (mbActive) mpOwnHandle->ModifyLockCount(1);
}

void InputMapper::CopyConstructForDescription(void* dst, void* src) {
    new (dst) InputMapper(*static_cast<const InputMapper*>(src));
}

void InputMapper::DropCountedHandle() {
    if (!mbCountsOwnHandle) return;
    mbCountsOwnHandle = false;
    if (mpOwnHandle) mpOwnHandle->ModifyHandleCount(-1);
}

void InputMapper::ReleaseAllReferences() {
    for (int i = 0; i < mMappedEvents.GetSize(); ++i) mMappedEvents[i].ResetReference();
}

void InputMapper::SetActive(bool active) {
    if (active == mbActive) return;
    ReleaseAllReferences();
    mbActive = active;
    if (active) {
        if (mpOwnHandle) mpOwnHandle->ModifyLockCount(1);
        smActiveInputMapperList.Remove(this);
        if (!smPendingInputMapperList.Contains(this)) smPendingInputMapperList.Append(this);
    } else {
        ReleaseHandlerTables();
        if (mpOwnHandle) mpOwnHandle->ModifyLockCount(-1);
        smActiveInputMapperList.Remove(this);
        smPendingInputMapperList.Remove(this);
    }
}

void InputMapper::SetOwnHandle(HandleObjectInfo* info) {
    if (info == mpOwnHandle) return;
    // The activation lock moves with the handle.
    if (mbActive && mpOwnHandle) mpOwnHandle->ModifyLockCount(-1);
    // A copy cached under a record of its own is held by that record, as any cached mapper is.
    DropCountedHandle();
    mpOwnHandle = info;
    if (mbActive && mpOwnHandle) mpOwnHandle->ModifyLockCount(1);
}

bool InputMapper::AddEvent(int code, EventType type, const String& function, int controllerOverride) {
    EventMapping* mapping = mMappedEvents.Push_Back();
    if (mapping == nullptr) return false;
    mapping->mInputCode = code;
    mapping->mEvent = type;
    mapping->mScriptFunction = function;
    mapping->mControllerIndexOverride = controllerOverride;
    return true;
}

bool InputMapper::AddEvent(int code, EventType type, FunctionBase* callback, int controllerOverride) {
    EventMapping* mapping = mMappedEvents.Push_Back();
    if (mapping == nullptr) {
        delete callback;
        return false;
    }
    mapping->mInputCode = code;
    mapping->mEvent = type;
    mapping->mControllerIndexOverride = controllerOverride;
    if (callback) mapping->GetOrCreateCallbacks()->AddCallbackBase(callback);
    return true;
}

void InputMapper::DeleteEvent(int index) {
    if (index < 0 || index >= mMappedEvents.GetSize()) return;
    mMappedEvents.DoRemoveElement(index);
}

void InputMapper::SetInputCode(int index, int code) {
    if (index >= 0 && index < mMappedEvents.GetSize()) mMappedEvents[index].mInputCode = code;
}

void InputMapper::SetEvent(int index, EventType type) {
    if (index >= 0 && index < mMappedEvents.GetSize()) mMappedEvents[index].mEvent = type;
}

void InputMapper::SetControllerOverride(int index, int controllerOverride) {
    if (index >= 0 && index < mMappedEvents.GetSize()) mMappedEvents[index].mControllerIndexOverride = controllerOverride;
}

void InputMapper::SetCallback(int index, const String& function) {
    if (index < 0 || index >= mMappedEvents.GetSize()) return;
    EventMapping& mapping = mMappedEvents[index];
    String::size_type end = function.rfind('(');
    if (end == String::npos) end = function.length();
    mapping.mScriptFunction = function.substr(0, std::min<String::size_type>(end, 999));
    // The previous reference is released, so renaming a mapping leaks nothing (docs/input.md).
    mapping.ResetReference();
}

void InputMapper::SetCallback(int index, const String& function, int reference) {
    if (index < 0 || index >= mMappedEvents.GetSize()) return;
    SetCallback(index, function);
    mMappedEvents[index].mScriptFunctionRef = reference;
}

void InputMapper::SetCCallback(int index, FunctionBase* callback) {
    if (index < 0 || index >= mMappedEvents.GetSize() || callback == nullptr) {
        delete callback;
        return;
    }
    mMappedEvents[index].GetOrCreateCallbacks()->AddCallbackBase(callback);
}

void InputMapper::AddHandlingTableRef(int reference) {
    mHandlerTableRefs.insert(reference);
    if (mHandlerTableRefs.size() == 1) SetActive(true);
}

void InputMapper::RemoveHandlingTableRef(int reference) {
    if (mHandlerTableRefs.erase(reference) == 0) return;
    // The reference leaves the set, so nothing can reach it any more: it is released here, once.
    if (reference != -1 && !mbBorrowsHandlerTables) {
        if (InputScriptInterface* scripts = Scripts()) scripts->UnReferenceFunction(reference);
    }
    if (mHandlerTableRefs.empty()) {
        mbBorrowsHandlerTables = false;
        SetActive(false);
    }
}

void InputMapper::ReleaseHandlerTables() {
    // Taken out of the set first: a release may run script code that edits the set again.
    Set<int32_t, std::less<int32_t>> released;
    released.swap(mHandlerTableRefs);
    const bool borrowed = mbBorrowsHandlerTables;
    mbBorrowsHandlerTables = false;
    InputScriptInterface* scripts = Scripts();
    if (scripts == nullptr || borrowed) return;
    for (int32_t reference : released) {
        if (reference != -1) scripts->UnReferenceFunction(reference);
    }
}

void InputMapper::ProcessEvent(const RawEvent& event) {
    if (!mbActive) return;
    if (event.mIMAPFilter.GetSize() > 0) {
        bool addressed = false;
        for (int k = 0; k < event.mIMAPFilter.GetSize(); ++k) addressed = addressed || event.mIMAPFilter[k] == this;
        if (!addressed) return;
    }
    const uint64_t key = MappingKey(event.mKey, event.mType);
    // Most mappers hold no mapping of a given event: they are passed over before anything is set up.
    int i = MappingAt(mMappedEvents.GetData(), 0, mMappedEvents.GetSize(), key);
    if (i >= mMappedEvents.GetSize()) return;
    OwnHandleLock lock(mpOwnHandle);
    RunFrame frame{this, false, gRunFrames};
    gRunFrames = &frame;
    struct PopFrame {
        RunFrame& mFrame;
        ~PopFrame() { gRunFrames = mFrame.mpOuter; }
    } popFrame{frame};
    String name;
    InputScriptInterface* scripts = Scripts();
    for (;; ++i) {
        // Finds the next matching mapping; the array is read afresh after every call, since a handler may
        // add or remove mappings.
        i = MappingAt(mMappedEvents.GetData(), i, mMappedEvents.GetSize(), key);
        if (i >= mMappedEvents.GetSize()) break;
        // The working name is needed only to resolve a global function or to look a handler method up.
        const bool needName = scripts && (!mHandlerTableRefs.empty() || mMappedEvents[i].mScriptFunctionRef == 0);
        if (needName) {
            name = mMappedEvents[i].mScriptFunction;
            // Read at every mapping: a handler may have destroyed the agent.
            const Agent* agent = event.mpAgent.get();
            if (agent && name.length() >= 7) {
                const String::size_type at = name.find("<AGENT>");
                if (at != String::npos) {
                    name.replace(at, 7, agent->GetAgentName().c_str(), agent->GetAgentName().length());
                    name.SpacesToUnderscores();
                }
            }
        }
        const int code = mMappedEvents[i].mInputCode;
        const int type = mMappedEvents[i].mEvent;
        const int controller = mMappedEvents[i].mControllerIndexOverride != -1 ? mMappedEvents[i].mControllerIndexOverride
                                                                              : event.mController;
        if (mHandlerTableRefs.empty()) {
            if (mMappedEvents[i].mScriptFunctionRef == 0 && scripts)
                mMappedEvents[i].mScriptFunctionRef = scripts->ReferenceFunction(name);
            const int function = mMappedEvents[i].mScriptFunctionRef;
            if (function != 0 && scripts)
                scripts->PushInputEvent(function, code, type, event.mX, event.mY, event.mpAgent.get(), controller);
        } else if (scripts) {
            // Walks by value, so a handler that edits the set does not invalidate the walk.
            bool first = true;
            int32_t last = 0;
            for (;;) {
                if (frame.mbDestroyed) return;
                auto next = first ? mHandlerTableRefs.begin() : mHandlerTableRefs.upper_bound(last);
                if (next == mHandlerTableRefs.end()) break;
                first = false;
                last = *next;
                if (last != -1)
                    scripts->PushInputEventToHandler(code, type, event.mX, event.mY, event.mpAgent.get(), controller,
                                                     last, name);
            }
        }
        if (frame.mbDestroyed) return;  // a handler destroyed this mapper
        if (i < mMappedEvents.GetSize()) {
            if (CallbacksBase* callbacks = mMappedEvents[i].GetCallbacks()) {
                CallingList calling{callbacks, false, gCallingLists};
                gCallingLists = &calling;
                callbacks->Call(const_cast<RawEvent*>(&event),
                                MetaClassDescription_Typed<RawEvent>::GetMetaClassDescription());
                gCallingLists = calling.mpOuter;
                if (calling.mbOrphaned) delete callbacks;
            }
        }
        if (frame.mbDestroyed || !mbActive) break;
    }
}

void InputMapper::QueueEvent(int code, EventType type, float x, float y, Agent* agent, int controller,
                             Ptr<InputMapper> mapper) {
    if (code & 0x1000) {
        PlatformInputMapper::QueueEvent(code, type, x, y, agent, controller, mapper);
        return;
    }
    if (!smbInputMappingEnabled) return;
    const int size = smPendingEvents.GetSize();
    if (size == smPendingEvents.mCapacity && !smPendingEvents.Resize(std::max(10, size))) return;
    RawEvent* event = smPendingEvents.Push_Back();
    if (event == nullptr) return;
    event->mKey = code;
    event->mType = type;
    event->mX = x;
    event->mY = y;
    event->mController = controller;
    if (mapper) event->mIMAPFilter.Push_Back(mapper.get());
    event->mpAgent = agent;
}

void InputMapper::ProcessEvents() {
    // A handler that runs the dispatch again from inside it gets nothing: the outer pass is still running.
    if (gDispatching) return;
    InputSceneInterface* scene = InputSceneInterface::Get();
    if (scene) scene->UpdateCursors();
    if (!smbInputMappingEnabled) {
        smPendingEvents.Clear(0);
        return;
    }
    gDispatching = true;

    InputWindowInterface* const gameWindow = InputWindowInterface::Get();
    const bool window = gameWindow != nullptr;
    while (InputMapper* mapper = smPendingInputMapperList.mpHead) {
        smPendingInputMapperList.Remove(mapper);
        smActiveInputMapperList.Append(mapper);
        if (window) {
            if (Agent* over = smMouseOverAgent.get()) {
                const Vector2 position = gameWindow->ScreenAbsoluteToRelative(CursorZeroPosition());
                QueueEvent(800, eEventPress, position.x, position.y, over, -1, mapper);
            }
        }
    }

    if (window) {
        const Vector2I cursor = CursorZeroPosition();
        Agent* under = gameWindow->GetAgentAtScreenPos(cursor, true);
        const Vector2 position = gameWindow->ScreenAbsoluteToRelative(cursor);
        Agent* current = smMouseOverAgent.get();
        if (under != nullptr && under != current) {
            if (current) QueueEvent(800, eEventRelease, position.x, position.y, current, -1, nullptr);
            smMouseOverAgent = under;
            QueueEvent(800, eEventPress, position.x, position.y, under, -1, nullptr);
        } else if (under == nullptr && current != nullptr) {
            QueueEvent(800, eEventRelease, position.x, position.y, current, -1, nullptr);
            smMouseOverAgent.reset();
        }
    }

    std::vector<InputMapper*>& snapshot = DispatchSnapshot();
    static RawEvent event;
    uint64_t snapshotVersion = 0;
    for (int j = 0; j < smPendingEvents.GetSize(); ++j) {
        // A copy: handlers may queue events, which can move the queue's storage.
        event = smPendingEvents[j];
        if (j == 0 || snapshotVersion != gListVersion) {
            snapshot.clear();
            for (InputMapper* mapper = smActiveInputMapperList.mpHead; mapper; mapper = mapper->mpNext)
                snapshot.push_back(mapper);
            snapshotVersion = gListVersion;
        }
        for (size_t k = 0; k < snapshot.size(); ++k) {
            InputMapper* mapper = snapshot[k];
            if (mapper == nullptr || mapper->mpList != &smActiveInputMapperList) continue;
            mapper->ProcessEvent(event);
        }
    }
    snapshot.clear();
    event.mpAgent.reset();
    event.mIMAPFilter.Clear();
    smPendingEvents.Clear(0);
    gDispatching = false;
}

void InputMapper::Shutdown() {
    for (MapperList* list : {&smActiveInputMapperList, &smPendingInputMapperList}) {
        while (InputMapper* mapper = list->mpHead) {
            mapper->mHandlerTableRefs.clear();
            mapper->SetActive(false);
        }
    }
    smMouseOverAgent.reset();
}

void InputMapper::ClearLuaReferences() {
    InputScriptInterface* scripts = Scripts();
    for (MapperList* list : {&smActiveInputMapperList, &smPendingInputMapperList}) {
        for (InputMapper* mapper = list->mpHead; mapper; mapper = mapper->mpNext) {
            if (scripts) {
                for (int32_t reference : mapper->mHandlerTableRefs) {
                    if (reference != -1) scripts->UnReferenceFunction(reference);
                }
            }
            mapper->mHandlerTableRefs.clear();
        }
    }
}

void DbgEnableTimeScaleCheats(bool) {}

// ---- names ----

namespace {

struct CodeName {
    int mCode;
    const char* mName;
};

constexpr CodeName kCodeNames[] = {
    {0, "None"}, {8, "Backspace"}, {9, "Tab"}, {12, "Clear"}, {13, "Return"}, {16, "Shift"}, {17, "Control"},
    {18, "Alt"}, {19, "Pause"}, {20, "Caps Lock"}, {27, "Escape"}, {32, "Space Bar"}, {33, "Page Up"},
    {34, "Page Down"}, {35, "End"}, {36, "Home"}, {37, "Left"}, {38, "Up"}, {39, "Right"}, {40, "Down"},
    {42, "Print Screen"}, {44, "Snapshot"}, {45, "Insert"}, {46, "Delete"}, {47, "Delp"}, {91, "Left Windows"},
    {92, "Right Windows"}, {93, "Application"}, {106, "NumberPad *"}, {107, "NumberPad +"}, {109, "NumberPad -"},
    {110, "NumberPad ."}, {111, "NumberPad /"}, {144, "Num Lock"}, {145, "Scroll Lock"}, {146, "Android Back"},
    {160, "Left Shift"}, {161, "Right Shift"}, {162, "Left Control"}, {163, "Right Control"}, {164, "Left Menu"},
    {165, "Right Menu"}, {186, "Colon"}, {187, "Equals"}, {188, "Comma"}, {189, "Minus"}, {190, "Period"},
    {191, "Slash"}, {192, "Tilde"}, {219, "Left Bracket"}, {220, "Backslash"}, {221, "Right Bracket"},
    {222, "Quote"}, {256, "Enter"}, {524, "D-Pad Up"}, {525, "D-Pad Down"}, {526, "D-Pad Right"},
    {527, "D-Pad Left"}, {768, "Abstract Confirm"}, {769, "Abstract Cancel"}, {770, "Mouse Middle Button"},
    {771, "Mouse X Button"}, {772, "Mouse Double Left Button"}, {784, "Mouse Move"}, {800, "Mouse Rollover"},
    {801, "Mouse Wheel Up"}, {802, "Mouse Wheel Down"}, {816, "Mouse Left Button"}, {817, "Mouse Right Button"},
    {1024, "Left stick move"}, {1025, "Right stick move"}, {1026, "Trigger move"},
    {1280, "Gesture 2-Touch Single Tap"}, {1281, "Gesture 2-Touch Double Tap"},
    {1296, "Gesture 1-Touch Swipe Left"}, {1297, "Gesture 1-Touch Swipe Up"}, {1298, "Gesture 1-Touch Swipe Right"},
    {1299, "Gesture 1-Touch Swipe Down"}, {1300, "Gesture 2-Touches Swipe Left"}, {1301, "Gesture 2-Touches Swipe Up"},
    {1302, "Gesture 2-Touches Swipe Right"}, {1303, "Gesture 2-Touches Swipe Down"}, {1304, "2-Touches Down"},
    {1305, "3-Touches Down"},
};

String BaseInputCodeName(int code) {
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return String(String::size_type(1), char(code));
    if (code >= 96 && code <= 105) return String("NumberPad ") + String(String::size_type(1), char('0' + code - 96));
    if (code >= 112 && code <= 123) return String("F") + String(code - 111);
    if (code >= 512 && code <= 523) return String("Button ") + String(code - 512);
    for (const CodeName& entry : kCodeNames) {
        if (entry.mCode == code) return String(entry.mName);
    }
    return String(" - UNKNOWN - ");
}

}  // namespace

String GetInputCodeName(int code) {
    String name = BaseInputCodeName(code);
    PlatformInputMapper* platform = PlatformInputMapper::GetActive().get();
    if (platform == nullptr) return name;
    DArray<int> platformCodes;
    platform->GetMappingForInput(code, platformCodes);
    if (platformCodes.GetSize() == 0) return name;
    name += " (";
    for (int i = 0; i < platformCodes.GetSize(); ++i) {
        if (i > 0) name += ", ";
        name += GetPlatformInputCodeName(platformCodes[i]);
    }
    name += ")";
    return name;
}
