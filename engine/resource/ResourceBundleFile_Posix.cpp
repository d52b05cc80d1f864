#include "resource/ResourceBundleFile_Posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/text/Symbol.h"
#include "resource/address/ResourceAddress.h"

namespace {

std::atomic<uint32_t> sTempNumber{0};
std::atomic<int> sLastFailure{0};

using BundleFile::NoteFailure;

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

// Reads a run of decimal digits ending just before `end` (at most 10, not starting with 0 unless alone);
// moves `end` to its first digit. False when there is none.
bool DigitsBefore(const char* begin, const char*& end, unsigned long long& value) {
    const char* first = end;
    while (first > begin && first[-1] >= '0' && first[-1] <= '9' && end - first < 10) --first;
    if (first == end || (first > begin && first[-1] >= '0' && first[-1] <= '9')) return false;
    if (*first == '0' && end - first > 1) return false;
    value = 0;
    for (const char* digit = first; digit < end; ++digit) value = value * 10 + static_cast<unsigned>(*digit - '0');
    end = first;
    return true;
}

// The program a process runs, as /proc shows it; empty when it cannot be read, with the reason in `error`.
std::string ProgramOf(const std::string& process, int& error) {
    const std::string link = "/proc/" + process + "/exe";
    char path[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    error = length > 0 ? 0 : errno;
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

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

// Keeps the error of a failed call for the one who asked for the file (a short write without one is a
// full disk).
void BundleFile::NoteFailure(int error) {
    sLastFailure.store(error != 0 ? error : EIO, std::memory_order_relaxed);
}

bool BundleFile::IsStaleTemp(const char* fileName) {
    if (fileName == nullptr || fileName[0] != '.') return false;
    const size_t length = std::strlen(fileName);
    constexpr size_t kTail = sizeof ".tmp" - 1;
    if (length <= kTail || std::strcmp(fileName + length - kTail, ".tmp") != 0) return false;
    const char* end = fileName + length - kTail;
    unsigned long long number = 0, pid = 0;
    if (!DigitsBefore(fileName, end, number) || number > UINT32_MAX || end == fileName || *--end != '-') return false;
    if (!DigitsBefore(fileName, end, pid) || pid == 0 || pid > INT_MAX || end == fileName || *--end != '.') return false;
    if (end - fileName < 2) return false;  // the dot of the hidden name, then a name of one character at least
    const pid_t process = static_cast<pid_t>(pid);
    if (process == getpid()) return false;
    if (kill(process, 0) != 0 && errno == ESRCH) return true;
    // A live process: stale unless it runs this program (a second copy of the game writing now). When the
    // programs cannot be told apart (no /proc, another user's process) the file is kept. A process whose
    // program is gone from /proc has ended (a zombie) or is the kernel's: neither writes files.
    int error = 0;
    const std::string self = ProgramOf("self", error);
    if (self.empty()) return false;
    const std::string other = ProgramOf(std::to_string(process), error);
    return other.empty() ? error == ENOENT : other != self;
}

int BundleFile::TakeLastFailure() {
    return sLastFailure.exchange(0, std::memory_order_relaxed);
}
