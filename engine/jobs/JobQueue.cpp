#include "jobs/JobQueue.h"

#include "jobs/JobSchedulerLock.h"

void JobQueue::Configure(bool withRun, std::atomic<uint32_t>* heapCount) {
    mpHeapCount = heapCount;
    if (withRun) {
        mCells.reset(new Cell[kRunCapacity]);
        for (uint32_t i = 0; i < kRunCapacity; ++i) {
            mCells[i].mSequence.store(i, std::memory_order_relaxed);
            mCells[i].mpJob.store(nullptr, std::memory_order_relaxed);
        }
    }
}

void JobQueue::Push(Job* job) {
    if (!(job->mFlags & (eJobFlag_Suspendable | eJobFlag_Render)) && AppendToRun(job, job->mPriorityKey)) return;
    // Counted before the job is there: a worker that reads the count as 0 after taking a job from the run
    // took it before this job arrived (JobScheduler::TakeQueuedWithoutLock).
    if (mpHeapCount) mpHeapCount->fetch_add(1, std::memory_order_seq_cst);
    mHeap.Push(job);
}

Job* JobQueue::PopHeapRoot() {
    Job* job = mHeap.PopRoot();
    if (job && mpHeapCount) mpHeapCount->fetch_sub(1, std::memory_order_seq_cst);
    return job;
}

void JobQueue::Raise(Job* job) {
    uint32_t index = job->mQueueIndex.load(std::memory_order_relaxed);
    if (!(index & kInRun)) {
        if (index < mHeap.Size() && mHeap.At(index) == job) mHeap.SiftUp(index);
        return;
    }
    if (!mCells) return;
    // Its new key may run before jobs ahead of it: take it out of the run (unless a taker has it already)
    // and into the heap.
    Job* expected = job;
    if (!mCells[index & (kRunCapacity - 1)].mpJob.compare_exchange_strong(
            expected, Removed(), std::memory_order_acq_rel, std::memory_order_relaxed))
        return;
    if (mpHeapCount) mpHeapCount->fetch_add(1, std::memory_order_seq_cst);
    mHeap.Push(job);
}

bool JobQueue::AppendToRun(Job* job, const JobPriorityKey& jobKey) {
    if (!mCells) return false;
    // A copy: `jobKey` may be the job's own key, and once the job is in the run a taker may run and free it.
    const JobPriorityKey key = jobKey;
    while (mAppendLock.exchange(true, std::memory_order_acquire)) CpuRelax();
    bool appended = false;
    uint64_t tail = mTail.load(std::memory_order_relaxed);
    // An empty run takes any key; otherwise the job must not run before the last one. The takers' line is
    // read only for the first question.
    bool inOrder = !JobPriorityKey::RunsBefore(key, mLastKey);
    if (!inOrder) {
        mKnownHead = mHead.load(std::memory_order_acquire);
        inOrder = mKnownHead >= tail;
    }
    Cell& cell = mCells[tail & (kRunCapacity - 1)];
    // The place is free for this position once the taker of the round before has emptied it.
    if (inOrder && cell.mSequence.load(std::memory_order_acquire) == tail) {
        job->mQueueIndex.store(kInRun | static_cast<uint32_t>(tail & (kRunCapacity - 1)), std::memory_order_relaxed);
        cell.mpJob.store(job, std::memory_order_relaxed);
        cell.mSequence.store(tail + 1, std::memory_order_release);
        mLastKey = key;
        mTail.store(tail + 1, std::memory_order_seq_cst);
        appended = true;
    }
    mAppendLock.store(false, std::memory_order_release);
    return appended;
}

Job* JobQueue::TakeFromRun() {
    if (!mCells) return nullptr;
    uint64_t head = mHead.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = mCells[head & (kRunCapacity - 1)];
        uint64_t sequence = cell.mSequence.load(std::memory_order_acquire);
        if (sequence != head + 1) {
            // Not filled for this position yet: the run is empty (the sequence is behind), or another
            // taker took the position (ahead): look again at the head.
            if (static_cast<int64_t>(sequence - (head + 1)) < 0) return nullptr;
            head = mHead.load(std::memory_order_relaxed);
            continue;
        }
        if (!mHead.compare_exchange_weak(head, head + 1, std::memory_order_seq_cst, std::memory_order_relaxed))
            continue;
        // The position is this thread's: empty the place and hand it to the next round.
        Job* job = cell.mpJob.exchange(nullptr, std::memory_order_acq_rel);
        cell.mSequence.store(head + kRunCapacity, std::memory_order_release);
        if (job == Removed()) {
            ++head;
            continue;
        }
        job->mQueueIndex.store(Job::kNotInQueue, std::memory_order_relaxed);
        return job;
    }
}

bool JobQueue::RunHasJobs() const {
    if (!mCells) return false;
    return mHead.load(std::memory_order_seq_cst) < mTail.load(std::memory_order_seq_cst);
}
