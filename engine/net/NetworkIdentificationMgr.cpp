#include "net/NetworkIdentificationMgr.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/BuildInfo.h"
#include "foundation/threads/Thread.h"
#include "net/HttpRequest.h"
#include "net/NetMainThread.h"
#include "net/NetworkDocumentExchange.h"
#include "net/NetworkVornholmAPI.h"
#include "platform/VHPlatform.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "script/ScriptStoredValues.h"
#include "stream/DataStream.h"
#include "stream/JsonText.h"

namespace {

constexpr char kStoreName[] = "vhcd.prop";
constexpr char kBadStoreName[] = "vhcd.prop.bad";
constexpr Symbol kMachineIdentifiers("machineidentifiers");
constexpr Symbol kCredentials("credentials");
constexpr Symbol kData("data");
const char kAccountRecord[] = "vhgaccount";

using Fields = Map<String, String>;
using Records = Map<String, PropertySet>;

const MetaClassDescription* PropertySetType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }

template <class T>
T ReadKey(PropertySet& set, const Symbol& key) {
    T value;
    set.GetKeyValue(key, value, PropertySet::eSearchParents);
    return value;
}

// Keeps the bytes of an unreadable store beside it before it is replaced.
void KeepUnreadableStore(ResourceConcreteLocation& location) {
    Ptr<DataStream> from = location.Open(Symbol(kStoreName), eResourceAccess_Read, eResourceOpen_Existing);
    if (!from) return;
    Ptr<DataStream> to = location.Create(String(kBadStoreName), eResourceAccess_Write);
    if (!to) return;
    DataStreamCopyOp op;
    op.mpDestStream = to;
    op.mSize = from->GetSize();
    op.mbFinal = true;
    from->Copy(op);
}

// The top level of a JSON object: its string members and its integer members in the 32-bit range.
class FlatObjectReader final : public JsonTextHandler {
public:
    FlatObjectReader(Map<String, String>& fields, bool stringsOnly) : mFields(fields), mbStringsOnly(stringsOnly) {}
    bool mbObject = false;

    bool OnNull() override { return Value(nullptr); }
    bool OnBool(bool) override { return Value(nullptr); }
    bool OnInteger(long long value) override {
        if (mDepth == 1 && !mbStringsOnly && value >= INT32_MIN && value <= INT32_MAX) {
            const String text = String::Format("%d", static_cast<int>(value));
            return Value(&text);
        }
        return Value(nullptr);
    }
    bool OnDouble(double) override { return Value(nullptr); }
    bool OnString(const char* text, size_t length) override {
        const String value(text, String::size_type(length));
        return Value(&value);
    }
    bool OnStartMap() override {
        if (mDepth == 0) mbObject = true;
        ++mDepth;
        return true;
    }
    bool OnMapKey(const char* text, size_t length) override {
        if (mDepth == 1) mKey = String(text, String::size_type(length));
        return true;
    }
    bool OnEndMap() override {
        --mDepth;
        return true;
    }
    bool OnStartArray() override {
        ++mDepth;
        return true;
    }
    bool OnEndArray() override {
        --mDepth;
        return true;
    }

private:
    bool Value(const String* value) {
        if (mDepth == 1 && mbObject) {
            // Members of other kinds are passed over; a repeated name keeps its later value.
            if (value != nullptr) mFields[mKey] = *value;
        }
        return true;
    }

    Map<String, String>& mFields;
    bool mbStringsOnly;
    String mKey;
    int mDepth = 0;
};

// One upload in flight: its completion and the exchange that built the request.
struct UploadRecord {
    NetworkIdentificationMgr::UploadCompletion mpCompletion = nullptr;
    void* mpUserData = nullptr;
    std::unique_ptr<NetworkDocumentExchange> mpExchange;
};

// What the worker took from an answer, for the main thread to apply.
struct ParsedAnswer {
    NetworkIdentificationMgr::UploadCompletion mpCompletion = nullptr;
    void* mpUserData = nullptr;
    String mError;
    bool mbTransferFailed = false;
    std::vector<std::pair<String, String>> mRecords;  // credential name, JSON text
};

void ApplyAnswer(ParsedAnswer& answer) {
    Set<String> names;
    NetworkIdentificationMgr* manager = NetworkIdentificationMgr::Get();
    if (!answer.mbTransferFailed && manager != nullptr) {
        for (const auto& [name, text] : answer.mRecords) manager->UpdateCredentialFromJSON(name, text);
        manager->GetCredentialList(names);
    }
    if (answer.mpCompletion != nullptr) answer.mpCompletion(names, answer.mError, answer.mpUserData);
}

}  // namespace

NetworkIdentificationMgr* NetworkIdentificationMgr::spInstance = nullptr;

void NetworkIdentificationMgr::Initialize() {
    // The network starts here (after the preference files are open, before any script runs): the back end
    // is taken from the preferences now, once.
    NetworkVornholmAPI::TakeBackendFromPreferences();
    if (spInstance == nullptr) spInstance = new NetworkIdentificationMgr();
}

void NetworkIdentificationMgr::Shutdown() {
    NetworkVornholmAPI::ClearCachedVHHeaders();
    delete spInstance;
    spInstance = nullptr;
}

NetworkIdentificationMgr::NetworkIdentificationMgr() {
    // The record map is a property value of the stored file: its type is known before any load.
    MetaClassDescription_Typed<Records>::GetMetaClassDescription();
    MetaClassDescription_Typed<Fields>::GetMetaClassDescription();
}

NetworkIdentificationMgr::~NetworkIdentificationMgr() {
    mhCredentialStore.Clear();
    mpCredentialStore.store(nullptr, std::memory_order_release);
}

bool NetworkIdentificationMgr::IsSecretField(const String& field) { return field.IsEquivalentTo("password"); }

Ptr<PropertySet> NetworkIdentificationMgr::GetLocalCredentials() {
    if (PropertySet* loaded = mpCredentialStore.load(std::memory_order_acquire); loaded != nullptr || !Thread::IsMainThread())
        return Ptr<PropertySet>(loaded);
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    if (!location || cache == nullptr) return Ptr<PropertySet>();
    // The credential store's own writer: it makes, keeps aside and replaces the store.
    const EngineFileWriter writer(EngineFileWriter::kCredentials);
    const ResourceAddress address = location->GetResourceAddress().CreateChildAddress(Symbol(kStoreName));
    if (location->HasResource(Symbol(kStoreName))) {
        mhCredentialStore = HandleBase(cache->RetrieveObject(address, PropertySetType()));
        HandleObjectInfo* info = mhCredentialStore.GetHandleObjectInfo();
        if (info != nullptr && !mhCredentialStore.IsNotFound() && mhCredentialStore.GetObject() == nullptr) {
            // An unreadable store is kept aside, then replaced by an empty one.
            KeepUnreadableStore(*location);
            info->ResetLoadStatus();
            info->SetFlag(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eLoadFailed, false);
            info->SetHandleObjectPointer(PropertySetType()->New());
            mhCredentialStore.QuickSave();
        }
    } else if (Ptr<DataStream> stream = location->Create(String(kStoreName), eResourceAccess_Write)) {
        stream = nullptr;
        mhCredentialStore = HandleBase(cache->AddCachedObject(address, PropertySetType()->New(), PropertySetType()));
        mhCredentialStore.QuickSave();
    }
    PropertySet* loaded = mhCredentialStore.IsNotFound() ? nullptr : mhCredentialStore.GetObject();
    mpCredentialStore.store(loaded, std::memory_order_release);
    return Ptr<PropertySet>(loaded);
}

void NetworkIdentificationMgr::Save() {
    const EngineFileWriter writer(EngineFileWriter::kCredentials);
    if (Thread::IsMainThread()) mhCredentialStore.QuickSave();
}

bool NetworkIdentificationMgr::WriteCredentialDataToDisk() {
    const EngineFileWriter writer(EngineFileWriter::kCredentials);
    return Thread::IsMainThread() && mpCredentialStore.load(std::memory_order_acquire) != nullptr &&
           mhCredentialStore.QuickSave();
}

void NetworkIdentificationMgr::KeepSecrets(const String& name, Map<String, String>& fields) {
    for (auto it = fields.begin(); it != fields.end();) {
        if (IsSecretField(it->first)) {
            mSecrets[name][it->first] = it->second;
            it = fields.erase(it);
        } else {
            ++it;
        }
    }
}

Map<String, String> NetworkIdentificationMgr::FieldsWithSecrets(const String& name, PropertySet& record) {
    Fields fields = ReadKey<Fields>(record, kData);
    auto secrets = mSecrets.find(name);
    if (secrets != mSecrets.end())
        for (const auto& [field, value] : secrets->second) fields[field] = value;
    return fields;
}

void NetworkIdentificationMgr::LoadStoredCredentials() {
    Ptr<PropertySet> store = GetLocalCredentials();
    if (!store || !Thread::IsMainThread()) return;
    VHPlatform* platform = VHPlatform::Get();
    Fields ids = ReadKey<Fields>(*store, kMachineIdentifiers);
    SystemInformation info;
    info.mProcessorCount = 1;
    ids[String("machine_user")] = platform ? platform->GetUserID() : String();
    ids[String("machine_id")] = platform ? platform->GetMachineID() : String();
    ids[String("app_version")] = platform ? platform->GetBuildVersion() : String();
    ids[String("platform")] = VHPlatform::GetPlatformTypeString(VHPlatform::GetPlatformType());
    ids[String("age_restricted")] = platform && platform->GetAgeRestriction() != 0 ? "true" : "false";
    ids[String("cpu_info")] = platform ? platform->GetCPUString() : String();
    ids[String("gpu_info")] = platform ? platform->GetGPUString() : String();
    ids[String("os_info")] = platform ? platform->GetOSString() : String();
    ids[String("region")] = platform ? platform->GetRegion() : String();
    ids[String("notification_id")] = platform ? platform->GetNotificationID() : String();
    if (platform) platform->GetSystemInformation(info);
    ids[String("system_language")] = platform ? platform->GetSystemLanguageString() : String();
    ids[String("system_model")] = info.mDeviceModel;
    ids[String("system_name")] = info.mDeviceName;
    ids[String("system_type")] = info.mDeviceType;
    ids[String("build_branch")] = BuildInfo::kBranch;
    ids[String("build_number")] = BuildInfo::kRevision;
    ids[String("non_shipping")] = "false";
    store->SetKeyValue(kMachineIdentifiers, ids);

    Records records = ReadKey<Records>(*store, kCredentials);
    String login, password;
    const bool haveLogin = platform && platform->SignInData_Get(String("login"), login);
    const bool havePassword = platform && platform->SignInData_Get(String("pwd"), password);
    auto account = records.find(String(kAccountRecord));
    if (account != records.end()) {
        Fields fields = ReadKey<Fields>(account->second, kData);
        auto type = fields.find(String("type"));
        auto status = fields.find(String("status"));
        bool drop = false;
        if (type != fields.end() && type->second.IsEquivalentTo("new"))
            drop = true;
        else if (status != fields.end())
            drop = status->second.IsEquivalentTo("error");
        if (drop) {
            records.erase(account);
            mSecrets.erase(String(kAccountRecord));
        } else if (mSecrets.count(String(kAccountRecord)) == 0 && haveLogin && havePassword && !password.empty()) {
            // The stored record holds no secret: it takes the launcher's again when the login is the same.
            auto user = fields.find(String("username"));
            if (user == fields.end() || user->second == login)
                mSecrets[String(kAccountRecord)][String("password")] = password;
        }
    } else if (haveLogin && havePassword && !login.empty() && !password.empty()) {
        PropertySet& record = records[String(kAccountRecord)];
        Fields fields = ReadKey<Fields>(record, kData);
        fields[String("username")] = login;
        fields[String("encrypted")] = "true";
        record.SetKeyValue(kData, fields);
        mSecrets[String(kAccountRecord)][String("password")] = password;
    }
    store->SetKeyValue(kCredentials, records);
    Save();
}

void NetworkIdentificationMgr::AddCredential(const String& name, const Map<String, String>& fields, bool upload,
                                             UploadCompletion completion, void* userData) {
    Ptr<PropertySet> store = GetLocalCredentials();
    if (!store || !Thread::IsMainThread()) return;
    Records records = ReadKey<Records>(*store, kCredentials);
    PropertySet& record = records[name];
    if (!fields.empty()) {
        Fields stored = fields;
        mSecrets.erase(name);
        KeepSecrets(name, stored);
        record.SetKeyValue(kData, stored);
    }
    store->SetKeyValue(kCredentials, records);
    Save();
    if (upload) UploadCredentials(completion, userData);
}

void NetworkIdentificationMgr::GetCredentialList(Set<String>& names) {
    Ptr<PropertySet> store = GetLocalCredentials();
    if (!store) return;
    for (const auto& entry : ReadKey<Records>(*store, kCredentials)) names.insert(entry.first);
}

void NetworkIdentificationMgr::GetCredentials(const String& name, Map<String, String>& fields, String& error) {
    Ptr<PropertySet> store = GetLocalCredentials();
    if (!store) return;
    Records records = ReadKey<Records>(*store, kCredentials);
    auto record = records.find(name);
    if (record == records.end()) {
        error = "Missing";
        return;
    }
    for (const auto& [field, value] : FieldsWithSecrets(name, record->second)) fields[field] = value;
}

void NetworkIdentificationMgr::ClearCredential(const String& name) {
    Ptr<PropertySet> store = GetLocalCredentials();
    if (!store || !Thread::IsMainThread()) return;
    Records records = ReadKey<Records>(*store, kCredentials);
    auto record = records.find(name);
    if (record == records.end()) return;
    records.erase(record);
    mSecrets.erase(name);
    store->SetKeyValue(kCredentials, records);
    Save();
}

String NetworkIdentificationMgr::WriteFlatJSON(const Map<String, String>& fields, bool lowerKeys) {
    // Keys and values are escaped: a stored text cannot end the document early.
    JsonTextWriter writer;
    writer.BeginMap();
    for (const auto& [key, value] : fields) {
        String name = key;
        if (lowerKeys) name.ToLower();
        writer.String(name.c_str(), name.length());
        writer.String(value.c_str(), value.length());
    }
    writer.EndMap();
    size_t length = 0;
    const char* text = writer.GetText(&length);
    return text != nullptr && writer.IsGood() ? String(text, String::size_type(length)) : String("{}");
}

bool NetworkIdentificationMgr::ReadFlatJSON(const String& json, Map<String, String>& fields, bool stringsOnly) {
    Map<String, String> read;
    FlatObjectReader reader(read, stringsOnly);
    if (!ParseJsonText(json.c_str(), json.length(), reader, false) || !reader.mbObject) return false;
    for (auto& [key, value] : read) fields[key] = value;
    return true;
}

void NetworkIdentificationMgr::UploadCredentials(UploadCompletion completion, void* userData) {
    Ptr<PropertySet> store = GetLocalCredentials();
    if (!store) {
        if (completion != nullptr) {
            Set<String> none;
            completion(none, String("No Credentials"), userData);
        }
        return;
    }
    auto record = std::make_unique<UploadRecord>();
    record->mpCompletion = completion;
    record->mpUserData = userData;
    record->mpExchange = std::make_unique<NetworkDocumentExchange>();
    record->mpExchange->PushDocument(String("machineidentifiers"),
                                     WriteFlatJSON(ReadKey<Fields>(*store, kMachineIdentifiers), true));
    for (auto& [name, credential] : ReadKey<Records>(*store, kCredentials))
        record->mpExchange->PushDocument(name, WriteFlatJSON(FieldsWithSecrets(name, credential), false));
    String url;
    NetworkVornholmAPI::CreateAPIURL(NetworkVornholmAPI::eAPICall_Auth, url, 0);
    Map<String, String> headers;
    NetworkVornholmAPI::AddVornholmAPIHeaders(headers);
    const String body = record->mpExchange->FinalizeAndReturnBulkDocumentJSON();
    AsyncHttpHandler::Queue(new AsyncHttpHandler(url, String(), &UploadIDMgrCallback, record.release(),
                                                 Http::eMethod_Post, body, kAuthTimeoutSeconds, &headers));
}

void NetworkIdentificationMgr::UploadIDMgrCallback(HttpRequest* request, const void* userData) {
    std::unique_ptr<UploadRecord> record(static_cast<UploadRecord*>(const_cast<void*>(userData)));
    auto answer = std::make_shared<ParsedAnswer>();
    answer->mpCompletion = record->mpCompletion;
    answer->mpUserData = record->mpUserData;
    const Http::Response& response = request->mResponse;
    if (!response.mError.empty()) {
        answer->mError = response.mError;
        answer->mbTransferFailed = true;
    } else {
        NetworkDocumentExchange& exchange = *record->mpExchange;
        answer->mError = exchange.ParseBulkResponse(response.mContent,
                                                    NetworkVornholmAPI::GetItemKeyFromHeader(response.mHeaders));
        if (answer->mError.empty()) {
            for (const auto& [name, document] : exchange.GetDocuments()) {
                if ((document->mFlags & NetworkDocument::eReceived) == 0) continue;
                String text;
                exchange.PullDocument(name, text);
                if (name == String("token")) {
                    // The token and cohort live in the header cache, which guards itself.
                    Fields token;
                    ReadFlatJSON(text, token, true);  // only string members name a token
                    NetworkVornholmAPI::SetAccountToken(token[String("account")]);
                    NetworkVornholmAPI::SetCustomerCohort(token[String("customercohort")]);
                } else if (name != String("machineidentifiers") && !text.empty()) {
                    answer->mRecords.emplace_back(name, text);
                }
            }
        }
    }
    record.reset();  // the exchange's files go with it, on this thread
    NetMainThread::Post([answer] { ApplyAnswer(*answer); }, nullptr);
}

int64_t NetworkIdentificationMgr::RecordBytes(const String& name, const Map<String, String>& fields) {
    int64_t bytes = static_cast<int64_t>(name.size());
    for (const auto& [field, value] : fields) bytes += static_cast<int64_t>(field.size() + value.size()) + 32;
    return bytes;
}

void NetworkIdentificationMgr::UpdateCredentialFromJSON(const String& name, const String& json) {
    if (!GetLocalCredentials()) return;
    Fields fields;
    ReadFlatJSON(json, fields);
    // The store is read whole at every start: the back end's records are bounded as a script's are.
    Set<String> stored;
    GetCredentialList(stored);
    const int64_t bytes = RecordBytes(name, fields);
    const int records = static_cast<int>(stored.size()) + (stored.count(name) == 0 ? 1 : 0);
    if (bytes > ScriptStoredValues::kMaxCredentialBytes || records > ScriptStoredValues::kMaxCredentials) {
        Console_Printf("NetworkIdentificationMgr: refused the record \"%.64s\" of the sign-in answer (%lld bytes, %d "
                       "records): at most %lld bytes a record and %d records\n",
                       name.c_str(), static_cast<long long>(bytes), records,
                       static_cast<long long>(ScriptStoredValues::kMaxCredentialBytes),
                       ScriptStoredValues::kMaxCredentials);
        return;
    }
    AddCredential(name, fields, false, nullptr, nullptr);
}
