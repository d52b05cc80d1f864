// Parses arbitrary bytes as a bulk answer of the back end. The first byte gives the item key's length (below
// 16), the key's bytes follow, the rest is the answer. The parse must end with one of its texts, keep every
// document it reports received in memory under one plain name, and write no file. Each received document's
// file, when asked for, is named "IN_" and its name in the temporary folder and holds that document's text:
// two documents never share one. A manifest's entries are read by position: any bytes may stand there.
#include <ftw.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "containers/Set.h"
#include "net/NetworkDocumentExchange.h"
#include "stream/DataStream.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "FuzzSupport.h"

namespace {

std::string gFolder;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void RemoveFolder() {
    if (!gFolder.empty()) nftw(gFolder.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

int CountEntries(const char* path, const struct stat*, int, struct FTW* walk) {
    static_cast<void>(path);
    return walk->level > 1 ? 1 : 0;  // nothing in the temporary folder
}

Ptr<ResourceConcreteLocation> SetupBulkResponseParse() {
    StartStoredForms();
    char folder[] = "/tmp/vh-fuzz-bulk-XXXXXX";
    Check(mkdtemp(folder) != nullptr);
    gFolder = folder;
    std::atexit(&RemoveFolder);
    const std::string temp = gFolder + "/temp";
    Check(mkdir(temp.c_str(), 0700) == 0);
    Ptr<ResourceConcreteLocation> location =
        ResourceLocationFactory::CreateDirectory(Symbol("<Temp>/"), String(temp.c_str()), false);
    Check(static_cast<bool>(location));
    return location;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Ptr<ResourceConcreteLocation> temp = SetupBulkResponseParse();
    if (size == 0 || size > 1u << 20) return 0;
    const size_t keyLength = data[0] % 16;
    if (size < 1 + keyLength) return 0;
    const String key(reinterpret_cast<const char*>(data + 1), String::size_type(keyLength));
    const String body(reinterpret_cast<const char*>(data + 1 + keyLength), String::size_type(size - 1 - keyLength));
    NetworkDocumentExchange exchange;
    Check(exchange.PushDocument(String("pushed"), String("{}")));
    const String error = exchange.ParseBulkResponse(body, key);
    Check(error.empty() || error == String("Parse Error") || error == String("Missing Body") ||
          error == String("Missing Manifest"));
    Check(nftw(gFolder.c_str(), CountEntries, 8, FTW_PHYS) == 0);
    for (const auto& [name, document] : exchange.GetDocuments()) {
        if ((document->mFlags & NetworkDocument::eReceived) == 0) continue;
        Check(NetworkDocumentExchange::IsValidDocumentName(name) && name != String("..") && name != String("."));
        String text;
        Check(exchange.PullDocument(name, text).empty());
        if (!exchange.WriteReceivedFile(name).empty()) continue;
        ResourceAddressString address;
        Check(exchange.PullDocument(name, address).empty());
        Ptr<DataStream> stream = temp->Open(Symbol(address.GetResource()), eResourceAccess_Read, eResourceOpen_Existing);
        String written;
        Check(stream && NetworkDocumentExchange::ReadStreamText(*stream, written) && written == text);
    }
    Set<String> files;
    temp->GetResourceNames(files, nullptr);
    for (const String& file : files) temp->Delete(Symbol(file));
    return 0;
}
