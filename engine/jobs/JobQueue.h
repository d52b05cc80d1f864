#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "jobs/Job.h"
#include "jobs/PriorityQueue.h"

struct JobQueueTraits {
    static bool RunsBefore(const Job* a, const Job* b) { return CompareJob()(a, b); }
    static void SetIndex(Job* job, uint32_t index) { job->mQueueIndex.store(index, std::memory_order_relaxed); }
};

// Jobs waiting for a slot, in two parts.
//
// The heap holds jobs in CompareJob order; it is changed under the scheduler's lock only.
//
// The run (type queues only) holds jobs that arrived in the order they run: a frame's batch carries one
// key, or keys that only grow. A job joins it at the back unless it runs before the run's last job. Any
// thread appends without the scheduler's lock (a small lock of the run's own orders the appenders), and
// any thread takes the front without a lock: a worker takes its next job with one compare-and-exchange
// instead of a pass through the scheduler's lock, when nothing outside the run may run first (the
// scheduler decides that). The run is a ring of fixed size (a bounded queue of per-place turn counters):
// when it is full, jobs take the other ways.
class JobQueue {
public:
    static constexpr uint32_t kRunCapacity = 1024;  // a power of two
    // Job::mQueueIndex of a job in the run: this bit and its place in the ring (a heap index otherwise).
    static constexpr uint32_t kInRun = 0x80000000u;

    JobQueue() = default;
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Gives the queue a run (type queues) and the counter of "work outside the run" it adds its heap's
    // jobs to. Called once, before the queue is used.
    void Configure(bool withRun, std::atomic<uint32_t>* heapCount);

    // Under the scheduler's lock: appends `job` to the run when it can, otherwise pushes it on the heap.
    void Push(Job* job);
    Job* HeapRoot() const { return mHeap.Root(); }
    bool HeapEmpty() const { return mHeap.Empty(); }
    Job* PopHeapRoot();
    // Under the scheduler's lock: puts a queued job back in order after its key was made to run earlier
    // (a job in the run moves to the heap); does nothing when the job is in neither part.
    void Raise(Job* job);

    // Any thread. Appends `job`, whose key (read before the job was marked queued) is `key`, to the back of
    // the run. False when the queue has no run, the run is full, or the job runs before the run's last job.
    bool AppendToRun(Job* job, const JobPriorityKey& key);
    // Any thread, no lock: removes and returns the run's first job, or null when the run is empty.
    Job* TakeFromRun();
    // Any thread: whether the run holds jobs (sequentially consistent, see JobScheduler::LeaveSection).
    bool RunHasJobs() const;

private:
    static Job* Removed() { return reinterpret_cast<Job*>(uintptr_t{1}); }

    // One place of the ring. mSequence says whose turn it is at the place: equal to a position p (p mod
    // capacity is the place), an appender may fill it for p; p + 1, it holds p's job for a taker; p +
    // capacity, the taker of p has emptied it for the next round. A taker thus looks only at the place it
    // takes from and the head, an appender only at the place it fills, so a worker that waits for the next
    // job reads the line the submitter writes next and nothing else.
    struct Cell {
        std::atomic<uint64_t> mSequence;
        // The job; Removed() once Raise moved it to the heap (its taker then skips the place).
        std::atomic<Job*> mpJob;
    };

    PriorityQueue<Job, JobQueueTraits> mHeap;
    std::atomic<uint32_t>* mpHeapCount = nullptr;
    std::unique_ptr<Cell[]> mCells;
    alignas(64) std::atomic<uint64_t> mHead{0};  // the next position to take
    // The appenders' line: the next position to fill and what orders the appenders.
    alignas(64) std::atomic<uint64_t> mTail{0};
    std::atomic<bool> mAppendLock{false};
    // Under mAppendLock: the key of the last job appended, and a head read earlier (never past mHead).
    JobPriorityKey mLastKey;
    uint64_t mKnownHead = 0;
};
