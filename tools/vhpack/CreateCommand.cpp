// vhpack create: the files below a folder into one archive, written through a temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "VhpackTool.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchive2.h"
#include "stream/VHArchiveWriter.h"

namespace vhpack {

namespace {

namespace fs = std::filesystem;

// One file to archive, as the folder scan found it.
struct InputFile {
    std::string mShownPath;  // below the folder as given on the command line (a link: the link's path)
    std::string mReadPath;   // what is read: the path itself, or the file a link resolves to
    std::string mName;       // the resource name: the file name of mShownPath
    uint64_t mSize = 0;
    FileIdentity mIdentity;  // of the file read; a different file there later is refused
};

// Progress on standard error, shown only while it is a terminal; updated at most ten times a second.
class Progress {
public:
    explicit Progress(size_t files) : mShown(isatty(STDERR_FILENO)), mTotalFiles(files) {}

    // `verb` names what happens to the bytes; the reading phase also counts the files done.
    void StartPhase(const char* verb, uint64_t bytes, bool countFiles) {
        mVerb = verb;
        mCountFiles = countFiles;
        mPhaseBytes = bytes;
        mDoneBytes = 0;
        Show(true);
    }
    void AddBytes(uint64_t bytes) {
        mDoneBytes += bytes;
        Show(false);
    }
    void FileDone() { ++mDoneFiles; }
    void Clear() {
        if (mShown) std::fputs("\r\033[K", stderr);
    }

private:
    void Show(bool now) {
        if (!mShown) return;
        const auto time = std::chrono::steady_clock::now();
        if (!now && time - mLastShown < std::chrono::milliseconds(100)) return;
        mLastShown = time;
        if (mCountFiles)
            std::fprintf(stderr, "\rvhpack: %s %zu/%zu files, %s/%s\033[K", mVerb, mDoneFiles.load(),
                         mTotalFiles, ShortSize(mDoneBytes).c_str(), ShortSize(mPhaseBytes).c_str());
        else
            std::fprintf(stderr, "\rvhpack: %s %s/%s\033[K", mVerb, ShortSize(mDoneBytes).c_str(),
                         ShortSize(mPhaseBytes).c_str());
        std::fflush(stderr);
    }

    const bool mShown;
    const size_t mTotalFiles;
    const char* mVerb = "";
    bool mCountFiles = false;
    uint64_t mPhaseBytes = 0;
    std::atomic<uint64_t> mDoneBytes{0};
    std::atomic<size_t> mDoneFiles{0};
    std::chrono::steady_clock::time_point mLastShown;
};

// A file to archive as a stream: opened at its first read (so a large folder does not hold a descriptor
// per file), without following a link, and refused when it is no longer the file the scan found or its
// size changed; closed after its last byte. Reads count towards the progress.
class InputFileStream : public DataStream {
public:
    InputFileStream(const InputFile& file, Progress& progress, std::string& failure)
        : DataStream(ResourceAddress(Symbol(file.mReadPath.c_str()), ResourceAddress::kFile)),
          mFile(file),
          mProgress(progress),
          mFailure(failure) {}
    ~InputFileStream() override {
        if (mDescriptor >= 0) close(mDescriptor);
    }

    bool InternalRead(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        if (op.mPosition >= mFile.mSize) return true;
        if (mDescriptor < 0 && !Open()) return false;
        const size_t count = static_cast<size_t>(std::min<uint64_t>(op.mSize, mFile.mSize - op.mPosition));
        ssize_t got;
        do {
            got = pread(mDescriptor, op.mpBuffer, count, static_cast<off_t>(op.mPosition));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return Failed(std::strerror(errno));
        if (got == 0) return Failed("changed while it was archived (it is shorter now)");
        op.mProcessedBytes = static_cast<uint32_t>(got);
        mProgress.AddBytes(op.mProcessedBytes);
        if (op.mPosition + op.mProcessedBytes == mFile.mSize) {
            struct stat status;
            if (fstat(mDescriptor, &status) != 0 || static_cast<uint64_t>(status.st_size) != mFile.mSize)
                return Failed("changed while it was archived (its size differs)");
            close(mDescriptor);
            mDescriptor = -1;
            mProgress.FileDone();
        }
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mFile.mSize;
        info.mSourceType = eDataStreamSource_File;
    }

private:
    bool Open() {
        mDescriptor = open(mFile.mReadPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (mDescriptor < 0) return Failed(std::strerror(errno));
        struct stat status;
        if (fstat(mDescriptor, &status) != 0 || status.st_dev != mFile.mIdentity.mDevice ||
            status.st_ino != mFile.mIdentity.mInode)
            return Failed("changed while it was archived (another file is there now)");
        return true;
    }
    bool Failed(const char* reason) {
        if (mFailure.empty()) mFailure = Printable(mFile.mShownPath) + ": " + reason;
        return false;
    }

    const InputFile& mFile;
    Progress& mProgress;
    std::string& mFailure;
    int mDescriptor = -1;
};

// The payload as the container writer reads it, counting towards the progress.
class CountingStream : public DataStream {
public:
    CountingStream(const Ptr<DataStream>& inner, Progress& progress)
        : DataStream(inner->GetResourceAddress()), mpInner(inner), mProgress(progress) {}

    bool InternalRead(DataStreamOp& op) override {
        const bool ok = mpInner->InternalRead(op);
        if (ok) mProgress.AddBytes(op.mProcessedBytes);
        return ok;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t mask) override { mpInner->GetInfo(info, mask); }

private:
    Ptr<DataStream> mpInner;
    Progress& mProgress;
};

bool IsInside(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

struct ScanOptions {
    bool mFollowOutsideLinks = false;
    FileIdentity mOutput;  // the output file when it exists already: never archived
};

// Finds the files below `folder`, sorted by path; answers kExitOk, or a failure after its message.
int ScanFolder(const std::string& folder, const ScanOptions& options, std::vector<InputFile>& files) {
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error) return Fail("%s: %s", folder.c_str(), error.message().c_str());
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        const std::string shown = path.string();
        const fs::file_status own = it->symlink_status(error);
        if (error) break;
        InputFile file;
        file.mShownPath = shown;
        file.mName = path.filename().string();
        if (fs::is_directory(own)) continue;
        if (fs::is_symlink(own)) {
            const fs::path target = fs::canonical(path, error);
            if (error)
                return Fail("%s: a symbolic link to nothing (%s)", Printable(shown).c_str(),
                            error.message().c_str());
            const fs::file_status status = fs::status(target, error);
            if (error) break;
            if (fs::is_directory(status)) {
                Note("%s: a symbolic link to a folder, not followed", Printable(shown).c_str());
                continue;
            }
            if (fs::is_regular_file(status) && !IsInside(target, root) && !options.mFollowOutsideLinks)
                return Fail(
                    "%s: a symbolic link to %s, outside %s (give --follow-outside-links to archive it)",
                    Printable(shown).c_str(), Printable(target.string()).c_str(), folder.c_str());
            file.mReadPath = target.string();
            if (!fs::is_regular_file(status)) {
                Note("%s: not a regular file, not archived", Printable(shown).c_str());
                continue;
            }
        } else if (fs::is_regular_file(own)) {
            file.mReadPath = shown;
        } else {
            Note("%s: not a regular file, not archived", Printable(shown).c_str());
            continue;
        }
        struct stat status;
        if (stat(file.mReadPath.c_str(), &status) != 0)
            return Fail("%s: %s", Printable(shown).c_str(), std::strerror(errno));
        file.mIdentity.mExists = true;
        file.mIdentity.mDevice = status.st_dev;
        file.mIdentity.mInode = status.st_ino;
        if (file.mIdentity.SameFileAs(options.mOutput)) {
            Note("%s: the output archive itself, not archived", Printable(shown).c_str());
            continue;
        }
        file.mSize = static_cast<uint64_t>(status.st_size);
        files.push_back(std::move(file));
    }
    if (error) return Fail("%s: cannot be listed (%s)", folder.c_str(), error.message().c_str());
    std::sort(files.begin(), files.end(),
              [](const InputFile& a, const InputFile& b) { return a.mShownPath < b.mShownPath; });
    return kExitOk;
}

int Create(const std::string& out, const std::string& folder, VHArchiveWriter::ContainerKind kind,
           bool followOutsideLinks, const char* closingNote) {
    const FileIdentity source = IdentityOf(folder.c_str());
    if (!source.mExists) return Fail("%s: no such folder", folder.c_str());
    if (!source.mIsFolder) return Fail("%s: not a folder", folder.c_str());
    ScanOptions options;
    options.mFollowOutsideLinks = followOutsideLinks;
    options.mOutput = IdentityOf(out.c_str());
    if (options.mOutput.mIsFolder) return Fail("%s: is a folder; give the archive's file name", out.c_str());

    std::vector<InputFile> files;
    if (const int status = ScanFolder(folder, options, files); status != kExitOk) return status;

    uint64_t totalBytes = 0;
    for (const InputFile& file : files) totalBytes += file.mSize;
    Progress progress(files.size());
    std::string failure;
    VHArchiveWriter writer;
    std::unordered_map<uint64_t, const InputFile*> byName;
    for (const InputFile& file : files) {
        const auto [other, added] = byName.emplace(Symbol(file.mName.c_str()).GetCRC(), &file);
        if (!added)
            return Fail(
                "%s: same resource name as %s (names are bare file names, without regard to ASCII case)",
                Printable(file.mShownPath).c_str(), Printable(other->second->mShownPath).c_str());
        if (file.mName.size() > VHArchive2::kMaxNameLength)
            return Fail("%s: its name is longer than %u bytes", Printable(file.mShownPath).c_str(),
                        VHArchive2::kMaxNameLength);
        if (file.mSize > UINT32_MAX)
            return Fail("%s: 4 GiB or larger; an archive holds smaller resources",
                        Printable(file.mShownPath).c_str());
        Ptr<DataStream> stream(new InputFileStream(file, progress, failure));
        if (!stream || !writer.AddResource(String(file.mName.c_str()), stream))
            return Fail("%s: cannot be archived (out of memory, or more than %u files)",
                        Printable(file.mShownPath).c_str(), VHArchive2::kMaxEntryCount);
    }

    OutputFile output;
    std::string reason;
    if (!output.Create(out, reason)) return Fail("%s: cannot be created (%s)", out.c_str(), reason.c_str());

    // The payload is laid out in memory, then written as the container's pages.
    progress.StartPhase("reading", totalBytes, true);
    Ptr<DataStream> payload = DataStreamFactory::CreateMemoryStream(
        ResourceAddress(Symbol(out.c_str()), ResourceAddress::kMemory), VHArchiveWriter::kContainerPageSize,
        Memory::GetDefaultAllocator());
    if (!payload || !writer.WritePayload(payload, 0)) {
        progress.Clear();
        if (!failure.empty()) return Fail("%s", failure.c_str());
        return Fail("%s: archiving failed (out of memory, or a name table above the limit)", out.c_str());
    }
    const char* verb = kind == VHArchiveWriter::eContainer_Plain        ? "writing"
                       : kind == VHArchiveWriter::eContainer_Compressed ? "compressing"
                                                                        : "compressing and enciphering";
    progress.StartPhase(verb, payload->GetSize(), false);
    DataStreamContainerParams params;
    params.mpDestStream = DataStreamFactory::CreateFileStream(String(output.GetTemporaryPath().c_str()),
                                                              eResourceAccess_Write, 0);
    params.mpSrcStream = Ptr<DataStream>(new CountingStream(payload, progress));
    params.mPageSize = VHArchiveWriter::kContainerPageSize;
    params.mbCompress = kind != VHArchiveWriter::eContainer_Plain;
    params.mbEncrypt = kind == VHArchiveWriter::eContainer_Enciphered;
    const bool written =
        params.mpDestStream && params.mpSrcStream && DataStreamContainer::Create(params) != 0;
    progress.Clear();
    if (!written) return Fail("%s: writing failed", out.c_str());
    if (!output.Commit(reason)) return Fail("%s: cannot be put in place (%s)", out.c_str(), reason.c_str());
    if (closingNote) Note("%s", closingNote);
    return kExitOk;
}

}  // namespace

int RunCreate(const Arguments& arguments) {
    VHArchiveWriter::ContainerKind kind = VHArchiveWriter::eContainer_Plain;
    if (arguments.Has("--compress")) kind = VHArchiveWriter::eContainer_Compressed;
    const char* note = nullptr;
    if (arguments.Has("--encipher")) {
        kind = VHArchiveWriter::eContainer_Enciphered;
        // The container format has no enciphered pages that are not compressed.
        if (!arguments.Has("--compress"))
            note = "--encipher compresses too: an enciphered container is always compressed";
    }
    return Create(arguments.mOperands[0], arguments.mOperands[1], kind,
                  arguments.Has("--follow-outside-links"), note);
}

}  // namespace vhpack
