// Reads arbitrary bytes as a downloadable file system's manifest, fed in the reader's 1024-byte chunks. The
// read must end; a valid manifest holds only entries a file system can place (one plain name, 32
// hexadecimal digits kept in lower case, an https URL, a positive length, no name start-up reads) with one
// name per symbol (the key a folder finds a file by), its total is the sum of their lengths, every entry is on
// the chain of its MD5, and a copy compares equal.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "eventlog/syncfs/SyncFsManifest.h"
#include "foundation/text/Symbol.h"
#include "resource/StartupFiles.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SyncFs::Manifest manifest;
    SyncFs::ManifestParser parser(manifest);
    manifest.mbValid = parser.Read(reinterpret_cast<const char*>(data), size);
    uint32_t total = 0;
    std::set<uint64_t> symbols;
    for (const SyncFs::FileInfo* entry : manifest.mObjects) {
        total += static_cast<uint32_t>(entry->mContentLength);
        if (manifest.mbValid) {
            Check(SyncFs::IsPlaceableEntry(*entry) && entry->mContentLength > 0);
            Check(!StartupFiles::IsStartupFileName(entry->mName));
            Check(symbols.insert(Symbol(entry->mName).GetCRC()).second);
            for (char c : std::string(entry->mMd5.c_str())) Check(c < 'A' || c > 'F');
        }
        bool onChain = false;
        for (const SyncFs::FileInfo* at = manifest.FindObjects(entry->mMd5); at != nullptr; at = at->mpNext)
            onChain = onChain || at == entry;
        Check(onChain);
    }
    Check(total == manifest.mTotalBytes);
    SyncFs::Manifest copy;
    copy = manifest;
    Check(copy == manifest);
    Check(copy.mTotalBytes == manifest.mTotalBytes);
    return 0;
}
