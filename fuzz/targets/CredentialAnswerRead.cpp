// Reads arbitrary bytes as the back end's answer to a credential upload. The first byte gives the item key's
// length (below 16), the key's bytes follow, the rest is the bulk answer. Each received document goes through
// the credential record update (UpdateCredentialFromJSON) into a store in a temporary "<User>/": the record
// then holds exactly the string and 32-bit integer members the reader took, no secret field is ever stored,
// and nothing crashes or hangs on any bytes.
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
    for (const auto& [name, document] : exchange.GetDocuments()) {
        if ((document->mFlags & NetworkDocument::eReceived) == 0) continue;
        String text;
        exchange.PullDocument(name, text);
        Map<String, String> expected;
        const bool object = NetworkIdentificationMgr::ReadFlatJSON(text, expected);
        Check(object || expected.empty());
        manager.UpdateCredentialFromJSON(name, text);
        Map<String, String> stored;
        String error;
        manager.GetCredentials(name, stored, error);
        Check(error.empty());
        if (!expected.empty()) Check(stored == expected);
        Map<String, PropertySet> records;
        manager.GetLocalCredentials()->GetKeyValue(Symbol("credentials"), records);
        for (auto& [recordName, record] : records) {
            Map<String, String> kept;
            record.GetKeyValue(Symbol("data"), kept);
            for (const auto& [field, value] : kept) Check(!NetworkIdentificationMgr::IsSecretField(field));
        }
        manager.ClearCredential(name);
    }
    return 0;
}
