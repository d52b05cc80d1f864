// Script functions over the localized lines of both language-database generations. Names beginning with
// "Language" work on the legacy generation (a LanguageDatabase of LanguageResource records, one of them the
// game's database); names beginning with "Lang" on the current one (the loaded LanguageDB databases, searched
// together by line id) or on the subtitle of the line being spoken. Also: the game language, and phoneme
// animations of a lip-sync table. Plain globals of the language slot.
//
// A database that does not load, or a line that is not there, gives each function's neutral result ("",
// nil, 0, false or nothing); only the resource-argument readers report (a wrong kind of argument).
//
// Legacy line ids are script numbers truncated toward zero; current line ids are decimal texts (a number
// counts as its text), read with LanguageRes::ParseDecimalID: a text without leading digits, or a number
// past 0xFFFFFFFF, names no line.
//
// Adding a phoneme animation or chore makes the phoneme's entry in the table when it is new.
#include <cstdint>
#include <lua.hpp>

#include "acting/PhonemeTable.h"
#include "animation/Animation.h"
#include "bindings/BindingArguments.h"
#include "chore/Chore.h"
#include "dialog/text/DialogUtils.h"
#include "foundation/EngineConstants.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResource.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "sound/SoundData.h"
#include "subtitle/Subtitle.h"

LuaFunctionCollection gLuaCollectionLuaLanguage;

namespace {

int PushLanguageText(lua_State* L, const String& text) {
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

// The legacy database argument at `index`, loaded now when it can be (null when it does not load).
struct LegacyDatabaseArgument {
    Handle<LanguageDatabase> mHandle;
    LanguageDatabase* Get() const { return mHandle.GetObject(); }
};
LegacyDatabaseArgument ReadLegacyDatabase(lua_State* L, int index) {
    return {ScriptManager::GetResourceHandle<LanguageDatabase>(L, index)};
}

// The record of (database, id) arguments 1 and 2; null when the database does not load or has no such
// record. The stack is left as it is.
LanguageResource* LegacyRecordArgument(lua_State* L, LegacyDatabaseArgument& database) {
    database = ReadLegacyDatabase(L, 1);
    const int32_t id = BindingArguments::Int32(L, 2);
    LanguageDatabase* db = database.Get();
    return db != nullptr ? db->GetResource(id) : nullptr;
}

// The record that (database, file name) arguments 1 and 2 find by its animation, voice or decimal id.
LanguageResource* LegacyRecordByFile(lua_State* L, LegacyDatabaseArgument& database) {
    database = ReadLegacyDatabase(L, 1);
    const String file = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    LanguageDatabase* db = database.Get();
    return db != nullptr ? db->GetResourceByFile(file) : nullptr;
}

// A current line by the id text of argument 1, in its database's best localization.
struct CurrentLine {
    const LanguageRes* mpLine = nullptr;
    LocalizeInfo mWanted;
};
CurrentLine FindCurrentLine(const String& idText) {
    CurrentLine found;
    Ptr<LanguageDB> database;
    const LanguageRes* line =
        LanguageDB::FindResourceGlobalLoadingLanguage(LanguageRes::ParseDecimalID(idText.c_str()), &database, true);
    if (line == nullptr || !database) return found;
    found.mpLine = line;
    found.mWanted = database->GetActiveLocalizations();
    return found;
}

// ---- Legacy generation.

int luaLanguageSetDatabase(lua_State* L) {
    LegacyDatabaseArgument database = ReadLegacyDatabase(L, 1);
    lua_settop(L, 0);
    const LanguageDatabase* db = database.Get();
    if (db == nullptr) return 0;
    const String name = db->mName;
    if (PropertySet* preferences = EngineProperties::GetPreferences())
        preferences->SetKeyValue(kPropKeyGameLangDB, name);
    LanguageDatabase::SetGameLangDB(name);
    return 0;
}

int luaLanguageGetDatabase(lua_State* L) {
    lua_settop(L, 0);
    Handle<LanguageDatabase> game = LanguageDatabase::GetGameLangDB();
    if (game.GetObject() == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushHandle(L, game);
    if (lua_gettop(L) == 0) lua_pushnil(L);
    return 1;
}

int luaLanguageGetCurLanguage(lua_State* L) {
    lua_settop(L, 0);
    const Handle<LanguageDatabase> game = LanguageDatabase::GetGameLangDB();
    String name;
    if (const LanguageDatabase* db = game.GetObject()) {
        name = db->mName;
        name.RemoveExtension();
    }
    return PushLanguageText(L, name);
}

int luaLanguageDatabaseAdd(lua_State* L) {
    LegacyDatabaseArgument database = ReadLegacyDatabase(L, 1);
    const String text = BindingArguments::Text(L, 2);
    const Handle<Animation> animation = ScriptManager::GetResourceHandle<Animation>(L, 3);
    const Handle<SoundData> voice = ScriptManager::GetResourceHandle<SoundData>(L, 4);
    lua_settop(L, 0);
    LanguageDatabase* db = database.Get();
    if (db == nullptr) return 0;
    // The legacy database hands out no new records in this engine, so nothing below runs today.
    if (LanguageResource* record = db->AddResource(-1)) {
        record->SetText(text);
        record->SetAnimation(animation);
        record->SetVoiceData(voice);
        record->SetShared(false);
    }
    return 0;
}

int luaLanguageGetResource(lua_State* L) {
    LegacyDatabaseArgument database;
    LanguageResource* record = LegacyRecordArgument(L, database);
    lua_settop(L, 0);
    if (record != nullptr) {
        Ptr<ScriptObject> object = ScriptManager::RetrieveScriptObject(
            record, MetaClassDescription_Typed<LanguageResource>::GetMetaClassDescription());
        if (object) {
            object->PushTable(L, false);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int luaLanguageGetRecordLipSyncIgnoreText(lua_State* L) {
    LegacyDatabaseArgument database;
    const LanguageResource* record = LegacyRecordArgument(L, database);
    lua_settop(L, 0);
    lua_pushboolean(L,
                    record != nullptr && (record->mFlags.mFlags & LanguageResource::eLipsyncIgnoreText) != 0);
    return 1;
}

int luaLanguageGetTextFromID(lua_State* L) {
    LegacyDatabaseArgument database;
    const LanguageResource* record = LegacyRecordArgument(L, database);
    const bool strip = BindingArguments::Count(L) >= 3 ? BindingArguments::Truth(L, 3)
                                                       : BindingArguments::StripCommentsSetting();
    lua_settop(L, 0);
    String text = record != nullptr ? record->GetText() : String();
    if (strip) DialogUtils::RemoveAllComments(text);
    return PushLanguageText(L, text);
}

int luaLanguageGetTextFromFile(lua_State* L) {
    LegacyDatabaseArgument database;
    const LanguageResource* record = LegacyRecordByFile(L, database);
    return PushLanguageText(L, record != nullptr ? record->GetText() : String());
}

int luaLanguageGetPrefixFromFile(lua_State* L) {
    LegacyDatabaseArgument database;
    const LanguageResource* record = LegacyRecordByFile(L, database);
    return PushLanguageText(L, record != nullptr ? record->GetPrefix() : String());
}

int luaLanguageGetIDFromFile(lua_State* L) {
    LegacyDatabaseArgument database;
    const LanguageResource* record = LegacyRecordByFile(L, database);
    lua_pushinteger(L, record != nullptr ? record->GetID() : 0);
    return 1;
}

int luaLanguageSetAnimationFile(lua_State* L) {
    LegacyDatabaseArgument database;
    LanguageResource* record = LegacyRecordArgument(L, database);
    const String name = BindingArguments::Text(L, 3);
    lua_settop(L, 0);
    if (record == nullptr) return 0;
    // The name is taken as it is: no extension is added.
    Handle<Animation> animation;
    animation = ResourceAddress(name);
    record->SetAnimation(animation);
    return 0;
}

// ---- Current generation.

int luaLangGetCurLanguage(lua_State* L) {
    lua_settop(L, 0);
    String language = LanguageDB::GetGameLanguage();
    language.ToLower();
    return PushLanguageText(L, language);
}

int luaLangSetCurLanguage(lua_State* L) {
    const String language = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    LanguageDB::SetGameLanguage(language);
    return 0;
}

int luaLangGetPrefixFromID(lua_State* L) {
    const String id = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    const CurrentLine found = FindCurrentLine(id);
    return PushLanguageText(
        L, found.mpLine != nullptr ? found.mpLine->GetPrefix(found.mWanted, false) : String());
}

int luaLangGetTextFromID(lua_State* L) {
    const String id = BindingArguments::Text(L, 1);
    const bool strip = BindingArguments::Count(L) >= 2 ? BindingArguments::Truth(L, 2)
                                                       : BindingArguments::StripCommentsSetting();
    lua_settop(L, 0);
    const CurrentLine found = FindCurrentLine(id);
    String text = found.mpLine != nullptr ? found.mpLine->GetText(found.mWanted, false) : String();
    if (strip) DialogUtils::RemoveAllComments(text);
    return PushLanguageText(L, text);
}

int luaLangAdvanceCurrentLine(lua_State* L) {
    const int32_t instance = BindingArguments::Count(L) >= 1 ? BindingArguments::Int32(L, 1) : -1;
    lua_settop(L, 0);
    if (instance == -1) {
        Subtitle::AdvanceActiveSubtitles();
    } else if (Subtitle* subtitle = Subtitle::ActiveSubtitleByDialogInstanceID(instance)) {
        subtitle->AdvanceToEnd();
    }
    return 0;
}

int luaPhonemeTableAddAnimation(lua_State* L) {
    const Handle<PhonemeTable> table = ScriptManager::GetResourceHandle<PhonemeTable>(L, 1);
    const HandleBase entry = ScriptManager::GetResourceHandle(L, 3);
    const Symbol phoneme(BindingArguments::Text(L, 2));
    lua_settop(L, 0);
    PhonemeTable* object = table.GetObject();
    if (object == nullptr || entry.GetHandleObjectPointer() == nullptr) return 0;
    const MetaClassDescription* type = entry.GetHandleMetaClassDescription();
    if (type == MetaClassDescription_Typed<Animation>::GetMetaClassDescription())
        object->AddPhonemeAnimation(phoneme, Handle<Animation>(entry));
    else if (type == MetaClassDescription_Typed<Chore>::GetMetaClassDescription())
        object->AddPhonemeChore(phoneme, Handle<Chore>(entry));
    return 0;
}

}  // namespace

#define VH_LANGUAGE(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaLanguage, lua##name, #name)
VH_LANGUAGE(LanguageSetDatabase);
VH_LANGUAGE(LanguageGetDatabase);
VH_LANGUAGE(LanguageGetCurLanguage);
VH_LANGUAGE(LanguageDatabaseAdd);
VH_LANGUAGE(LanguageGetResource);
VH_LANGUAGE(LanguageGetRecordLipSyncIgnoreText);
VH_LANGUAGE(LanguageGetTextFromID);
VH_LANGUAGE(LanguageGetTextFromFile);
VH_LANGUAGE(LanguageGetPrefixFromFile);
VH_LANGUAGE(LanguageGetIDFromFile);
VH_LANGUAGE(LanguageSetAnimationFile);
VH_LANGUAGE(LangGetCurLanguage);
VH_LANGUAGE(LangSetCurLanguage);
VH_LANGUAGE(LangGetPrefixFromID);
VH_LANGUAGE(LangGetTextFromID);
VH_LANGUAGE(LangAdvanceCurrentLine);
VH_LANGUAGE(PhonemeTableAddAnimation);
