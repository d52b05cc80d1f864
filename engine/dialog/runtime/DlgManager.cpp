#include "dialog/runtime/DlgManager.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "core/SaveLoadManager.h"
#include "dialog/DlgChild.h"
#include "dialog/DlgClassRegistry.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgDownstreamVisibilityConditions.h"
#include "dialog/DlgNode.h"
#include "dialog/DlgNodeChainContext.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgConditionInstance.h"
#include "dialog/runtime/DlgEvent.h"
#include "dialog/runtime/DlgNodeInstancePlaying.h"
#include "gamelogic/choreplay/IdleManager.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "localization/LocalizationHooks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqOverlayInstance.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

namespace {

UID::Generator* DlgManagerIDGenerator() { return DlgManager::mspManager; }

// The cache alone keeps the set otherwise: clearing the runtime sets would delete it under a running
// dialog. A held handle makes that clear empty it instead.
PropertySet* DlgManagerAllDlgState(Handle<PropertySet>* hold) {
    if (DlgManager::mspManager == nullptr) return nullptr;
    Handle<PropertySet> state = DlgManager::GetAllDlgState();
    PropertySet* set = state.GetHandleObjectInfo() != nullptr ? state.GetObject() : nullptr;
    if (set != nullptr && hold != nullptr) *hold = std::move(state);
    return set;
}

// The downstream visibility test of the model: an evaluation by the manager in a root context of its own
// (mode 2) on the caller's dialog and dialog state, with the caller's node budget, from the node or from
// the chain of one of its children.
bool DlgManagerEvaluateDownstream(const Ptr<DlgContext>& context, const DlgNodeCriteria& criteria,
                                  const DlgObjID& nodeID, const DlgObjID& childID, int32_t& budget) {
    // The starts being evaluated: a node whose own conditions look downstream meets itself first in its
    // evaluation, and its test there would start the same evaluation again without end. Within its own
    // evaluation it passes.
    static std::vector<std::pair<DlgObjID, DlgObjID>> sStarts;
    // The answers of the tests made inside the outermost one, by dialog, start and node kinds. The nodes
    // met in an evaluation test their own objects again (a parallel node every element, whenever its
    // instance is made); each such test evaluating anew would multiply the work at every level. Forgotten
    // when the outermost test ends.
    using AnswerKey = std::tuple<const HandleObjectInfo*, uint64_t, uint64_t, uint32_t>;
    static std::map<AnswerKey, bool> sAnswers;
    DlgManager* manager = DlgManager::mspManager;
    if (manager == nullptr || !context) return false;
    const Handle<Dlg>& dlg = context->GetDlg();
    if (dlg.GetHandleObjectInfo() == nullptr || dlg.GetObject() == nullptr) return false;
    for (const auto& active : sStarts)
        if (active.first == nodeID && active.second == childID) return true;
    uint32_t kinds = 0;
    for (int id : criteria.mClassIDs)
        if (id >= 0 && id < 32) kinds |= uint32_t{1} << id;
    const AnswerKey key(dlg.GetHandleObjectInfo(), nodeID.mID.mCrc64, childID.mID.mCrc64, kinds);
    if (!sStarts.empty()) {
        auto known = sAnswers.find(key);
        if (known != sAnswers.end()) return known->second;
    }
    Ptr<DlgContext> test(new DlgContext(dlg, DlgContext::eModeEvaluate, manager, context->GetStateProps()));
    if (context->GetStateProps() != nullptr) test->SetStateProps(context->GetStateProps(), context->GetStateHold());
    test->SetRemainingNodesCount(budget);
    sStarts.emplace_back(nodeID, childID);
    const bool found =
        static_cast<bool>(manager->EvaluateDlg(test, Handle<Dlg>(), criteria, nodeID, childID, false).mpNode);
    sStarts.pop_back();
    if (sStarts.empty())
        sAnswers.clear();
    else
        sAnswers[key] = found;
    budget = test->GetRemainingNodesCount();
    return found;
}

// The line of an overlay's text object: the text node of that name met by evaluating the dialog from its
// start without running it (no execution is counted), in a root context of its own on the manager's state.
bool DlgManagerOverlayText(const Handle<Dlg>& dlg, const Symbol& node, String& text) {
    DlgManager* manager = DlgManager::mspManager;
    if (manager == nullptr || dlg.GetHandleObjectInfo() == nullptr || dlg.GetObject() == nullptr) return false;
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eModeEvaluateCounted, manager, nullptr));
    DlgNodeCriteria criteria;
    criteria.AddClassID(DlgConstants::eNodeText);
    const DlgStructs::NodeAndDlg found = manager->EvaluateDlg(context, dlg, criteria, node, false);
    auto* line = dynamic_cast<DlgNodeText*>(found.mpNode.get());
    if (line == nullptr) return false;
    text = line->mLangResProxy.GetText(true, false);
    return true;
}

[[maybe_unused]] const bool sDlgManagerHooksInstalled = [] {
    DlgRuntime::sEvaluateDownstream = &DlgManagerEvaluateDownstream;
    ZqOverlayInstance::spDialogText = &DlgManagerOverlayText;
    // The line code tags lip-sync controllers with the run that adds the line.
    LineChoreInst::spCurrentDialogInstanceID = [] {
        return DlgManager::mspManager != nullptr ? DlgManager::mspManager->miExecutingInstanceID
                                                 : UID::Generator::UninitUID();
    };
    LocalizationHooks::Get().mpAllowEndlessAliasChain = [] {
        return DlgManager::mspManager != nullptr &&
               (DlgManager::mspManager->mBehaviorFlags & DlgManager::eBehaviorAllowEndlessLangAliasChain) != 0;
    };
    return true;
}();

}  // namespace

void DlgManager::InstallEngineHooks(bool install) {
    if (!install) {
        DlgRuntime::sManagerHooks = DlgRuntime::ManagerHooks();
        Scene::spOnChangeScenes = nullptr;
        return;
    }
    DlgRuntime::sManagerHooks.mpInitialize = &DlgManager::Initialize;
    DlgRuntime::sManagerHooks.mpShutdown = &DlgManager::Shutdown;
    DlgRuntime::sManagerHooks.mpOnChangeScenes = [] {
        if (DlgManager* manager = DlgManager::mspManager) manager->OnChangeScenes();
    };
    Scene::spOnChangeScenes = DlgRuntime::sManagerHooks.mpOnChangeScenes;
}

void DlgManager::StopCommand::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<StopCommand>(d, {});
}

DlgManager::DlgManager() {
    mFlags = eExecTopLevel | eExecFollowJumps;
    mPendingStopCommands.Resize(4);
}

DlgManager::~DlgManager() = default;

bool DlgManager::IsSystemEnabled() { return DlgUtils::Dialog20Enabled(); }

void DlgManager::Initialize() {
    const bool enabled = DlgUtils::Dialog20Enabled();
    if (mspManager != nullptr || !enabled) return;
    mspManager = new DlgManager();
    DlgContext::sManager = {&DlgManagerIDGenerator, &DlgManagerAllDlgState};
    DlgContext::Initialize();
    DlgNodeChainContext::Initialize();
    DlgDownstreamVisibilityConditions::Initialize();
    DlgClassRegistry::RegisterClasses();
    DlgInstance::RegisterTypes();
    MetaClassDescription_Typed<DCArray<StopCommand>>::GetMetaClassDescription();
    mspManager->mbInitialized = true;
}

void DlgManager::Shutdown() {
    DlgManager* manager = mspManager;
    if (manager == nullptr || !manager->mbInitialized) return;
    DlgCallbacks::Shutdown();
    manager->RemoveAll();
    DlgContext::Shutdown();
    DlgClassRegistry::UnregisterClasses();
    manager->mbInitialized = false;
    mspManager = nullptr;
    DlgContext::sManager = {nullptr, nullptr};
    delete manager;
}

Handle<PropertySet> DlgManager::GetAllDlgState() {
    return SaveLoadManager::GetRuntimeProperties(Symbol(kAllDlgStateLogicKey));
}

void DlgManager::ClearAllDlgState() {
    Handle<PropertySet> state = GetAllDlgState();
    PropertySet* set = state.GetHandleObjectInfo() != nullptr ? state.GetObject() : nullptr;
    if (set != nullptr) set->Clear(PropertySet::eClearNormal);
}

void DlgManager::PauseAll(bool pause) {
    DlgManager* manager = mspManager;
    if (manager == nullptr) return;
    std::vector<Ptr<DlgInstance>> all;
    manager->SnapshotInstances(all);
    for (const Ptr<DlgInstance>& instance : all) {
        if (!manager->Contains(instance.get())) continue;
        PropertySet* props = instance->GetRuntimeProps();
        if (props == nullptr) continue;
        bool gamePaused = false;
        props->GetKeyValue<bool>(DlgConstants::gameContextPaused, gamePaused);
        if (!gamePaused) {
            // Paused on its own (by a script): the game's pause leaves it alone.
            bool paused = false;
            if (props->GetKeyValue<bool>(DlgConstants::keyContextPaused, paused) && paused) continue;
        }
        props->SetKeyValue<bool>(DlgConstants::gameContextPaused, pause);
        if (pause)
            manager->PauseDlg(instance->GetID());
        else
            manager->ResumeDlg(instance->GetID());
    }
}

void DlgManager::OnChangeScenes() {
    StopAllDlgs();
    DlgNodeExchange::ClearAgentRemap();
}

void DlgManager::PeriodicCall() {
    // Time conditions read the clock once per frame.
    const DlgConditionInstanceTime::FrameClock clock;
    mbInPeriodicCall = true;
    CallPerInstancePeriodics();
    UpdateInstances();
    mbInPeriodicCall = false;
    ProcessPendingStopCommands();
}

void DlgManager::CallPerInstancePeriodics() {
    if (sInstanceHooks.mpChoicesPeriodicCallPerInstance == nullptr) return;
    // A frame in which every run's pass would find nothing to do takes no snapshot.
    uint64_t (*const quietStamp)() = sInstanceHooks.mpChoicesQuietStamp;
    if (quietStamp != nullptr) {
        const uint64_t stamp = quietStamp();
        bool due = false;
        for (const Ptr<DlgInstance>& instance : mInstances) {
            if (instance->mQuietChoicesStamp != stamp) {
                due = true;
                break;
            }
        }
        if (!due) return;
    }
    // The snapshot's list is kept between frames, so that a frame allocates nothing; a pass started from
    // inside this one (a script it runs) uses a list of its own.
    static std::vector<Ptr<DlgInstance>> sKeptSnapshot;
    static bool sSnapshotInUse = false;
    std::vector<Ptr<DlgInstance>> local;
    const bool outer = !sSnapshotInUse;
    std::vector<Ptr<DlgInstance>>& all = outer ? sKeptSnapshot : local;
    sSnapshotInUse = true;
    SnapshotInstances(all);
    for (const Ptr<DlgInstance>& instance : all) {
        if (!Contains(instance.get())) continue;
        // The stamp is asked again: an earlier run's pass may have changed what this one reads.
        if (quietStamp != nullptr && instance->mQuietChoicesStamp == quietStamp()) continue;
        sInstanceHooks.mpChoicesPeriodicCallPerInstance(Ptr<DlgContext>(instance));
    }
    all.clear();
    if (outer) sSnapshotInUse = false;
}

void DlgManager::ProcessPendingStopCommands() {
    for (int i = 0; i < mPendingStopCommands.GetSize(); ++i) {
        const StopCommand command = mPendingStopCommands[i];
        StopDlg(command.miInstanceID, command.mbRemoveNow, command.mbFireEndCallbacks);
    }
    mPendingStopCommands.Clear(0);
}

void DlgManager::StopDlg(int32_t id, bool removeNow, bool callEndCallbacks) {
    if (!mbInPeriodicCall) {
        DlgExecutor::StopDlg(id, removeNow, callEndCallbacks);
        return;
    }
    if (mPendingStopCommands.GetSize() == mPendingStopCommands.mCapacity)
        mPendingStopCommands.Resize(mPendingStopCommands.mCapacity > 0 ? mPendingStopCommands.mCapacity : 4);
    StopCommand command;
    command.miInstanceID = id;
    command.mbRemoveNow = removeNow;
    command.mbFireEndCallbacks = callEndCallbacks;
    mPendingStopCommands.Push_Back(command);
}

void DlgManager::InstanceBeginning(Ptr<DlgInstance> instance) {
    if (instance && instance->GetMode() == DlgContext::eModeRun)
        DlgCallbacks::CallWithID(DlgCallbacks::cbDlgBegin, instance->GetID());
}

void DlgManager::InstanceEnding(Ptr<DlgInstance> instance) {
    if (!instance || instance->GetMode() != DlgContext::eModeRun) return;
    const Ptr<DlgContext> context(instance);
    if (sInstanceHooks.mpChoicesOnInstanceEnding != nullptr) sInstanceHooks.mpChoicesOnInstanceEnding(context);
    if (sInstanceHooks.mpChorePlayersOnInstanceEnding != nullptr) sInstanceHooks.mpChorePlayersOnInstanceEnding(context);
    if (IdleGroup* group = IdleManager::msIdleManager.FindIdleGroup(instance->GetUniqueContextSymbol()))
        group->StopAllIdles(static_cast<IdleConstants::TransitionStyleT>(1), -1.0f);
    DlgCallbacks::CallWithID(DlgCallbacks::cbDlgEnd, instance->GetID());

    DCArray<String> scripts;
    instance->GetPostExitScripts(scripts);
    if (scripts.GetSize() == 0 || !instance->MayRunScriptText()) return;
    for (int i = 0; i < scripts.GetSize(); ++i)
        if (!scripts[i].empty()) DlgNodeInstanceScript::RunRetiredText(instance->GetDlg(), scripts[i]);
}

int DlgManager::WaitForDlg(lua_State* L, int32_t id) {
    // The set keeps the instance alive: no counted pointer may be held across the yield.
    ScriptWaitSource* source = nullptr;
    if (mspManager != nullptr && id != UID::Generator::UninitUID()) {
        Ptr<DlgInstance> instance = mspManager->FindDlg(id);
        source = instance.get();
    }
    return ScriptThread::WaitOnDialog(L, source);
}
