// Reads arbitrary bytes as the back end's answer to a credential upload. The first byte gives the item key's
// length (below 16), the key's bytes follow, the rest is the bulk answer. Each received document goes through
// the credential record update (UpdateCredentialFromJSON) into a store in a temporary "<User>/": the record
// then holds exactly the string and 32-bit integer members the reader took, unless the record is past the
// stored records' bounds (its size by NetworkIdentificationMgr::RecordBytes, or one record too many), when
// it stays as it was; no secret field is ever stored, and nothing crashes or hangs on any bytes. Records
// stay until the input's end, so that one answer can reach the count bound; the seeds hold a record just
// past the size bound, which also lets libFuzzer's guessed input length reach it.
#include <ftw.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/NetworkDocumentExchange.h"
#include "net/NetworkIdentificationMgr.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "script/ScriptStoredValues.h"
#include "FuzzSupport.h"

namespace {

std::string gCredentialFolder;

int RemoveCredentialEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

ObjCacheMgr* gCredentialCache = nullptr;

// At exit: the manager, then the cached store, then the folder.
void StopCredentialStore() {
    NetworkIdentificationMgr::Shutdown();
    ObjCacheMgr::spGlobalObjCache = nullptr;
    delete gCredentialCache;
    StopObjectCache();
    if (!gCredentialFolder.empty()) nftw(gCredentialFolder.c_str(), RemoveCredentialEntry, 8, FTW_DEPTH | FTW_PHYS);
}

bool SetupCredentialAnswerRead() {
    StartPropertySetReading();
    Thread::IsMainThread();  // this thread is the main thread
    char folder[] = "/tmp/vh-fuzz-credentials-XXXXXX";
    Check(mkdtemp(folder) != nullptr);
    gCredentialFolder = folder;
    for (const char* sub : {"/user", "/temp"}) Check(mkdir((gCredentialFolder + sub).c_str(), 0700) == 0);
    gCredentialCache = new ObjCacheMgr();
    std::atexit(&StopCredentialStore);
    Check(static_cast<bool>(ResourceLocationFactory::CreateDirectory(
        Symbol("<User>/"), String((gCredentialFolder + "/user").c_str()), false, eResourceFolder_UserData)));
    Check(static_cast<bool>(ResourceLocationFactory::CreateDirectory(
        Symbol("<Temp>/"), String((gCredentialFolder + "/temp").c_str()), false)));
    NetworkIdentificationMgr::Initialize();
    Check(static_cast<bool>(NetworkIdentificationMgr::Get()->GetLocalCredentials()));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = SetupCredentialAnswerRead();
    static_cast<void>(started);
    if (size == 0 || size > 1u << 20) return 0;
    const size_t keyLength = data[0] % 16;
    if (size < 1 + keyLength) return 0;
    const String key(reinterpret_cast<const char*>(data + 1), String::size_type(keyLength));
    const String body(reinterpret_cast<const char*>(data + 1 + keyLength), String::size_type(size - 1 - keyLength));
    NetworkIdentificationMgr& manager = *NetworkIdentificationMgr::Get();
    NetworkDocumentExchange exchange;
    Check(exchange.PushDocument(String("machineidentifiers"), String("{}")));
    if (!exchange.ParseBulkResponse(body, key).empty()) return 0;
    // Records stay until the input's end, so that an answer of many documents reaches the count bound.
    for (const auto& [name, document] : exchange.GetDocuments()) {
        if ((document->mFlags & NetworkDocument::eReceived) == 0) continue;
        String text;
        exchange.PullDocument(name, text);
        Map<String, String> expected;
        const bool object = NetworkIdentificationMgr::ReadFlatJSON(text, expected);
        Check(object || expected.empty());
        // The refusal, predicted with the engine's own measure of a record and its bounds.
        Set<String> names;
        manager.GetCredentialList(names);
        const int records = static_cast<int>(names.size()) + (names.count(name) == 0 ? 1 : 0);
        const bool refused = NetworkIdentificationMgr::RecordBytes(name, expected) >
                                 ScriptStoredValues::kMaxCredentialBytes ||
                             records > ScriptStoredValues::kMaxCredentials;
        Map<String, String> before;
        String beforeError;
        manager.GetCredentials(name, before, beforeError);
        manager.UpdateCredentialFromJSON(name, text);
        Map<String, String> stored;
        String error;
        manager.GetCredentials(name, stored, error);
        if (refused) {
            // Refused whole: the record is as it was, or still missing.
            Check(error == beforeError && stored == before);
        } else {
            Check(error.empty());
            if (!expected.empty()) Check(stored == expected);
        }
        Set<String> after;
        manager.GetCredentialList(after);
        Check(static_cast<int>(after.size()) <= ScriptStoredValues::kMaxCredentials);
        Map<String, PropertySet> kept;
        manager.GetLocalCredentials()->GetKeyValue(Symbol("credentials"), kept);
        for (auto& [recordName, record] : kept) {
            Map<String, String> fields;
            record.GetKeyValue(Symbol("data"), fields);
            for (const auto& [field, value] : fields) Check(!NetworkIdentificationMgr::IsSecretField(field));
        }
    }
    Set<String> left;
    manager.GetCredentialList(left);
    for (const String& name : left) manager.ClearCredential(name);
    return 0;
}
