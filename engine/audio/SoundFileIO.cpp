#include "audio/SoundFileIO.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/text/StringUtils.h"
#include "foundation/threads/CriticalSection.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStream.h"
#include "stream/DataStreamContainer.h"

namespace SoundSystemInternal {

namespace {

// The storage of the runtime's threads that reads attached, and the number of runtimes using the
// callbacks. One per process and never deleted: several runtimes (on threads of their own) share it, and a
// runtime's reader may still attach while another runtime shuts down. The storages are returned only when
// the last runtime has shut down, since the runtimes still running may have readers among them.
struct FileIOContext {
    FileIOContext() { InitializeCriticalSection(&mLock); }
    CriticalSection mLock;
    std::vector<ThreadLocalStorage*> mStorages;
    int mUsers = 0;
};

FileIOContext& FileIo() {
    static FileIOContext* const context = new FileIOContext();
    return *context;
}

// One open file: the stream and the read position.
struct SoundFileHandle {
    Ptr<DataStream> mpStream;
    uint32_t mPosition = 0;
};

}  // namespace

void SoundFileIO2::Initialize(AudioRuntime::System* system) {
    FileIOContext& context = FileIo();
    {
        CriticalSectionGuard guard(&context.mLock);
        ++context.mUsers;
    }
    if (system != nullptr) system->setFileSystem(&Open, &Close, &Read, &Seek);
}

void SoundFileIO2::Shutdown() {
    FileIOContext& context = FileIo();
    std::vector<ThreadLocalStorage*> storages;
    {
        CriticalSectionGuard guard(&context.mLock);
        if (context.mUsers == 0) return;
        if (--context.mUsers > 0) return;
        storages.swap(context.mStorages);
    }
    for (ThreadLocalStorage* storage : storages) Thread::FreeExternalLocalStorage(storage);
}

int SoundFileIO2::GetAttachedThreadCount() {
    FileIOContext& context = FileIo();
    CriticalSectionGuard guard(&context.mLock);
    return static_cast<int>(context.mStorages.size());
}

void SoundFileIO2::ResourceAddressToString(char* buffer, const Symbol& name, const Symbol& location) {
    std::snprintf(buffer, kAddressTextSize, "%" PRIx64 "/%" PRIx64, location.mCrc64, name.mCrc64);
}

AudioRuntime::Result SoundFileIO2::Open(const char* name, unsigned int* fileSize, void** handle, void*) {
    const char* slash = name != nullptr ? std::strchr(name, '/') : nullptr;
    if (slash == nullptr) return AudioRuntime::ErrFileNotFound;
    // The location's digits end at the slash, which is no hexadecimal digit.
    const Symbol location(static_cast<unsigned long long>(StringUtils::Parse_uint64(name, 16)));
    const Symbol resource(static_cast<unsigned long long>(StringUtils::Parse_uint64(slash + 1, 16)));

    Ptr<ResourceConcreteLocation> concrete = ResourceConcreteLocation::Find(location);
    if (!concrete) return AudioRuntime::ErrFileNotFound;
    Ptr<DataStream> stream = concrete->Open(resource, eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return AudioRuntime::ErrFileNotFound;

    DataStreamInfo info;
    stream->GetInfo(info, eDataStreamInfo_Size);
    auto* file = new (std::nothrow) SoundFileHandle();
    if (file == nullptr) return AudioRuntime::ErrMemory;
    file->mpStream = stream;
    if (fileSize != nullptr) *fileSize = static_cast<unsigned int>(info.mSize);
    *handle = file;
    return AudioRuntime::Ok;
}

AudioRuntime::Result SoundFileIO2::Close(void* handle, void*) {
    delete static_cast<SoundFileHandle*>(handle);
    return AudioRuntime::Ok;
}

AudioRuntime::Result SoundFileIO2::Read(void* handle, void* buffer, unsigned int size,
                                        unsigned int* bytesRead, void*) {
    if (Thread::AttachExternalThread()) {
        FileIOContext& context = FileIo();
        CriticalSectionGuard guard(&context.mLock);
        context.mStorages.push_back(Thread::GetLocalStorage());
    }
    DataStreamContainer::InitializeCache();

    auto* file = static_cast<SoundFileHandle*>(handle);
    if (bytesRead != nullptr) *bytesRead = 0;
    if (file == nullptr || !file->mpStream) return AudioRuntime::ErrFileBad;
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mPosition = file->mPosition;
    file->mPosition += size;
    if (!file->mpStream->Read(op)) return AudioRuntime::ErrFileBad;
    if (bytesRead != nullptr) *bytesRead = op.mProcessedBytes;
    return op.mProcessedBytes < size ? AudioRuntime::ErrFileEof : AudioRuntime::Ok;
}

AudioRuntime::Result SoundFileIO2::Seek(void* handle, unsigned int position, void*) {
    if (handle != nullptr) static_cast<SoundFileHandle*>(handle)->mPosition = position;
    return AudioRuntime::Ok;
}

}  // namespace SoundSystemInternal
