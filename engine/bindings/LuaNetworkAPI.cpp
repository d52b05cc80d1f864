// Script functions of back-end credentials, cloud synchronization and resource uploads. Plain globals.
// Services answer on the "HTTP" worker; their answers reach scripts only on the main thread: completion
// names through the LuaCallback queue, an upload's results through a cell the waiting thread's sleep
// handler polls, content progress through a record a script thread polls. Names that become files or
// documents (locations, resources) must be bare names; field values are never logged.
#include "bindings/LuaNetworkAPI.h"

#include <atomic>
#include <cstdint>
#include <lua.hpp>
#include <map>
#include <memory>
#include <mutex>

#include "bindings/BindingArguments.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "net/CloudLocation.h"
#include "net/NetworkCloudSync.h"
#include "net/NetworkIdentificationMgr.h"
#include "net/NetworkResourceMgr.h"
#include "resource/ResourceFramer.h"
#include "script/ScriptLimits.h"
#include "script/LuaCallback.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"
#include "script/ScriptStoredValues.h"
#include "script/ScriptThread.h"
#include "sound/system/SoundSystem.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"

LuaFunctionCollection gLuaCollectionLuaNetworkAPI;

// Set by "NetworkAPICloudCancelAll", cleared by each synchronization these functions start; the content
// progress report answers it to the transfer layer on the worker.
std::atomic<bool> gNetworkAPILocalCloudCancel{false};

namespace {

// One path component, not "." or "..", no separator, control byte or ":" (so no scheme), at most 255 bytes.
bool NetworkAPIBareName(const String& name) {
    return CloudLocation::IsPlainName(name.c_str(), name.length()) && name.find(':') == String::npos;
}

// The string-keyed entries of the table at index as texts; keys that are not strings are skipped (a copy of
// the key is converted, so the walk survives). False for a value that is not a table.
bool NetworkAPITableFields(lua_State* L, int index, Map<String, String>* fields, Set<String>* values) {
    if (!lua_istable(L, index)) return false;
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const bool keyIsText = lua_type(L, -2) == LUA_TSTRING;
        const String value = BindingArguments::Text(L, -1);
        if (values != nullptr) values->insert(value);
        if (fields != nullptr && keyIsText) {
            lua_pushvalue(L, -2);
            size_t length = 0;
            const char* key = lua_tolstring(L, -1, &length);
            (*fields)[String(key, length)] = value;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return true;
}

// ---- Credentials.

}  // namespace

void LuaNetworkAPIHandlers::Identification(Set<String>&, const String& error, void* userData) {
    auto* name = static_cast<String*>(userData);
    if (name == nullptr) return;
    if (!error.empty())
        LuaCallback::QueueCallAndDelete(new LuaCallback(*name, false, error));
    else
        LuaCallback::QueueCallAndDelete(new LuaCallback(*name, true, 0));
    delete name;
}

namespace {

int luaNetworkAPILoadCredentials(lua_State* L) {
    lua_settop(L, 0);
    if (NetworkIdentificationMgr* manager = NetworkIdentificationMgr::Get()) manager->LoadStoredCredentials();
    return 0;
}

int luaNetworkAPIAddCredential(lua_State* L) {
    {
        const int count = BindingArguments::Count(L);
        const String name = BindingArguments::Text(L, 1);
        Map<String, String> fields;
        const bool table = NetworkAPITableFields(L, 2, &fields, nullptr);
        const bool upload = count >= 4 && BindingArguments::Truth(L, 4);
        const String callback = count > 4 && upload ? BindingArguments::Text(L, 5) : String();
        lua_settop(L, 0);
        if (!table) {
            BindingArguments::ReportScriptError();
            return 0;
        }
        NetworkIdentificationMgr* manager = NetworkIdentificationMgr::Get();
        if (manager == nullptr) return 0;
        // The store is kept in memory and rewritten at every change: a record and the number of records
        // are bounded where they enter (a record replacing one of the same name adds none).
        Set<String> stored;
        manager->GetCredentialList(stored);
        const int records = static_cast<int>(stored.size()) + (stored.count(name) == 0 ? 1 : 0);
        if (ScriptStoredValues::AdmitRecord(NetworkIdentificationMgr::RecordBytes(name, fields), ScriptStoredValues::kMaxCredentialBytes,
                                            records, ScriptStoredValues::kMaxCredentials)) {
            if (count > 4 && upload)
                manager->AddCredential(name, fields, true, LuaNetworkAPIHandlers::Identification, new String(callback));
            else
                manager->AddCredential(name, fields, upload, nullptr, nullptr);
        }
    }
    return ScriptStoredValues::RaiseIfRefused(L, 0);
}

int luaNetworkAPIUploadCredentials(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String callback = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    NetworkIdentificationMgr* manager = NetworkIdentificationMgr::Get();
    // With no credential stored there is nothing to upload: no request, and the callback hears why.
    Set<String> stored;
    if (manager != nullptr) manager->GetCredentialList(stored);
    if (stored.empty()) {
        if (count >= 1) LuaNetworkAPIHandlers::Identification(stored, String("No Credentials"), new String(callback));
        return 0;
    }
    if (count >= 1)
        manager->UploadCredentials(LuaNetworkAPIHandlers::Identification, new String(callback));
    else
        manager->UploadCredentials(nullptr, nullptr);
    return 0;
}

int luaNetworkAPIWriteCredentials(lua_State* L) {
    lua_settop(L, 0);
    if (NetworkIdentificationMgr* manager = NetworkIdentificationMgr::Get()) manager->WriteCredentialDataToDisk();
    return 0;
}

int luaNetworkAPIGetCredentialList(lua_State* L) {
    lua_settop(L, 0);
    Set<String> names;
    if (NetworkIdentificationMgr* manager = NetworkIdentificationMgr::Get()) manager->GetCredentialList(names);
    lua_createtable(L, static_cast<int>(names.size()), 0);
    int key = 1;
    for (const String& name : names) {
        lua_pushlstring(L, name.c_str(), name.length());
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

int luaNetworkAPIGetCredential(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    Map<String, String> fields;
    String error("Missing");
    if (NetworkIdentificationMgr* manager = NetworkIdentificationMgr::Get()) {
        error = String();
        manager->GetCredentials(name, fields, error);
    }
    if (!error.empty()) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, static_cast<int>(fields.size()));
    for (const auto& [field, value] : fields) {
        lua_pushlstring(L, field.c_str(), field.length());
        lua_pushlstring(L, value.c_str(), value.length());
        lua_rawset(L, -3);
    }
    return 1;
}

int luaNetworkAPIClearCredential(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    if (NetworkIdentificationMgr* manager = NetworkIdentificationMgr::Get()) manager->ClearCredential(name);
    return 0;
}

// ---- Cloud synchronization.

}  // namespace

// The service's end of a request, reordered to the script's seven arguments.
void LuaNetworkAPIHandlers::SynchUserSpace(const String&, bool newSyncSession, bool lockedOut, bool cancelled, bool changed,
                               bool conflict, bool failed, const String& detail, void* userData) {
    auto* name = static_cast<String*>(userData);
    if (name == nullptr) return;
    if (!name->empty())
        LuaCallback::QueueCallAndDelete(
            new LuaCallback(*name, changed, detail, failed, conflict, newSyncSession, lockedOut, cancelled));
    delete name;
}

namespace {

// The content progress record: written by the service's reports, read by the polling script thread. The
// service knows it by number only (its user data), so a report that comes after the thread let the record
// go finds nothing; the thread lets it go once it has seen the last report, or when the script state
// closes (its userdata's finalizer).
struct NetworkAPIProgress {
    std::mutex mLock;  // guards the three transfer fields
    uint64_t mDone = 0;
    uint64_t mTotal = 0;
    bool mbFinished = false;
    String mFunction;  // main thread only
};

struct NetworkAPIProgressRecords {
    std::mutex mLock;
    uint64_t mNextId = 1;
    std::map<uint64_t, std::shared_ptr<NetworkAPIProgress>> mRecords;
};

// Never destroyed: a state closed at exit still finds it.
NetworkAPIProgressRecords& NetworkAPIProgressRegistry() {
    static auto* registry = new NetworkAPIProgressRecords();
    return *registry;
}

std::shared_ptr<NetworkAPIProgress> NetworkAPIFindProgress(uint64_t id) {
    NetworkAPIProgressRecords& registry = NetworkAPIProgressRegistry();
    std::lock_guard<std::mutex> lock(registry.mLock);
    auto found = registry.mRecords.find(id);
    return found != registry.mRecords.end() ? found->second : nullptr;
}

void NetworkAPIForgetProgress(uint64_t id) {
    NetworkAPIProgressRecords& registry = NetworkAPIProgressRegistry();
    std::lock_guard<std::mutex> lock(registry.mLock);
    registry.mRecords.erase(id);
}

}  // namespace

int LuaNetworkAPIHandlers::ProgressRecordCount() {
    NetworkAPIProgressRecords& registry = NetworkAPIProgressRegistry();
    std::lock_guard<std::mutex> lock(registry.mLock);
    return static_cast<int>(registry.mRecords.size());
}

bool LuaNetworkAPIHandlers::Progress(const String&, bool finished, uint64_t done, uint64_t total, void* userData) {
    if (userData != nullptr) {
        if (std::shared_ptr<NetworkAPIProgress> progress =
                NetworkAPIFindProgress(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(userData)))) {
            std::lock_guard<std::mutex> lock(progress->mLock);
            progress->mDone = done;
            progress->mTotal = total;
            progress->mbFinished = finished;
        }
    }
    return gNetworkAPILocalCloudCancel.load(std::memory_order_acquire);
}

namespace {

const char kNetworkAPIProgressMeta[] = "vh.NetworkAPIProgress";

// The polling thread's hold on its record: a userdata holding the record's number (0 once let go).
int NetworkAPIProgressGc(lua_State* L) {
    auto* id = static_cast<uint64_t*>(lua_touserdata(L, 1));
    if (id != nullptr && *id != 0) {
        NetworkAPIForgetProgress(*id);
        *id = 0;
    }
    return 0;
}

void NetworkAPIPushProgressHold(lua_State* L, uint64_t id) {
    auto* slot = static_cast<uint64_t*>(lua_newuserdata(L, sizeof(uint64_t)));
    *slot = id;
    if (luaL_newmetatable(L, kNetworkAPIProgressMeta) != 0) {
        lua_pushcfunction(L, NetworkAPIProgressGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
}

// Once per update of the script runtime: the script's progress function while the total is known; after
// the last report the record is let go. True while the thread is to go on. The hold is the closure's upvalue
// (a continuation runs in the frame of its function): what a thread yields does not stay on its stack.
bool NetworkAPIProgressStep(lua_State* L) {
    lua_settop(L, 0);
    auto* id = static_cast<uint64_t*>(luaL_testudata(L, lua_upvalueindex(1), kNetworkAPIProgressMeta));
    if (id == nullptr || *id == 0) return false;
    const std::shared_ptr<NetworkAPIProgress> progress = NetworkAPIFindProgress(*id);
    if (!progress) {
        *id = 0;
        return false;
    }
    uint64_t done = 0;
    uint64_t total = 0;
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(progress->mLock);
        done = progress->mDone;
        total = progress->mTotal;
        finished = progress->mbFinished;
    }
    if (total != 0 && !progress->mFunction.empty()) {
        int index = 0;
        if (ScriptManager::PushFunction(L, progress->mFunction, index)) {
            const float doneF = static_cast<float>(done);
            const float totalF = static_cast<float>(total);
            lua_pushnumber(L, doneF / totalF);
            lua_pushnumber(L, doneF);
            lua_pushnumber(L, totalF);
            ScriptManager::CreateThread(L, lua_gettop(L) - 3, 0);
        }
        lua_settop(L, 0);
    }
    if (!finished) return true;
    NetworkAPIForgetProgress(*id);
    *id = 0;
    return false;
}

// No object with a destructor lives here: the yield leaves the function by a long jump.
int NetworkAPIProgressThreadCont(lua_State* L) {
    if (!NetworkAPIProgressStep(L)) return 0;
    return lua_yieldk(L, 0, 0, NetworkAPIProgressThreadCont);
}

int NetworkAPIProgressThreadStart(lua_State* L) {
    lua_settop(L, 0);
    return lua_yieldk(L, 0, 0, NetworkAPIProgressThreadCont);
}

int luaNetworkAPICloudSyncUserData(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String name = BindingArguments::Text(L, 1);
    Set<String> masks;
    const bool table = NetworkAPITableFields(L, 2, nullptr, &masks);
    const String callback = count >= 3 ? BindingArguments::Text(L, 3) : String();
    const bool sync = count >= 4 && BindingArguments::Truth(L, 4);
    const bool session = count >= 5 && BindingArguments::Truth(L, 5);
    lua_settop(L, 0);
    if (!table) BindingArguments::ReportScriptError();
    NetworkCloudSync* service = NetworkCloudSync::Get();
    if (!table || !NetworkAPIBareName(name) || !NetworkCloudSync::IsInitialized() || service == nullptr) {
        lua_pushboolean(L, 0);
        return 1;
    }
    service->RefreshLocation(name, sync ? CloudLocation::eCloudType_UserDataSync : CloudLocation::eCloudType_UserDataStore,
                             masks);
    auto* copy = new String(callback);
    gNetworkAPILocalCloudCancel.store(false, std::memory_order_release);
    const bool started =
        service->SynchronizeLocationWithServer(name, session, true, LuaNetworkAPIHandlers::SynchUserSpace, copy, nullptr, nullptr);
    if (!started) delete copy;
    lua_pushboolean(L, started ? 1 : 0);
    return 1;
}

int luaNetworkAPICloudSyncResolveLocationConflict(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    const bool keepLocal = BindingArguments::Truth(L, 2);
    const String callback = BindingArguments::Text(L, 3);
    lua_settop(L, 0);
    NetworkCloudSync* service = NetworkCloudSync::Get();
    bool started = false;
    if (NetworkAPIBareName(name) && service != nullptr) {
        auto* copy = new String(callback);
        started = service->ResolveLocationConflict(name, keepLocal, LuaNetworkAPIHandlers::SynchUserSpace, copy);
        if (!started) delete copy;
    }
    lua_pushboolean(L, started ? 1 : 0);
    return 1;
}

int luaNetworkAPICloudGetPatchPath(lua_State* L) {
    lua_settop(L, 0);
    String path;
    if (NetworkCloudSync* service = NetworkCloudSync::Get()) path = service->_GetContentPatchPath();
    if (path.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, path.c_str(), path.length());
    return 1;
}

int luaNetworkAPICloudCancelAll(lua_State* L) {
    lua_settop(L, 0);
    gNetworkAPILocalCloudCancel.store(true, std::memory_order_release);
    return 0;
}

int luaNetworkAPICloudCheckLocalSize(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    uint64_t size = 0;
    NetworkCloudSync* service = NetworkCloudSync::Get();
    if (service != nullptr && NetworkAPIBareName(name)) size = service->GetSizeOfLocalData(name);
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<float>(size)));
    return 1;
}

int luaNetworkCloudErase(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    NetworkCloudSync* service = NetworkCloudSync::Get();
    if (service != nullptr && NetworkAPIBareName(name)) service->DeleteLocation(name);
    return 0;
}

int luaNetworkAPICloudSyncContent(lua_State* L) {
    const int count = BindingArguments::Count(L);
    const String name = BindingArguments::Text(L, 1);
    const bool patch = BindingArguments::Truth(L, 2);
    const String callback = BindingArguments::Text(L, 3);
    const String function = count > 3 ? BindingArguments::Text(L, 4) : String();
    lua_settop(L, 0);
    NetworkCloudSync* service = NetworkCloudSync::Get();
    if (service == nullptr || !NetworkAPIBareName(name)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    std::shared_ptr<NetworkAPIProgress> progress;
    uint64_t progressId = 0;
    if (!function.empty()) {
        progress = std::make_shared<NetworkAPIProgress>();
        progress->mFunction = function;
        {
            NetworkAPIProgressRecords& registry = NetworkAPIProgressRegistry();
            std::lock_guard<std::mutex> lock(registry.mLock);
            progressId = registry.mNextId++;
            registry.mRecords.emplace(progressId, progress);
        }
        NetworkAPIPushProgressHold(L, progressId);
        lua_pushcclosure(L, &ScriptLimits::Entered<&NetworkAPIProgressThreadStart>, 1);
        ScriptManager::CreateThread(L, lua_gettop(L), 0);
        lua_settop(L, 0);
    }
    service->RefreshLocation(name, patch ? CloudLocation::eCloudType_ContentPatch : CloudLocation::eCloudType_ContentDLC,
                             Set<String>());
    gNetworkAPILocalCloudCancel.store(false, std::memory_order_release);
    auto* copy = new String(callback);
    const bool started = service->SynchronizeLocationWithServer(
        name, false, true, LuaNetworkAPIHandlers::SynchUserSpace, copy, LuaNetworkAPIHandlers::Progress,
        reinterpret_cast<void*>(static_cast<uintptr_t>(progressId)));
    if (!started) {
        delete copy;
        if (progress) {
            std::lock_guard<std::mutex> lock(progress->mLock);
            progress->mbFinished = true;
        }
    }
    lua_pushboolean(L, started ? 1 : 0);
    return 1;
}

// After a mount: the resource system is rebuilt from the game-data folders (mounted cloud content is
// unverified data: no descriptor of it runs and no script loads from it) and the master bus reloaded.
void NetworkAPIRebuildAfterMount() {
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->ConstructResourceSystemFromGameDataDirectories();
    if (SoundSystem* sound = SoundSystem::Get()) sound->ReloadMasterAudioBus();
}

int luaNetworkAPICloudMountContent(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    NetworkCloudSync* service = NetworkCloudSync::Get();
    if (service != nullptr && NetworkAPIBareName(name)) service->MountLocation(name);
    NetworkAPIRebuildAfterMount();
    return 0;
}

int luaNetworkAPICloudMountAllContent(lua_State* L) {
    lua_settop(L, 0);
    if (NetworkCloudSync* service = NetworkCloudSync::Get()) service->MountAll();
    NetworkAPIRebuildAfterMount();
    return 0;
}

// ---- Resource uploads.

// The answer of one waiting upload: the upload's callback stores it under the lock, from whichever thread
// reports; the waiting thread's handler takes it on the main thread.
struct NetworkAPIUploadCell {
    std::mutex mLock;
    bool mbAnswered = false;
    bool mbOk = false;
    String mError;
};

// Pushes (true, nil) or (false, error).
int NetworkAPIPushUploadResult(lua_State* L, bool ok, const String& error) {
    lua_pushboolean(L, ok ? 1 : 0);
    if (ok)
        lua_pushnil(L);
    else
        lua_pushlstring(L, error.c_str(), error.length());
    return 2;
}

// What the waiting thread sleeps on: polled once per update of the script runtime on the main thread, so
// the thread wakes there and only there. A killed thread's handler is released once the answer is in
// (the runtime keeps it till then), or with the script state.
class NetworkAPIUploadWait final : public ScriptSleepHandler {
public:
    explicit NetworkAPIUploadWait(std::shared_ptr<NetworkAPIUploadCell> cell) : mpCell(std::move(cell)) {}
    void Update() override {
        std::lock_guard<std::mutex> lock(mpCell->mLock);
        if (!mpCell->mbAnswered) return;
        mbOk = mpCell->mbOk;
        mError = mpCell->mError;
        SetDone();
    }
    void PushResult(lua_State* L) override { NetworkAPIPushUploadResult(L, mbOk, mError); }

private:
    std::shared_ptr<NetworkAPIUploadCell> mpCell;
    bool mbOk = false;
    String mError;
};

}  // namespace

// The user data is a heap reference to the cell, released here: the manager calls this once per upload.
void LuaNetworkAPIHandlers::ResourceUpload(const String&, const String& error, void* userData) {
    std::unique_ptr<std::shared_ptr<NetworkAPIUploadCell>> cell(
        static_cast<std::shared_ptr<NetworkAPIUploadCell>*>(userData));
    if (!cell || !*cell) return;
    std::lock_guard<std::mutex> lock((*cell)->mLock);
    (*cell)->mbAnswered = true;
    (*cell)->mbOk = error.empty();
    (*cell)->mError = error;
}

namespace {

// Reads the arguments and starts the upload. Returns the handler the caller is to wait on, or null with
// the results pushed (`results` of them).
NetworkAPIUploadWait* NetworkAPIStartUpload(lua_State* L, int& results) {
    results = 0;
    const int count = BindingArguments::Count(L);
    const String name = BindingArguments::Text(L, 1);
    const String json = BindingArguments::Text(L, 2);
    const bool wait = count >= 3 && BindingArguments::Truth(L, 3);
    lua_settop(L, 0);
    if (json.empty()) return nullptr;
    if (!NetworkAPIBareName(name)) {
        if (wait) results = NetworkAPIPushUploadResult(L, false, String("Bad Name"));
        return nullptr;
    }
    NetworkResourceMgr* manager = NetworkResourceMgr::Get();
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(Symbol(name), nullptr);
    if (!stream) return nullptr;
    {
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(json.c_str());
        op.mSize = json.length();
        op.mPosition = 0;
        if (!stream->Write(op) || op.mProcessedBytes != json.length()) return nullptr;
    }
    if (wait && ScriptThread::GetThread(L) == nullptr) {
        // Nothing to wait in: the upload goes with the next batch instead.
        if (manager != nullptr) manager->UploadRawJSONDataStream(stream, name, true, false, nullptr, nullptr);
        results = NetworkAPIPushUploadResult(L, false, String("Not In A Thread"));
        return nullptr;
    }
    if (!wait) {
        if (manager != nullptr) manager->UploadRawJSONDataStream(stream, name, true, false, nullptr, nullptr);
        return nullptr;
    }
    if (manager == nullptr) {
        results = NetworkAPIPushUploadResult(L, false, String("No Resource Manager"));
        return nullptr;
    }
    auto cell = std::make_shared<NetworkAPIUploadCell>();
    auto* reference = new std::shared_ptr<NetworkAPIUploadCell>(cell);
    const bool queued = manager->UploadRawJSONDataStream(stream, name, false, false,
                                                         LuaNetworkAPIHandlers::ResourceUpload, reference);
    bool answered = false;
    bool ok = false;
    String error;
    {
        std::lock_guard<std::mutex> lock(cell->mLock);
        answered = cell->mbAnswered;
        ok = cell->mbOk;
        error = cell->mError;
    }
    if (!queued && !answered) {
        // The manager kept nothing: no answer will come.
        delete reference;
        results = NetworkAPIPushUploadResult(L, false, String("Upload Not Queued"));
        return nullptr;
    }
    if (answered) {
        // Answered during the call itself: no wait.
        results = NetworkAPIPushUploadResult(L, ok, error);
        return nullptr;
    }
    return new NetworkAPIUploadWait(std::move(cell));
}

// No object with a destructor lives here: the wait leaves the function by a yield.
int luaNetworkResourceUploadJSON(lua_State* L) {
    int results = 0;
    NetworkAPIUploadWait* wait = NetworkAPIStartUpload(L, results);
    if (wait == nullptr) return results;
    return ScriptThread::WaitOnHandler(L, wait);
}

}  // namespace

LuaFunctionRegObject gLuaNetworkAPIFunctions[] = {
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPILoadCredentials, "NetworkAPILoadCredentials"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPIAddCredential, "NetworkAPIAddCredential"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPIUploadCredentials, "NetworkAPIUploadCredentials"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPIWriteCredentials, "NetworkAPIWriteCredentials"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPIGetCredentialList, "NetworkAPIGetCredentialList"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPIGetCredential, "NetworkAPIGetCredential"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPIClearCredential, "NetworkAPIClearCredential"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPICloudSyncUserData, "NetworkAPICloudSyncUserData"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPICloudSyncResolveLocationConflict,
     "NetworkAPICloudSyncResolveLocationConflict"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPICloudGetPatchPath, "NetworkAPICloudGetPatchPath"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPICloudCancelAll, "NetworkAPICloudCancelAll"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPICloudCheckLocalSize, "NetworkAPICloudCheckLocalSize"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkCloudErase, "NetworkCloudErase"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPICloudSyncContent, "NetworkAPICloudSyncContent"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPICloudMountContent, "NetworkAPICloudMountContent"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkAPICloudMountAllContent, "NetworkAPICloudMountAllContent"},
    {gLuaCollectionLuaNetworkAPI, luaNetworkResourceUploadJSON, "NetworkResourceUploadJSON"},
};
