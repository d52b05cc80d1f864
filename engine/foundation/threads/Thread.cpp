#include "foundation/threads/Thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "foundation/threads/CriticalSection.h"

namespace {

constexpr int kNoLink = -1;

// Serialises starting and ending the thread system, and the return of spare blocks against them. It is
// statically initialised (and recursive), so it exists before any thread reaches Initialize and can be
// taken again by slot destructors that run under it.
CriticalSection sLifecycleLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

ThreadLocalStorage sMainStorage;
// Spare storage blocks for outside threads. sExternalLinks threads two lists through the indices: the free
// blocks (from sFreeHead) and the blocks in use (from sInUseHead); sExternalLock guards both, and the
// thread that took each block in use (sExternalOwners).
ThreadLocalStorage sExternalStorages[Thread::kNumExternalStorages];
int sExternalLinks[Thread::kNumExternalStorages];
uint64_t sExternalOwners[Thread::kNumExternalStorages];
int sFreeHead = kNoLink;
int sInUseHead = kNoLink;
CriticalSection sExternalLock;

void (*sTlsDestructors[ThreadLocalStorage::kNumTlsSlots])(void*);
uint64_t sMainThreadID = 0;
std::atomic<bool> sInitialized{false};

void RunSlotDestructors(ThreadLocalStorage& storage) {
    for (int i = 0; i < ThreadLocalStorage::kNumTlsSlots; ++i) {
        void* value = storage.mTlsSlots[i];
        if (value != nullptr && sTlsDestructors[i] != nullptr) {
            storage.mTlsSlots[i] = nullptr;
            sTlsDestructors[i](value);
        }
    }
}

// Destroys a storage's memory block: its temporary buffer and counters.
void DestroyMemoryBlock(ThreadLocalStorage& storage) {
    storage.mMemory.FreeTempBuffer();
    std::memset(&storage.mMemory, 0, sizeof(storage.mMemory));
}

void CopyName(char (&dest)[ThreadLocalStorage::kNameSize], const char* source) {
    std::strncpy(dest, source, ThreadLocalStorage::kNameSize - 1);
    dest[ThreadLocalStorage::kNameSize - 1] = '\0';
}

int ExternalIndexOf(const ThreadLocalStorage* storage) {
    for (int i = 0; i < Thread::kNumExternalStorages; ++i)
        if (storage == &sExternalStorages[i]) return i;
    return kNoLink;
}

// Unlinks block `index` from the list in use; false when it is not there. Under sExternalLock.
bool UnlinkInUse(int index) {
    int* link = &sInUseHead;
    while (*link != kNoLink && *link != index) link = &sExternalLinks[*link];
    if (*link == kNoLink) return false;
    *link = sExternalLinks[index];
    return true;
}

}  // namespace

Thread::Thread(const ThreadParams& params) : mLocalStorage{}, mParams(params) {}

Thread::~Thread() = default;

void Thread::_InitializeThread() {
    mLocalStorage.mThreadType = mParams.mThreadType;
    mLocalStorage.mPrivileges = mParams.mPrivileges;
    CopyName(mLocalStorage.mName, mParams.mName.c_str());
    if (!mLocalStorage.mMemory.AllocateTempBuffer(mParams.mTempBufferSize)) {
        std::fprintf(stderr, "Thread \"%s\": could not allocate its temporary buffer of %d bytes\n",
                     mLocalStorage.mName, mParams.mTempBufferSize);
    }
}

void Thread::_ShutdownThread() {
    RunSlotDestructors(mLocalStorage);
    mLocalStorage.mMemory.FreeTempBuffer();
}

void Thread::Initialize() {
    if (sInitialized.load(std::memory_order_acquire)) return;
    // Several threads may make their first call at once: one sets the system up, the others wait for it
    // and then find it initialised.
    CriticalSectionGuard lifecycle(&sLifecycleLock);
    if (sInitialized.load(std::memory_order_relaxed)) return;

    std::memset(&sMainStorage, 0, sizeof(sMainStorage));
    PlatformInitialize(&sMainStorage);
    sMainStorage.mThreadType = kThreadType_Main;
    sMainStorage.mPrivileges |= kThreadPrivilege_MainThread;
    CopyName(sMainStorage.mName, "MainThread");

    InitializeCriticalSectionAndSpinCount(&sExternalLock, 4000);
    for (int i = 0; i < kNumExternalStorages; ++i)
        sExternalLinks[i] = (i + 1 < kNumExternalStorages) ? i + 1 : kNoLink;
    sFreeHead = 0;
    sInUseHead = kNoLink;

    sMainThreadID = PlatformGetCurrentThreadID();
    sInitialized.store(true, std::memory_order_release);
}

void Thread::Shutdown() {
    CriticalSectionGuard lifecycle(&sLifecycleLock);
    if (!sInitialized.load(std::memory_order_relaxed)) return;

    if (ThreadLocalStorage* storage = PlatformGetBoundLocalStorage()) storage->mMemory.FreeTempBuffer();

    RunSlotDestructors(sMainStorage);
    DestroyMemoryBlock(sMainStorage);
    for (int i = sInUseHead; i != kNoLink; i = sExternalLinks[i]) {
        RunSlotDestructors(sExternalStorages[i]);
        DestroyMemoryBlock(sExternalStorages[i]);
    }
    sFreeHead = kNoLink;
    sInUseHead = kNoLink;
    DeleteCriticalSection(&sExternalLock);
    PlatformShutdown();
    sInitialized.store(false, std::memory_order_release);
}

bool Thread::IsInitialized() {
    return sInitialized.load(std::memory_order_acquire);
}

Thread* Thread::Create(const ThreadParams& params) {
    Initialize();
    return PlatformCreate(params);
}

bool Thread::IsMainThread() {
    Initialize();
    return PlatformGetCurrentThreadID() == sMainThreadID;
}

uint64_t Thread::GetCurrentThreadID() {
    Initialize();
    return PlatformGetCurrentThreadID();
}

ThreadLocalStorage* Thread::GetLocalStorage() {
    Initialize();
    return PlatformGetLocalStorage();
}

ThreadType Thread::GetCurrentThreadType() {
    ThreadLocalStorage* storage = GetLocalStorage();
    return storage != nullptr ? storage->mThreadType : kThreadType_NoStorage;
}

bool Thread::CurrentThreadHasPrivileges(ThreadPrivileges bits) {
    ThreadLocalStorage* storage = GetLocalStorage();
    return storage != nullptr && (storage->mPrivileges & bits) != 0;
}

bool Thread::CurrentThreadHasNoPrivileges() {
    ThreadLocalStorage* storage = GetLocalStorage();
    return storage != nullptr && storage->mPrivileges <= 0;
}

const char* Thread::GetCurrentThreadName() {
    ThreadLocalStorage* storage = GetLocalStorage();
    return storage != nullptr ? storage->mName : "ExternalThread";
}

bool Thread::AttachExternalThread() {
    Initialize();
    return PlatformAttachExternalThread();
}

ThreadLocalStorage* Thread::_AllocateExternalLocalStorage() {
    if (!sInitialized.load(std::memory_order_acquire)) return nullptr;
    CriticalSectionGuard guard(&sExternalLock);
    const int index = sFreeHead;
    if (index == kNoLink) return nullptr;
    sFreeHead = sExternalLinks[index];

    ThreadLocalStorage& storage = sExternalStorages[index];
    std::memset(&storage.mMemory, 0, sizeof(storage.mMemory));
    std::memset(storage.mTlsSlots, 0, sizeof(storage.mTlsSlots));

    sExternalLinks[index] = sInUseHead;
    sInUseHead = index;
    sExternalOwners[index] = PlatformGetCurrentThreadID();
    return &storage;
}

void Thread::FreeExternalLocalStorage(ThreadLocalStorage* storage) {
    const int index = ExternalIndexOf(storage);
    if (index == kNoLink) return;
    // Not while the system starts or ends: Shutdown deletes the lock below.
    CriticalSectionGuard lifecycle(&sLifecycleLock);
    if (!sInitialized.load(std::memory_order_relaxed)) return;

    CriticalSectionGuard guard(&sExternalLock);
    if (!UnlinkInUse(index)) return;

    RunSlotDestructors(*storage);
    DestroyMemoryBlock(*storage);
    std::memset(storage, 0, sizeof(*storage));
    // A thread that hands back its own block must not keep using it once another thread may take it.
    if (PlatformGetBoundLocalStorage() == storage) PlatformSetLocalStorage(nullptr);

    sExternalLinks[index] = sFreeHead;
    sFreeHead = index;
}

void Thread::_ReleaseStorageAtThreadEnd(ThreadLocalStorage* storage) {
    // The main storage and an engine thread's own storage stay where they are: Shutdown and
    // _ShutdownThread take care of them.
    const int index = ExternalIndexOf(storage);
    if (index == kNoLink) return;
    CriticalSectionGuard lifecycle(&sLifecycleLock);
    // After Shutdown the block is no longer this thread's: Shutdown destroyed its values, and a restarted
    // system may have handed it to another thread.
    if (!sInitialized.load(std::memory_order_relaxed)) return;
    CriticalSectionGuard guard(&sExternalLock);
    int inUse = sInUseHead;
    while (inUse != kNoLink && inUse != index) inUse = sExternalLinks[inUse];
    if (inUse == kNoLink || sExternalOwners[index] != PlatformGetCurrentThreadID()) return;
    // The system unbinds the value before it calls here. Bound again, the slot destructors still find
    // their thread's storage instead of taking a fresh block; FreeExternalLocalStorage unbinds it.
    PlatformSetLocalStorage(storage);
    FreeExternalLocalStorage(storage);
}

void Thread::RegisterTlsPtrDestructor(int index, void (*destructor)(void*)) {
    if (index < 0 || index >= ThreadLocalStorage::kNumTlsSlots) return;
    sTlsDestructors[index] = destructor;
}

bool Thread_IsMainThread() {
    return Thread::IsMainThread();
}

void Thread_Sleep(int milliseconds) {
    Thread::PlatformSleep(milliseconds);
}
