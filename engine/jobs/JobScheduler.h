#pragma once

#include <atomic>
#include <cstdint>

#include "jobs/GenericJob.h"
#include "jobs/Job.h"
#include "jobs/JobHandleBase.h"
#include "jobs/JobSchedulerLock.h"
#include "jobs/JobThreadGroup.h"
#include "jobs/MainThreadWaitHook.h"
#include "jobs/JobQueue.h"

// The process-wide worker pool. It keeps one group of five workers per processor and runs jobs of three
// types with their own limits: type 0 and type 2 one job at a time in the process, type 1 one per group.
// A group runs at most one job per type; its other threads carry jobs that wait for other jobs, whose
// slots went to a spare thread of the group. Jobs that cannot start wait in priority queues (ordered by
// CompareJob) until a slot frees.
//
// One lock guards the slot accounting and the queues' heaps; it is held only for counter and heap updates.
// Jobs run, complete, and call their completion functions outside it; semaphores are posted after it is
// released. A job that can only wait for a slot is handed over without it, through the type's run (a
// lock-free queue a worker finishing a job takes its next one from) or intake list (docs/jobs.md,
// "Locking as built").
class JobScheduler {
public:
    enum JobType : int32_t { eJobType_Stream = 0, eJobType_Processing = 1, eJobType_SecondSource = 2 };
    static constexpr int kTypeCount = 3;
    static constexpr uint32_t kMaxSuspendablePerGroup = 2;

    // Builds `groupCount` groups (at least 1), installs the main-thread wait hook and starts the workers.
    explicit JobScheduler(uint32_t groupCount);
    // Waits until every worker is idle, then wakes and joins them and removes the wait hook. Queued jobs
    // are neither run nor completed. A worker blocked on a main-thread request ends only once that request
    // is answered or refused: shut main-thread actions down first (MainThreadActions::Shutdown).
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    // Creates the process-wide instance when there is none: `groupCount` groups, or one per online
    // processor for 0.
    static void Initialize(uint32_t groupCount = 0);
    static void Shutdown();
    // What shutdown does first, for a caller that must see every running job finished before it takes
    // down what their completions reach (the engine's callback queues): waits until every worker is idle;
    // from then on no queued job is handed to a worker. Once only; later calls and the destructor skip it.
    void Drain();
    static JobScheduler* Get() { return spInstance; }
    static bool IsInitialized() { return spInstance != nullptr; }

    using Function = GenericJob::Function;
    // Runs `function(data, thread)` as a job of `type`; returns the job's handle.
    JobHandleBase AsyncExecute(Function function, void* data, JobType type, JobPriorityKey key,
                               uint32_t flags);
    // The same, started when every job of `after` has finished (whatever their results). Flag 0x8 makes
    // the job keep `after`.
    JobHandleBase AsyncExecuteAfter(const JobHandleBase& after, Function function, void* data, JobType type,
                                    JobPriorityKey key, uint32_t flags);
    // The same, but when the largest result of `after`'s jobs is not 0 the function never runs and the
    // job finishes with result 1.
    JobHandleBase AsyncExecuteAfterSuccess(const JobHandleBase& after, Function function, void* data,
                                           JobType type, JobPriorityKey key, uint32_t flags);

    // Queues or starts `job`. Returns true only when `dispatch` is false and a slot was reserved for the
    // caller, who then runs the job on its own thread and gives the slot back.
    bool _EnqueueJob(Job* job, bool dispatch);
    // Enqueues `job` once every job of `after` has finished; `keep` stores `after` in the job.
    void _EnqueueAfter(Job* job, const JobHandleBase& after, bool keep);
    // Calls `function(data, largest result)` once every job of `handle` has finished: at once on this
    // thread when they already have (a returned job is then ignored), otherwise on the thread that
    // finishes the last of them, where a returned job is enqueued.
    void AddCallback(const JobHandleBase& handle, Job* (*function)(void* data, JobResult result), void* data);
    // Raises the priority and lowers the time of the handle's queued jobs (and of the jobs that jobs
    // still waiting for their dependencies keep).
    void Promote(const JobHandleBase& handle, int32_t priority, float time);
    // Finishes a job without running it: result 1, then completion.
    void _DiscardJob(Job* job);

    // Blocks until every job of `handle` has finished and returns their largest result (0 for none).
    // A worker passes its JobThread: its slot goes to another thread of its group while it waits. The
    // render thread, while no worker may run render jobs, runs them itself while it waits for render
    // jobs and jobs that follow them.
    JobResult Wait(const JobHandleBase& handle, JobThread* thread);

    // Runs `job`, which the caller owns (flag 0x10, or the caller holds a handle), and returns its result.
    // A worker passes its JobThread and its slot goes to another thread meanwhile; any other thread runs
    // the job itself when a slot is free, and otherwise waits for a worker to run it.
    JobResult ExecuteJobAndWait(Job* job, JobThread* thread);
    // Returns once no job of `type` runs: a pause job holds every slot of the type. Nests; called from
    // one thread (the main thread). On the main thread it keeps running the main queue's actions while it
    // waits, so a running job blocked on a main-thread request can finish and let its slot go.
    void Pause(JobType type);
    // Undoes one Pause; the last one lets the pause jobs finish and waits until they have.
    void Unpause(JobType type);
    // Lets render jobs run on up to `count` workers (clamped to 1..groups) and starts queued ones.
    void SetMaxRenderThreads(uint32_t count);
    // Runs queued render jobs on the calling thread, at most `maximum` (0: until the queue is empty).
    // Returns true when it stopped because the render queue was empty.
    bool ExecuteRenderJobs(uint32_t maximum);

    // Completes a finished job: publishes its result, drops the scheduler's hold and runs the operations
    // whose last job it was. Returns the job to run next on this thread (the candidate, or a job that
    // became ready and runs before it when `inThread`); others are enqueued.
    Job* _Signal(Job* job, Job* candidate, bool inThread);

    // The handle operations, under the scheduler's names (they need no scheduler state).
    static JobHandleBase CombineHandles(const JobHandleBase* handles, size_t count) {
        return JobHandleBase::CombineHandles(handles, count);
    }
    static bool IsFinished(const JobHandleBase& handle) { return JobHandleBase::IsFinished(handle); }
    static JobResult GetResult(const JobHandleBase& handle) { return JobHandleBase::GetResult(handle); }
    static void* _GetOutput(const JobHandleBase& handle) { return JobHandleBase::_GetOutput(handle); }
    static JobHandleBase _GetStaticHandle(JobResult result) {
        return JobHandleBase::_GetStaticHandle(result);
    }

    // The limits and counters, for tests and diagnostics (read under the lock).
    uint32_t GetGroupCount() const { return mGroupCount; }
    uint32_t GetTypeLimit(int type) const { return mTypeLimit[type]; }
    uint32_t GetSuspendableLimit() const { return mSuspendableLimit; }
    uint32_t GetRenderLimit() const { return mRenderLimit; }
    // Jobs of `type` holding a slot; suspendable jobs assigned to threads; threads of `group` waiting for
    // their slot of `type` (all read under the lock).
    uint32_t GetRunningCount(int type) const;
    uint32_t GetSuspendableRunning() const;
    uint32_t GetResumableCount(uint32_t group, int type) const;
    // The name worker `thread` (0..4) of group `group` was started with.
    const char* GetWorkerName(uint32_t group, uint32_t thread) const;

    static int WorkerEntry(void* data);

    // Answers whether the calling thread is the render thread; set by the render code once that thread
    // exists. Null: no thread is the render thread.
    static bool (*spIsRenderThread)();
    // Set by the code that owns a queue of calls bound to one thread (the GL calls): called by a thread that
    // is about to block in Wait (and then between short waits), it serves the queue when the calling thread
    // is the one bound to it and answers whether it is. Such a thread never sleeps through its queue, so
    // jobs that queue work for it and wait can finish. Null: no such queue.
    static bool (*spServeWhileWaiting)();

    // Workers blocked on main-thread requests (between the hook's Begin and End); read under the lock.
    uint32_t GetMainThreadWaiterCount() const;
    // Workers not asleep on their semaphores (0 once every worker sleeps); read without the lock.
    uint32_t GetAwakeWorkerCount() const { return mAwakeWorkers.load(std::memory_order_seq_cst); }

private:
    // Threads chosen under the lock, linked through JobThread::mpNextPost and posted once it is released.
    // A thread is chosen at most once per critical section (it leaves the free list or its resumable heap).
    struct PostList {
        JobThread* mpHead = nullptr;
        void Add(JobThread* thread);
        void PostAll();
    };

    // Gives a worker's slot away while it blocks on the main thread and takes one back afterwards; does
    // nothing on other threads.
    class WorkerWaitHook final : public MainThreadWaitHook {
    public:
        explicit WorkerWaitHook(JobScheduler* scheduler) : mpScheduler(scheduler) {}
        void OnBlockingWaitBegin() override;
        void OnBlockingWaitEnd() override;

    private:
        JobScheduler* mpScheduler;
    };

    // The worker of this scheduler running on the calling thread, or null.
    JobThread* CurrentWorker() const;
    // After a wait: takes the slot back at once when it is free, else sleeps in the group's resumable
    // heap until a thread of the group hands it back.
    void ResumeAfterWait(JobThread* thread);
    // Blocks until every worker is in its group's free list and takes them all out of it.
    void WaitForIdleWorkers();
    bool mbDrained = false;  // main thread only

    JobQueue& QueueFor(Job* job);
    bool AtLimit(const Job* job) const;
    void Defer(Job* job);
    void Give(JobThread* thread, Job* job, int32_t type);
    void TakeBack(JobThread* thread);
    void SwitchFlags(JobThread* thread, Job* job);
    void FreeGroupSlot(JobThreadGroup* group, int32_t type);
    void TakeGroupSlot(JobThreadGroup* group, int32_t type);
    JobThread* PopFreeThread(JobThreadGroup* group);
    void PushFreeThread(JobThreadGroup* group, JobThread* thread);
    JobThreadGroup* ChooseGroup(int32_t type);
    JobThreadGroup* ChooseSuspendableGroup();
    bool SuspendableRoom() const;
    JobThread* Place(Job* job);
    // Removes the best work for a freed slot of `type`: a job, or (through `outThread`) a resumable
    // thread of `group`. Returns false when there is none.
    bool TakeNextWork(int32_t type, JobThreadGroup* group, uint32_t mask, Job** outJob,
                      JobThread** outThread);
    // Fills a freed slot of `type`; adds the threads to post after unlocking (up to two).
    void Reassign(int32_t type, JobThreadGroup* group, uint32_t mask, PostList& posts);
    // Decrements the running count of `type` and notes that the section freed a slot of it.
    void ReleaseRunning(int32_t type);

    // The intake: a plain job whose slot type has every slot taken would only be queued, so its
    // submitter pushes it on the type's intake list without the lock. Every section that decides on
    // slots moves the intakes into the queues first (EnterSection), as does whoever next chooses work for
    // a slot of the type (TakeNextWork). Returns false when the job must take the locked way (it may
    // find a free slot, it has flag 0x1 or 0x2, or it is cancelled).
    bool PushToIntake(Job* job);
    // A worker that finished its job and holds a plain slot: takes the first job of its type's run without
    // the lock when no other work of the type may run first (none in the heaps, the intake or the
    // resumable heaps). Null when the locked way must choose. `inBurst`: the finished job came from the
    // run, so an empty run is watched a little while with the slot kept.
    Job* TakeQueuedWithoutLock(JobThread* thread, bool inBurst);
    // Under the lock: a thread waiting for its slot of `type` joins or leaves its group's resumable heap.
    void PushResumable(JobThreadGroup* group, int32_t type, JobThread* thread);
    JobThread* PopResumable(JobThreadGroup* group, int32_t type);
    // Under the lock: moves the intake of `type` into the queues, oldest first.
    void DrainIntake(int32_t type);
    // Under the lock: fills the free slots of every type whose intake was drained since the last call,
    // so that no slot stays free while its queue holds a job that fits.
    void FillDrainedTypes(PostList& posts);
    // Starts a critical section that decides on slots: locks, drains the intakes and fills free slots
    // from them, so that jobs pushed earlier go before what the section decides.
    void EnterSection(PostList& posts);
    // Ends a critical section: fills after drains, unlocks, posts, and then drains the intakes again
    // when the section freed a slot of a type whose intake has jobs (pushed while the slot was being
    // freed).
    void LeaveSection(PostList& posts);
    // A section of its own that only drains the intakes and fills free slots.
    void FillFromIntakes();
    void Resume(JobThread* thread);
    void Suspend(JobThread* thread);
    // Promote's work, under the lock (which does not nest).
    void PromoteLocked(const JobHandleBase& handle, int32_t priority, float time);
    // Hands thread `thread` its next work after its job returned `next`; returns the job it runs next,
    // or null when it is to sleep.
    Job* Transition(JobThread* thread, Job* next);
    void RunWorker(JobThread* thread);
    // Takes the post that gives an idle worker its next work: spins some 15 microseconds first, since new
    // work often follows at once, and a post to a thread that does not sleep costs no system call.
    // Gives the slot of a worker about to wait to other work of its group.
    void SuspendForWait(JobThread* thread);
    JobResult WaitAsWorker(Job* const* jobs, uint32_t count, JobThread* thread, bool suspended);
    JobResult WaitAsOther(Job* const* jobs, uint32_t count);
    // On the render thread with render limit 0: runs render jobs until every render job of `handle`
    // (and every job following one) has finished.
    void RunRenderJobsWhileWaiting(const JobHandleBase& handle);

    void ListPushFront(int list, JobThreadGroup* group);
    void ListRemove(int list, JobThreadGroup* group);

    static Job* DispatchAfter(void* data, JobResult result);
    static Job* DispatchAfterSuccess(void* data, JobResult result);
    static Job* ResumeWaiter(void* data, JobResult result);
    // Blocks `thread` on its semaphore, first looking for a post a while when a processor is spare.
    void SleepUntilPosted(JobThread* thread, bool spinFirst);
    bool MaySpin() const;
    static void Wake(JobThread* thread);
    static Job* SignalWaiter(void* data, JobResult result);
    static void FreeCallbackRecord(JobCompletedOperation* operation);
    Job* RunOperation(JobCompletedOperation* operation, Job* candidate, bool inThread);
    bool Fits(const Job* job, uint32_t slotFlags, const JobThreadGroup* group) const;
    static int32_t SlotTypeOf(const Job* job);
    void EnqueueAfter(Job* job, const JobHandleBase& after, bool keep, bool successOnly);

    static JobScheduler* spInstance;

    mutable JobSchedulerLock mLock;
    // Changed under the lock; a submitter reads them without it (PushToIntake). Their own cache line,
    // which changes only when slots are taken or freed.
    alignas(64) std::atomic<uint32_t> mRunning[kTypeCount] = {};
    uint32_t mTypeLimit[kTypeCount] = {};  // fixed once built
    // The newest job of each type's intake (linked through Job::mpNextInIntake); pushed without the lock.
    alignas(64) std::atomic<Job*> mIntake[kTypeCount] = {};
    // Per slot type, the queued work a worker must weigh against the run's first job: jobs in the heaps
    // (for type 1 also the suspendable and render queues) and threads in resumable heaps. Changed under
    // the lock; read without it by TakeQueuedWithoutLock.
    alignas(64) std::atomic<uint32_t> mSlowWork[kTypeCount] = {};
    alignas(64) uint32_t mDrainedTypes = 0;  // under the lock: intakes drained in this section
    uint32_t mFreedTypes = 0;                // under the lock: types this section freed slots of
    uint32_t mSuspendableRunning = 0;
    uint32_t mSuspendableLimit = 0;
    uint32_t mRenderRunning = 0;
    uint32_t mRenderLimit = 0;
    uint32_t mGroupCount = 0;
    // More processors than groups: a thread that is not a worker may spin a little before it sleeps.
    bool mSpareProcessorForWaiter = false;
    uint32_t mProcessors = 1;  // the processors the process may run on, when it was built
    // Workers not blocked on their semaphores (running, spinning, or posted and about to run). A worker
    // spins before it sleeps only while fewer than one per processor are awake, itself included, so one
    // processor stays for the threads that feed the workers; spinning beyond that takes the processor
    // from a thread with work that was posted to run on it.
    alignas(64) std::atomic<uint32_t> mAwakeWorkers{0};
    JobThreadGroup* mGroups = nullptr;
    JobQueue mTypeQueues[kTypeCount];
    JobQueue mSuspendableQueue;
    JobQueue mRenderQueue;
    JobThreadGroup* mListHead[4] = {};
    PauseBlock mPause[kTypeCount];
    uint32_t mMainThreadWaiters = 0;
    WorkerWaitHook mWaitHook{this};
};
