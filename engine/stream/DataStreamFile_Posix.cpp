#include "stream/DataStreamFile_Posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/memory/GPool.h"
#include "foundation/text/String.h"
#include "reflection/Console.h"
#include "stream/DataStreamUtil.h"

namespace {

constexpr uint64_t kMaxFileOffset = static_cast<uint64_t>(INT64_MAX);

int OpenFlagsOf(ResourceAccessType access, int32_t create) {
    int flags = O_RDONLY;
    if (access == eResourceAccess_Write) flags = O_WRONLY;
    if (access == eResourceAccess_ReadWrite) flags = O_RDWR;
    if (create == DataStreamFile_Posix::eCreate_Truncate) flags |= O_CREAT | O_TRUNC;
    if (create == DataStreamFile_Posix::eCreate_IfMissing) flags |= O_CREAT;
    return flags | O_CLOEXEC;
}

// The bytes of a transfer at `position` of the window, and the file offset they start at; 0 when
// nothing of the window or of the file's addressable range is left there.
uint32_t FileTransfer(uint64_t windowOffset, uint64_t windowSize, const DataStreamOp& op, off_t& fileOffset) {
    uint64_t start = 0;
    uint64_t count = DataStreamUtil::GetWindowTransfer(windowOffset, windowSize, op.mPosition, op.mSize, start);
    if (count == 0 || start >= kMaxFileOffset) return 0;
    if (count > kMaxFileOffset - start) count = kMaxFileOffset - start;
    fileOffset = static_cast<off_t>(start);
    return static_cast<uint32_t>(count);
}

}  // namespace

FileHandle_Posix::~FileHandle_Posix() {
    if (mDescriptor >= 0) close(mDescriptor);
}

void* FileHandle_Posix::operator new(std::size_t size) noexcept {
    if (GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size))) return pool->Alloc(size, "FileHandle_Posix");
    return ::operator new(size, std::nothrow);
}

void FileHandle_Posix::operator delete(void* block) {
    if (!block) return;
    if (GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(sizeof(FileHandle_Posix)))) {
        pool->Free(block);
        return;
    }
    ::operator delete(block);
}

void PtrModifyRefCount(FileHandle_Posix* handle, int delta) {
    if (handle->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete handle;
}

Ptr<DataStream> DataStreamFile_Posix::Open(const String& path, ResourceAccessType access, int32_t create,
                                           Permission permission) {
    const int flags = OpenFlagsOf(access, create);
    int descriptor;
    do {
        descriptor = open(path.c_str(), flags, static_cast<mode_t>(permission));
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        Console_Printf("open( \"%s\", %d ) failed: (%d) \"%s\"\n", path.c_str(), flags, error, strerror(error));
        return nullptr;
    }
    Ptr<FileHandle_Posix> handle(new FileHandle_Posix(descriptor));
    if (!handle) {
        close(descriptor);
        return nullptr;
    }
    return Ptr<DataStream>(
        new DataStreamFile_Posix(ResourceAddress(path, ResourceAddress::kFile), handle, 0, 0));
}

DataStreamFile_Posix::DataStreamFile_Posix(const ResourceAddress& address, const Ptr<FileHandle_Posix>& handle,
                                           uint64_t offset, uint64_t size)
    : DataStream(address), mpHandle(handle), mDescriptor(handle->GetDescriptor()), mOffset(offset), mSize(size) {}

DataStreamFile_Posix::~DataStreamFile_Posix() = default;

// One positioned transfer inside the window: `transfer` is pread or pwrite (retried when a signal
// interrupts it).
template <class Transfer>
bool DataStreamFile_Posix::PositionedTransfer(DataStreamOp& op, Transfer transfer) {
    off_t fileOffset = 0;
    const uint32_t count = FileTransfer(mOffset, mSize, op, fileOffset);
    if (count == 0) {
        op.mProcessedBytes = 0;
        return true;
    }
    if (!op.mpBuffer) return false;
    ssize_t result;
    do {
        result = transfer(mDescriptor, op.mpBuffer, count, fileOffset);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return false;
    op.mProcessedBytes = static_cast<uint32_t>(result);
    return true;
}

bool DataStreamFile_Posix::InternalRead(DataStreamOp& op) {
    return PositionedTransfer(op, [](int fd, void* buffer, size_t count, off_t offset) {
        return pread(fd, buffer, count, offset);
    });
}

bool DataStreamFile_Posix::InternalWrite(DataStreamOp& op) {
    return PositionedTransfer(op, [](int fd, const void* buffer, size_t count, off_t offset) {
        return pwrite(fd, buffer, count, offset);
    });
}

void DataStreamFile_Posix::GetInfo(DataStreamInfo& info, uint32_t mask) {
    if (mask & eDataStreamInfo_Size) {
        struct stat status;
        const uint64_t fileSize = fstat(mDescriptor, &status) == 0 && status.st_size > 0
                                      ? static_cast<uint64_t>(status.st_size)
                                      : 0;
        info.mSize = DataStreamUtil::ClampSizeToSubStream(fileSize, mOffset, mSize);
    }
    info.mSourceOffset = mOffset == DataStreamUtil::kEmptyWindowOffset ? 0 : mOffset;
    info.mSourceType = eDataStreamSource_File;
}

Ptr<DataStream> DataStreamFile_Posix::Clone(DataStreamCloneOp& op) {
    uint64_t offset = 0;
    uint64_t size = 0;
    DataStreamUtil::GetSubStreamParam(offset, size, mOffset, mSize, op.mOffset, op.mSize);
    return Ptr<DataStream>(new DataStreamFile_Posix(op.mAddress, mpHandle, offset, size));
}
