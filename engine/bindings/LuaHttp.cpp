// Script functions for HTTP requests, JSON text and the back end's documents. Plain globals of the slot
// "LuaHttp".
//
// Requests: GET and POST, in a callback form (a global script function named by the script is called on
// the main thread with body, ok, status and error) and a waiting form (the calling script thread sleeps
// until the answer is there). Every request goes out on one of the "HTTP" pool's workers. A request is
// refused before anything is sent when its URL is not https, when one of its headers is no token, holds
// CR, LF or NUL or is one the transport alone sets (Content-Length, Host, Connection and the like), or when
// it asks for the back end's identifying headers and its URL is not of the back end's origin (the one taken
// when the network started). Refused callback requests call nothing; refused waiting ones give nil, 0,
// "Refused".
//
// Documents: uploads and downloads through the network resource manager, and the readers of a downloaded
// document (into an object, into a property set, as raw text).
#include <cmath>
#include <cstring>
#include <lua.hpp>

#include <string>

#include "bindings/LuaHttp.h"

#include "bindings/BindingArguments.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "core/GameEngine.h"
#include "foundation/services/ThreadPool.h"
#include "net/Http.h"
#include "net/HttpRequest.h"
#include "net/NetworkDocumentExchange.h"
#include "net/NetworkResourceMgr.h"
#include "net/NetworkVornholmAPI.h"
#include "net/PlatformHttp.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/address/ResourceAddress.h"
#include "script/LuaCallback.h"
#include "script/LuaFunctionRegistration.h"
#include "script/LuaJson.h"
#include "script/ScriptManager.h"
#include "script/ScriptThread.h"
#include "script/ScriptWrites.h"

LuaFunctionCollection gLuaCollectionLuaHttp;

namespace {

using BindingArguments::ReportScriptError;

// Timeouts: what a script gives, truncated to whole seconds, when it is at least one second; longer ones
// are cut to the longest (the transport cuts every text request further, docs/network.md). Anything else (no
// number, NaN, below one second) takes the default.
constexpr int kHttpLongestTimeoutSeconds = 600;
const char kHttpRefused[] = "Refused";
const char kHttpEmptyResult[] = "FetchString Empty Result";
const char kHttpUserLocation[] = "<User>/";

struct HttpCallShape {
    Http::Method mMethod;
    int mUrl, mCallback, mTimeout, mBody, mHeaders, mApiSwitch;  // argument positions; 0 for none
    bool mbAsync;
};

// The request a call describes, read whole before anything is sent.
struct HttpCallRequest {
    String mUrl;
    String mCallback;
    String mBody;
    int mTimeoutSeconds = Http::kDefaultTimeoutSeconds;
    Map<String, String> mHeaders;
    bool mbApiHeaders = false;
};

int HttpTimeoutArgument(lua_State* L, int index) {
    if (index == 0) return Http::kDefaultTimeoutSeconds;
    int isNumber = 0;
    const float seconds = static_cast<float>(lua_tonumberx(L, index, &isNumber));
    if (!isNumber || !(seconds >= 1.0f)) return Http::kDefaultTimeoutSeconds;  // NaN fails the test too
    if (seconds >= static_cast<float>(kHttpLongestTimeoutSeconds)) return kHttpLongestTimeoutSeconds;
    return static_cast<int>(seconds);
}

// A string or a number as text (the number converted on a copy, so a table walk's key is left alone).
bool HttpTextValue(lua_State* L, int index, String& text) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    text = String(bytes, static_cast<String::size_type>(length));
    lua_pop(L, 1);
    return true;
}

bool IsHttpTokenByte(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsHttpHeaderName(const String& name) {
    if (name.empty()) return false;
    for (String::size_type i = 0; i < name.length(); ++i)
        if (!IsHttpTokenByte(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The header table's string keys with their values (a value that is no string or number gives the empty
// text); other keys are skipped. False for a value that is no table, for a name that is no token or one
// that frames the request (Content-Length, Host, Connection and the like: the transport's alone), and for a
// value that could split the request.
bool HttpReadHeaderTable(lua_State* L, int index, Map<String, String>& headers) {
    if (!lua_istable(L, index)) return false;
    bool sound = true;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            String name, value;
            HttpTextValue(L, -2, name);
            HttpTextValue(L, -1, value);
            if (!IsHttpHeaderName(name) || !PlatformHttp::IsSafeHeader(name, value)) sound = false;
            headers[name] = value;
        }
        lua_pop(L, 1);
    }
    return sound;
}

// Reads the call's arguments. False when the request must not go out.
bool HttpReadRequest(lua_State* L, const HttpCallShape& shape, HttpCallRequest& request) {
    request.mUrl = BindingArguments::Text(L, shape.mUrl);
    request.mTimeoutSeconds = HttpTimeoutArgument(L, shape.mTimeout);
    if (shape.mCallback != 0) HttpTextValue(L, shape.mCallback, request.mCallback);
    if (shape.mBody != 0) request.mBody = BindingArguments::Text(L, shape.mBody);
    bool sound = true;
    if (shape.mHeaders != 0 && !HttpReadHeaderTable(L, shape.mHeaders, request.mHeaders)) sound = false;
    request.mbApiHeaders = shape.mApiSwitch != 0;
    if (!PlatformHttp::CheckUrl(request.mUrl.c_str()).empty()) return false;
    if (request.mbApiHeaders) {
        // The back end's identifying headers (the account token among them) go only to the origin of the
        // back-end URL taken when the network started, judged as every back-end origin is; what a script
        // wrote into the preferences since does not count.
        if (!NetworkVornholmAPI::IsBackendBaseOrigin(request.mUrl)) return false;
        NetworkVornholmAPI::AddVornholmAPIHeaders(request.mHeaders);
    }
    return sound;
}

// What a finished request gives a script: any 2xx answer succeeds, with or without a body (a bulk answer
// unwrapped); the status is 0 when no answer arrived.
struct HttpOutcome {
    bool mbOk;
    int32_t mStatus;
    String mError;
};

HttpOutcome HttpFinish(HttpRequest& request) {
    Http::Response& response = request.mResponse;
    const int32_t code = response.mResponseCode < 0 ? 0 : response.mResponseCode;
    if (code >= 200 && code <= 299 && response.mError == kHttpEmptyResult) response.mError.clear();
    if (response.mError.empty()) request.ParseContentFromBulkDocs();
    // A refused status carries the answer's page in its error text: the body is that page.
    const std::string statusPrefix = "Http Status: " + std::to_string(code) + "; ";
    if (response.mContent.empty() && response.mError.length() > statusPrefix.size() &&
        std::strncmp(response.mError.c_str(), statusPrefix.c_str(), statusPrefix.size()) == 0)
        response.mContent = String(response.mError.c_str() + statusPrefix.size(),
                                   static_cast<String::size_type>(response.mError.length() - statusPrefix.size()));
    return HttpOutcome{response.mError.empty(), code, response.mError};
}

// The callback form's completion, on the worker: the user data is the callback's name, owned here.
void HttpCallbackCompletion(HttpRequest* request, const void* userData) {
    const auto* name = static_cast<const String*>(userData);
    if (name == nullptr) return;
    LuaHttp::QueueCallback(*request, *name);
    delete name;
}

// The waiting form's handler: the body alone, or nil, the status and the error text.
class LuaHttpWaitHandler : public HttpGetSleepHandler {
public:
    using HttpGetSleepHandler::HttpGetSleepHandler;
    void PushResult(lua_State* L) override { LuaHttp::PushWaitResult(L, mRequest); }
};

// Reads and checks the request, then sends a callback request, or makes the handler of a waiting one
// (returned, the stack cleared) for the caller to wait on. Otherwise null with the results pushed.
LuaHttpWaitHandler* HttpStartRequest(lua_State* L, const HttpCallShape& given, int& results) {
    const int count = lua_gettop(L);
    HttpCallShape shape = given;
    for (int* position : {&shape.mUrl, &shape.mCallback, &shape.mTimeout, &shape.mBody, &shape.mHeaders,
                          &shape.mApiSwitch})
        if (*position > count) *position = 0;
    results = 0;
    // Without a URL nothing is asked for; a wait needs a script thread to sleep, without one nothing is sent.
    if (shape.mUrl == 0 || (!shape.mbAsync && ScriptThread::GetThread(L) == nullptr)) {
        lua_settop(L, 0);
        ReportScriptError();
        if (!shape.mbAsync) {
            lua_pushnil(L);
            results = 1;
        }
        return nullptr;
    }
    HttpCallRequest request;
    const bool sound = HttpReadRequest(L, shape, request);
    lua_settop(L, 0);
    if (!sound) {
        ReportScriptError();
        if (!shape.mbAsync) {
            lua_pushnil(L);
            lua_pushinteger(L, 0);
            lua_pushstring(L, kHttpRefused);
            results = 3;
        }
        return nullptr;
    }
    if (shape.mbAsync) {
        String* name = request.mCallback.empty() ? nullptr : new String(request.mCallback);
        AsyncHttpHandler::Queue(new AsyncHttpHandler(request.mUrl, String(), &HttpCallbackCompletion, name,
                                                     shape.mMethod, request.mBody, request.mTimeoutSeconds,
                                                     &request.mHeaders));
        return nullptr;
    }
    auto* handler = new LuaHttpWaitHandler(request.mUrl, shape.mMethod, request.mBody, request.mTimeoutSeconds,
                                           &request.mHeaders);
    handler->Start();  // a handler that cannot be queued is done at once with its error
    return handler;
}

// No object with a destructor lives here: the wait leaves the function by a yield.
int HttpRequestCall(lua_State* L, const HttpCallShape& shape) {
    int results = 0;
    LuaHttpWaitHandler* handler = HttpStartRequest(L, shape, results);
    if (handler == nullptr) return results;
    return ScriptThread::WaitOnHandler(L, handler);
}

// The positions of each request function (URL, callback, timeout, body, headers, API-header switch).
int luaHttpGetAsync(lua_State* L) { return HttpRequestCall(L, {Http::eMethod_Get, 1, 2, 3, 0, 4, 5, true}); }
int luaHttpPostAsync(lua_State* L) { return HttpRequestCall(L, {Http::eMethod_Post, 1, 2, 3, 4, 5, 6, true}); }
int luaHttpGetAndWait(lua_State* L) { return HttpRequestCall(L, {Http::eMethod_Get, 1, 0, 2, 0, 3, 4, false}); }
int luaHttpPostAndWait(lua_State* L) { return HttpRequestCall(L, {Http::eMethod_Post, 1, 0, 3, 2, 4, 5, false}); }
// The "signed" forms sign nothing: plain requests without headers of the script's or the back end's.
int luaHttpSignedGetAsync(lua_State* L) { return HttpRequestCall(L, {Http::eMethod_Get, 1, 2, 3, 0, 0, 0, true}); }
int luaHttpSignedPostAsync(lua_State* L) {
    return HttpRequestCall(L, {Http::eMethod_Post, 1, 2, 3, 4, 0, 0, true});
}
int luaHttpSignedGetAndWait(lua_State* L) {
    return HttpRequestCall(L, {Http::eMethod_Get, 1, 0, 2, 0, 0, 0, false});
}
int luaHttpSignedPostAndWait(lua_State* L) {
    return HttpRequestCall(L, {Http::eMethod_Post, 1, 0, 3, 2, 0, 0, false});
}

int luaHttpParseJson(lua_State* L) {
    const String text = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    if (text.empty()) {
        ReportScriptError();
        lua_pushnil(L);
        return 1;
    }
    LuaJsonParser parser(L);
    if (!parser.Read(text)) {
        lua_settop(L, 0);
        ReportScriptError();
        lua_pushnil(L);
    }
    return 1;
}

int luaHttpToJson(lua_State* L) {
    if (lua_gettop(L) == 0) lua_pushnil(L);
    String text;
    {
        LuaJsonGenerator generator;
        text = generator.Generate(L, 1);
        if (generator.Failed()) text = "null";
    }
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.length());
    return 1;
}

int luaHttpGetLastError(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

int luaGetVornholmApplicationID(lua_State* L) {
    lua_settop(L, 0);
    lua_pushstring(L, "");
    return 1;
}

// ---- Documents.

// A name that becomes one file name: one plain component.
bool IsHttpBareName(const String& name) {
    return NetworkDocumentExchange::IsValidDocumentName(name) && name != String(".") && name != String("..") &&
           std::memchr(name.c_str(), ':', name.length()) == nullptr;
}

int luaUploadCachedObjectToServer(lua_State* L) {
    const bool defer = lua_gettop(L) >= 3 && lua_toboolean(L, 3);
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    NetworkResourceMgr* manager = NetworkResourceMgr::Get();
    if (manager == nullptr || !IsHttpBareName(name) || handle.GetHandleObjectPointer() == nullptr ||
        !manager->UploadCachedObject(handle, name, defer, false, nullptr, nullptr))
        ReportScriptError();
    return 0;
}

int luaUploadPendingObjectsToServer(lua_State* L) {
    lua_settop(L, 0);
    if (NetworkResourceMgr* manager = NetworkResourceMgr::Get()) manager->UploadPendingResourcesToServer(nullptr, nullptr);
    return 0;
}

// The download's completion, on the main thread: the user data is the callback's name, owned here.
void HttpDownloadCompletion(Set<Ptr<NetworkResourceInfo>>&, const String& error, void* userData) {
    auto* name = static_cast<String*>(userData);
    if (name == nullptr) return;
    if (error.empty())
        LuaCallback::QueueCallAndDelete(new LuaCallback(*name, true));
    else
        LuaCallback::QueueCallAndDelete(new LuaCallback(*name, false, error));
    delete name;
}

int luaDownloadDocumentsFromServer(lua_State* L) {
    String callback;
    HttpTextValue(L, 1, callback);
    Set<String> names;
    bool sound = true;
    if (lua_gettop(L) >= 2 && !lua_isnil(L, 2)) {
        if (!lua_istable(L, 2)) {
            sound = false;
        } else {
            lua_pushnil(L);
            while (lua_next(L, 2) != 0) {
                String name;
                if (HttpTextValue(L, -1, name)) names.insert(name);
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, 0);
    NetworkResourceMgr* manager = NetworkResourceMgr::Get();
    if (!sound || manager == nullptr) {
        ReportScriptError();
        return 0;
    }
    String* name = callback.empty() ? nullptr : new String(callback);
    if (!manager->DownloadResourcesFromServer(&names, false, name ? &HttpDownloadCompletion : nullptr, name)) {
        // A download that never started never completes: its name is freed here.
        delete name;
        ReportScriptError();
    }
    return 0;
}

int luaSerializeDownloadedObject(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandle(L, 1);
    const String name = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    NetworkResourceMgr* manager = NetworkResourceMgr::Get();
    if (manager == nullptr || handle.GetHandleObjectPointer() == nullptr ||
        !manager->SerializeDownloadedObject(handle, name, true))
        ReportScriptError();
    return 0;
}

int luaDownloadDocumentRetrieve(lua_State* L) {
    const String name = BindingArguments::Text(L, 1);
    lua_settop(L, 0);
    String text;
    NetworkResourceMgr* manager = NetworkResourceMgr::Get();
    if (manager == nullptr || !manager->WriteDownloadedRawJSON(text, name, true)) {
        ReportScriptError();
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, text.c_str(), text.length());
    return 1;
}

// Where a downloaded document may become a property set: an in-memory name, or a name in the user location;
// both bare names, judged as every name a script writes (ScriptWrites::RefuseName): never one of the engine's
// own files (the preferences, the credential store; in any case) nor a file start-up reads (the project's
// preferences, which a set of the user location would shadow at the next start), nor a name made to share
// the symbol of either.
struct HttpSetTarget {
    String mName;
    bool mbUser = false;
};

bool HttpReadSetTarget(const String& text, HttpSetTarget& target) {
    const size_t prefix = std::strlen(kHttpUserLocation);
    String name = text;
    if (text.length() >= prefix && std::strncmp(text.c_str(), kHttpUserLocation, prefix) == 0) {
        name = String(text.c_str() + prefix, static_cast<String::size_type>(text.length() - prefix));
        target.mbUser = true;
    }
    if (!IsHttpBareName(name) || ScriptWrites::RefuseName("SaveDownloadedDocumentAsPropertySet", name)) return false;
    target.mName = name;
    return true;
}

// Lets go of an earlier set cached under the address. False when one stays.
bool HttpDiscardCached(const ResourceAddress& address) {
    HandleBase earlier = ObjCacheMgr::spGlobalObjCache->FindCachedObject(address);
    HandleObjectInfo* info = earlier.GetHandleObjectInfo();
    if (info == nullptr || info == HandleBase::kNotFound.GetHandleObjectInfo()) return true;
    info->LockAsNotUnloadable(false);
    if (info->mpObject.load() != nullptr) info->Unload();
    earlier.Clear();
    ObjCacheMgr::spGlobalObjCache->FlushCachedObject(info);
    HandleBase still = ObjCacheMgr::spGlobalObjCache->FindCachedObject(address);
    return still.GetHandleObjectInfo() == nullptr || still.GetHandleObjectInfo() == HandleBase::kNotFound.GetHandleObjectInfo();
}

bool HttpSaveDocumentAsSet(const String& document, const String& targetText) {
    HttpSetTarget target;
    NetworkResourceMgr* manager = NetworkResourceMgr::Get();
    if (ObjCacheMgr::spGlobalObjCache == nullptr || manager == nullptr || !HttpReadSetTarget(targetText, target))
        return false;
    if (!manager->ExistsResource(document, false)) return false;
    Ptr<ResourceConcreteLocation> location;
    ResourceAddress address(Symbol(target.mName), ResourceAddress::kCache);
    if (target.mbUser) {
        location = ResourceConcreteLocation::Find(Symbol(kHttpUserLocation));
        // A name the folder (or the finder, first) holds under another text would save over that other file
        // or hide it.
        if (!location || !ScriptWrites::MayTakeName("SaveDownloadedDocumentAsPropertySet", *location, target.mName))
            return false;
        address = location->GetResourceAddress().CreateChildAddress(Symbol(target.mName));
    }
    if (!HttpDiscardCached(address)) return false;

    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    auto* set = static_cast<PropertySet*>(type->New());
    String objectName = target.mName;
    PerformMetaOperation(set, type, nullptr, eMetaOpSetObjectName, nullptr, &objectName);
    // The document stays recorded unless it was read whole.
    if (!manager->SerializeDownloadedJSONAsPropSet(Ptr<PropertySet>(set), document, true)) {
        type->Delete(set);
        return false;
    }
    if (target.mbUser) {
        Ptr<DataStream> stream = location->Create(target.mName, eResourceAccess_Write);
        if (!stream) {
            type->Delete(set);
            return false;
        }
        stream = nullptr;
    }
    HandleBase handle = ObjCacheMgr::spGlobalObjCache->AddCachedObject(address, set, type);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info == HandleBase::kNotFound.GetHandleObjectInfo() || info->mpObject.load() != set) {
        type->Delete(set);
        return false;
    }
    if (target.mbUser) {
        if (!handle.QuickSave()) {
            handle.Clear();
            info->Unload();
            ObjCacheMgr::spGlobalObjCache->FlushCachedObject(info);
            location->Delete(Symbol(target.mName));
            return false;
        }
    } else {
        info->LockAsNotUnloadable(true);
    }
    return true;
}

int luaSaveDownloadedDocumentAsPropertySet(lua_State* L) {
    const String document = BindingArguments::Text(L, 1);
    const String target = BindingArguments::Text(L, 2);
    lua_settop(L, 0);
    const bool saved = HttpSaveDocumentAsSet(document, target);
    if (!saved) ReportScriptError();
    lua_pushboolean(L, saved);
    return 1;
}

}  // namespace

int LuaHttp::TimeoutArgument(lua_State* L, int index) { return HttpTimeoutArgument(L, index); }

void LuaHttp::QueueCallback(HttpRequest& request, const String& function) {
    const HttpOutcome outcome = HttpFinish(request);
    LuaCallback::QueueCallAndDelete(
        new LuaCallback(function, request.mResponse.mContent, outcome.mbOk, outcome.mStatus, outcome.mError));
}

int LuaHttp::PushWaitResult(lua_State* L, HttpRequest& request) {
    const HttpOutcome outcome = HttpFinish(request);
    if (outcome.mbOk) {
        lua_pushlstring(L, request.mResponse.mContent.c_str(), request.mResponse.mContent.length());
        return 1;
    }
    lua_pushnil(L);
    lua_pushinteger(L, outcome.mStatus);
    lua_pushlstring(L, outcome.mError.c_str(), outcome.mError.length());
    return 3;
}

#define VH_HTTP(name) LuaFunctionRegObject lua##name##RegObject(gLuaCollectionLuaHttp, lua##name, #name)
VH_HTTP(HttpGetLastError);
VH_HTTP(HttpGetAsync);
VH_HTTP(HttpPostAsync);
VH_HTTP(HttpGetAndWait);
VH_HTTP(HttpPostAndWait);
VH_HTTP(HttpParseJson);
VH_HTTP(HttpToJson);
VH_HTTP(GetVornholmApplicationID);
VH_HTTP(HttpSignedGetAsync);
VH_HTTP(HttpSignedPostAsync);
VH_HTTP(HttpSignedGetAndWait);
VH_HTTP(HttpSignedPostAndWait);
VH_HTTP(UploadCachedObjectToServer);
VH_HTTP(UploadPendingObjectsToServer);
VH_HTTP(DownloadDocumentsFromServer);
VH_HTTP(SerializeDownloadedObject);
VH_HTTP(SaveDownloadedDocumentAsPropertySet);
VH_HTTP(DownloadDocumentRetrieve);
