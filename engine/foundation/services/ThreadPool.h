#pragma once

#include <atomic>
#include <cstdint>

#include "containers/DCArray.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/threads/CriticalSection.h"
#include "foundation/threads/Thread.h"
#include "platform/posix/Event.h"
#include "platform/posix/PlatformSemaphore.h"

// Names a thread pool; only the "HTTP" pool exists.
enum ThreadPoolType : int32_t {
    eThreadPool_HTTP = 0,
};

// A queued call of fn(arg).
struct ThreadPoolWorkItem {
    ThreadPoolWorkItem* mpOlder;
    ThreadPoolWorkItem* mpNewer;
    void (*mpFunction)(void*);
    void* mpArgument;
};

// Work items collected by one thread without a lock and submitted to a pool together.
struct ThreadPoolBatch {
    ThreadPoolBatch() = default;
    ThreadPoolBatch(const ThreadPoolBatch&) = delete;
    ThreadPoolBatch& operator=(const ThreadPoolBatch&) = delete;
    ~ThreadPoolBatch();

    int mNumItems = 0;
    ThreadPoolWorkItem* mpOldest = nullptr;
    ThreadPoolWorkItem* mpNewest = nullptr;
};

// Runs queued work items on worker threads, first in, first out.
class ThreadPool {
public:
    virtual ~ThreadPool() = default;

    virtual int GetAvailableThreads() const = 0;
    virtual int GetMinThreads() const = 0;
    virtual int GetMaxThreads() const = 0;
    virtual bool SetMinThreads(int count) = 0;
    virtual bool SetMaxThreads(int count, int privileges) = 0;
    virtual void SetTempBufferSize(int bytes) = 0;
    virtual bool QueueUserWorkItem(void (*fn)(void*), void* arg) = 0;
    virtual bool QueueUserWorkItem(ThreadPoolBatch& batch, void (*fn)(void*), void* arg) = 0;
    virtual void SubmitBatch(ThreadPoolBatch& batch) = 0;
    virtual void Pause() = 0;
    virtual void Unpause() = 0;

    // Workers of the "HTTP" pool. More than one, so that a slow server holding one transfer cannot keep
    // every other request waiting; items start in queue order, and what must not overlap keeps its own order
    // (one cloud transfer at a time, one file-system refresh at a time).
    static constexpr int kHttpWorkers = 4;
    // Creates the "HTTP" pool with kHttpWorkers workers.
    static void Initialize();
    static void Shutdown();
    static ThreadPool* Get(ThreadPoolType type);

    static ThreadPool* gpThreadPool;
};

class ThreadPool_Default : public ThreadPool {
public:
    ThreadPool_Default(ThreadPoolType type, const String& name);
    ThreadPool_Default(const ThreadPool_Default&) = delete;
    ThreadPool_Default& operator=(const ThreadPool_Default&) = delete;
    // Resumes a paused pool, runs every queued item, ends and deletes the workers.
    ~ThreadPool_Default() override;

    int GetAvailableThreads() const override;
    int GetMinThreads() const override { return mMinThreads; }
    int GetMaxThreads() const override { return mMaxThreads; }
    bool SetMinThreads(int count) override;
    bool SetMaxThreads(int count, int privileges) override;
    void SetTempBufferSize(int bytes) override { mTempBufferSize = bytes; }
    bool QueueUserWorkItem(void (*fn)(void*), void* arg) override;
    bool QueueUserWorkItem(ThreadPoolBatch& batch, void (*fn)(void*), void* arg) override;
    void SubmitBatch(ThreadPoolBatch& batch) override;
    // Returns once every worker is parked (each finishes its current item first). Nested pauses need as
    // many Unpause calls. Called from one of the pool's own work items, Pause and Unpause are refused
    // with a message on stderr and do nothing: that worker could never park.
    void Pause() override;
    void Unpause() override;

    int GetNumWorkers() const { return mWorkers.GetSize(); }
    Thread* GetWorker(int index) const { return mWorkers[index].get(); }
    const String& GetName() const { return mName; }
    ThreadPoolType GetType() const { return mType; }

private:
    static int WorkerEntry(void* pool);
    void WorkerLoop();
    void AddWorker(int privileges);
    ThreadPoolWorkItem* TakeOldest();
    // True, after saying so on stderr, when the calling thread is one of this pool's workers.
    bool RefuseOnOwnWorker(const char* operation) const;

    String mName;
    ThreadPoolType mType;
    int32_t mMinThreads = 1;
    int32_t mMaxThreads = 1;
    int32_t mTempBufferSize = 0;
    int32_t mPauseDepth = 0;
    std::atomic<bool> mbShuttingDown{false};
    std::atomic<int32_t> mParkingCountdown{0};
    std::atomic<int32_t> mResumedCount{0};
    std::atomic<int32_t> mBusyCount{0};
    // Workers parked by the current pause: the real number of workers when it began. Written by Pause;
    // each worker takes its own copy as it parks.
    int32_t mParkedWorkers = 0;
    // The pool owns its workers (a Thread is not counted, so the pointers do not own them).
    DCArray<Ptr<Thread>> mWorkers;
    int32_t mNumQueued = 0;
    ThreadPoolWorkItem* mpOldest = nullptr;
    ThreadPoolWorkItem* mpNewest = nullptr;
    PlatformSemaphore mWakeups{0};
    Event mSettleEvent{false};
    Event mResumeEvent{false};
    CriticalSection mQueueLock;
};
