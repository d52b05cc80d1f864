#include "resource/ResourceBundleFile_Posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "foundation/text/Symbol.h"
#include "resource/address/ResourceAddress.h"

namespace {

std::atomic<uint32_t> sTempNumber{0};
std::atomic<int> sLastFailure{0};

// Keeps the error of a failed call for the one who asked for the file (a short write without one is a
// full disk).
void NoteFailure(int error) {
    sLastFailure.store(error != 0 ? error : EIO, std::memory_order_relaxed);
}

// A file written through one descriptor that it owns; syncs on a final write.
class SyncedFileStream : public DataStream {
public:
    SyncedFileStream(const ResourceAddress& address, int descriptor)
        : DataStream(address), mDescriptor(descriptor) {}
    ~SyncedFileStream() override {
        if (mDescriptor >= 0) close(mDescriptor);
    }

    bool InternalRead(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        if (op.mSize == 0) return true;
        if (op.mpBuffer == nullptr) return false;
        ssize_t result;
        do {
            result = pread(mDescriptor, op.mpBuffer, op.mSize, static_cast<off_t>(op.mPosition));
        } while (result < 0 && errno == EINTR);
        if (result < 0) return false;
        op.mProcessedBytes = static_cast<uint32_t>(result);
        return true;
    }

    bool InternalWrite(DataStreamOp& op) override {
        op.mProcessedBytes = 0;
        if (op.mSize != 0 && op.mpBuffer == nullptr) return false;
        const char* bytes = static_cast<const char*>(op.mpBuffer);
        uint32_t done = 0;
        while (done < op.mSize) {
            const ssize_t result =
                pwrite(mDescriptor, bytes + done, op.mSize - done, static_cast<off_t>(op.mPosition + done));
            if (result < 0 && errno == EINTR) continue;
            if (result <= 0) {
                NoteFailure(result < 0 ? errno : ENOSPC);
                op.mProcessedBytes = done;
                return false;
            }
            done += static_cast<uint32_t>(result);
        }
        op.mProcessedBytes = done;
        if (op.mbFinal && fsync(mDescriptor) != 0) {
            NoteFailure(errno);
            return false;
        }
        return true;
    }

    void GetInfo(DataStreamInfo& info, uint32_t mask) override {
        if (mask & eDataStreamInfo_Size) {
            struct stat status;
            info.mSize =
                fstat(mDescriptor, &status) == 0 && status.st_size > 0 ? uint64_t(status.st_size) : 0;
        }
        info.mSourceOffset = 0;
        info.mSourceType = eDataStreamSource_File;
    }

private:
    int mDescriptor;
};

void SyncFolder(const String& folderPath) {
    const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    fsync(folder);
    close(folder);
}

}  // namespace

Ptr<DataStream> BundleFile::CreateTempBeside(const String& folderPath, const String& finalName,
                                             String& tempPath, mode_t mode) {
    if (folderPath.empty() || finalName.empty()) return nullptr;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(getpid()), ++sTempNumber);
        String path = folderPath;
        if (path[path.size() - 1] != '/') path += "/";
        path += ".";
        path += finalName;
        path += suffix;
        const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            NoteFailure(errno);
            return nullptr;
        }
        auto* stream = new SyncedFileStream(ResourceAddress(path, ResourceAddress::kFile), descriptor);
        if (stream == nullptr) {
            close(descriptor);
            unlink(path.c_str());
            return nullptr;
        }
        tempPath = path;
        return Ptr<DataStream>(stream);
    }
    return nullptr;
}

bool BundleFile::CommitTemp(const String& tempPath, const String& folderPath, const String& finalName) {
    String finalPath = folderPath;
    if (!finalPath.empty() && finalPath[finalPath.size() - 1] != '/') finalPath += "/";
    finalPath += finalName;
    if (rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        NoteFailure(errno);
        unlink(tempPath.c_str());
        return false;
    }
    SyncFolder(folderPath);
    return true;
}

void BundleFile::DiscardTemp(const String& tempPath) {
    if (!tempPath.empty()) unlink(tempPath.c_str());
}

int BundleFile::TakeLastFailure() {
    return sLastFailure.exchange(0, std::memory_order_relaxed);
}
