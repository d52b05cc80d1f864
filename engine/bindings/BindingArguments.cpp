#include "bindings/BindingArguments.h"

#include <lua.hpp>

#include <cstdio>

#include "animation/PlaybackController.h"
#include "localization/LanguageResource.h"
#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace BindingArguments {

int Count(lua_State* L) {
    return lua_gettop(L);
}

int32_t Int32(lua_State* L, int index) {
    return ToInt32(lua_tonumberx(L, index, nullptr));
}

int32_t ToInt32(double value) {
    return ScriptManager::NumberToInt32(value);
}

float Float(lua_State* L, int index) {
    return static_cast<float>(lua_tonumberx(L, index, nullptr));
}

String Text(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return String(text, length);
    }
    if (type == LUA_TNUMBER) {
        // Written here rather than converted in place, so that the argument stays a number.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.14g", static_cast<double>(lua_tonumberx(L, index, nullptr)));
        return String(buffer);
    }
    return String();
}

bool Truth(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

bool FlagOr(lua_State* L, int index, bool absent) {
    return lua_gettop(L) < index ? absent : Truth(L, index);
}

bool StripCommentsSetting() {
    static const Symbol key(LanguageResource::msStripCommentsKey);
    PropertySet* preferences = EngineProperties::GetPreferences();
    if (preferences == nullptr) return true;
    const bool* strip = preferences->FindKeyValue<bool>(key);
    return strip == nullptr || *strip;
}

std::vector<std::pair<String, String>> RemapPairsFrom(lua_State* L, int first) {
    std::vector<std::pair<String, String>> pairs;
    const int count = lua_gettop(L);
    for (int i = first < 1 ? 1 : first; i < count; i += 2) pairs.emplace_back(Text(L, i), Text(L, i + 1));
    return pairs;
}

std::vector<std::pair<String, String>> RemapPairsOfEvenCount(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 2 || count % 2 != 0) return {};
    return RemapPairsFrom(L, 1);
}

Ptr<Agent> AgentArgument(lua_State* L, int index) {
    return ScriptManager::GetAgentObject(L, index);
}

int PushAgentTable(lua_State* L, Agent* agent) {
    if (agent == nullptr) return 0;
    Ptr<ScriptObject> record =
        ScriptManager::RetrieveScriptObject(agent, MetaClassDescription_Typed<Agent>::GetMetaClassDescription());
    if (!record || !lua_checkstack(L, 4)) return 0;
    record->PushTable(L, false);
    return 1;
}

Ptr<PlaybackController> ControllerArgument(lua_State* L, int index) {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(L, index, false);
    return Ptr<PlaybackController>(record ? record->GetObjectPtr<PlaybackController>() : nullptr);
}

int PushControllerTable(lua_State* L, PlaybackController* controller) {
    if (controller == nullptr || !lua_checkstack(L, 4)) {
        lua_pushnil(L);
        return 1;
    }
    Ptr<ScriptObject> record = ScriptManager::PushObject<PlaybackController>(L, controller);
    return 1;
}

void ReportScriptError(ReportChannel channel) {
    if (channel == ReportChannel::eScriptError)
        ScriptManager::ReportScriptError();
    else
        ConsoleBase::SetTags(0, nullptr);
}

}  // namespace BindingArguments
