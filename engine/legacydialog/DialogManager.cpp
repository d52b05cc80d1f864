// The legacy dialog manager: ids, the running map, the pending slot and solo items, the per-frame update,
// the exchange-repeated callback and the runtime dialog state.
#include "legacydialog/DialogManager.h"

#include <cstdarg>
#include <cstdio>
#include <lua.hpp>

#include "acting/Style.h"

#include "core/LegacyDialogHooks.h"
#include "core/SaveLoadManager.h"
#include "dialog/DlgUtils.h"
#include "foundation/memory/StaticOrder.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "legacydialog/DialogDialogInstance.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItemInstance.h"
#include "legacydialog/DialogResource.h"
#include "legacydialog/DialogUI.h"
#include "legacydialog/TimedText.h"
#include "localization/LanguageResource.h"
#include "localization/LocalizationHooks.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "subtitle/Subtitle.h"

VH_STATIC_GROUP(19) const String DialogManager::kRuntimDlgLogicName("runtime_dialog_logic.prop");
VH_STATIC_GROUP(19) DialogManager DialogManager::msDialogManager;

namespace LegacyDialogRuntime {

void Report(const char* fmt, ...) {
    if (ConsoleBase::pgCon == nullptr) return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    ConsoleBase::SetTags(0, "Dialog System");
    Console_Printf("%s\n", text);
}

}  // namespace LegacyDialogRuntime

using LegacyDialogRuntime::Report;

namespace {

// A bare global name: identifiers joined by dots.
bool IsBareGlobalName(const String& name) {
    if (name.empty()) return false;
    bool start = true;
    for (char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (c == '.') {
            if (start) return false;
            start = true;
            continue;
        }
        if (!letter && !(digit && !start)) return false;
        start = false;
    }
    return !start;
}

// Pushes the value the dotted name names (raw lookups, no metamethods); false, with nothing pushed, when a
// step is not a table.
bool PushGlobalByName(lua_State* L, const String& name) {
    lua_pushglobaltable(L);
    size_t begin = 0;
    const std::string text(name.c_str(), name.size());
    while (true) {
        const size_t dot = text.find('.', begin);
        const std::string part =
            text.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (dot == std::string::npos) return true;
        begin = dot + 1;
    }
}

}  // namespace

DialogManager::~DialogManager() {
    DeleteAll();
}

int DialogManager::GenerateNextInstanceID() {
    int id = miNextInstanceID < 1 ? 1 : miNextInstanceID;
    // Pending ids count as taken too: after a wrap a waiting instance's id must not be handed out again
    // (the second would replace the first in its slot, which would be lost).
    auto taken = [&](int candidate) {
        return mInstances.find(candidate) != mInstances.end() ||
               mPendingSoloItems.find(candidate) != mPendingSoloItems.end() || candidate == miPendingDialogID;
    };
    while (taken(id)) {
        id = id == 2147483647 ? 1 : id + 1;
        miNextInstanceID = id;
    }
    miNextInstanceID = id == 2147483647 ? 1 : id + 1;
    return id;
}

int DialogManager::RunDialog(const String& resourceName, const String& name, const String& branchName) {
    Handle<DialogResource> handle;
    handle = ResourceAddress(resourceName);
    return RunDialog(handle, name, branchName);
}

int DialogManager::RunDialog(const Handle<DialogResource>& handle, const String& name,
                             const String& branchName) {
    DialogResource* resource = nullptr;
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
        info->EnsureIsLoaded();
        resource = handle.GetObject();
    }
    if (resource == nullptr) {
        Report("RunDialog: the dialog resource cannot be loaded (\"%s\" requested)", name.c_str());
        return -1;
    }
    const bool isDialog = static_cast<bool>(resource->GetDialog(name));
    const bool isSolo = static_cast<bool>(resource->GetSoloItem(name, false));
    if (isDialog == isSolo) {
        Report("RunDialog: \"%s\" in %s is %s", name.c_str(), resource->mObjectName.c_str(),
               isDialog ? "both a dialog and a solo item" : "neither a dialog nor a solo item");
        return -1;
    }
    const int id = GenerateNextInstanceID();
    auto* instance = new DialogInstance(
        handle, new FunctionImpl<void(int), void (*)(int)>(&DialogUI::DisplayDialogOptions));
    instance->mInstanceID = DialogInstance::InstanceID(id);
    if (isSolo) {
        Pending& pending = mPendingSoloItems[id];
        pending.mpInstance = instance;
        pending.mItemName = name;
        pending.mBranchName = String();
        return id;
    }
    if (miCurrentDialogID != -1) {
        auto running = mInstances.find(miCurrentDialogID);
        auto solo = mPendingSoloItems.find(miCurrentDialogID);
        if ((running != mInstances.end() && running->second != nullptr) ||
            (miPendingDialogID == miCurrentDialogID && mpPendingDialog != nullptr) ||
            (solo != mPendingSoloItems.end() && solo->second.mpInstance != nullptr))
            StopDialog(miCurrentDialogID);
    }
    // A dialog still waiting in the slot loses it.
    if (miPendingDialogID != -1) DropPendingDialog();
    miPendingDialogID = id;
    mpPendingDialog = instance;
    mPendingDialogName = name;
    mPendingBranchName = branchName;
    mbPendingIsContinuation = 0;
    return id;
}

void DialogManager::DropPendingDialog() {
    DialogInstance* waiting = mpPendingDialog;
    const bool continuation = mbPendingIsContinuation != 0;
    miPendingDialogID = -1;
    mpPendingDialog = nullptr;
    mbPendingIsContinuation = 0;
    // A continuation's instance is a running one and stays; a dialog that never ran exits and goes.
    if (waiting == nullptr || continuation) return;
    ++mUpdateDepth;
    waiting->ExitDialog();
    --mUpdateDepth;
    DeleteInstance(waiting);
}

bool DialogManager::ContinueDialog(int id, const String& dialogName, const String& branchName) {
    auto at = mInstances.find(id);
    if (at == mInstances.end() || at->second == nullptr) return false;
    DialogInstance* instance = at->second;
    if (DialogDialogInstance* active = instance->GetActiveDlgDlgInstance()) {
        if (id == miCurrentDialogID && active->mpElement &&
            active->mpElement->mName.IsEquivalentTo(
                std::string_view(dialogName.c_str(), dialogName.size()))) {
            Report("ContinueDialog: dialog \"%s\" is already running", dialogName.c_str());
            return true;
        }
    }
    if (miPendingDialogID != -1 && mpPendingDialog != instance) DropPendingDialog();
    miPendingDialogID = id;
    mpPendingDialog = instance;
    mPendingDialogName = dialogName;
    mPendingBranchName = branchName;
    mbPendingIsContinuation = 1;
    return true;
}

bool DialogManager::StopDialog(int id) {
    auto running = mInstances.find(id);
    if (running != mInstances.end() && running->second != nullptr) {
        ++mUpdateDepth;
        running->second->ExitDialog();
        --mUpdateDepth;
        // What its completion callbacks deleted goes now, unless a walk is under way.
        DeleteInstance(nullptr);
        return true;
    }
    if (id != -1 && id == miPendingDialogID) {
        DialogInstance* waiting = mpPendingDialog;
        miPendingDialogID = -1;
        mpPendingDialog = nullptr;
        if (waiting != nullptr && mbPendingIsContinuation == 0) {
            // A script waiting on it resumes.
            ++mUpdateDepth;
            waiting->ExitDialog();
            --mUpdateDepth;
            DeleteInstance(waiting);
        }
        mbPendingIsContinuation = 0;
        return true;
    }
    auto solo = mPendingSoloItems.find(id);
    if (solo != mPendingSoloItems.end()) {
        DialogInstance* waiting = solo->second.mpInstance;
        mPendingSoloItems.erase(solo);
        if (waiting != nullptr) {
            ++mUpdateDepth;
            waiting->ExitDialog();
            --mUpdateDepth;
            DeleteInstance(waiting);
        }
        return true;
    }
    return false;
}

void DialogManager::StopAll() {
    ++mUpdateDepth;
    DArray<int> ids;
    for (auto& [id, instance] : mInstances)
        if (instance != nullptr) ids.Push_Back(id);
    for (int i = 0; i < ids.GetSize(); ++i) {
        auto at = mInstances.find(ids[i]);
        if (at != mInstances.end() && at->second != nullptr) at->second->ExitDialog();
    }
    if (miPendingDialogID != -1) DropPendingDialog();
    while (!mPendingSoloItems.empty()) {
        auto first = mPendingSoloItems.begin();
        DialogInstance* waiting = first->second.mpInstance;
        mPendingSoloItems.erase(first);
        if (waiting != nullptr) {
            waiting->ExitDialog();
            DeleteInstance(waiting);
        }
    }
    --mUpdateDepth;
    DeleteInstance(nullptr);
}

void DialogManager::DeleteAll() {
    ++mUpdateDepth;
    std::map<int, DialogInstance*> running;
    running.swap(mInstances);
    for (auto& [id, instance] : running)
        if (instance != nullptr) DeleteInstance(instance);
    if (miPendingDialogID != -1 && mbPendingIsContinuation == 0 && mpPendingDialog != nullptr)
        DeleteInstance(mpPendingDialog);
    miPendingDialogID = -1;
    mpPendingDialog = nullptr;
    mbPendingIsContinuation = 0;
    Map<int, Pending> solos;
    solos.swap(mPendingSoloItems);
    for (auto& [id, pending] : solos)
        if (pending.mpInstance != nullptr) DeleteInstance(pending.mpInstance);
    mChoreAgentRemap.clear();
    miCurrentDialogID = -1;
    --mUpdateDepth;
    DeleteInstance(nullptr);
}

void DialogManager::DeleteInstance(DialogInstance* instance) {
    if (instance != nullptr) mDeferredDeletes.push_back(instance);
    if (mUpdateDepth > 0) return;
    // Deleting may run code that queues more (a chore's end callback): take them until none is left.
    ++mUpdateDepth;
    while (!mDeferredDeletes.empty()) {
        DialogInstance* last = mDeferredDeletes.back();
        mDeferredDeletes.pop_back();
        if (mpPendingDialog == last) {
            miPendingDialogID = -1;
            mpPendingDialog = nullptr;
            mbPendingIsContinuation = 0;
        }
        delete last;
    }
    --mUpdateDepth;
}

DialogInstance* DialogManager::GetDialogInstance(int id) const {
    auto running = mInstances.find(id);
    if (running != mInstances.end()) return running->second;
    if (id != -1 && id == miPendingDialogID) return mpPendingDialog;
    auto solo = mPendingSoloItems.find(id);
    if (solo != mPendingSoloItems.end()) return solo->second.mpInstance;
    return nullptr;
}

int DialogManager::GetInstanceID(const DialogInstance* instance) const {
    if (instance == nullptr) return -1;
    for (auto& [id, running] : mInstances)
        if (running == instance) return id;
    if (miPendingDialogID != -1 && mpPendingDialog == instance) return miPendingDialogID;
    for (auto& [id, pending] : mPendingSoloItems)
        if (pending.mpInstance == instance) return id;
    return -1;
}

bool DialogManager::IsInstanceActive() const {
    return !mInstances.empty() || miPendingDialogID != -1 || !mPendingSoloItems.empty();
}

DialogInstance* DialogManager::GetCurrentDialog() const {
    if (miCurrentDialogID <= 0) return nullptr;
    auto at = mInstances.find(miCurrentDialogID);
    return at != mInstances.end() ? at->second : nullptr;
}

int DialogManager::GetCurrentSingleDialogInstanceID() const {
    if (miCurrentDialogID >= 1) return miCurrentDialogID;
    DArray<int> solos;
    GetAllSoloInstanceIDs(solos);
    return solos.GetSize() == 1 ? solos[0] : -1;
}

void DialogManager::GetAllSoloInstanceIDs(DArray<int>& ids) const {
    ids.Clear();
    for (auto& [id, instance] : mInstances)
        if (instance != nullptr && instance->GetSoloInstance() != nullptr) ids.Push_Back(id);
}

int DialogManager::GetNumSoloInstanceIDs() const {
    DArray<int> ids;
    GetAllSoloInstanceIDs(ids);
    return ids.GetSize();
}

Ptr<DialogItem> DialogManager::GetPendingSoloItem(int id) const {
    auto at = mPendingSoloItems.find(id);
    if (at == mPendingSoloItems.end() || at->second.mpInstance == nullptr) return Ptr<DialogItem>();
    DialogResource* resource = at->second.mpInstance->GetResource();
    return resource != nullptr ? resource->GetSoloItem(at->second.mItemName, true) : Ptr<DialogItem>();
}

void DialogManager::AdvanceAllInstancesCurrentLine() {
    DArray<int> ids;
    for (auto& [id, instance] : mInstances) ids.Push_Back(id);
    for (int i = 0; i < ids.GetSize(); ++i) AdvanceInstanceCurrentLine(ids[i]);
}

void DialogManager::AdvanceInstanceCurrentLine(int id) {
    auto at = mInstances.find(id);
    if (at == mInstances.end() || at->second == nullptr) return;
    if (DialogItemInstance* item = at->second->GetActiveDlgItemInstance()) item->AdvanceCurrentLine();
}

void DialogManager::SetExchangeRepeatedCallback(const String& functionName) {
    if (!functionName.empty() && !IsBareGlobalName(functionName)) {
        Report("the exchange-repeated callback must name a global function: \"%s\" is ignored",
               functionName.c_str());
        return;
    }
    mExchangeRepeatedCallback = functionName;
}

void DialogManager::DoExchangeRepeatedCallback(uint32_t exchangeID) {
    if (mExchangeRepeatedCallback.empty()) return;
    lua_State* L =
        ScriptManager::smpExecutingState ? ScriptManager::smpExecutingState : ScriptManager::GetState();
    if (L == nullptr || !lua_checkstack(L, 4)) return;
    const int top = lua_gettop(L);
    if (PushGlobalByName(L, mExchangeRepeatedCallback) && lua_isfunction(L, -1)) {
        lua_pushinteger(L, static_cast<lua_Integer>(exchangeID));
        if (!ScriptManager::VHPCall(L, 1, 0))
            Report("the exchange-repeated callback %s failed", mExchangeRepeatedCallback.c_str());
    } else {
        Report("the exchange-repeated callback %s is not a function", mExchangeRepeatedCallback.c_str());
    }
    lua_settop(L, top);
}

Handle<PropertySet> DialogManager::GetAllDlgState() const {
    // The name's symbol, made once.
    static constexpr Symbol kStateName{"runtime_dialog_logic.prop"};
    return SaveLoadManager::GetRuntimeProperties(kStateName);
}

DialogManager::StateScope::StateScope()
    : mhState(msDialogManager.GetAllDlgState()), mpPrevious(msDialogManager.mpScopedState) {
    if (PropertySet* set = mhState.GetObject()) msDialogManager.mpScopedState = set;
}

DialogManager::StateScope::~StateScope() {
    msDialogManager.mpScopedState = mpPrevious;
}

PropertySet* DialogManager::GetDlgStateSet(Handle<PropertySet>& hold) const {
    if (mpScopedState != nullptr) return mpScopedState;
    hold = GetAllDlgState();
    return hold.GetObject();
}

void DialogManager::ClearAllDlgState() {
    Handle<PropertySet> state = GetAllDlgState();
    if (PropertySet* set = state.GetObject()) set->Clear(PropertySet::eClearNormal);
}

void DialogManager::Initialize() {
    Handle<PropertySet> state = GetAllDlgState();
    if (HandleObjectInfo* info = state.GetHandleObjectInfo()) info->LockAsNotUnloadable(true);
}

void DialogManager::Shutdown() {
    Initialize();
    DeleteAll();
    ClearAllDlgState();
    // A restart is a first start.
    mBehaviorFlags = 0;
    miNextInstanceID = 1;
    mPropKeysToPrune.Clear(0);
}

void DialogManager::PeriodicCall() {
    if (DlgUtils::Dialog20Enabled()) return;
    const StateScope scope;

    // Prune emptied runtime state.
    if (mPropKeysToPrune.GetSize() > 0) {
        Handle<PropertySet> state;
        if (PropertySet* set = GetDlgStateSet(state)) {
            for (int i = 0; i < mPropKeysToPrune.GetSize(); ++i) {
                const Symbol key(mPropKeysToPrune[i]);
                PropertySet* child = set->GetKeyValuePtr<PropertySet>(key, PropertySet::eSearchOwn);
                if (child != nullptr && child->GetNumKeys(false) == 0) set->RemoveKey(key);
            }
        }
        mPropKeysToPrune.Clear(0);
    }

    // Update a snapshot of the running ids; what a callback deletes meanwhile waits for the end.
    ++mUpdateDepth;
    DArray<int> ids;
    for (auto& [id, instance] : mInstances) ids.Push_Back(id);
    DArray<int> exited;
    for (int i = 0; i < ids.GetSize(); ++i) {
        auto at = mInstances.find(ids[i]);
        if (at == mInstances.end()) continue;
        if (at->second == nullptr) {
            if (ids[i] == miCurrentDialogID) miCurrentDialogID = -1;
            continue;
        }
        DialogInstance* instance = at->second;
        instance->PeriodicUpdate();
        at = mInstances.find(ids[i]);
        if (at != mInstances.end() && at->second == instance && instance->mbExited) exited.Push_Back(ids[i]);
    }

    // Retire the exited ones, in ascending id order.
    for (int i = 0; i < exited.GetSize(); ++i) {
        const int id = exited[i];
        auto at = mInstances.find(id);
        if (at == mInstances.end() || at->second == nullptr) continue;
        DialogInstance* instance = at->second;
        mInstances.erase(at);
        // A continuation of it waiting in the slot is dropped with it.
        if (mbPendingIsContinuation != 0 && mpPendingDialog == instance) {
            miPendingDialogID = -1;
            mpPendingDialog = nullptr;
            mbPendingIsContinuation = 0;
        }
        const bool showSubtitles = instance->mbShowSubtitles;
        DeleteInstance(instance);
        if (id == miCurrentDialogID) miCurrentDialogID = -1;
        if (showSubtitles) DialogUI::msDialogUI.DoDlgEndCallback(id);
        DialogUI::msDialogUI.EndUI(id);
    }
    --mUpdateDepth;
    DeleteInstance(nullptr);

    ExecutePeriodic();
}

void DialogManager::ExecutePeriodic() {
    ++mUpdateDepth;
    if (miPendingDialogID != -1 && mpPendingDialog != nullptr) {
        const int id = miPendingDialogID;
        DialogInstance* instance = mpPendingDialog;
        if (mbPendingIsContinuation == 0) mInstances[id] = instance;
        miCurrentDialogID = id;
        const String dialogName = mPendingDialogName;
        const String branchName = mPendingBranchName;
        miPendingDialogID = -1;
        mpPendingDialog = nullptr;
        mPendingDialogName = String();
        mbPendingIsContinuation = 0;
        DialogUI::msDialogUI.DoDlgBeginCallback(id);
        // The begin callbacks may have stopped or deleted it.
        auto at = mInstances.find(id);
        if (at != mInstances.end() && at->second == instance) instance->RunDialog(dialogName, branchName);
    } else if (miPendingDialogID != -1) {
        miPendingDialogID = -1;
    }

    Map<int, Pending> solos;
    solos.swap(mPendingSoloItems);
    for (auto& [id, pending] : solos) {
        if (pending.mpInstance == nullptr) continue;
        mInstances[id] = pending.mpInstance;
    }
    for (auto& [id, pending] : solos) {
        DialogInstance* instance = pending.mpInstance;
        auto at = mInstances.find(id);
        if (instance == nullptr || at == mInstances.end() || at->second != instance) continue;
        DialogResource* resource = instance->GetResource();
        Ptr<DialogItem> item =
            resource != nullptr ? resource->GetSoloItem(pending.mItemName, false) : Ptr<DialogItem>();
        if (!item || item->mbSpoken) DialogUI::msDialogUI.DoDlgBeginCallback(id);
        at = mInstances.find(id);
        if (at != mInstances.end() && at->second == instance) instance->RunSoloItem(pending.mItemName);
    }
    --mUpdateDepth;
    DeleteInstance(nullptr);
}

void DialogManager::Pending::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Pending>(d, {});
}

bool LegacyDialogRuntime::FillHooks() {
    Subtitle::spDialogInstanceShowsSubtitles = +[](int id) {
        DialogInstance* instance = DialogManager::msDialogManager.GetDialogInstance(id);
        if (instance == nullptr) return -1;
        return instance->GetShowSubtitles() ? 1 : 0;
    };
    LineChoreInst::spCurrentLegacyDialogInstanceID =
        +[] { return DialogManager::msDialogManager.miBGChoreInstanceID; };
    Style::spGetCurrentSingleDialogInstanceID =
        +[] { return DialogManager::msDialogManager.GetCurrentSingleDialogInstanceID(); };
    sLegacyDialogHooks.mpClearScriptCallbacks = +[] { DialogUI::msDialogUI.ClearScriptCallbacks(); };
    AgentModules::spDialogUIPropsWriter = &DialogUI::CreateModuleProps;
    AgentModules::spDialogPropsWriter = &Dialog::CreateModuleProps;
    AgentModules::spDialogSetup = &Dialog::OnSetupAgent;
    LegacyDialogRuntime::InstallItemVisibility();
    sLegacyDialogHooks.mpInitializeResource = +[] { DialogResource::Initialize(); };
    sLegacyDialogHooks.mpInitializeManager = +[] { DialogManager::msDialogManager.Initialize(); };
    sLegacyDialogHooks.mpPeriodicCall = +[] { DialogManager::msDialogManager.PeriodicCall(); };
    sLegacyDialogHooks.mpDeleteAll = +[] { DialogManager::msDialogManager.DeleteAll(); };
    sLegacyDialogHooks.mpUIShutDown = +[] { DialogUI::msDialogUI.ShutDown(); };
    sLegacyDialogHooks.mpShutdown = +[] { DialogManager::msDialogManager.Shutdown(); };
    // A legacy line's voice preview moves its speaker's mouth as its timed text does.
    LocalizationHooks::Get().mpPreviewLipSync = +[](LanguageResource* record, const String& agentName,
                                                    PlaybackController* controller) {
        return TimedText::PreviewLipSync(Ptr<LanguageResource>(record), agentName, Ptr<PlaybackController>(controller));
    };
    Scene::spShutdownLegacyDialogs = +[] {
        if (DlgUtils::Dialog20Enabled()) return;
        DialogUI::msDialogUI.ShutDown();
        DialogManager::msDialogManager.DeleteAll();
    };
    return true;
}
