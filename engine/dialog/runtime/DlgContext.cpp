#include "dialog/runtime/DlgContext.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <lua.hpp>

#include "dialog/DlgExecutionCounts.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgScriptText.h"
#include "script/ScriptManager.h"

namespace {

void DlgContextModifyRefCount(DlgContext* context, int delta) {
    if (context->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete context;
}

// Logic items and the model's count resets reach the counts through the model's table.
class DlgContextCountSource : public DlgExecutionCounts::Source {
public:
    const int32_t* GetExecutionCount(const DlgObjID& id) override {
        return DlgContext::GetExecutionCountForIDAsPointer(nullptr, id);
    }
    void ClearExecutionCount(PropertySet& state, const DlgObjID& id) override {
        DlgContext::ClearExecutionCount(state, id);
    }
};
DlgContextCountSource sDlgContextCountSource;

[[maybe_unused]] const bool sDlgContextHooksInstalled = [] {
    DlgRuntime::sRefCounts.mpContext = &DlgContextModifyRefCount;
    DlgExecutionCounts::Install(&sDlgContextCountSource);
    return true;
}();

// The shared zero of ids that have no count; never written.
constexpr int sDlgZeroCount = 0;

UID::Generator& DlgFallbackGenerator() {
    static UID::Generator generator;
    return generator;
}

}  // namespace

UID::Generator* DlgContext::GetIDGenerator() {
    UID::Generator* gen = sManager.mpIDGenerator != nullptr ? sManager.mpIDGenerator() : nullptr;
    return gen != nullptr ? gen : &DlgFallbackGenerator();
}

PropertySet* DlgContext::GetManagerDlgState(Handle<PropertySet>* hold) {
    return sManager.mpAllDlgState != nullptr ? sManager.mpAllDlgState(hold) : nullptr;
}

DlgContext::DlgContext(const Handle<Dlg>& dlg, Mode mode, UID::Generator* gen, PropertySet* state) {
    if (gen == nullptr) gen = GetIDGenerator();
    miUniqueID = gen->GetNextUniqueID(true);
    mpStateProps = state != nullptr ? state : GetManagerDlgState(&mhStateHold);
    mhDlg = dlg;
    LockDlg();
    mpRuntimeProps = new ManagedObj<PropertySet>();
    mpEventQueue = new ManagedObj<DlgEventQueue>();
    mpScriptPermissions = new ManagedObj<DlgScriptPermissions>();
    mMode = mode;
    if (lua_State* L = ScriptManager::GetState()) {
        lua_newtable(L);
        mScriptTable = LuaReference(L, -1);
        lua_pop(L, 1);
    }
}

DlgContext::DlgContext(const DlgContext& src, const Handle<Dlg>& dlg) {
    *this = src;
    if (dlg.GetHandleObjectInfo() != nullptr) SetDlg(dlg);
}

DlgContext::DlgContext(const DlgContext& src) : UID::Owner(src) {
    *this = src;
    mbVisited = src.mbVisited;
}

DlgContext::DlgContext() {
    if (lua_State* L = ScriptManager::GetState()) {
        lua_newtable(L);
        mScriptTable = LuaReference(L, -1);
        lua_pop(L, 1);
    }
}

DlgContext& DlgContext::operator=(const DlgContext& src) {
    if (&src == this) return *this;
    miUniqueID = src.miUniqueID;
    mpStateProps = src.mpStateProps;
    mhStateHold = src.mhStateHold;
    mpRuntimeProps = src.mpRuntimeProps;
    mpEventQueue = src.mpEventQueue;
    mpScriptPermissions = src.mpScriptPermissions;
    SetDlg(src.mhDlg);
    mMode = src.mMode;
    mVisitors = src.mVisitors;
    mbVisited = false;
    mQuietChoicesStamp = 0;
    mScriptTable = src.mScriptTable;
    return *this;
}

DlgContext::~DlgContext() { UnlockDlg(); }

void DlgContext::LockDlg() {
    if (mhDlg.GetHandleObjectInfo() != nullptr) mhDlg.GetHandleObjectInfo()->ModifyLockCount(1);
}

void DlgContext::UnlockDlg() {
    if (mhDlg.GetHandleObjectInfo() != nullptr) mhDlg.GetHandleObjectInfo()->ModifyLockCount(-1);
}

void DlgContext::SetDlg(const Handle<Dlg>& dlg) {
    if (dlg.GetHandleObjectInfo() == mhDlg.GetHandleObjectInfo()) return;
    UnlockDlg();
    mhDlg = dlg;
    LockDlg();
}

void DlgContext::Accept(Ptr<DlgContextVisitor>) {}

void DlgContext::SetStateProps(PropertySet* state, const Handle<PropertySet>& hold) {
    mpStateProps = state;
    mhStateHold = hold;
}

// ---- Execution counts

DlgExecutionCountMap* DlgContext::ExecutionCountMapOf(PropertySet& state) {
    auto* map = state.GetKeyValuePtr<DlgExecutionCountMap>(DlgConstants::strkeyExeCount);
    if (map != nullptr) return map;
    state.SetKeyValue(DlgConstants::strkeyExeCount, DlgExecutionCountMap());
    return state.GetKeyValuePtr<DlgExecutionCountMap>(DlgConstants::strkeyExeCount);
}

DlgExecutionCountMap* DlgContext::GetStateExecutionCountMap() {
    return mpStateProps != nullptr ? ExecutionCountMapOf(*mpStateProps) : nullptr;
}

void DlgContext::IncrementIDExecutionCount(const DlgObjID& id) {
    DlgExecutionCountMap* map = GetStateExecutionCountMap();
    if (map == nullptr) return;
    int& count = (*map)[id];
    if (count < std::numeric_limits<int>::max()) ++count;
}

int32_t DlgContext::GetIDExecutionCount(const DlgObjID& id) {
    DlgExecutionCountMap* map = GetStateExecutionCountMap();
    if (map == nullptr) return 0;
    auto at = map->find(id);
    return at != map->end() ? at->second : 0;
}

const int* DlgContext::GetExecutionCountForIDAsPointer(PropertySet* state, const DlgObjID& id) {
    if (state == nullptr) state = GetManagerDlgState();
    if (state == nullptr) return &sDlgZeroCount;
    DlgExecutionCountMap* map = ExecutionCountMapOf(*state);
    if (map == nullptr) return &sDlgZeroCount;
    auto at = map->find(id);
    return at != map->end() ? &at->second : &sDlgZeroCount;
}

void DlgContext::ClearExecutionCount(PropertySet& state, const DlgObjID& id) {
    DlgExecutionCountMap* map = ExecutionCountMapOf(state);
    if (map != nullptr) map->erase(id);
}

// ---- Node budget and post-exit scripts

void DlgContext::SetRemainingNodesCount(int32_t count) {
    if (PropertySet* props = GetRuntimeProps()) props->SetKeyValue<int32_t>(keyInstanceNodeCountRemaining, count);
}

int32_t DlgContext::GetRemainingNodesCount() {
    PropertySet* props = GetRuntimeProps();
    int32_t count = msInfiniteNodeCountRemaining;
    if (props == nullptr || !props->GetKeyValue<int32_t>(keyInstanceNodeCountRemaining, count))
        return msInfiniteNodeCountRemaining;
    return count;
}

int32_t DlgContext::DecrementRemainingNodesCount() {
    const int32_t count = GetRemainingNodesCount();
    // The budget may come from stored data: the smallest value stays (and allows nothing).
    if (count == msInfiniteNodeCountRemaining || count == std::numeric_limits<int32_t>::min()) return count;
    SetRemainingNodesCount(count - 1);
    return count - 1;
}

void DlgContext::AddPostExitScript(const String& script) {
    PropertySet* props = GetRuntimeProps();
    if (props == nullptr) return;
    auto* scripts = props->GetKeyValuePtr<DCArray<String>>(keyPostExitScriptCalls);
    if (scripts == nullptr) {
        props->SetKeyValue(keyPostExitScriptCalls, DCArray<String>());
        scripts = props->GetKeyValuePtr<DCArray<String>>(keyPostExitScriptCalls);
        if (scripts == nullptr) return;
    }
    // A full list grows by the larger of 10 and its count.
    if (scripts->GetSize() == scripts->mCapacity) scripts->Resize(scripts->GetSize() > 10 ? scripts->GetSize() : 10);
    scripts->Push_Back(script);
}

void DlgContext::GetPostExitScripts(DCArray<String>& out) {
    PropertySet* props = GetRuntimeProps();
    if (props == nullptr) return;
    if (auto* scripts = props->GetKeyValuePtr<DCArray<String>>(keyPostExitScriptCalls)) out = *scripts;
}

// ---- Events

void DlgContext::PostExitEvent(int32_t priority) {
    if (DlgEventQueue* queue = GetEventQueue()) queue->PostEvent(DlgEvent::eEventExit, priority);
}

bool DlgContext::IsHalted() {
    DlgEventQueue* queue = GetEventQueue();
    const DlgEvent* front = queue != nullptr ? queue->GetFrontEvent() : nullptr;
    return front != nullptr && front->mType == DlgEvent::eEventHalt;
}

ContextSavedState* DlgContext::SaveContextState() {
    auto* saved = new ContextSavedState();
    if (mpEventQueue && mpEventQueue->Existing() != nullptr) {
        saved->mbHasQueue = true;
        saved->mQueue = *mpEventQueue->Existing();
    }
    return saved;
}

void DlgContext::RestoreContextState(ContextSavedState* state) {
    if (state == nullptr || !mpEventQueue) return;
    if (state->mbHasQueue) *mpEventQueue->Pointer() = state->mQueue;
    else if (DlgEventQueue* queue = mpEventQueue->Existing()) queue->Clear();
}

// ---- Visiting

Ptr<DlgContextVisitor> DlgContext::AddVisitor(DlgContextVisitorFactory& factory) {
    Ptr<DlgContextVisitor> visitor = factory.CreateVisitor();
    if (!visitor) return visitor;
    auto at = std::lower_bound(mVisitors.begin(), mVisitors.end(), visitor, DlgContextVisitor::Earlier);
    if (at == mVisitors.end() || *at != visitor) mVisitors.insert(at, visitor);
    return visitor;
}

void DlgContext::Visit(Ptr<DlgContext> target) {
    if (!target) return;
    // A copy: a visitor may add visitors to the context it is shown.
    const std::vector<Ptr<DlgContextVisitor>> visitors = mVisitors;
    for (const Ptr<DlgContextVisitor>& visitor : visitors) target->Accept(visitor);
}

void DlgContext::VisitSelf() {
    Visit(Ptr<DlgContext>(this));
    mbVisited = true;
}

void DlgContext::VisitSelfOnce() {
    if (!mbVisited) VisitSelf();
}

bool DlgContext::AskScriptPermission() {
    const bool allowed = DlgScriptText::MayRun(mhDlg);
    if (mpScriptPermissions) mpScriptPermissions->Pointer()->emplace_back(mhDlg.GetHandleObjectInfo(), allowed);
    return allowed;
}

Symbol DlgContext::GetUniqueContextSymbol() const {
    char text[32];
    std::snprintf(text, sizeof text, "DlgContext%d", miUniqueID);
    return Symbol(text);
}
