// vhpack: the resource archive tool.
//
//   vhpack create OUT DIR [--compress] [--encipher]   archive the files below DIR into OUT, each under
//                                                     its file name (resources are found by bare names,
//                                                     so two files of one name in different folders
//                                                     are refused)
//   vhpack list FILE                                  each resource's name and size, sorted by name
//   vhpack extract FILE NAME                          one resource's bytes to standard output
//   vhpack check FILE                                 read every resource and its name
//   vhpack script IN OUT                              encipher one Lua script (source text or a
//                                                     compiled chunk) into the form the engine loads
//
// Exit status: 0 success, 1 a damaged or unknown file or a failed operation (with a one-line message on
// standard error), 2 a usage error.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchive2.h"
#include "stream/VHArchiveWriter.h"

namespace {

constexpr uint32_t kChunk = 0x100000;

int Fail(const char* format, const char* a, const char* b = "") {
    std::fprintf(stderr, "vhpack: ");
    std::fprintf(stderr, format, a, b);
    std::fputc('\n', stderr);
    return 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vhpack create OUT DIR [--compress] [--encipher] | list FILE | extract FILE NAME | "
                 "check FILE | script IN OUT\n");
    return 2;
}

// Reads the whole resource in chunks, handing each to `sink`; true when exactly `size` bytes came.
template <class Sink>
bool ReadResource(const Ptr<DataStream>& stream, uint64_t size, std::vector<uint8_t>& buffer, Sink sink) {
    uint64_t position = 0;
    while (position < size) {
        DataStreamOp op;
        op.mpBuffer = buffer.data();
        op.mSize = static_cast<uint32_t>(std::min<uint64_t>(kChunk, size - position));
        op.mPosition = position;
        if (!stream->Read(op) || op.mProcessedBytes != op.mSize) return false;
        if (!sink(buffer.data(), op.mProcessedBytes)) return false;
        position += op.mProcessedBytes;
    }
    return true;
}

// The archive in the file, or null after a one-line message on standard error.
std::unique_ptr<VHArchive2> OpenArchive(const char* path) {
    Ptr<DataStream> file = DataStreamFactory::CreateFileStream(String(path), eResourceAccess_Read, 2);
    if (!file) {
        Fail("%s cannot be opened", path);
        return nullptr;
    }
    String why;
    std::unique_ptr<VHArchive2> archive(VHArchive2::Load(file, &why));
    if (!archive) Fail("%s is not a readable archive: %s", path, why.c_str());
    return archive;
}

// Every entry's name, read one name page at a time (each page once); false when memory ran out. An
// entry whose name the table does not hold gets an empty name.
bool EntryNames(VHArchive2& archive,
                std::vector<std::pair<const VHArchive2::ResourceEntry*, std::string>>& out) {
    out.clear();
    out.reserve(static_cast<size_t>(archive.GetResourceCount()));
    return archive.VisitNames(
        [](const VHArchive2::ResourceEntry& entry, const String* name, void* data) {
            static_cast<std::vector<std::pair<const VHArchive2::ResourceEntry*, std::string>>*>(data)
                ->emplace_back(&entry, name ? std::string(std::string_view(*name)) : std::string());
        },
        &out);
}

int Create(int argc, char** argv) {
    if (argc < 4) return Usage();
    const char* out = argv[2];
    const char* dir = argv[3];
    VHArchiveWriter::ContainerKind kind = VHArchiveWriter::eContainer_Plain;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compress") == 0) {
            if (kind == VHArchiveWriter::eContainer_Plain) kind = VHArchiveWriter::eContainer_Compressed;
        } else if (std::strcmp(argv[i], "--encipher") == 0) {
            kind = VHArchiveWriter::eContainer_Enciphered;
        } else {
            return Usage();
        }
    }

    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(dir, error)) return Fail("%s is not a folder", dir);
    std::vector<std::string> files;  // paths relative to DIR
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error))
            files.push_back(fs::relative(it->path(), dir, error).generic_string());
    }
    if (error) return Fail("cannot list %s: %s", dir, error.message().c_str());
    std::sort(files.begin(), files.end());

    VHArchiveWriter writer;
    for (const std::string& file : files) {
        const std::string path = (fs::path(dir) / file).string();
        const std::string name = fs::path(file).filename().string();
        Ptr<DataStream> data =
            DataStreamFactory::CreateFileStream(String(path.c_str()), eResourceAccess_Read, 2);
        if (!data) return Fail("cannot read %s", path.c_str());
        if (!writer.AddResource(String(name.c_str()), data))
            return Fail("cannot archive %s (name too long, or the same as another file's)", file.c_str());
    }
    Ptr<DataStream> dest = DataStreamFactory::CreateFileStream(String(out), eResourceAccess_Write, 0);
    if (!dest) return Fail("cannot create %s", out);
    if (writer.Write(dest, kind) == 0) {
        dest = nullptr;
        fs::remove(out, error);  // no half-written archive stays behind
        return Fail("writing %s failed", out);
    }
    return 0;
}

int List(const char* path) {
    std::unique_ptr<VHArchive2> archive = OpenArchive(path);
    if (!archive) return 1;
    std::vector<std::pair<const VHArchive2::ResourceEntry*, std::string>> names;
    if (!EntryNames(*archive, names)) return Fail("%s: out of memory while reading names", path);
    std::vector<std::pair<std::string, uint64_t>> rows;
    for (const auto& [entry, name] : names) {
        if (name.empty()) return Fail("%s: a resource name cannot be read", path);
        rows.emplace_back(name, entry->mSize);
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& [name, size] : rows)
        std::printf("%s %llu\n", name.c_str(), static_cast<unsigned long long>(size));
    return std::fflush(stdout) == 0 ? 0 : Fail("writing the list failed%s", "");
}

int Extract(const char* path, const char* name) {
    std::unique_ptr<VHArchive2> archive = OpenArchive(path);
    if (!archive) return 1;
    const Symbol symbol(name);
    const VHArchive2::ResourceEntry* entry = archive->_FindResource(symbol);
    if (!entry) return Fail("%s holds no resource %s", path, name);
    Ptr<DataStream> stream = archive->OpenResource(symbol);
    std::vector<uint8_t> buffer(kChunk);
    const bool ok =
        stream && ReadResource(stream, entry->mSize, buffer, [](const uint8_t* bytes, uint32_t count) {
            return std::fwrite(bytes, 1, count, stdout) == count;
        });
    if (!ok || std::fflush(stdout) != 0) return Fail("%s: resource %s cannot be read", path, name);
    return 0;
}

// Reads every name (each name page once) and every resource's bytes. The archive refuses overlapping data
// ranges, so this reads each stored byte at most once.
int Check(const char* path) {
    std::unique_ptr<VHArchive2> archive = OpenArchive(path);
    if (!archive) return 1;
    std::vector<std::pair<const VHArchive2::ResourceEntry*, std::string>> names;
    if (!EntryNames(*archive, names)) return Fail("%s: out of memory while reading names", path);
    for (const auto& [entry, name] : names) {
        const Symbol symbol(entry->mNameCRC);
        if (name.empty() || Symbol(name.c_str()) != symbol)
            return Fail("%s: resource %s has a damaged name", path, symbol.CRCAsCstr());
    }
    std::vector<uint8_t> buffer(kChunk);
    for (const auto& [entry, name] : names) {
        Ptr<DataStream> stream = archive->OpenResource(Symbol(entry->mNameCRC));
        if (!stream ||
            !ReadResource(stream, entry->mSize, buffer, [](const uint8_t*, uint32_t) { return true; }))
            return Fail("%s: resource %s cannot be read", path, name.c_str());
    }
    return 0;
}

// The largest script the engine's loader reads.
constexpr uint64_t kMaxScriptBytes = 0x7FFFFFF0u;

// Enciphers one script file with the engine's own writer: a compiled chunk keeps its signature (which the
// writer turns into the compiled-chunk marker), source text gets four zero bytes in front (the marker of
// any chunk). A file that already carries one of the enciphered markers is refused, since enciphering it
// again would give a script that loads as noise.
int Script(const char* in, const char* out) {
    std::FILE* source = std::fopen(in, "rb");
    if (!source) return Fail("cannot read %s", in);
    std::vector<char> bytes(4, '\0');
    char chunk[65536];
    size_t count = 0;
    bool tooLarge = false;
    while ((count = std::fread(chunk, 1, sizeof chunk, source)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
        if (bytes.size() > kMaxScriptBytes) {
            tooLarge = true;
            break;
        }
    }
    const bool readError = std::ferror(source) != 0;
    std::fclose(source);
    if (readError) return Fail("cannot read %s", in);
    if (tooLarge) return Fail("%s is larger than the engine loads", in);

    static constexpr char kLuaSignature[4] = {'\x1b', 'L', 'u', 'a'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data() + 4, kLuaSignature, 4) == 0) {
        bytes.erase(bytes.begin(), bytes.begin() + 4);
    } else if (bytes.size() > 4 && bytes[4] == '\x1b') {
        return Fail("%s is neither Lua source text nor a compiled chunk (already enciphered?)", in);
    }
    ScriptManager::EncryptInternal(bytes.data(), static_cast<unsigned>(bytes.size()), *Blowfish::Get());

    std::FILE* dest = std::fopen(out, "wb");
    if (!dest) return Fail("cannot create %s", out);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), dest) == bytes.size();
    if (std::fclose(dest) != 0 || !written) {
        std::remove(out);  // no half-written script stays behind
        return Fail("writing %s failed", out);
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "create") return Create(argc, argv);
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "extract" && argc == 4) return Extract(argv[2], argv[3]);
    if (command == "check" && argc == 3) return Check(argv[2]);
    if (command == "script" && argc == 4) return Script(argv[2], argv[3]);
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    Thread::Initialize();
    Memory::Initialize();
    AsyncHeap::Initialize();
    DataStreamFactory::Initialize();
    DataStreamContainer::InitializeCache();
    Blowfish::Initialize();
    const int result = Run(argc, argv);
    Blowfish::Shutdown();
    DataStreamContainer::ShutdownCache();
    DataStreamFactory::Shutdown();
    AsyncHeap::Shutdown();
    Memory::Shutdown();
    Thread::Shutdown();
    return result;
}
