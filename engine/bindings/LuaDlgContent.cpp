// Script functions that read what a node or child of a node-graph dialog holds: its visibility, user
// properties, the text of a text node, an exchange's chore, lines, line ids and speakers, the display
// properties of the choices a choices node offers, a jump's behaviour and a start node's output index;
// the dialog's aliased lines and actor agents; and the agent remap exchanges apply to their chores. Part of
// the slot "LuaDlg". A node of the wrong kind gives the same result as an identifier that names nothing.
#include <cstdint>
#include <cstdio>
#include <lua.hpp>

#include "bindings/BindingArguments.h"
#include "bindings/LuaDlgShared.h"
#include "chore/Chore.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "dialog/runtime/DlgManager.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageResProxy.h"
#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaDlgContent;

namespace {

using namespace LuaDlgShared;

// The property owner of what the object names (null when nothing).
DlgObjectPropsOwner* PropsOwnerOf(const DlgObject& object) {
    if (object.mpNode) return object.mpNode.get();
    if (object.mpChild) return object.mpChild.get();
    return nullptr;
}

int luaDlgGetNodeName(lua_State* L) {
    { const DlgObject object = ReadDlgObject(L, 1); }
    lua_settop(L, 0);
    lua_pushstring(L, "?anonymous?");
    return 1;
}

int luaDlgIsObjVisible(lua_State* L) {
    bool visible = false;
    {
        const DlgObject object = ReadDlgObject(L, 1);
        lua_settop(L, 0);
        if (object.mpNode) {
            visible = NodeIsVisible(object.mDlg, *object.mpNode);
        } else if (object.mpChild) {
            const Dlg* dlg = object.Graph();
            Ptr<DlgNode> parent = dlg->FindNode(dlg->FindIDParentObj(object.mpChild->GetID()));
            visible = parent && ChildIsVisible(object.mDlg, *parent, *object.mpChild);
        }
    }
    lua_pushboolean(L, visible);
    return 1;
}

// (dialog, identifier, key): the key's value in the object's user properties (parents searched), nil when
// absent; no value when the object has no user properties or names nothing.
int luaDlgGetObjUserPropsValue(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    const Symbol key = ScriptManager::PopSymbol(L, 3);
    lua_settop(L, 0);
    DlgObjectPropsOwner* owner = PropsOwnerOf(object);
    if (key == Symbol() || owner == nullptr || !owner->mDlgObjectProps.HasProps(DlgObjectProps::eUserProps)) return 0;
    PropertySet* props = owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    void* value = props != nullptr ? props->GetBlindKeyValue(key, true) : nullptr;
    const MetaClassDescription* type = props != nullptr ? props->GetKeyMetaClassDescription(key) : nullptr;
    if (value == nullptr || type == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<ScriptObject> record = ScriptManager::PushObject(L, value, type);
    return 1;
}

int luaDlgSetObjUserPropsValue(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

// Whether the object's own user properties hold the key (parents not searched); makes the set when the
// object has none.
int luaDlgUserPropIsLocal(lua_State* L) {
    bool local = false;
    {
        const DlgObject object = ReadDlgObject(L, 1);
        const Symbol key = ScriptManager::PopSymbol(L, 3);
        lua_settop(L, 0);
        DlgObjectPropsOwner* owner = PropsOwnerOf(object);
        if (key != Symbol() && owner != nullptr) {
            PropertySet* props = owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
            local = props != nullptr && props->ExistKey(key, false);
        }
    }
    lua_pushboolean(L, local);
    return 1;
}

int luaDlgGetTextNodeText(lua_State* L) {
    String text;
    {
        const DlgObject object = ReadDlgObject(L, 1);
        lua_settop(L, 0);
        if (auto* node = dynamic_cast<DlgNodeText*>(object.mpNode.get())) text = node->mLangResProxy.GetText(true, false);
    }
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int luaDlgExchangeGetChore(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    auto* node = dynamic_cast<DlgNodeExchange*>(object.mpNode.get());
    const Chore* chore = node != nullptr && !node->mhChore.IsEmpty() && !node->mhChore.IsNotFound()
                             ? node->mhChore.GetObject()
                             : nullptr;
    if (chore == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, chore->mName.c_str(), chore->mName.size());
    return 1;
}

// ---- Exchange lines.

constexpr uint32_t kLineVoiced = 8;
constexpr uint32_t kLineSilent = 16;

enum class LineValue { eText, eID, eSpeaker };

// The exchange's lines as a list of one value each: voiced lines (silent ones only when asked). No result
// for anything but an exchange, nil when it has no line entries or none is selected.
int PushExchangeLines(lua_State* L, LineValue value) {
    const bool withSilent = value != LineValue::eSpeaker && BindingArguments::Truth(L, 3);
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    auto* node = dynamic_cast<DlgNodeExchange*>(object.mpNode.get());
    if (node == nullptr) return 0;
    DCArray<int> ids;
    node->GetEntryIDs(DlgNodeExchange::eLine, ids);
    lua_newtable(L);
    lua_Integer index = 0;
    for (int i = 0; i < ids.GetSize(); ++i) {
        const DlgLine* line = static_cast<const DlgNodeExchange*>(node)->GetLine(ids[i]);
        if (line == nullptr) continue;
        const LanguageResProxy& proxy = line->mLangResProxy;
        const uint32_t flags = static_cast<uint32_t>(proxy.GetFlags(true, false).mFlags);
        const bool selected = withSilent ? (flags & kLineVoiced) != 0
                                         : (flags & (kLineVoiced | kLineSilent)) == kLineVoiced;
        if (!selected) continue;
        if (value == LineValue::eID) {
            char text[16];
            std::snprintf(text, sizeof text, "%u", proxy.mID);
            lua_pushstring(L, text);
        } else {
            const String& text = value == LineValue::eText ? proxy.GetText(true, false) : proxy.GetPrefix(true, false);
            lua_pushlstring(L, text.c_str(), text.size());
        }
        lua_rawseti(L, -2, ++index);
    }
    if (index == 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}
int luaDlgGetExchangeNodeText(lua_State* L) { return PushExchangeLines(L, LineValue::eText); }
int luaDlgGetExchangeNodeTextIDs(lua_State* L) { return PushExchangeLines(L, LineValue::eID); }
int luaDlgGetExchangeNodeSpeakers(lua_State* L) { return PushExchangeLines(L, LineValue::eSpeaker); }

// The distinct speaker prefixes of all the exchange's lines, sorted; always a table.
int luaDlgGetExchangeNodeSpeakerNames(lua_State* L) {
    Set<String> names;
    {
        const DlgObject object = ReadDlgObject(L, 1);
        lua_settop(L, 0);
        const DlgNode* node = object.mpNode.get();
        if (object.Graph() != nullptr && node != nullptr && !node->GetID().IsNull() &&
            node->GetClassID() == DlgConstants::eNodeExchange) {
            const auto* exchange = static_cast<const DlgNodeExchange*>(node);
            DCArray<int> ids;
            exchange->GetEntryIDs(DlgNodeExchange::eLine, ids);
            for (int i = 0; i < ids.GetSize(); ++i)
                if (const DlgLine* line = exchange->GetLine(ids[i])) names.insert(line->mLangResProxy.GetPrefix(true, false));
        }
    }
    lua_createtable(L, static_cast<int>(names.size()), 0);
    lua_Integer index = 0;
    for (const String& name : names) {
        lua_pushlstring(L, name.c_str(), name.size());
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

int luaDlgSetExchangeChoreAgentRemap(lua_State* L) {
    Map<String, String> remap;
    for (const auto& [from, to] : BindingArguments::RemapPairsOfEvenCount(L)) remap[from] = to;
    lua_settop(L, 0);
    DlgNodeExchange::SetAgentRemap(remap);
    return 0;
}

int luaDlgClearExchangeChoreAgentRemap(lua_State* L) {
    lua_settop(L, 0);
    DlgNodeExchange::ClearAgentRemap();
    return 0;
}

// ---- Choices, jumps and start nodes.

// Pushes a table of the collected display keys ("Choice Display Text", "Choice Icon") the set holds as
// its own.
void PushDisplayProps(lua_State* L, PropertySet* collected) {
    lua_newtable(L);
    if (collected == nullptr) return;
    for (const String* name : {&DlgConstants::strPropertyKeyDisplay, &DlgConstants::strPropertyKeyIcon}) {
        const Symbol key(name->c_str());
        if (!collected->ExistKey(key, false)) continue;
        void* value = collected->GetBlindKeyValue(key, true);
        const MetaClassDescription* type = collected->GetKeyMetaClassDescription(key);
        if (value == nullptr || type == nullptr) continue;
        if (type == MetaClassDescription_Typed<LanguageResProxy>::GetMetaClassDescription()) {
            const String& text = static_cast<LanguageResProxy*>(value)->GetText(true, false);
            lua_pushlstring(L, text.c_str(), text.size());
        } else {
            Ptr<ScriptObject> record = ScriptManager::PushObject(L, value, type);
        }
        lua_setfield(L, -2, name->c_str());
    }
}

// (dialog, choices node): for each visible choice that leads somewhere, keyed by its "dlg_id: " text, the
// display properties collected along the way to the next node that plays; nil when none.
int luaDlgChoicesGetDisplayProps(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    DlgManager* manager = object.mpNode ? Manager(L) : nullptr;
    if (manager == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    DlgNode& node = *object.mpNode;
    const MetaClassDescription* pre = MetaClassDescription_Typed<DlgChoicesChildPre>::GetMetaClassDescription();
    const MetaClassDescription* post = MetaClassDescription_Typed<DlgChoicesChildPost>::GetMetaClassDescription();
    Set<Ptr<DlgChildSet>> sets;
    node.GetChildSets(sets);
    lua_newtable(L);
    int counted = 0;
    for (const Ptr<DlgChildSet>& set : sets) {
        if (!set || set->GetChildDesc() == pre || set->GetChildDesc() == post) continue;
        for (int i = 0; i < set->GetNumChildren(); ++i) {
            DlgChild* child = set->GetChild(i);
            if (child == nullptr || child->GetID().IsNull()) continue;
            if (!ChildIsVisible(object.mDlg, node, *child)) continue;
            // Reachability: a node that plays (class flag 1) behind the child.
            DlgNodeCriteria reach = KindCriteria({});
            reach.mClassFlags.mFlags |= DlgNode::kClassAction;
            {
                Ptr<DlgContext> context = NewContext(object.mDlg, DlgContext::eModeEvaluate);
                if (!manager->EvaluateDlg(context, Handle<Dlg>(), reach, node.GetID(), child->GetID(), false).mpNode)
                    continue;
            }
            // Collection: the user properties met on the way, through jumps.
            DlgNodeCriteria collect = KindCriteria({DlgConstants::eNodeJump});
            collect.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPassUnlessTransparent;
            Ptr<DlgContext> context = NewContext(object.mDlg, DlgContext::eModeEvaluate);
            Ptr<DlgContextVisitor> visitor = context->AddVisitor(DlgVisitorPropCollectorFactory::msFactory);
            auto* collector = dynamic_cast<DlgVisitorPropCollector*>(visitor.get());
            if (collector != nullptr) {
                collector->mPropsType = DlgObjectProps::eUserProps;
                Handle<PropertySet> presentation = DlgNodeChoices::GetProjectPresentationProps();
                const PropertySet* source =
                    presentation.IsEmpty() || presentation.IsNotFound() ? nullptr : presentation.GetObject();
                if (source != nullptr) collector->mBaseProps.ImportKeysValuesAndParents(*source, false, true, Handle<PropertySet>(), true);
            }
            manager->EvaluateDlg(context, Handle<Dlg>(), collect, node.GetID(), child->GetID(), false);
            PushObjectID(L, child->GetID());
            PushDisplayProps(L, collector != nullptr ? &collector->mCollectedProps : nullptr);
            lua_settable(L, -3);
            ++counted;
        }
    }
    if (counted == 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    return 1;
}

int luaDlgGetJumpBehavior(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    const auto* jump = dynamic_cast<const DlgNodeJump*>(object.mpNode.get());
    const char* behavior = nullptr;
    if (jump != nullptr) {
        switch (jump->mJumpBehavior) {
            case DlgNodeJump::eJumpAndExecute: behavior = "Jump"; break;
            case DlgNodeJump::eJumpExecuteAndReturn: behavior = "JumpAndReturn"; break;
            case DlgNodeJump::eReturn: behavior = "Return"; break;
            default: break;
        }
    }
    if (behavior == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, behavior);
    return 1;
}

int luaDlgStartGetOutputIndex(lua_State* L) {
    const DlgObject object = ReadDlgObject(L, 1);
    lua_settop(L, 0);
    const auto* start = dynamic_cast<const DlgNodeStart*>(object.mpNode.get());
    lua_pushinteger(L, start != nullptr ? start->GetOutputIndex() : -1);
    return 1;
}

// ---- The dialog as a whole.

// (dialog): one console report, and one per aliased line of the dialog's database.
int luaDlgFindAliases(lua_State* L) {
    const Handle<Dlg> handle = ReadDlg(L, 1);
    lua_settop(L, 0);
    Dlg* dlg = handle.IsEmpty() || handle.IsNotFound() ? nullptr : handle.GetObject();
    Map<uint32_t, uint32_t> aliases;
    if (dlg != nullptr) {
        if (const LanguageDB* db = dlg->GetLangDB()) {
            for (const auto& [id, record] : db->mLanguageResources)
                if (record.mIDAlias != 0) aliases[id] = record.mIDAlias;
        }
    }
    Report();
    Console_Printf("DlgFindAliases: %s\n", handle.GetObjectName().CRCAsCstr());
    for (const auto& [id, alias] : aliases) {
        Report();
        Console_Printf("  line %u is an alias of %u\n", id, alias);
    }
    return 0;
}

// (dialog [, verbose]): the agents the dialog's speakers map to, sorted; no result when it does not load.
int luaDlgGetActorAgentNames(lua_State* L) {
    const bool verbose = BindingArguments::Count(L) >= 2 && BindingArguments::Truth(L, 2);
    const Handle<Dlg> handle = ReadDlg(L, 1);
    lua_settop(L, 0);
    Dlg* dlg = handle.IsEmpty() || handle.IsNotFound() ? nullptr : handle.GetObject();
    if (dlg == nullptr) return 0;
    Set<String> names;
    dlg->GetActorAgentNames(names);
    if (verbose) {
        Report();
        Console_Printf("DlgGetActorAgentNames: %s\n", dlg->mName.c_str());
    }
    lua_createtable(L, static_cast<int>(names.size()), 0);
    lua_Integer index = 0;
    for (const String& name : names) {
        if (verbose) {
            Report();
            Console_Printf("  %s\n", name.c_str());
        }
        lua_pushlstring(L, name.c_str(), name.size());
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

}  // namespace

#define VH_DLG_CONTENT(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaDlgContent, lua##name, #name)
VH_DLG_CONTENT(DlgGetNodeName);
VH_DLG_CONTENT(DlgIsObjVisible);
VH_DLG_CONTENT(DlgGetObjUserPropsValue);
VH_DLG_CONTENT(DlgSetObjUserPropsValue);
VH_DLG_CONTENT(DlgUserPropIsLocal);
VH_DLG_CONTENT(DlgGetTextNodeText);
VH_DLG_CONTENT(DlgExchangeGetChore);
VH_DLG_CONTENT(DlgGetExchangeNodeText);
VH_DLG_CONTENT(DlgGetExchangeNodeTextIDs);
VH_DLG_CONTENT(DlgGetExchangeNodeSpeakers);
VH_DLG_CONTENT(DlgGetExchangeNodeSpeakerNames);
VH_DLG_CONTENT(DlgSetExchangeChoreAgentRemap);
VH_DLG_CONTENT(DlgClearExchangeChoreAgentRemap);
VH_DLG_CONTENT(DlgChoicesGetDisplayProps);
VH_DLG_CONTENT(DlgGetJumpBehavior);
VH_DLG_CONTENT(DlgStartGetOutputIndex);
VH_DLG_CONTENT(DlgFindAliases);
VH_DLG_CONTENT(DlgGetActorAgentNames);
