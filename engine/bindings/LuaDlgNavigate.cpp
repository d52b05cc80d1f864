// Script functions that walk a node-graph dialog without running it (find, next, previous, parent,
// children, jump target, chain heads), ask where an evaluation from a node or child leads (to a node of
// some kinds, every node of a kind, a node not played yet), and the editing functions: dialogs are not
// edited from scripts, so those read their arguments and answer false or nil; only the script-node
// blocking default and the resets of a running sequence or conditional node act. Part of the slot "LuaDlg".
#include <cstdint>
#include <lua.hpp>
#include <vector>

#include "bindings/BindingArguments.h"
#include "bindings/LuaDlgShared.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgStructs.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgInstance.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "dialog/runtime/DlgNodeInstanceChoices.h"
#include "dialog/runtime/DlgNodeInstanceConditional.h"
#include "dialog/runtime/DlgNodeInstanceSequence.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaDlgNavigate;

namespace {

using namespace LuaDlgShared;

// Pushes the node table of the id in the dialog, or nil; returns 1.
int PushNodeTableOrNil(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg) {
    if (PushNodeTable(L, id, dlg) == 0) lua_pushnil(L);
    return 1;
}

// ---- Walking the graph.

int luaDlgFindNode(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    return PushNodeTableOrNil(L, object.ObjectID(), object.mDlg);
}

int luaDlgNodeGetNextNode(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    DlgObjID next = DlgObjID::msNULL;
    if (object.mpNode)
        next = object.mpNode->mNext.GetID();
    else if (object.mpChild)
        next = object.mpChild->GetLink().GetID();
    const Dlg* dlg = object.Graph();
    if (object.ObjectID().IsNull() || next.IsNull() || dlg == nullptr || !dlg->FindNode(next)) {
        lua_pushnil(L);
        return 1;
    }
    return PushNodeTableOrNil(L, next, object.mDlg);
}

int luaDlgNodeGetPrevNode(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    const DlgObjID previous = object.mpNode ? object.mpNode->mPrev.GetID() : DlgObjID::msNULL;
    if (previous.IsNull()) {
        lua_pushnil(L);
        return 1;
    }
    return PushNodeTableOrNil(L, previous, object.mDlg);
}

int luaDlgNodeGetParentNode(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    const DlgObjID parent = object.mpChild ? object.mpChild->mParent.GetID() : DlgObjID::msNULL;
    const Dlg* dlg = object.Graph();
    if (parent.IsNull() || dlg == nullptr || !dlg->FindNode(parent)) {
        lua_pushnil(L);
        return 1;
    }
    return PushNodeTableOrNil(L, parent, object.mDlg);
}

// (dialog, node [, visible only]): "PreChoice", "PostChoice" and the other children under 1, 2 ...; nil
// when nothing is listed. The flag is read only with exactly three arguments.
int luaDlgNodeGetChildNodes(lua_State* L) {
    const bool visibleOnly = BindingArguments::Count(L) == 3 && BindingArguments::Truth(L, 3);
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    if (!object.mpNode || object.mpNode->GetID().IsNull()) {
        lua_pushnil(L);
        return 1;
    }
    const MetaClassDescription* pre = MetaClassDescription_Typed<DlgChoicesChildPre>::GetMetaClassDescription();
    const MetaClassDescription* post = MetaClassDescription_Typed<DlgChoicesChildPost>::GetMetaClassDescription();
    Set<Ptr<DlgChildSet>> sets;
    object.mpNode->GetChildSets(sets);
    lua_newtable(L);
    int entries = 0;
    lua_Integer counter = 0;
    for (const Ptr<DlgChildSet>& set : sets) {
        if (!set) continue;
        const MetaClassDescription* kind = set->GetChildDesc();
        for (int i = 0; i < set->GetNumChildren(); ++i) {
            DlgChild* child = set->GetChild(i);
            if (child == nullptr) continue;
            if (visibleOnly && !ChildIsVisible(object.mDlg, *object.mpNode, *child)) continue;
            if (PushNodeTable(L, child->GetID(), object.mDlg) == 0) continue;
            if (kind == pre)
                lua_setfield(L, -2, "PreChoice");
            else if (kind == post)
                lua_setfield(L, -2, "PostChoice");
            else
                lua_rawseti(L, -2, ++counter);
            ++entries;
        }
    }
    if (entries == 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

int luaDlgNodeGetJumpTarget(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    auto* jump = dynamic_cast<DlgNodeJump*>(object.mpNode.get());
    if (jump == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Handle<Dlg> target;
    const DlgObjID id = jump->GetTargetID(object.mDlg, &target);
    if (id.IsNull()) {
        lua_pushnil(L);
        return 1;
    }
    const bool own = target.IsEmpty() || target.IsNotFound() || target.GetObject() == nullptr;
    return PushNodeTableOrNil(L, id, own ? object.mDlg : target);
}

// (dialog [, folder name]): the "dlg_id: " texts of the first nodes of the folders' chains; every folder
// but "cut" without a name. No result when the dialog does not load.
int luaDlgGetChainHeadNodes(lua_State* L) {
    const Handle<Dlg> handle = ReadDlg(L, 1);
    Symbol folderName;
    if (BindingArguments::Count(L) > 1)
        folderName = ScriptManager::IsSymbol(L, 2) ? ScriptManager::PopSymbol(L, 2)
                                                   : Symbol(BindingArguments::Text(L, 2).c_str());
    lua_settop(L, 0);
    const Dlg* dlg = handle.IsEmpty() || handle.IsNotFound() ? nullptr : handle.GetObject();
    if (dlg == nullptr) return 0;
    const Symbol cut("cut");
    lua_newtable(L);
    lua_Integer counter = 0;
    for (int i = 0; i < dlg->mFolders.GetSize(); ++i) {
        Ptr<DlgFolder> folder = dlg->GetFolder(i);
        if (!folder) continue;
        const bool qualifies = folderName != Symbol() ? folder->mName == folderName : folder->mName != cut;
        if (!qualifies) continue;
        for (int c = 0; c < folder->GetNumChildren(); ++c) {
            const DlgChild* child = folder->GetChild(c);
            if (child == nullptr || child->GetLink().GetID().IsNull()) continue;
            PushObjectID(L, child->GetLink().GetID());
            lua_rawseti(L, -2, ++counter);
        }
    }
    return 1;
}

int luaDlgCollectAllNodesInChain(lua_State* L) {
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// ---- Evaluations.

// The start of an evaluation from what the object names: a node with the null child, or a child entered
// from its owning node. False when it names nothing.
bool EvaluationStart(const DlgObject& object, DlgObjID& nodeID, DlgObjID& childID) {
    const Dlg* dlg = object.Graph();
    if (dlg == nullptr) return false;
    if (object.mpNode) {
        nodeID = object.mpNode->GetID();
        childID = DlgObjID::msNULL;
        return true;
    }
    if (object.mpChild) {
        childID = object.mpChild->GetID();
        nodeID = dlg->FindIDParentObj(childID);
        return true;
    }
    return false;
}

// Evaluates from the object to the first node of one of the kinds; pushes its table or nil.
int EvaluateToKinds(lua_State* L, const DlgObject& object, const std::vector<int32_t>& kinds, bool record) {
    DlgManager* manager = Manager(L);
    DlgObjID nodeID, childID;
    if (manager == nullptr || !EvaluationStart(object, nodeID, childID)) {
        lua_pushnil(L);
        return 1;
    }
    DlgNodeCriteria criteria = KindCriteria({});
    for (int32_t kind : kinds) criteria.AddClassID(kind);
    Ptr<DlgContext> context =
        NewContext(object.mDlg, record ? DlgContext::eModeEvaluateCounted : DlgContext::eModeEvaluate);
    DlgStructs::NodeAndDlg found =
        object.mpNode ? manager->EvaluateDlg(context, Handle<Dlg>(), criteria, nodeID, record)
                      : manager->EvaluateDlg(context, Handle<Dlg>(), criteria, nodeID, childID, record);
    if (!found.mpNode) {
        lua_pushnil(L);
        return 1;
    }
    const Handle<Dlg>& dlg = found.mDlg.IsEmpty() ? object.mDlg : found.mDlg;
    return PushNodeTableOrNil(L, found.mpNode->GetID(), dlg);
}

// (dialog, identifier, kind name [, record]).
int luaDlgEvaluateToNode(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    const int32_t kind = KindByName(L, 3);
    const bool record = BindingArguments::Truth(L, 4);
    lua_settop(L, 0);
    return EvaluateToKinds(L, object, {kind}, record);
}

// (dialog, identifier, kind name, kind name ...).
int luaDlgEvaluateToNodeMultiType(lua_State* L) {
    const int count = BindingArguments::Count(L);
    std::vector<int32_t> kinds;
    for (int i = 3; i <= count; ++i) kinds.push_back(KindByName(L, i));
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    return EvaluateToKinds(L, object, kinds, false);
}

// (dialog, identifier, kind name [, record]): every node of the kind an evaluation meets, or nil.
int luaDlgCollectNodesOfType(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    const bool record = BindingArguments::Truth(L, 4);
    const int32_t kind = KindByName(L, 3);
    lua_settop(L, 0);
    DlgManager* manager = Manager(L);
    DlgObjID nodeID, childID;
    if (manager == nullptr || kind == kKindNone || !EvaluationStart(object, nodeID, childID) ||
        object.ObjectID().IsNull()) {
        lua_pushnil(L);
        return 1;
    }
    DCArray<DlgStructs::DlgObjIDAndDlg> found;
    {
        const DlgNodeCriteria criteria = KindCriteria({kind});
        Ptr<DlgContext> context =
            NewContext(object.mDlg, record ? DlgContext::eModeEvaluateCounted : DlgContext::eModeEvaluate);
        manager->EvaluateAndCollectNodeIDs(found, context, Handle<Dlg>(), criteria, nodeID, childID, record);
    }
    if (found.GetSize() == 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, found.GetSize(), 0);
    lua_Integer index = 0;
    for (int i = 0; i < found.GetSize(); ++i) {
        const Handle<Dlg>& dlg = found[i].mDlg.IsEmpty() ? object.mDlg : found[i].mDlg;
        if (PushNodeTable(L, found[i].mID, dlg) == 0) continue;
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// Whether an evaluation from the start reaches a node of the kind not played yet, looking `depth` levels
// behind the choices met.
bool LeadsToUnplayed(DlgManager& manager, int32_t kind, const Handle<Dlg>& dlg, const DlgObjID& nodeID,
                     const DlgObjID& childID, int32_t depth, bool skipSeen) {
    if (kind == kKindNone || depth < 0 || nodeID.IsNull()) return false;
    if (dlg.IsEmpty() || dlg.IsNotFound() || dlg.GetObject() == nullptr) return false;
    const DlgNodeCriteria criteria = KindCriteria({kind});
    Ptr<DlgContext> context = NewContext(dlg, DlgContext::eModeEvaluate);
    return manager.LeadsToUnplayedNode(context, Handle<Dlg>(), criteria, nodeID, childID, depth, skipSeen);
}

// (kind name, instance id, choice id [, depth]).
int luaDlgChoiceLeadsToUnplayedNode(lua_State* L) {
    const int32_t kind = KindByName(L, 1);
    const int32_t id = BindingArguments::Int32(L, 2);
    const int32_t choiceID = BindingArguments::Int32(L, 3);
    const int32_t depth = BindingArguments::Count(L) >= 4 ? BindingArguments::Int32(L, 4) : 0;
    lua_settop(L, 0);
    bool result = false;
    {
        Ptr<DlgChoiceInstance> choice = FindChoiceByInput(FindRun(L, id), choiceID);
        DlgManager* manager = DlgManager::GetManager();
        if (!choice || manager == nullptr) {
            Report();
        } else if (!choice->mChoiceID.IsNull()) {
            result = LeadsToUnplayed(*manager, kind, choice->GetDlg(), choice->mChoicesNodeID, choice->mChoiceID,
                                     depth, true);
        }
    }
    lua_pushboolean(L, result);
    return 1;
}

// (kind name, dialog, identifier [, depth]).
int luaDlgObjectLeadsToUnplayedNode(lua_State* L) {
    const int32_t kind = KindByName(L, 1);
    const int32_t depth = BindingArguments::Count(L) >= 4 ? BindingArguments::Int32(L, 4) : 0;
    bool result = false;
    {
        const DlgObject object = ReadDlgObject(L, 2);
        lua_settop(L, 0);
        DlgManager* manager = Manager(L);
        DlgObjID nodeID, childID;
        if (manager != nullptr && EvaluationStart(object, nodeID, childID))
            result = LeadsToUnplayed(*manager, kind, object.mDlg, nodeID, childID, depth, false);
    }
    lua_pushboolean(L, result);
    return 1;
}

// ---- Editing: nothing changes.

// Reads the dialog object (resolving it, which loads the dialog) and answers false.
int luaDlgEditAnswersFalse(lua_State* L) {
    { const DlgObject object = ReadDlgObject(L, 1); }
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}
// The same, answering nil.
int luaDlgEditAnswersNil(lua_State* L) {
    { const DlgObject object = ReadDlgObject(L, 1); }
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int luaDlgAddNode(lua_State* L) {
    { const Handle<Dlg> dlg = ReadDlg(L, 1); }
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

int luaDlgSetNodeIdle(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

int luaDlgSetScriptNodeBlockingDefault(lua_State* L) {
    const bool blocking = BindingArguments::Truth(L, 1);
    lua_settop(L, 0);
    DlgUtils::SetScriptNodeBlockingDefault(blocking);
    return 0;
}

// The node instance a run stands at (null when none).
Ptr<DlgNodeInstance> CurrentNodeInstance(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    Ptr<DlgInstance> run = FindRun(L, id);
    return run ? run->GetCurNodeInstance() : nullptr;
}

int luaDlgResetSequenceNodeElements(lua_State* L) {
    Ptr<DlgNodeInstance> instance = CurrentNodeInstance(L);
    if (auto* sequence = dynamic_cast<DlgNodeInstanceSequence*>(instance.get())) sequence->ResetElementData();
    return 0;
}

int luaDlgResetConditionNodeElements(lua_State* L) {
    Ptr<DlgNodeInstance> instance = CurrentNodeInstance(L);
    if (auto* conditional = dynamic_cast<DlgNodeInstanceConditional*>(instance.get()))
        conditional->CreateOptionInstances();
    return 0;
}

}  // namespace

#define VH_DLG_NAVIGATE(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaDlgNavigate, lua##name, #name)
#define VH_DLG_EDIT(name, answer) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaDlgNavigate, luaDlgEditAnswers##answer, #name)
VH_DLG_NAVIGATE(DlgFindNode);
VH_DLG_NAVIGATE(DlgNodeGetNextNode);
VH_DLG_NAVIGATE(DlgNodeGetPrevNode);
VH_DLG_NAVIGATE(DlgNodeGetParentNode);
VH_DLG_NAVIGATE(DlgNodeGetChildNodes);
VH_DLG_NAVIGATE(DlgNodeGetJumpTarget);
VH_DLG_NAVIGATE(DlgGetChainHeadNodes);
VH_DLG_NAVIGATE(DlgCollectAllNodesInChain);
VH_DLG_NAVIGATE(DlgEvaluateToNode);
VH_DLG_NAVIGATE(DlgEvaluateToNodeMultiType);
VH_DLG_NAVIGATE(DlgCollectNodesOfType);
VH_DLG_NAVIGATE(DlgChoiceLeadsToUnplayedNode);
VH_DLG_NAVIGATE(DlgObjectLeadsToUnplayedNode);

VH_DLG_NAVIGATE(DlgSetScriptNodeBlockingDefault);
VH_DLG_NAVIGATE(DlgAddNode);
VH_DLG_EDIT(DlgInsertNode, Nil);
VH_DLG_EDIT(DlgTextNodeSetText, Nil);
VH_DLG_EDIT(DlgSetJumpData, False);
VH_DLG_EDIT(DlgSetChore, False);
VH_DLG_EDIT(DlgSetBoolRuleCondition, False);
VH_DLG_EDIT(DlgNodeSetBoolRuleVisibility, False);
VH_DLG_EDIT(DlgNodeSetScriptRuleVisibility, False);
VH_DLG_EDIT(DlgNodeSetIntRuleVisibility, False);
VH_DLG_EDIT(DlgNodeSetFloatRuleVisibility, False);
VH_DLG_EDIT(DlgSetNodeName, False);
VH_DLG_EDIT(DlgSetScriptText, False);
VH_DLG_EDIT(DlgAddExchangeText, False);
VH_DLG_EDIT(DlgSetTimeCondition, False);
VH_DLG_EDIT(DlgSetSequenceNodeData, False);
VH_DLG_EDIT(DlgSetSequenceNodeConditionalData, False);
VH_DLG_EDIT(DlgSetConditionNodeConditionalData, False);
VH_DLG_EDIT(DlgForceSequenceNodeConditional, False);
VH_DLG_NAVIGATE(DlgSetNodeIdle);
VH_DLG_NAVIGATE(DlgResetSequenceNodeElements);
VH_DLG_NAVIGATE(DlgResetConditionNodeElements);
