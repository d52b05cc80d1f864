#pragma once

// Files on disk as streams: one POSIX descriptor shared by a stream and its clones, read and written
// with positioned calls (pread/pwrite), so several streams and threads may use it at once. Each stream
// sees a window of the file (start, size; size 0 runs to the end of the file) and no transfer leaves it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "stream/DataStream.h"

class String;

// The shared owner of one open descriptor; the last release closes it.
class FileHandle_Posix {
public:
    explicit FileHandle_Posix(int descriptor) : mDescriptor(descriptor) {}
    ~FileHandle_Posix();
    FileHandle_Posix(const FileHandle_Posix&) = delete;
    FileHandle_Posix& operator=(const FileHandle_Posix&) = delete;

    int GetDescriptor() const { return mDescriptor; }

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block);

private:
    friend void PtrModifyRefCount(FileHandle_Posix* handle, int delta);

    std::atomic<int32_t> mRefCount{0};
    int mDescriptor;
};

void PtrModifyRefCount(FileHandle_Posix* handle, int delta);

class DataStreamFile_Posix : public DataStream {
public:
    // Create types: 0 creates or empties the file, 1 creates it when missing, 2 opens an existing file.
    enum CreateType : int32_t { eCreate_Truncate = 0, eCreate_IfMissing = 1, eCreate_MustExist = 2 };
    // Permission bits of a file the open creates (before the process umask): shared files 0666, files
    // holding the user's own data (saves, preferences) 0600.
    enum Permission : uint32_t { ePermission_Shared = 0666, ePermission_UserData = 0600 };
    // Opens `path` (close-on-exec) for the access (read 1, write 2, both 3; any other value reads) and
    // answers a stream over the whole file carrying the path as a local-file address, or null: the
    // failure is printed on the console with the path and the system's reason.
    static Ptr<DataStream> Open(const String& path, ResourceAccessType access, int32_t create,
                                Permission permission = ePermission_Shared);

    DataStreamFile_Posix(const ResourceAddress& address, const Ptr<FileHandle_Posix>& handle, uint64_t offset,
                         uint64_t size);
    ~DataStreamFile_Posix() override;

    // Transfer at the request's position within the window; the count is cut to the window. A position
    // at or past the window's end moves nothing and succeeds; so does a read at the end of the file.
    // False when the system call fails (the transferred count is then left as it was).
    bool InternalRead(DataStreamOp& op) override;
    bool InternalWrite(DataStreamOp& op) override;
    // Source type 0 (a file) and the window start as source offset; the size (the file's bytes in the
    // window) only when the mask asks for it.
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;
    // A new stream sharing the descriptor, over the part (op.mOffset, op.mSize) of this window.
    Ptr<DataStream> Clone(DataStreamCloneOp& op) override;

    int GetDescriptor() const { return mDescriptor; }
    const Ptr<FileHandle_Posix>& GetHandle() const { return mpHandle; }
    uint64_t GetWindowOffset() const { return mOffset; }
    uint64_t GetWindowSize() const { return mSize; }

private:
    template <class Transfer>
    bool PositionedTransfer(DataStreamOp& op, Transfer transfer);

    Ptr<FileHandle_Posix> mpHandle;
    int mDescriptor;
    uint64_t mOffset;
    uint64_t mSize;
};
