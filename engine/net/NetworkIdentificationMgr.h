#pragma once
// The credential store: "vhcd.prop" in "<User>/", a property set holding the machine's identifier map
// ("machineidentifiers", Map<String, String>) and the user's credential records ("credentials",
// Map<String, PropertySet>, each record's fields under "data"). The manager loads, creates and saves it,
// refreshes the identifier map from the platform, imports the launcher's login, and uploads identifiers and
// credentials to the back end's "auth" call for an account token.
//
// Secrets: a field named "password" (any case) is never written to the file. It lives in the manager's
// memory for the run, joins the record's fields where they are read or uploaded, and a stored "vhgaccount"
// record without one takes the launcher's again when the identifiers are loaded. Credentials, tokens and
// identifiers go only to the API origin over verified TLS; nothing here prints them.
//
// The store is loaded only on the main thread; before a main-thread call has loaded it every operation
// quietly does nothing. An unreadable file is kept aside as "vhcd.prop.bad" and replaced by an empty store.
// Answers of the back end are parsed on the "HTTP" worker and applied on the main thread, which then calls
// the upload's completion function.
#include <atomic>
#include <map>

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class HttpRequest;

class NetworkIdentificationMgr {
public:
    // Called with the names of every stored credential (none after a transfer failure), the error text
    // (empty on success) and the caller's data.
    using UploadCompletion = void (*)(Set<String>& names, const String& error, void* userData);

    static constexpr int kAuthTimeoutSeconds = 60;

    static NetworkIdentificationMgr* Get() { return spInstance; }
    static bool IsInitialized() { return spInstance != nullptr; }
    static void Initialize();
    // Clears the cached request headers (always), then destroys the manager.
    static void Shutdown();

    // The store, loaded or created on the first main-thread call; null while it is unavailable.
    Ptr<PropertySet> GetLocalCredentials();
    // Refreshes the identifier map, drops a refused "vhgaccount" record or imports the launcher's login, and
    // saves.
    void LoadStoredCredentials();
    bool WriteCredentialDataToDisk();
    void AddCredential(const String& name, const Map<String, String>& fields, bool upload,
                       UploadCompletion completion, void* userData);
    void GetCredentialList(Set<String>& names);
    void GetCredentials(const String& name, Map<String, String>& fields, String& error);
    void ClearCredential(const String& name);

    // Sends the identifier map and every record as one bulk document to "auth".
    void UploadCredentials(UploadCompletion completion, void* userData);
    static void UploadIDMgrCallback(HttpRequest* request, const void* userData);
    // Replaces the record's fields by the string and 32-bit integer members of a JSON object. A record past
    // a script's bounds (RecordBytes over ScriptStoredValues::kMaxCredentialBytes, or a new record past
    // kMaxCredentials) is refused whole, with one line: the record stays as it was.
    void UpdateCredentialFromJSON(const String& name, const String& json);
    // Bytes a credential record keeps: its name and each field's name and text, 32 more a field. The one
    // measure of a record, a script's and the back end's.
    static int64_t RecordBytes(const String& name, const Map<String, String>& fields);

    // The flat JSON object the upload writes for a field map: keys as given (lower-cased when asked),
    // values as strings, escaped.
    static String WriteFlatJSON(const Map<String, String>& fields, bool lowerKeys);
    // The string members and (unless `stringsOnly`) the integer members in the 32-bit range of a JSON
    // object's top level, the later of a repeated name; false (nothing read) when the text is not a JSON
    // object.
    static bool ReadFlatJSON(const String& json, Map<String, String>& fields, bool stringsOnly = false);
    static bool IsSecretField(const String& field);

    NetworkIdentificationMgr();
    ~NetworkIdentificationMgr();
    NetworkIdentificationMgr(const NetworkIdentificationMgr&) = delete;
    NetworkIdentificationMgr& operator=(const NetworkIdentificationMgr&) = delete;

private:
    // The record's stored fields with its secrets joined.
    Map<String, String> FieldsWithSecrets(const String& name, PropertySet& record);
    // Moves the secret fields of a map into the manager's memory.
    void KeepSecrets(const String& name, Map<String, String>& fields);
    void Save();

    static NetworkIdentificationMgr* spInstance;

    HandleLock<PropertySet> mhCredentialStore;
    // Set once, on the main thread; other threads read it.
    std::atomic<PropertySet*> mpCredentialStore{nullptr};
    // Credential name to its secret fields, for this run only.
    std::map<String, Map<String, String>> mSecrets;
};
