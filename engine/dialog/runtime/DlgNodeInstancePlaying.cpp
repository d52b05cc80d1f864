#include "dialog/runtime/DlgNodeInstancePlaying.h"

#include <lua.hpp>

#include <string>

#include "dialog/Dlg.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "gamelogic/choreplay/IdleManager.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"

namespace {

[[maybe_unused]] const bool sDlgPlayingMakersInstalled = [] {
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeScript] = &DlgMakeNodeInstance<DlgNodeInstanceScript>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeIdle] = &DlgMakeNodeInstance<DlgNodeInstanceIdle>;
    DlgRuntime::sNodeInstanceMakers[DlgConstants::eNodeText] = &DlgMakeNodeInstance<DlgNodeInstanceText>;
    return true;
}();

// What names a dialog's script text in the line that refuses a compiled chunk.
std::string ChunkOrigin(const Handle<Dlg>& dlg) {
    const Dlg* object = dlg.GetObject();
    return std::string("dialog ") + (object != nullptr ? object->mName.c_str() : "(none)");
}

bool IsCompiledText(const String& text) {
    return !text.empty() && text[0] == LUA_SIGNATURE[0];
}

}  // namespace

// ---- Script

void DlgNodeInstanceScript::RunRetiredText(const Handle<Dlg>& dlg, const String& text) {
    if (!IsCompiledText(text)) {
        ScriptManager::Execute(text);
        return;
    }
    lua_State* L =
        ScriptManager::smpExecutingState ? ScriptManager::smpExecutingState : ScriptManager::GetState();
    if (L == nullptr) return;
    const int top = lua_gettop(L);
    const std::string origin = ChunkOrigin(dlg);
    if (ScriptManager::LoadFunction(L, text.c_str(), static_cast<unsigned long>(text.size()), origin.c_str()))
        ScriptManager::Execute(L, lua_gettop(L));
    lua_settop(L, top);
}

void DlgNodeInstanceScript::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceScript(Ptr<DlgNodeInstanceScript>(this));
}

void DlgNodeInstanceScript::RunText(const String& text) {
    lua_State* L = ScriptManager::GetState();
    if (L == nullptr) return;
    const int top = lua_gettop(L);
    // A compiled chunk loads only while compiled chunks are allowed.
    const std::string origin = IsCompiledText(text) ? ChunkOrigin(GetDlg()) : std::string();
    const auto size = static_cast<unsigned long>(text.size());
    if (!ScriptManager::LoadFunction(L, text.c_str(), size, origin.c_str())) {
        lua_settop(L, top);
        return;
    }
    const int function = lua_gettop(L);
    // The chunk's environment becomes a table of its own holding `self`, whose reads and writes of
    // anything else reach the previous environment (the globals).
    if (lua_getupvalue(L, function, 1) != nullptr) {
        const int previous = lua_gettop(L);
        lua_newtable(L);
        GetScriptTable().Push(L);
        lua_setfield(L, -2, "self");
        lua_newtable(L);
        lua_pushvalue(L, previous);
        lua_setfield(L, -2, "__index");
        lua_pushvalue(L, previous);
        lua_setfield(L, -2, "__newindex");
        lua_setmetatable(L, -2);
        lua_setupvalue(L, function, 1);
        lua_settop(L, function);
    }
    ScriptThread* thread = ScriptManager::CreateThread(L, function, 0);
    mpScriptThread = WeakPtr<ScriptThread>(thread);
    lua_settop(L, top);
}

int DlgNodeInstanceScript::Update() {
    if (UpdateEndsAtHead()) return mStatus;

    if (mStatus == eNotStarted) {
        CountExecution();
        auto* node = dynamic_cast<DlgNodeScript*>(GetNode());
        if (node != nullptr && mpScriptThread.get() == nullptr) {
            const String& text = node->mScriptText;
            if (!text.empty() && MayRunScriptText()) {
                if (node->mbExecuteOnInstanceRetire) AddPostExitScript(text);
                else RunText(text);
            }
        }
        mStatus = node != nullptr && node->mbBlocking ? eRunning : eFinished;
    }
    if (mStatus == eRunning) {
        ScriptThread* thread = mpScriptThread.get();
        if (thread != nullptr && !thread->IsDead()) return mStatus;
        mpScriptThread = WeakPtr<ScriptThread>();
        mStatus = eFinished;
    }
    return mStatus;
}

// ---- Idle

void DlgNodeInstanceIdle::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceIdle(Ptr<DlgNodeInstanceIdle>(this));
}

int DlgNodeInstanceIdle::Update() {
    if (UpdateEndsAtHead()) return mStatus;

    PreloadNode();
    if (mStatus == eNotStarted) {
        CountExecution();
        if (auto* node = dynamic_cast<DlgNodeIdle*>(GetNode())) {
            Symbol groupName = node->GetIdleGroup();
            if (groupName == Symbol()) groupName = GetUniqueContextSymbol();
            IdleGroup* group = IdleManager::msIdleManager.GetIdleGroup(groupName, true);
            IdleInstance* idle =
                group != nullptr ? group->GetIdleInstance(static_cast<IdleConstants::SlotT>(node->mIdleSlot), true)
                                 : nullptr;
            if (idle != nullptr) {
                const auto style = node->mOverrideOptionStyle == DlgNodeIdle::eOverride
                                       ? static_cast<IdleConstants::TransitionStyleT>(node->mTransitionStyleOverride)
                                       : IdleConstants::eTransitionUnspecified;
                const float time = node->mOverrideOptionTime == DlgNodeIdle::eOverride
                                       ? node->mTransitionTimeOverride
                                       : IdleConstants::kTransitionTimeUnspecified;
                idle->Play(node->mhIdle, style, time);
            }
        }
    }
    mStatus = eFinished;
    return mStatus;
}

// ---- Text

void DlgNodeInstanceText::Accept(Ptr<DlgContextVisitor> visitor) {
    if (visitor) visitor->VisitDlgNodeInstanceText(Ptr<DlgNodeInstanceText>(this));
}

int DlgNodeInstanceText::Update() {
    VisitSelfOnce();
    const Mode mode = GetMode();
    if ((mode == eModeRun || mode == eModeEvaluateCounted) && mStatus == eNotStarted) CountExecution();
    mStatus = eFinished;
    return mStatus;
}
