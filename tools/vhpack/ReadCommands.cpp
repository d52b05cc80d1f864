// The commands that read an archive: list, extract and check, and the rules for names they share.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VhpackTool.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/LittleEndian.h"
#include "stream/VHArchive2.h"

namespace vhpack {

namespace {

constexpr uint32_t kChunk = 0x100000;

enum class ContainerKind { Plain, Compressed, Enciphered };

struct OpenedArchive {
    std::unique_ptr<VHArchive2> mArchive;
    ContainerKind mKind = ContainerKind::Plain;
};

// One entry with its stored name (mReadable false when the name table does not hold it) and, when the
// name is refused, the reason.
struct NamedEntry {
    const VHArchive2::ResourceEntry* mEntry = nullptr;
    std::string mName;
    bool mReadable = false;
    const char* mRefusal = nullptr;
};

// Why a stored name is refused, in the words list, check and extract all use; null for a good name. A
// good name is what `create` stores: a bare file name that the entry's hash was made from.
const char* NameRefusal(uint64_t crc, const std::string* name) {
    if (!name || name->empty()) return "name cannot be read";
    if (Symbol(name->c_str()).GetCRC() != crc) return "name does not match its hash";
    const char first = (*name)[0];
    if (first == '/' || first == '\\') return "name is absolute";
    size_t start = 0;
    bool separator = false;
    for (size_t i = 0; i <= name->size(); ++i) {
        if (i < name->size() && (*name)[i] != '/' && (*name)[i] != '\\') continue;
        if (name->compare(start, i - start, "..") == 0) return "name climbs out of its folder (..)";
        if (i < name->size()) separator = true;
        start = i + 1;
    }
    if (separator) return "name holds a folder separator";
    if (*name == ".") return "name is not a file name (.)";
    for (const unsigned char c : *name)
        if (c < 0x20 || c == 0x7F) return "name holds a control character";
    return nullptr;
}

// The shared words for a refused name: "refused: resource HASH: REASON".
std::string RefusalText(const NamedEntry& named) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(named.mEntry->mNameCRC));
    return std::string("refused: resource ") + hash + ": " + named.mRefusal;
}

std::string ShownName(const NamedEntry& named) {
    return named.mReadable && !named.mName.empty() ? Printable(named.mName) : std::string("?");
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

// Tells a file that ends before its container does from one that is no container at all, from the
// container's own header: the empty text when the header is complete, else the one-line reason.
std::string ContainerHeaderProblem(const char* path, ContainerKind& kind) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return std::strerror(errno);
    uint8_t head[12] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    struct stat status;
    const uint64_t size = fstat(fileno(file), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    const uint32_t magic = LittleEndian::LoadU32(head);
    std::string problem;
    char text[160];
    if (got < 4 ||
        (magic != DataStreamContainer::kMagicPlain && magic != DataStreamContainer::kMagicCompressed &&
         magic != DataStreamContainer::kMagicEncrypted)) {
        problem = "not an archive (no container header)";
    } else if (got < sizeof head) {
        std::snprintf(text, sizeof text, "truncated (%llu bytes; the container header alone takes 12)",
                      static_cast<unsigned long long>(size));
        problem = text;
    } else if (magic == DataStreamContainer::kMagicPlain) {
        kind = ContainerKind::Plain;
        const uint64_t length = LittleEndian::LoadU64(head + 4);
        if (length > size - sizeof head) {
            std::snprintf(text, sizeof text, "truncated (the container holds %llu of its %llu payload bytes)",
                          static_cast<unsigned long long>(size - sizeof head),
                          static_cast<unsigned long long>(length));
            problem = text;
        }
    } else {
        kind = magic == DataStreamContainer::kMagicEncrypted ? ContainerKind::Enciphered
                                                             : ContainerKind::Compressed;
        // The page table ends with the offset of the end of the last page.
        const uint64_t pages = LittleEndian::LoadU32(head + 8);
        const uint64_t lastOffsetAt = sizeof head + 8 * pages;
        uint8_t last[8];
        if (pages - 1 < DataStreamContainer::kMaxPageCount) {
            if (lastOffsetAt + 8 > size) {
                problem = "truncated (the file ends inside the container's page table)";
            } else if (std::fseek(file, static_cast<long>(lastOffsetAt), SEEK_SET) == 0 &&
                       std::fread(last, 1, 8, file) == 8 && LittleEndian::LoadU64(last) > size) {
                std::snprintf(text, sizeof text, "truncated (%llu bytes; its pages reach to byte %llu)",
                              static_cast<unsigned long long>(size),
                              static_cast<unsigned long long>(LittleEndian::LoadU64(last)));
                problem = text;
            }
        }
    }
    std::fclose(file);
    return problem;
}

// The archive in the file, or an empty result after a one-line message on standard error.
OpenedArchive OpenArchive(const char* path) {
    OpenedArchive opened;
    if (std::string problem = InputFileProblem(path); !problem.empty()) {
        Fail("%s: %s", path, problem.c_str());
        return opened;
    }
    if (std::string problem = ContainerHeaderProblem(path, opened.mKind); !problem.empty()) {
        Fail("%s: %s", path, problem.c_str());
        return opened;
    }
    Ptr<DataStream> file = DataStreamFactory::CreateFileStream(String(path), eResourceAccess_Read, 2);
    Ptr<DataStream> payload = file ? DataStreamContainer::Read(file, 0, nullptr) : Ptr<DataStream>();
    if (!payload) {
        Fail("%s: damaged archive (its container header is damaged)", path);
        return opened;
    }
    uint8_t magic[4];
    DataStreamOp op;
    op.mpBuffer = magic;
    op.mSize = sizeof magic;
    if (!payload->Read(op) || op.mProcessedBytes != sizeof magic) {
        Fail("%s: damaged archive (its first page cannot be decoded)", path);
        return opened;
    }
    const uint32_t version = LittleEndian::LoadU32(magic) - VHArchive2::kMagicVersion0;
    if (version > 2) {
        Fail("%s: not an archive (a container file that holds no resource archive)", path);
        return opened;
    }
    String why;
    opened.mArchive.reset(VHArchive2::LoadPayload(
        payload, file->GetResourceAddress().CreateContainerAddress(ResourceAddress::kArchive), &why));
    if (!opened.mArchive) Fail("%s: damaged archive (%s)", path, why.c_str());
    return opened;
}

// Every entry with its name and the name's refusal, if any; false after a message when memory ran out.
bool ReadNames(const char* path, VHArchive2& archive, std::vector<NamedEntry>& out) {
    out.clear();
    out.reserve(static_cast<size_t>(archive.GetResourceCount()));
    const bool visited = archive.VisitNames(
        [](const VHArchive2::ResourceEntry& entry, const String* name, void* data) {
            NamedEntry named;
            named.mEntry = &entry;
            named.mReadable = name != nullptr;
            if (name) named.mName = std::string(std::string_view(*name));
            named.mRefusal = NameRefusal(entry.mNameCRC, name ? &named.mName : nullptr);
            static_cast<std::vector<NamedEntry>*>(data)->push_back(std::move(named));
        },
        &out);
    if (!visited) Fail("%s: out of memory while reading names", path);
    return visited;
}

const NamedEntry* FirstRefused(const std::vector<NamedEntry>& names, size_t& count) {
    const NamedEntry* first = nullptr;
    count = 0;
    for (const NamedEntry& named : names) {
        if (!named.mRefusal) continue;
        if (!first) first = &named;
        ++count;
    }
    return first;
}

// "PATH: "NAME" refused: resource HASH: REASON" and how many more there are; answers kExitFailed.
int FailRefusedName(const char* path, const NamedEntry& named, size_t count, const char* consequence) {
    std::string more;
    if (count > 1) more = "; " + std::to_string(count - 1) + " more refused (vhpack list marks them)";
    return Fail("%s: \"%s\" %s%s%s", path, ShownName(named).c_str(), RefusalText(named).c_str(), more.c_str(),
                consequence);
}

int ListArchive(const char* path) {
    OpenedArchive opened = OpenArchive(path);
    if (!opened.mArchive) return kExitFailed;
    std::vector<NamedEntry> names;
    if (!ReadNames(path, *opened.mArchive, names)) return kExitFailed;
    std::sort(names.begin(), names.end(),
              [](const NamedEntry& a, const NamedEntry& b) { return a.mName < b.mName; });
    for (const NamedEntry& named : names) {
        std::printf("%s %llu", ShownName(named).c_str(),
                    static_cast<unsigned long long>(named.mEntry->mSize));
        if (named.mRefusal) std::printf(" %s", RefusalText(named).c_str());
        std::putchar('\n');
    }
    return std::fflush(stdout) == 0 ? kExitOk : Fail("writing the list failed");
}

int ExtractOne(const char* path, const char* name) {
    OpenedArchive opened = OpenArchive(path);
    if (!opened.mArchive) return kExitFailed;
    const Symbol symbol(name);
    const VHArchive2::ResourceEntry* entry = opened.mArchive->_FindResource(symbol);
    if (!entry) return Fail("%s: holds no resource named '%s'", path, Printable(name).c_str());
    Ptr<DataStream> stream = opened.mArchive->OpenResource(symbol);
    std::vector<uint8_t> buffer(kChunk);
    const bool ok =
        stream && ReadResource(stream, entry->mSize, buffer, [](const uint8_t* bytes, uint32_t count) {
            return std::fwrite(bytes, 1, count, stdout) == count;
        });
    if (!ok || std::fflush(stdout) != 0)
        return Fail("%s: resource '%s' cannot be read", path, Printable(name).c_str());
    return kExitOk;
}

// Writes every resource into `folder`: all names are checked first, and every existing file, so that a
// refusal writes nothing. Each file is written under a temporary name and renamed into place: a link
// at the final path is never written through (and is refused beforehand).
int ExtractAll(const char* path, const std::string& folder, bool force) {
    OpenedArchive opened = OpenArchive(path);
    if (!opened.mArchive) return kExitFailed;
    std::vector<NamedEntry> names;
    if (!ReadNames(path, *opened.mArchive, names)) return kExitFailed;
    size_t refused = 0;
    if (const NamedEntry* first = FirstRefused(names, refused))
        return FailRefusedName(path, *first, refused, "; nothing extracted");
    std::sort(names.begin(), names.end(),
              [](const NamedEntry& a, const NamedEntry& b) { return a.mName < b.mName; });

    const FileIdentity target = IdentityOf(folder.c_str());
    if (target.mExists && !target.mIsFolder) return Fail("%s: not a folder", folder.c_str());
    std::error_code error;
    if (!target.mExists && !std::filesystem::create_directories(folder, error))
        return Fail("%s: cannot make the folder (%s)", folder.c_str(), error.message().c_str());

    for (const NamedEntry& named : names) {
        const std::string file = folder + "/" + named.mName;
        struct stat status;
        if (lstat(file.c_str(), &status) != 0) continue;
        if (S_ISLNK(status.st_mode))
            return Fail("%s: a symbolic link, never written through; nothing extracted",
                        Printable(file).c_str());
        if (!S_ISREG(status.st_mode))
            return Fail("%s: exists and is not a file; nothing extracted", Printable(file).c_str());
        if (!force)
            return Fail("%s: exists (give --force to overwrite); nothing extracted", Printable(file).c_str());
    }

    std::vector<uint8_t> buffer(kChunk);
    size_t written = 0;
    for (const NamedEntry& named : names) {
        const std::string file = folder + "/" + named.mName;
        const std::string shown = Printable(file);
        const std::string done =
            "; " + std::to_string(written) + " of " + std::to_string(names.size()) + " written";
        OutputFile output;
        std::string reason;
        if (!output.Create(file, reason))
            return Fail("%s: cannot be created (%s)%s", shown.c_str(), reason.c_str(), done.c_str());
        std::FILE* out = std::fopen(output.GetTemporaryPath().c_str(), "wb");
        if (!out)
            return Fail("%s: cannot be written (%s)%s", shown.c_str(), std::strerror(errno), done.c_str());
        Ptr<DataStream> stream = opened.mArchive->OpenResource(Symbol(named.mEntry->mNameCRC));
        bool stored = true;
        const bool read = stream && ReadResource(stream, named.mEntry->mSize, buffer,
                                                 [out, &stored](const uint8_t* bytes, uint32_t count) {
                                                     stored = std::fwrite(bytes, 1, count, out) == count;
                                                     return stored;
                                                 });
        stored = std::fclose(out) == 0 && stored;
        if (!stored) return Fail("%s: writing failed%s", shown.c_str(), done.c_str());
        if (!read)
            return Fail("%s: resource \"%s\" cannot be read%s", path, Printable(named.mName).c_str(),
                        done.c_str());
        // Without --force a file that appeared meanwhile is kept: the rename may not replace it.
        if (!output.Commit(reason, force))
            return Fail("%s: cannot be put in place (%s)%s", shown.c_str(), reason.c_str(), done.c_str());
        ++written;
    }
    return kExitOk;
}

int CheckArchive(const char* path) {
    OpenedArchive opened = OpenArchive(path);
    if (!opened.mArchive) return kExitFailed;
    VHArchive2& archive = *opened.mArchive;
    std::vector<NamedEntry> names;
    if (!ReadNames(path, archive, names)) return kExitFailed;
    size_t refused = 0;
    if (const NamedEntry* first = FirstRefused(names, refused))
        return FailRefusedName(path, *first, refused, "");

    // The archive refuses overlapping data ranges, so this reads each stored byte at most once.
    std::vector<uint8_t> buffer(kChunk);
    uint64_t bytes = 0;
    for (const NamedEntry& named : names) {
        Ptr<DataStream> stream = archive.OpenResource(Symbol(named.mEntry->mNameCRC));
        if (!stream ||
            !ReadResource(stream, named.mEntry->mSize, buffer, [](const uint8_t*, uint32_t) { return true; }))
            return Fail("%s: resource \"%s\" cannot be read (its bytes are damaged or missing)", path,
                        Printable(named.mName).c_str());
        bytes += named.mEntry->mSize;
    }
    const bool plain = opened.mKind == ContainerKind::Plain;
    const char* pages = plain ? ""
                        : opened.mKind == ContainerKind::Compressed
                            ? ", the decoding of every page"
                            : ", the deciphering and decoding of every page";
    std::printf("%s: ok, %zu resources, %s: verified structure, offsets%s and names; %s\n", path,
                names.size(), ShortSize(bytes).c_str(), pages,
                plain
                    ? "a plain archive carries no checksum of its payload, so changed payload bytes go unseen"
                    : "no checksum is stored, so a change that still decodes goes unseen");
    return std::fflush(stdout) == 0 ? kExitOk : Fail("writing the result failed");
}

}  // namespace

int RunList(const Arguments& arguments) {
    return ListArchive(arguments.mOperands[0].c_str());
}

int RunExtract(const Arguments& arguments) {
    const std::string* folder = arguments.Value("--all");
    const bool hasName = arguments.mOperands.size() > 1;
    if (!folder && arguments.Has("--force")) return Refuse("extract", "--force works only with --all DIR");
    if (folder && hasName) return Refuse("extract", "give NAME or --all DIR, not both");
    if (!folder && !hasName) return Refuse("extract", "missing NAME (or --all DIR)");
    if (folder) return ExtractAll(arguments.mOperands[0].c_str(), *folder, arguments.Has("--force"));
    return ExtractOne(arguments.mOperands[0].c_str(), arguments.mOperands[1].c_str());
}

int RunCheck(const Arguments& arguments) {
    return CheckArchive(arguments.mOperands[0].c_str());
}

}  // namespace vhpack
