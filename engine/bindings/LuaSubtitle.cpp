// Script functions over the subtitles of spoken lines: the four callback lists the subtitle system calls
// (a subtitle shows, hides, a sequence begins, ends), and by subtitle id the line's speaker prefix, text,
// director's comments, line id, speaking agent, dialog instance, controller, contribution and length;
// binding a display agent, and advancing a subtitle (or the active one that ends first) to its end.
// Plain globals of the subtitle slot.
//
// A subtitle id is a script number truncated toward zero; an id that names no live subtitle gives each
// function's neutral result ("", nil, 0 or nothing). Nothing here reports a script error.
//
// A display agent's text render object (its legacy text object, else its styled one) follows the
// subtitle's controller once bound; unbinding takes the controller from that object, the subtitle keeping
// its agent. The speaker's agent is the game's actor-to-agent answer for the line's speaker prefix.
#include <cstdint>
#include <cstdio>
#include <lua.hpp>

#include "acting/ActorAgentMapper.h"
#include "animation/PlaybackController.h"
#include "bindings/BindingArguments.h"
#include "containers/DCArray.h"
#include "dialog/text/DialogUtils.h"
#include "font/AgentTextObject.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResource.h"
#include "reflection/Callbacks.h"
#include "scene/Agent.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "subtitle/Subtitle.h"

LuaFunctionCollection gLuaCollectionLuaSubtitle;

namespace {


// The subtitle argument 1 names (null when none); the stack is cleared.
Subtitle* TakeSubtitle(lua_State* L) {
    const int32_t id = BindingArguments::Int32(L, 1);
    lua_settop(L, 0);
    return Subtitle::SubtitleByID(id);
}

// The line a subtitle shows: its legacy line when that loads, else its current line looked up afresh by
// id over all loaded current databases, in the database's best localization. False when neither is found.
bool SubtitleLine(const Subtitle* subtitle, String* prefix, String* text) {
    if (subtitle == nullptr) return false;
    const Handle<LanguageResource> legacy = subtitle->mhLanguageResource;
    const Handle<LanguageRes> current = subtitle->mhLanguageRes;
    if (legacy.GetObjectName().mCrc64 != 0) {
        if (const LanguageResource* line = legacy.GetObject()) {
            if (prefix != nullptr) *prefix = line->GetPrefix();
            if (text != nullptr) *text = line->GetText();
            return true;
        }
    }
    if (current.GetObjectName().mCrc64 == 0) return false;
    const LanguageRes* own = current.GetObject();
    if (own == nullptr) return false;
    Ptr<LanguageDB> database;
    const LanguageRes* line = LanguageDB::FindResourceGlobal(own->mID, &database, true);
    if (line == nullptr || !database) return false;
    const LocalizeInfo wanted = database->GetActiveLocalizations();
    if (prefix != nullptr) *prefix = line->GetPrefix(wanted, false);
    if (text != nullptr) *text = line->GetText(wanted, false);
    return true;
}

int PushSubtitleText(lua_State* L, const String& text) {
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// Replaces the callback list by one function object for the global that argument 1 names.
int SetSubtitleCallback(lua_State* L, CallbacksBase& callbacks) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    callbacks.Clear();
    callbacks.AddLuaCallback(name);
    return 0;
}

int luaSubtitleSetCreateCallback(lua_State* L) {
    return SetSubtitleCallback(L, Subtitle::GetSubCreateCallback());
}

int luaSubtitleSetDestroyCallback(lua_State* L) {
    return SetSubtitleCallback(L, Subtitle::GetSubDestroyCallback());
}

int luaSubtitleSetBeginSequenceCallback(lua_State* L) {
    return SetSubtitleCallback(L, Subtitle::GetSubBeginSequenceCallback());
}

int luaSubtitleSetEndSequenceCallback(lua_State* L) {
    return SetSubtitleCallback(L, Subtitle::GetSubEndSequenceCallback());
}

int luaSubtitleGetPrefix(lua_State* L) {
    String prefix;
    SubtitleLine(TakeSubtitle(L), &prefix, nullptr);
    return PushSubtitleText(L, prefix);
}

int luaSubtitleGetText(lua_State* L) {
    String text;
    SubtitleLine(TakeSubtitle(L), nullptr, &text);
    if (BindingArguments::StripCommentsSetting()) DialogUtils::RemoveAllComments(text);
    return PushSubtitleText(L, text);
}

int luaSubtitleGetTextComments(lua_State* L) {
    String text;
    SubtitleLine(TakeSubtitle(L), nullptr, &text);
    DCArray<String> comments;
    DialogUtils::RetrieveMarkedText(text, comments, "[", "]", nullptr);
    String joined;
    for (int i = 0; i < comments.GetSize(); ++i) {
        if (i > 0) joined += ", ";
        joined += comments[i];
    }
    return PushSubtitleText(L, joined);
}

int luaSubtitleGetLangResID(lua_State* L) {
    const Subtitle* subtitle = TakeSubtitle(L);
    String id;
    if (subtitle != nullptr) {
        const Handle<LanguageRes> current = subtitle->mhLanguageRes;
        const LanguageRes* line = current.GetObjectName().mCrc64 != 0 ? current.GetObject() : nullptr;
        if (line != nullptr) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(line->mID));
            id = buffer;
        }
    }
    return PushSubtitleText(L, id);
}

int luaSubtitleGetAgentName(lua_State* L) {
    String prefix;
    String agent;
    if (SubtitleLine(TakeSubtitle(L), &prefix, nullptr)) agent = ActorAgentMapper::GameActorToAgent(prefix);
    return PushSubtitleText(L, agent);
}

int luaSubtitleGetDlgInstanceID(lua_State* L) {
    const Subtitle* subtitle = TakeSubtitle(L);
    if (subtitle == nullptr || subtitle->mDlgInstanceID == -1)
        lua_pushnil(L);
    else
        lua_pushinteger(L, subtitle->mDlgInstanceID);
    return 1;
}

int luaSubtitleGetController(lua_State* L) {
    const Subtitle* subtitle = TakeSubtitle(L);
    return BindingArguments::PushControllerTable(
        L, subtitle != nullptr ? subtitle->mpController.get() : nullptr);
}

int luaSubtitleGetContribution(lua_State* L) {
    const Subtitle* subtitle = TakeSubtitle(L);
    const PlaybackController* controller = subtitle != nullptr ? subtitle->mpController.get() : nullptr;
    lua_pushnumber(L, controller != nullptr ? controller->mCachedContribution : 0.0f);
    return 1;
}

int luaSubtitleGetLength(lua_State* L) {
    const Subtitle* subtitle = TakeSubtitle(L);
    const PlaybackController* controller = subtitle != nullptr ? subtitle->mpController.get() : nullptr;
    lua_pushnumber(L, controller != nullptr ? controller->mLength : 0.0f);
    return 1;
}

int luaSubtitleBindDisplayAgent(lua_State* L) {
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 2);
    Subtitle* subtitle = TakeSubtitle(L);
    if (subtitle == nullptr || !agent) return 0;
    subtitle->BindDisplayAgent(agent);
    return 0;
}

int luaSubtitleUnbindDisplayAgent(lua_State* L) {
    Ptr<Agent> agent = BindingArguments::AgentArgument(L, 2);
    const Subtitle* subtitle = TakeSubtitle(L);
    if (subtitle == nullptr || !agent) return 0;
    // The agent's text object lets go of its controller; the subtitle keeps the agent.
    AgentTextObject::SetController(agent.get(), Ptr<PlaybackController>());
    return 0;
}

int luaSubtitleAdvanceToEnd(lua_State* L) {
    if (Subtitle* subtitle = TakeSubtitle(L)) subtitle->AdvanceToEnd();
    return 0;
}

int luaAdvanceActiveSubtitles(lua_State* L) {
    lua_settop(L, 0);
    Subtitle::AdvanceActiveSubtitles();
    return 0;
}

}  // namespace


#define VH_SUBTITLE(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaSubtitle, lua##name, #name)
VH_SUBTITLE(SubtitleSetCreateCallback);
VH_SUBTITLE(SubtitleSetDestroyCallback);
VH_SUBTITLE(SubtitleSetBeginSequenceCallback);
VH_SUBTITLE(SubtitleSetEndSequenceCallback);
VH_SUBTITLE(SubtitleGetPrefix);
VH_SUBTITLE(SubtitleGetText);
VH_SUBTITLE(SubtitleGetTextComments);
VH_SUBTITLE(SubtitleGetLangResID);
VH_SUBTITLE(SubtitleGetAgentName);
VH_SUBTITLE(SubtitleGetDlgInstanceID);
VH_SUBTITLE(SubtitleGetController);
VH_SUBTITLE(SubtitleGetContribution);
VH_SUBTITLE(SubtitleGetLength);
VH_SUBTITLE(SubtitleBindDisplayAgent);
VH_SUBTITLE(SubtitleUnbindDisplayAgent);
VH_SUBTITLE(SubtitleAdvanceToEnd);
VH_SUBTITLE(AdvanceActiveSubtitles);
