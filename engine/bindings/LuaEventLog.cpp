// Script functions over the event logs: named logs that store the events the event logger delivers (those
// of the engine and those scripts log) into event storages, filtered by tags; events logged by scripts;
// queries of a storage by tag and value; deletion of the events after a marker; forced page flushes; the
// per-run session logs; and the upload of logs through the session log floor's manager and uploader. Plain
// globals; every function runs on the main thread.
//
// Tag tables and criteria are walked with copies of their keys and values, so a number key is never turned
// into text under the walk. A tag argument that is not a table registers nothing: an empty include set would
// accept every event. Log, session base and upload names are bare names (no folder, location or parent
// part); any other name registers, creates or uploads nothing. Nothing of an event, a value or a log name
// is ever printed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <vector>

#include "bindings/BindingArguments.h"
#include "containers/Set.h"
#include "eventlog/EventLoggerEvent.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "eventlog/session/EventLogMgr.h"
#include "eventlog/session/EventLogUploader.h"
#include "eventlog/session/SessionEventLog.h"
#include "foundation/EventLogger.h"
#include "foundation/Metrics.h"
#include "resource/StartupFiles.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/address/ResourceAddress.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaEventLog;

namespace {

using BindingArguments::ReportChannel;

constexpr unsigned int kEventLogLastStorageID = 4294967295u;
constinit const Symbol kEventLogTimeKey("Time");
// How many distinct Symbol values one query result shares among its records at most.
constexpr size_t kEventLogSharedSymbols = 32;

// A log, session base or upload name: not empty, no folder or location part ('/', '\\', ':', '<', '>'), no
// control character, and neither "." nor "..". A "_res" name is refused with a line saying why.
bool EventLogIsBareName(const char* function, const String& name) {
    if (name.empty() || name == String(".") || name == String("..")) return false;
    // The log's files begin with its name, and the framer mounts a folder holding a "_res" name.
    if (StartupFiles::IsResourceSetName(name)) {
        Console_Printf("%s: refused \"%.120s\": a log's files begin with its name, and the framer mounts a folder "
                       "holding a \"_res\" name as a resource set's\n",
                       function, name.c_str());
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || c == '<' || c == '>' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// A value at `index` read as a tag: a string or a number is hashed, a Symbol value copied; anything else is
// the empty Symbol with the reader's report.
Symbol EventLogTagAt(lua_State* L, int index) {
    return ScriptManager::PopSymbol(L, index);
}

// The tags a table argument holds as its values (the keys are ignored); values that are neither text, a
// number nor a Symbol are skipped. False, with the report, when the argument is not a table.
bool EventLogReadTags(lua_State* L, int index, Set<Symbol>& tags) {
    if (lua_type(L, index) != LUA_TTABLE) {
        BindingArguments::ReportScriptError();
        return false;
    }
    const int table = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER || ScriptManager::IsSymbol(L, -1)) {
            lua_pushvalue(L, -1);  // read a copy: the value in the slot stays as it is
            tags.insert(EventLogTagAt(L, lua_gettop(L)));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);  // the value; the key stays for the next step
    }
    return true;
}

// A data value read as the stored events hold it: a number (or a text that reads as one) is a double, any
// other value a Symbol.
EventData EventLogValueAt(lua_State* L, int index) {
    int isNumber = 0;
    const lua_Number number = lua_tonumberx(L, index, &isNumber);
    if (isNumber) return EventData(static_cast<double>(number), eEventSeverity_Normal);
    return EventData(EventLogTagAt(L, index), eEventSeverity_Normal);
}

// The storage an argument names, when it resolves and loads; null otherwise.
EventStorage* EventLogStorageOf(const Handle<EventStorage>& storage) {
    if (storage.IsEmpty() || storage.IsNotFound()) return nullptr;
    return storage.GetObject();
}

EventLog_Store* EventLogNamed(const String& name) {
    EventLogMgr* manager = EventLogMgr::Get();
    return manager != nullptr ? manager->GetEventLog(name).get() : nullptr;
}

struct EventLogCriterion {
    Symbol mTag;
    bool mbAnyValue = true;
    EventData mValue;
};

// One criterion from the table at `index`: the string keys "tag" and "data"; other keys are ignored.
EventLogCriterion EventLogReadCriterion(lua_State* L, int index) {
    EventLogCriterion criterion;
    const int table = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const char* key = lua_tostring(L, -2);  // already a string: reading it changes nothing
            const int value = lua_gettop(L);
            if (std::strcmp(key, "tag") == 0) {
                criterion.mTag = EventLogTagAt(L, value);
            } else if (std::strcmp(key, "data") == 0) {
                criterion.mValue = EventLogValueAt(L, value);
                criterion.mbAnyValue = false;
            }
        }
        lua_pop(L, 1);
    }
    return criterion;
}

// One query match, copied out of the storage so that the result table is built without its locks.
struct EventLogMatch {
    unsigned int mID;
    Symbol mTag;
    uint8_t mKind;
    double mNumber;
    Symbol mSymbol;
};

// A log's storage named by a script: the event log's own files, which these functions alone read for a
// script (every other road finds no engine file).
Handle<EventStorage> StorageArgument(lua_State* L, int index) {
    const EngineFileReader reader(EngineFileWriter::kEventStorage);
    return ScriptManager::GetResourceHandle<EventStorage>(L, index);
}

int luaEventLogCreate(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String name = BindingArguments::Text(L, 1);
    EventLogMgr* manager = EventLogMgr::Get();
    if (manager == nullptr || !EventLogIsBareName("EventLogCreate", name)) {
        lua_settop(L, 0);
        if (manager != nullptr) BindingArguments::ReportScriptError();
        return 0;
    }
    if (manager->GetEventLog(SessionEventLog::GetSessionEventLogNameFromLogName(name))) {
        lua_settop(L, 0);
        BindingArguments::ReportScriptError(ReportChannel::eNone);
        return 0;
    }
    Set<Symbol> tags;
    const bool haveTags = EventLogReadTags(L, 2, tags);
    Handle<EventStorage> storage;
    if (count >= 3) {
        storage = StorageArgument(L, 3);
        if (count >= 4)
            if (EventStorage* object = EventLogStorageOf(storage))
                object->SetStoragePageSize(BindingArguments::Int32(L, 4));
    }
    lua_settop(L, 0);
    if (!haveTags) return 0;
    if (count < 3) {
        ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
        if (cache == nullptr) return 0;
        String storageName = name;
        storageName.SetExtension("estore");
        // Nor one whose storage shares the symbol of a file start-up reads.
        if (StartupFiles::IsStartupFileName(storageName)) {
            Console_Printf("EventLogCreate: refused \"%.120s\": its storage would be found as a file start-up reads\n",
                           name.c_str());
            return 0;
        }
        const ResourceAddress address(storageName);
        const MetaClassDescription* type =
            MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription();
        // The log this one replaces goes first, so that its sink lets go of the old storage.
        manager->RemoveEventLog(name);
        auto* object = new EventStorage(nullptr);
        object->SetName(storageName);
        {
            // The new storage takes the place of the one cached under the name, which is destroyed. One that
            // another log still stores into cannot go: the new log shares it.
            EventLoggerImpl::LoggerLockScope lock;
            const HandleBase cached = cache->FindCachedObject(address);
            HandleObjectInfo* info =
                cached.IsEmpty() || cached.IsNotFound() ? nullptr : cached.GetHandleObjectInfo();
            if (info != nullptr && info->mpClassDescription != type) {
                info = nullptr;  // the name is cached as another type: nothing is registered
            } else if (info != nullptr && info->mpObject.load() != nullptr && !info->Unload()) {
                storage.SetObject(info);
            } else {
                const HandleBase added = cache->AddCachedObject(address, object, type);
                if (!added.IsEmpty() && !added.IsNotFound()) storage.SetObject(added.GetHandleObjectInfo());
            }
        }
        if (storage.IsEmpty() || storage.GetHandleObjectInfo()->mpObject.load() != object) delete object;
    }
    if (EventLogStorageOf(storage) == nullptr) return 0;
    manager->AddEventLog(name, storage, tags, tags);
    return 0;
}

int luaEventLogAddTags(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    Set<Symbol> eventTags, dataTags;
    EventLogReadTags(L, 2, eventTags);
    EventLogReadTags(L, 3, dataTags);
    lua_settop(L, 0);
    EventLog_Store* log = EventLogNamed(name);
    if (log == nullptr) return 0;
    // The sink is registered: its filters change under the logger's lock.
    EventLoggerImpl::LoggerLockScope lock;
    for (const Symbol& tag : eventTags) log->mEventFilter.AddIncludeType(tag);
    for (const Symbol& tag : dataTags) log->mDataFilter.AddIncludeType(tag);
    return 0;
}

int luaEventLogActive(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, EventLogNamed(name) != nullptr);
    return 1;
}

int luaEventLogRemove(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    if (EventLogMgr* manager = EventLogMgr::Get()) manager->RemoveEventLog(name);
    return 0;
}

// The symbol of a text key. Scripts log the same few keys over and over, and hashing a key costs more than
// comparing its bytes with the last one's: the last key of the thread and its symbol are kept. The hash is
// taken straight from the script's string (NUL-terminated, so it stops where a String's would).
Symbol EventLogTextKey(lua_State* L, int index) {
    struct LastKey {
        size_t mLength = 0;  // 0: none kept
        char mBytes[32];
        Symbol mSymbol;
    };
    thread_local LastKey last;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    if (length != 0 && length == last.mLength && std::memcmp(text, last.mBytes, length) == 0) return last.mSymbol;
    const Symbol symbol(text);
    if (length <= sizeof last.mBytes) {
        std::memcpy(last.mBytes, text, length);
        last.mLength = length;
        last.mSymbol = symbol;
    }
    return symbol;
}

int luaCreateEventLogEvent(lua_State* L) {
    const int keyType = lua_type(L, 1);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) {
        lua_settop(L, 0);
        BindingArguments::ReportScriptError();
        return 0;
    }
    // A number key is written out as text first (the argument stays a number).
    const Symbol key = keyType == LUA_TSTRING ? EventLogTextKey(L, 1) : Symbol(BindingArguments::Text(L, 1));
    const bool addTime = lua_gettop(L) >= 3 && lua_toboolean(L, 3) != 0;
    const EventData value = EventLogValueAt(L, 2);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    if (addTime)
        EventLogger::AddEventData(kEventLogTimeKey, static_cast<double>(Metrics::mTotalTime),
                                  eEventSeverity_Normal, eEventDataUpdate_Sum);
    EventLogger::AddEventData(
        key, value, value.mDataType == EventData::eDouble ? eEventDataUpdate_Sum : eEventDataUpdate_Add);
    EventLogger::EndEvent();
    return 0;
}

int luaQueryEventLog(lua_State* L) {
    std::vector<EventLogCriterion> criteria;
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            if (lua_type(L, -1) == LUA_TTABLE)
                criteria.push_back(EventLogReadCriterion(L, -1));
            else
                criteria.push_back(EventLogCriterion());
            lua_pop(L, 1);
        }
    } else {
        BindingArguments::ReportScriptError();
    }
    // By tag value; criteria of one tag keep their reading order.
    std::stable_sort(criteria.begin(), criteria.end(),
                     [](const EventLogCriterion& a, const EventLogCriterion& b) {
                         return a.mTag.GetCRC() < b.mTag.GetCRC();
                     });
    const Handle<EventStorage> storage = StorageArgument(L, 1);
    lua_settop(L, 0);
    std::vector<EventLogMatch> matches;
    if (EventStorage* object = EventLogStorageOf(storage); object != nullptr && !criteria.empty()) {
        // The walk holds the logger's lock: no event is stored or trimmed while the copies are taken.
        EventLoggerImpl::LoggerLockScope lock;
        for (EventLoggerEvent& event : *object) {
            for (const EventLogCriterion& criterion : criteria) {
                const EventLoggerEvent::TypeHeader* header = event.FindTypeHeader(criterion.mTag);
                if (header == nullptr) continue;
                for (const EventData* data = header->mpFirstData; data != nullptr; data = data->mpNext) {
                    if (!criterion.mbAnyValue && !(*data == criterion.mValue)) continue;
                    EventLogMatch match{event.mEventID, criterion.mTag, data->mDataType, 0.0, Symbol()};
                    if (data->mDataType == EventData::eSymbol)
                        match.mSymbol = data->AsSymbol();
                    else if (data->mDataType == EventData::eInt)
                        match.mNumber = static_cast<double>(data->AsInt());
                    else
                        match.mNumber = data->AsDouble();
                    matches.push_back(match);
                }
            }
        }
    }
    lua_createtable(L, static_cast<int>(std::min<size_t>(matches.size(), 1u << 24)), 0);
    const int result = lua_gettop(L);
    // The field names, and one Symbol value per distinct tag or Symbol item (records share it), on the stack.
    lua_pushliteral(L, "id");
    lua_pushliteral(L, "tag");
    lua_pushliteral(L, "data");
    const int names = result + 1;
    std::vector<std::pair<uint64_t, int>> symbolSlots;
    auto slotOf = [&symbolSlots](const Symbol& symbol) {
        for (const auto& [crc, slot] : symbolSlots)
            if (crc == symbol.GetCRC()) return slot;
        return 0;
    };
    auto share = [&](const Symbol& symbol) {
        if (slotOf(symbol) != 0 || symbolSlots.size() >= kEventLogSharedSymbols || !lua_checkstack(L, 8))
            return;
        ScriptManager::PushSymbol(L, symbol);
        symbolSlots.emplace_back(symbol.GetCRC(), lua_gettop(L));
    };
    for (const EventLogMatch& match : matches) {
        share(match.mTag);
        if (match.mKind == EventData::eSymbol) share(match.mSymbol);
    }
    auto pushSymbol = [&](const Symbol& symbol) {
        if (const int slot = slotOf(symbol))
            lua_pushvalue(L, slot);
        else
            ScriptManager::PushSymbol(L, symbol);
    };
    lua_Integer index = 0;
    for (const EventLogMatch& match : matches) {
        lua_createtable(L, 0, 3);
        lua_pushvalue(L, names);
        lua_pushnumber(L, static_cast<lua_Number>(match.mID));
        lua_rawset(L, -3);
        lua_pushvalue(L, names + 1);
        pushSymbol(match.mTag);
        lua_rawset(L, -3);
        lua_pushvalue(L, names + 2);
        if (match.mKind == EventData::eSymbol)
            pushSymbol(match.mSymbol);
        else
            lua_pushnumber(L, static_cast<lua_Number>(match.mNumber));
        lua_rawset(L, -3);
        lua_rawseti(L, result, ++index);
    }
    lua_settop(L, result);
    return 1;
}

int luaDeleteAllEventsAfterEvent(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const bool inclusive = count >= 4 && lua_toboolean(L, 4);
    const Handle<EventStorage> storage = StorageArgument(L, 1);
    const Symbol tag = EventLogTagAt(L, 2);
    const EventData marker = EventLogValueAt(L, 3);
    lua_settop(L, 0);
    EventStorage* object = EventLogStorageOf(storage);
    if (object == nullptr) {
        BindingArguments::ReportScriptError(ReportChannel::eNone);
        return 0;
    }
    unsigned int markerID = kEventLogLastStorageID;
    {
        EventLoggerImpl::LoggerLockScope lock;
        for (EventLoggerEvent& event : *object) {
            const EventLoggerEvent::TypeHeader* header = event.FindTypeHeader(tag);
            if (header != nullptr && header->Find(marker) != nullptr) {
                markerID = event.mEventID;
                break;
            }
        }
    }
    // Without a marker nothing goes, with or without the inclusive switch.
    if (markerID == kEventLogLastStorageID) return 0;
    const unsigned int first = inclusive ? markerID : markerID + 1;
    if (first < kEventLogLastStorageID) object->DeleteEvents(first, kEventLogLastStorageID);
    return 0;
}

int luaForceEventLogFlushPage(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    if (EventLog_Store* log = EventLogNamed(name))
        if (EventStorage* object = EventLogStorageOf(log->mhStorage)) object->_FlushCurrentPage();
    return 0;
}

int luaGetSessionEventLogName(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    const String session = SessionEventLog::GetSessionEventLogNameFromLogName(name);
    lua_pushlstring(L, session.c_str(), session.size());
    return 1;
}

// Keeps its arguments: they come back ahead of the result.
int luaEventLogGetActiveSessionLogName(lua_State* L) {
    const String session = SessionEventLog::GetSessionEventLogNameFromLogName(String("session"));
    if (EventLogNamed(session) != nullptr)
        lua_pushlstring(L, session.c_str(), session.size());
    else
        lua_pushnil(L);
    return lua_gettop(L);
}

int luaCreateSessionEventLog(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    Set<Symbol> eventTags, dataTags;
    const bool haveEventTags = EventLogReadTags(L, 2, eventTags);
    const bool haveDataTags = EventLogReadTags(L, 3, dataTags);
    lua_settop(L, 0);
    bool created = false;
    if (!EventLogIsBareName("CreateSessionEventLog", name))
        BindingArguments::ReportScriptError();
    else if (haveEventTags && haveDataTags && EventLogMgr::Get() != nullptr)
        created = SessionEventLog::CreateSessionEventLog(name, eventTags, dataTags);
    lua_pushboolean(L, created);
    return 1;
}

int luaUploadEventLog(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    if (!EventLogIsBareName("UploadEventLog", name) || EventLogNamed(name) == nullptr) {
        BindingArguments::ReportScriptError(ReportChannel::eNone);
        return 0;
    }
    EventLogMgr::Get()->UploadEventLog(name, false, false);
    return 0;
}

int luaUploadEventLogResource(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    const Handle<EventStorage> storage = StorageArgument(L, 2);
    lua_settop(L, 0);
    bool queued = false;
    if (!EventLogIsBareName("UploadEventLogResource", name) || EventLogStorageOf(storage) == nullptr)
        BindingArguments::ReportScriptError(ReportChannel::eNone);
    else
        queued = EventLogMgr::UploadEventStorage(name, storage, false, false);
    lua_pushboolean(L, queued);
    return 1;
}

int luaRegisterEventLogForUpload(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    EventLogUploader* uploader = EventLogUploader::Get();
    bool registered = false;
    if (!EventLogIsBareName("RegisterEventLogForUpload", name))
        BindingArguments::ReportScriptError();
    else if (uploader != nullptr)
        registered = uploader->RegisterEventLogForUpload(name);
    lua_pushboolean(L, registered);
    return 1;
}

int luaSessionLogUploadSetEnabled(lua_State* L) {
    const bool enabled = lua_toboolean(L, 1);
    lua_settop(L, 0);
    if (EventLogUploader* uploader = EventLogUploader::Get()) uploader->mbUploadEnabled = enabled;
    return 0;
}

int luaSessionLogProcess(lua_State* L) {
    const bool noUpload = lua_toboolean(L, 1);
    lua_settop(L, 0);
    EventLogUploader* uploader = EventLogUploader::Get();
    lua_pushboolean(L, uploader != nullptr && uploader->ProcessEventLogs(noUpload));
    return 1;
}

}  // namespace

#define VH_EVENTLOG(name) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaEventLog, lua##name, #name)
#define VH_EVENTLOG_AS(name, function) \
    LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaEventLog, function, #name)
VH_EVENTLOG(EventLogGetActiveSessionLogName);
VH_EVENTLOG(EventLogActive);
VH_EVENTLOG(EventLogRemove);
VH_EVENTLOG(EventLogAddTags);
VH_EVENTLOG(EventLogCreate);
VH_EVENTLOG(UploadEventLogResource);
VH_EVENTLOG(UploadEventLog);
VH_EVENTLOG(CreateEventLogEvent);
VH_EVENTLOG(SessionLogUploadSetEnabled);
VH_EVENTLOG(SessionLogProcess);
VH_EVENTLOG(QueryEventLog);
VH_EVENTLOG(DeleteAllEventsAfterEvent);
VH_EVENTLOG(ForceEventLogFlushPage);
VH_EVENTLOG_AS(ProcessLogsForUpload, luaSessionLogProcess);
VH_EVENTLOG(RegisterEventLogForUpload);
VH_EVENTLOG_AS(SetEventLogUploadEnable, luaSessionLogUploadSetEnabled);
VH_EVENTLOG(GetSessionEventLogName);
VH_EVENTLOG(CreateSessionEventLog);
