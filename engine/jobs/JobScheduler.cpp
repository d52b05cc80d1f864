#include "jobs/JobScheduler.h"

#include <cstdio>
#include <new>

#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/MainThreadActions.h"
#include "platform/posix/Event.h"
#include "platform/posix/SystemInfo.h"

JobScheduler* JobScheduler::spInstance = nullptr;
bool (*JobScheduler::spIsRenderThread)() = nullptr;
bool (*JobScheduler::spServeWhileWaiting)() = nullptr;

namespace {

constexpr size_t kWorkerStackSize = 131072;
constexpr int32_t kWorkerTempBufferSize = 405504;
constexpr int32_t kLoweredPriorityClass = 2;
constexpr uint32_t kSlotFlagMask = eJobFlag_Suspendable | eJobFlag_Render;
constexpr uint32_t kWaitChunk = 128;  // jobs waited on with one set of records on the stack
constexpr int kBackoffSpins = 1000;
// An idle worker looks for a post this often, a pause apart (some 15 microseconds), before it sleeps.
constexpr int kIdleSpinRounds = 1000;
constexpr int kSpinCheckRounds = 64;  // a spinning worker looks at the awake count this often (a power of 2)
constexpr int kBackoffYields = 20;
// A worker whose type's run is empty looks at it this often, pauses doubling up to kSlotKeepMaxPauses
// between looks (some 2.5 microseconds in all), before it gives its slot back.
constexpr int kSlotKeepRounds = 8;
constexpr int kSlotKeepMaxPauses = 32;
// A thread that is not a worker looks at its event this often, a pause apart (some 0.5 milliseconds), before
// it sleeps on it.
constexpr int kWaiterSpinRounds = 30000;
constexpr unsigned kPauseDrainWaitMilliseconds = 1;  // Pause on the main thread: wait between drains
constexpr int kIdleReportRounds = 5000;              // shutdown: rounds before saying what it waits for

// The worker running on this thread, set when a worker starts.
thread_local JobThread* tCurrentWorker = nullptr;

// Waiting without an event: first processor pauses, then yields, then 1 ms sleeps.
void BackOff(int round) {
    if (round < kBackoffSpins) {
        CpuRelax();
    } else if (round < kBackoffSpins + kBackoffYields) {
        Thread::PlatformSleep(0);
    } else {
        Thread::PlatformSleep(1);
    }
}

// What a thread that is not a worker blocks on: a pooled event, or its own when the pool has none.
struct OtherWaiter {
    EventPool* mpPool = nullptr;
    EventPoolRef mRef;
    Event* mpOwnEvent = nullptr;
};

// A completion callback's or a dependent job's operation with its nodes right after it, in one allocation.
struct CallbackRecord {
    JobCompletedOperation mOperation;
    JobCompletedNode* Nodes() { return reinterpret_cast<JobCompletedNode*>(this + 1); }

    // A record with `count` empty nodes; null when out of memory. JobScheduler::FreeCallbackRecord frees it.
    static CallbackRecord* Make(uint32_t count) {
        void* memory = ::operator new(sizeof(CallbackRecord) + sizeof(JobCompletedNode) * count, std::nothrow);
        if (!memory) return nullptr;
        CallbackRecord* record = new (memory) CallbackRecord;
        JobCompletedNode* nodes = record->Nodes();
        for (uint32_t i = 0; i < count; ++i) new (&nodes[i]) JobCompletedNode;
        return record;
    }
};
static_assert(alignof(CallbackRecord) >= alignof(JobCompletedNode));

}  // namespace

void JobScheduler::PostList::Add(JobThread* thread) {
    if (!thread) return;
    thread->mpNextPost = mpHead;
    mpHead = thread;
}

void JobScheduler::PostList::PostAll() {
    JobThread* thread = mpHead;
    mpHead = nullptr;
    while (thread) {
        // Read the link first: once posted, the thread may be chosen and linked again elsewhere.
        JobThread* next = thread->mpNextPost;
        thread->mpNextPost = nullptr;
        Wake(thread);
        thread = next;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Construction and destruction

JobScheduler::JobScheduler(uint32_t groupCount) {
    mGroupCount = groupCount == 0 ? 1 : groupCount;
    mTypeLimit[eJobType_Stream] = 1;
    mTypeLimit[eJobType_Processing] = mGroupCount;
    mTypeLimit[eJobType_SecondSource] = 1;
    mSuspendableLimit = kMaxSuspendablePerGroup * mGroupCount;
    const uint32_t processors = SystemInfo::OnlineProcessorCount();
    mProcessors = processors == 0 ? 1 : processors;
    mSpareProcessorForWaiter = mProcessors > mGroupCount;
    mRenderLimit = 0;
    for (int type = 0; type < kTypeCount; ++type) mTypeQueues[type].Configure(true, &mSlowWork[type]);
    mSuspendableQueue.Configure(false, &mSlowWork[eJobType_Processing]);
    mRenderQueue.Configure(false, &mSlowWork[eJobType_Processing]);
    mGroups = new JobThreadGroup[mGroupCount];
    // Groups are pushed at the front, so the last group ends up first; build from the back so that group
    // 0 is the first one chosen.
    for (uint32_t i = mGroupCount; i-- > 0;) {
        JobThreadGroup& group = mGroups[i];
        group.mpScheduler = this;
        group.mIndex = i;
        for (int type = 0; type < kTypeCount; ++type) ListPushFront(type, &group);
        ListPushFront(JobThreadGroup::kFreeGroupList, &group);
        for (int k = JobThreadGroup::kThreadCount; k-- > 0;) {
            group.mThreads[k].mpGroup = &group;
            PushFreeThread(&group, &group.mThreads[k]);
        }
    }
    // Workers may block on main-thread requests as soon as they run jobs.
    MainThreadWaitHook::Install(&mWaitHook);
    for (uint32_t i = 0; i < mGroupCount; ++i) {
        for (int k = 0; k < JobThreadGroup::kThreadCount; ++k) {
            char name[32];
            std::snprintf(name, sizeof(name), "JobSched%u%c", i, static_cast<char>('a' + k));
            ThreadParams params;
            params.mName = name;
            params.mpEntryFunction = &WorkerEntry;
            params.mpUserData = &mGroups[i].mThreads[k];
            params.mThreadType = -1;
            params.mPrivileges = 0;
            params.mPriorityClass = kLoweredPriorityClass;
            params.mStackSize = kWorkerStackSize;
            params.mTempBufferSize = kWorkerTempBufferSize;
            params.mProcessorIndex = static_cast<int32_t>(i);
            // Counted awake until its first sleep.
            mAwakeWorkers.fetch_add(1, std::memory_order_relaxed);
            mGroups[i].mThreads[k].mpThread = Thread::Create(params);
            if (!mGroups[i].mThreads[k].mpThread) mAwakeWorkers.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

JobScheduler::~JobScheduler() {
    // A worker still busy (its job woken from a main-thread request by the shutdown of main-thread
    // actions, or waiting to get its slot back) would take a stop post for a resume: wait until all are
    // idle. Each worker then wakes with no job and ends. Joining happens without the lock.
    Drain();
    for (uint32_t i = 0; i < mGroupCount; ++i) {
        for (JobThread& thread : mGroups[i].mThreads) {
            thread.mSemaphore.Post();
            thread.mpThread->Wait();
            delete thread.mpThread;
            thread.mpThread = nullptr;
        }
    }
    if (MainThreadWaitHook::Installed() == &mWaitHook) MainThreadWaitHook::Install(nullptr);
    delete[] mGroups;
}

void JobScheduler::Drain() {
    // The idle workers leave the free lists: a second wait would count them busy for ever.
    if (mbDrained) return;
    WaitForIdleWorkers();
    mbDrained = true;
}

void JobScheduler::WaitForIdleWorkers() {
    for (int round = 0;; ++round) {
        uint32_t busy = 0;
        uint32_t blocked = 0;
        mLock.Lock();
        for (uint32_t i = 0; i < mGroupCount; ++i)
            busy += JobThreadGroup::kThreadCount - mGroups[i].mFreeCount;
        blocked = mMainThreadWaiters;
        if (busy == 0) {
            // Out of the free lists, so a late enqueue is deferred rather than handed to a stopping worker.
            for (uint32_t i = 0; i < mGroupCount; ++i)
                while (PopFreeThread(&mGroups[i])) {
                }
        }
        mLock.Unlock();
        if (busy == 0) return;
        if (round == kIdleReportRounds)
            std::fprintf(stderr,
                         "JobScheduler: shutdown waits for %u busy workers, %u of them blocked on the main "
                         "thread (shut main-thread actions down first)\n",
                         busy, blocked);
        BackOff(round);
    }
}

uint32_t JobScheduler::GetMainThreadWaiterCount() const {
    JobSchedulerLockGuard guard(mLock);
    return mMainThreadWaiters;
}

JobThread* JobScheduler::CurrentWorker() const {
    JobThread* thread = tCurrentWorker;
    return (thread && thread->mpGroup->mpScheduler == this) ? thread : nullptr;
}

void JobScheduler::WorkerWaitHook::OnBlockingWaitBegin() {
    JobScheduler* scheduler = mpScheduler;
    JobThread* thread = scheduler->CurrentWorker();
    if (!thread || thread->mMainWaitDepth++ > 0) return;
    // Blocked on the main thread, it leaves its processor to others as a sleeping worker does.
    scheduler->mAwakeWorkers.fetch_sub(1, std::memory_order_seq_cst);
    PostList posts;
    scheduler->EnterSection(posts);
    if (thread->mpCurrentJob && thread->mSlotType >= 0) {
        // As for a job wait: the slot goes to other work of the group while this thread sleeps.
        scheduler->Suspend(thread);
        scheduler->Reassign(thread->mSlotType, thread->mpGroup, 0, posts);
        thread->mbMainWaitSuspended = true;
        ++scheduler->mMainThreadWaiters;
    }
    scheduler->LeaveSection(posts);
}

void JobScheduler::WorkerWaitHook::OnBlockingWaitEnd() {
    JobScheduler* scheduler = mpScheduler;
    JobThread* thread = scheduler->CurrentWorker();
    if (!thread || thread->mMainWaitDepth == 0 || --thread->mMainWaitDepth > 0) return;
    scheduler->mAwakeWorkers.fetch_add(1, std::memory_order_seq_cst);
    if (!thread->mbMainWaitSuspended) return;
    thread->mbMainWaitSuspended = false;
    scheduler->ResumeAfterWait(thread);
    JobSchedulerLockGuard guard(scheduler->mLock);
    --scheduler->mMainThreadWaiters;
}

void JobScheduler::ResumeAfterWait(JobThread* thread) {
    bool resumed = false;
    PostList posts;
    EnterSection(posts);
    if (!thread->mpGroup->mSlotTaken[thread->mSlotType]) {
        Resume(thread);
        resumed = true;
    } else {
        PushResumable(thread->mpGroup, thread->mSlotType, thread);
    }
    LeaveSection(posts);
    if (!resumed) SleepUntilPosted(thread, false);
}

void JobScheduler::Initialize(uint32_t groupCount) {
    if (spInstance) return;
    if (groupCount == 0) groupCount = SystemInfo::OnlineProcessorCount();
    spInstance = new JobScheduler(groupCount);
}

void JobScheduler::Shutdown() {
    delete spInstance;
    spInstance = nullptr;
}

const char* JobScheduler::GetWorkerName(uint32_t group, uint32_t thread) const {
    if (group >= mGroupCount || thread >= static_cast<uint32_t>(JobThreadGroup::kThreadCount)) return "";
    return mGroups[group].mThreads[thread].mpThread->mParams.mName.c_str();
}

uint32_t JobScheduler::GetRunningCount(int type) const {
    JobSchedulerLockGuard guard(mLock);
    return (type >= 0 && type < kTypeCount) ? mRunning[type].load(std::memory_order_relaxed) : 0;
}

uint32_t JobScheduler::GetSuspendableRunning() const {
    JobSchedulerLockGuard guard(mLock);
    return mSuspendableRunning;
}

uint32_t JobScheduler::GetResumableCount(uint32_t group, int type) const {
    JobSchedulerLockGuard guard(mLock);
    if (group >= mGroupCount || type < 0 || type >= kTypeCount) return 0;
    return mGroups[group].mResumable[type].Size();
}

// ---------------------------------------------------------------------------------------------------------
// Lists (under the lock)

void JobScheduler::ListPushFront(int list, JobThreadGroup* group) {
    if (group->mbInList[list]) return;
    group->mpPrev[list] = nullptr;
    group->mpNext[list] = mListHead[list];
    if (mListHead[list]) mListHead[list]->mpPrev[list] = group;
    mListHead[list] = group;
    group->mbInList[list] = true;
}

void JobScheduler::ListRemove(int list, JobThreadGroup* group) {
    if (!group->mbInList[list]) return;
    if (group->mpPrev[list])
        group->mpPrev[list]->mpNext[list] = group->mpNext[list];
    else
        mListHead[list] = group->mpNext[list];
    if (group->mpNext[list]) group->mpNext[list]->mpPrev[list] = group->mpPrev[list];
    group->mpPrev[list] = group->mpNext[list] = nullptr;
    group->mbInList[list] = false;
}

JobThread* JobScheduler::PopFreeThread(JobThreadGroup* group) {
    JobThread* thread = group->mpFreeHead;
    if (thread) {
        group->mpFreeHead = thread->mpNextFree;
        thread->mpNextFree = nullptr;
        thread->mbFree = false;
        --group->mFreeCount;
    }
    return thread;
}

void JobScheduler::PushFreeThread(JobThreadGroup* group, JobThread* thread) {
    if (thread->mbFree) return;
    thread->mpNextFree = group->mpFreeHead;
    group->mpFreeHead = thread;
    thread->mbFree = true;
    ++group->mFreeCount;
}

// ---------------------------------------------------------------------------------------------------------
// Slot bookkeeping (under the lock)

int32_t JobScheduler::SlotTypeOf(const Job* job) {
    if (job->mFlags & eJobFlag_Suspendable) return eJobType_Processing;
    int32_t type = job->mJobType;
    return (type < 0 || type >= kTypeCount) ? static_cast<int32_t>(eJobType_Processing) : type;
}

JobQueue& JobScheduler::QueueFor(Job* job) {
    if (job->mFlags & eJobFlag_Suspendable) return mSuspendableQueue;
    if (job->mFlags & eJobFlag_Render) return mRenderQueue;
    return mTypeQueues[SlotTypeOf(job)];
}

bool JobScheduler::AtLimit(const Job* job) const {
    int32_t type = SlotTypeOf(job);
    if (mRunning[type] >= mTypeLimit[type]) return true;
    if ((job->mFlags & eJobFlag_Suspendable) && mSuspendableRunning >= mSuspendableLimit) return true;
    if ((job->mFlags & eJobFlag_Render) && mRenderRunning >= mRenderLimit) return true;
    return false;
}

bool JobScheduler::Fits(const Job* job, uint32_t slotFlags, const JobThreadGroup* group) const {
    if ((job->mFlags & eJobFlag_Suspendable) && !(slotFlags & eJobFlag_Suspendable) &&
        group->mSuspendableCount >= static_cast<int32_t>(kMaxSuspendablePerGroup))
        return false;
    if ((job->mFlags & eJobFlag_Render) && !(slotFlags & eJobFlag_Render) && mRenderRunning >= mRenderLimit)
        return false;
    return true;
}

void JobScheduler::Defer(Job* job) {
    uint32_t state = job->mState.load(std::memory_order_relaxed);
    job->mState.store((state & ~static_cast<uint32_t>(eJobState_Assigned)) | eJobState_Queued,
                      std::memory_order_relaxed);
    QueueFor(job).Push(job);
}

void JobScheduler::TakeGroupSlot(JobThreadGroup* group, int32_t type) {
    group->mSlotTaken[type] = true;
    ListRemove(type, group);
    ListRemove(JobThreadGroup::kFreeGroupList, group);
}

void JobScheduler::FreeGroupSlot(JobThreadGroup* group, int32_t type) {
    group->mSlotTaken[type] = false;
    ListPushFront(type, group);
    bool anyTaken = false;
    for (bool taken : group->mSlotTaken) anyTaken = anyTaken || taken;
    if (!anyTaken) ListPushFront(JobThreadGroup::kFreeGroupList, group);
}

void JobScheduler::Give(JobThread* thread, Job* job, int32_t type) {
    JobThreadGroup* group = thread->mpGroup;
    TakeGroupSlot(group, type);
    ++mRunning[type];
    thread->mSlotType = type;
    thread->mpCurrentJob = job;
    uint32_t state = job->mState.load(std::memory_order_relaxed);
    job->mState.store((state & ~static_cast<uint32_t>(eJobState_Queued)) | eJobState_Assigned,
                      std::memory_order_relaxed);
    uint32_t flags = job->mFlags & kSlotFlagMask;
    if (flags & eJobFlag_Suspendable) {
        ++group->mSuspendableCount;
        ++mSuspendableRunning;
    }
    if (flags & eJobFlag_Render) ++mRenderRunning;
    thread->mSlotFlags = flags;
}

void JobScheduler::TakeBack(JobThread* thread) {
    JobThreadGroup* group = thread->mpGroup;
    int32_t type = thread->mSlotType;
    if (type >= 0) {
        FreeGroupSlot(group, type);
        ReleaseRunning(type);
    }
    if (thread->mSlotFlags & eJobFlag_Suspendable) {
        --group->mSuspendableCount;
        --mSuspendableRunning;
    }
    if (thread->mSlotFlags & eJobFlag_Render) --mRenderRunning;
    thread->mSlotType = -1;
    thread->mSlotFlags = 0;
    thread->mpCurrentJob = nullptr;
}

void JobScheduler::SwitchFlags(JobThread* thread, Job* job) {
    JobThreadGroup* group = thread->mpGroup;
    uint32_t oldFlags = thread->mSlotFlags;
    uint32_t newFlags = job->mFlags & kSlotFlagMask;
    if ((oldFlags ^ newFlags) & eJobFlag_Suspendable) {
        int32_t delta = (newFlags & eJobFlag_Suspendable) ? 1 : -1;
        group->mSuspendableCount += delta;
        mSuspendableRunning += static_cast<uint32_t>(delta);
    }
    if ((oldFlags ^ newFlags) & eJobFlag_Render)
        mRenderRunning += (newFlags & eJobFlag_Render) ? 1u : static_cast<uint32_t>(-1);
    thread->mSlotFlags = newFlags;
    thread->mpCurrentJob = job;
    uint32_t state = job->mState.load(std::memory_order_relaxed);
    job->mState.store((state & ~static_cast<uint32_t>(eJobState_Queued)) | eJobState_Assigned,
                      std::memory_order_relaxed);
}

void JobScheduler::Suspend(JobThread* thread) {
    FreeGroupSlot(thread->mpGroup, thread->mSlotType);
    ReleaseRunning(thread->mSlotType);
}

void JobScheduler::Resume(JobThread* thread) {
    TakeGroupSlot(thread->mpGroup, thread->mSlotType);
    ++mRunning[thread->mSlotType];
}

JobThreadGroup* JobScheduler::ChooseGroup(int32_t type) {
    for (JobThreadGroup* group = mListHead[JobThreadGroup::kFreeGroupList]; group;
         group = group->mpNext[JobThreadGroup::kFreeGroupList]) {
        if (group->mpFreeHead) return group;
    }
    for (JobThreadGroup* group = mListHead[type]; group; group = group->mpNext[type]) {
        if (group->mpFreeHead) return group;
    }
    return nullptr;
}

JobThreadGroup* JobScheduler::ChooseSuspendableGroup() {
    JobThreadGroup* head = mListHead[JobThreadGroup::kFreeGroupList];
    if (head && head->mSuspendableCount <= 1 && head->mpFreeHead) return head;
    JobThreadGroup* best = nullptr;
    for (JobThreadGroup* group = mListHead[eJobType_Processing]; group;
         group = group->mpNext[eJobType_Processing]) {
        if (group->mSuspendableCount < static_cast<int32_t>(kMaxSuspendablePerGroup) && group->mpFreeHead &&
            (!best || group->mSuspendableCount < best->mSuspendableCount))
            best = group;
    }
    return best;
}

bool JobScheduler::SuspendableRoom() const {
    if (mSuspendableRunning >= mSuspendableLimit) return false;
    for (JobThreadGroup* group = mListHead[eJobType_Processing]; group;
         group = group->mpNext[eJobType_Processing]) {
        if (group->mSuspendableCount < static_cast<int32_t>(kMaxSuspendablePerGroup)) return true;
    }
    return false;
}

JobThread* JobScheduler::Place(Job* job) {
    JobThreadGroup* group;
    int32_t type = SlotTypeOf(job);
    if (job->mFlags & eJobFlag_Suspendable)
        group = ChooseSuspendableGroup();
    else
        group = ChooseGroup(type);
    if (!group) return nullptr;
    JobThread* thread = PopFreeThread(group);
    Give(thread, job, type);
    return thread;
}

bool JobScheduler::TakeNextWork(int32_t type, JobThreadGroup* group, uint32_t mask, Job** outJob,
                                JobThread** outThread) {
    *outJob = nullptr;
    *outThread = nullptr;
    DrainIntake(type);
    JobQueue* from = &mTypeQueues[type];
    Job* best = from->HeapRoot();
    auto consider = [&](JobQueue& queue) {
        Job* candidate = queue.HeapRoot();
        if (candidate && (!best || !CompareJob()(best, candidate))) {
            best = candidate;
            from = &queue;
        }
    };
    if (type == eJobType_Processing && (mask & eJobFlag_Suspendable)) consider(mSuspendableQueue);
    if (type == eJobType_Processing && (mask & eJobFlag_Render)) consider(mRenderQueue);
    // The run's first job may be taken by a worker at any moment, so it is taken here before it is weighed;
    // when something else runs first it goes back.
    Job* fromRun = mTypeQueues[type].TakeFromRun();
    if (fromRun) {
        if (best && CompareJob()(best, fromRun)) {
            Defer(fromRun);
            fromRun = nullptr;
        } else {
            best = fromRun;
        }
    }
    JobThread* resumable = group ? group->mResumable[type].Root() : nullptr;
    if (resumable && (!best || !CompareJob()(best, resumable->mpCurrentJob))) {
        if (fromRun) Defer(fromRun);
        *outThread = PopResumable(group, type);
        return true;
    }
    if (!best) return false;
    *outJob = fromRun ? fromRun : from->PopHeapRoot();
    return true;
}

void JobScheduler::PushResumable(JobThreadGroup* group, int32_t type, JobThread* thread) {
    mSlowWork[type].fetch_add(1, std::memory_order_seq_cst);  // counted before it is there
    group->mResumable[type].Push(thread);
}

JobThread* JobScheduler::PopResumable(JobThreadGroup* group, int32_t type) {
    JobThread* thread = group->mResumable[type].PopRoot();
    if (thread) mSlowWork[type].fetch_sub(1, std::memory_order_seq_cst);
    return thread;
}

void JobScheduler::Reassign(int32_t type, JobThreadGroup* group, uint32_t mask, PostList& posts) {
    if (!(mask & eJobFlag_Suspendable) && type == eJobType_Processing && SuspendableRoom())
        mask |= eJobFlag_Suspendable;
    if (!(mask & eJobFlag_Render) && mRenderRunning < mRenderLimit) mask |= eJobFlag_Render;
    Job* job;
    JobThread* resumable;
    if (!TakeNextWork(type, group, mask, &job, &resumable)) return;
    if (job) {
        // A job that finds no room (no group with a free slot, a free thread and room for another
        // suspendable job) goes back into its queue rather than being dropped.
        JobThread* thread = AtLimit(job) ? nullptr : Place(job);
        if (thread)
            posts.Add(thread);
        else
            Defer(job);
        return;
    }
    Resume(resumable);
    posts.Add(resumable);
    if (group && mRunning[type] < mTypeLimit[type]) Reassign(type, nullptr, mask, posts);
}

void JobScheduler::ReleaseRunning(int32_t type) {
    // Sequentially consistent, as the push in PushToIntake and the load in LeaveSection: either the
    // submitter sees the freed slot, or the thread that freed it sees the pushed job.
    mRunning[type].fetch_sub(1, std::memory_order_seq_cst);
    mFreedTypes |= 1u << type;
}

// ---------------------------------------------------------------------------------------------------------
// The intake

bool JobScheduler::PushToIntake(Job* job) {
    if (job->mFlags & kSlotFlagMask) return false;
    uint32_t state = job->mState.load(std::memory_order_relaxed);
    if (state & eJobState_Cancelled) return false;
    int32_t type = SlotTypeOf(job);
    if (mRunning[type].load(std::memory_order_relaxed) < mTypeLimit[type]) return false;
    // Queued from here on, as far as anyone asking under the lock can tell: Promote may change its key, so
    // the run's order is decided by the key read before.
    JobPriorityKey key = job->mPriorityKey;
    job->mState.store((state & ~static_cast<uint32_t>(eJobState_Assigned)) | eJobState_Queued,
                      std::memory_order_relaxed);
    // In run order it joins the run, where a worker finishing a job takes it without the lock; otherwise
    // the intake, drained under the lock. A type of one slot uses the intake only: no second worker queues
    // behind the lock there, which stays in the one worker's cache, and the intake's one
    // compare-and-exchange costs the submitter less than an append (two fences, and a line the worker
    // watches).
    if (mTypeLimit[type] == 1 || !mTypeQueues[type].AppendToRun(job, key)) {
        Job* head = mIntake[type].load(std::memory_order_relaxed);
        do {
            job->mpNextInIntake = head;
        } while (!mIntake[type].compare_exchange_weak(head, job, std::memory_order_seq_cst,
                                                      std::memory_order_relaxed));
    }
    // The job may run and be gone by now: only the scheduler's own state is read from here on.
    // Every slot still taken: whoever frees one next chooses its work through TakeNextWork, which
    // drains the intake. A slot freed meanwhile: its thread may have looked at the intake before the
    // push, so drain it here.
    if (mRunning[type].load(std::memory_order_seq_cst) < mTypeLimit[type]) FillFromIntakes();
    return true;
}

void JobScheduler::DrainIntake(int32_t type) {
    if (!mIntake[type].load(std::memory_order_relaxed)) return;
    Job* newest = mIntake[type].exchange(nullptr, std::memory_order_acquire);
    // The list runs newest first; reverse it so the jobs are queued in the order they were submitted.
    Job* oldest = nullptr;
    while (newest) {
        Job* next = newest->mpNextInIntake;
        newest->mpNextInIntake = oldest;
        oldest = newest;
        newest = next;
    }
    while (oldest) {
        Job* next = oldest->mpNextInIntake;
        oldest->mpNextInIntake = nullptr;
        Defer(oldest);
        oldest = next;
    }
    mDrainedTypes |= 1u << type;
}

void JobScheduler::FillDrainedTypes(PostList& posts) {
    while (mDrainedTypes) {
        int32_t type = __builtin_ctz(mDrainedTypes);
        mDrainedTypes &= mDrainedTypes - 1;
        // A slot freed by another section whose thread then found the intake already drained by this one
        // would otherwise stay free with jobs queued. Each round places one job or stops.
        while (mRunning[type] < mTypeLimit[type]) {
            JobThread* before = posts.mpHead;
            Reassign(type, nullptr, 0, posts);
            if (posts.mpHead == before) break;
        }
    }
}

void JobScheduler::LeaveSection(PostList& posts) {
    FillDrainedTypes(posts);
    uint32_t freed = mFreedTypes;
    mFreedTypes = 0;
    mLock.Unlock();
    posts.PostAll();
    for (; freed; freed &= freed - 1) {
        int32_t type = __builtin_ctz(freed);
        if (mIntake[type].load(std::memory_order_seq_cst) || mTypeQueues[type].RunHasJobs()) {
            FillFromIntakes();
            return;
        }
    }
}

void JobScheduler::EnterSection(PostList& posts) {
    mLock.Lock();
    for (int32_t type = 0; type < kTypeCount; ++type) {
        DrainIntake(type);
        // Jobs appended to the run while slots were free are placed here like drained ones.
        if (mTypeQueues[type].RunHasJobs()) mDrainedTypes |= 1u << type;
    }
    FillDrainedTypes(posts);
}

void JobScheduler::FillFromIntakes() {
    PostList posts;
    EnterSection(posts);
    LeaveSection(posts);
}

// ---------------------------------------------------------------------------------------------------------
// Enqueueing

bool JobScheduler::_EnqueueJob(Job* job, bool dispatch) {
    if (dispatch && PushToIntake(job)) return false;
    PostList posts;
    EnterSection(posts);
    if (job->mState.load(std::memory_order_relaxed) & eJobState_Cancelled) {
        LeaveSection(posts);
        _DiscardJob(job);
        return false;
    }
    if (AtLimit(job)) {
        Defer(job);
        LeaveSection(posts);
        return false;
    }
    if (!dispatch) {
        ++mRunning[SlotTypeOf(job)];
        LeaveSection(posts);
        return true;
    }
    JobThread* thread = Place(job);
    if (thread)
        posts.Add(thread);
    else
        Defer(job);
    LeaveSection(posts);
    return false;
}

JobHandleBase JobScheduler::AsyncExecute(Function function, void* data, JobType type, JobPriorityKey key,
                                         uint32_t flags) {
    Job* job = new GenericJob(function, data, type, key, flags);
    JobHandleBase handle = JobHandleBase::Adopt(job);
    _EnqueueJob(job, true);
    return handle;
}

JobHandleBase JobScheduler::AsyncExecuteAfter(const JobHandleBase& after, Function function, void* data,
                                              JobType type, JobPriorityKey key, uint32_t flags) {
    Job* job = new GenericJob(function, data, type, key, flags);
    JobHandleBase handle = JobHandleBase::Adopt(job);
    EnqueueAfter(job, after, (flags & eJobFlag_HoldDependency) != 0, false);
    return handle;
}

JobHandleBase JobScheduler::AsyncExecuteAfterSuccess(const JobHandleBase& after, Function function,
                                                     void* data, JobType type, JobPriorityKey key,
                                                     uint32_t flags) {
    Job* job = new GenericJob(function, data, type, key, flags);
    JobHandleBase handle = JobHandleBase::Adopt(job);
    EnqueueAfter(job, after, (flags & eJobFlag_HoldDependency) != 0, true);
    return handle;
}

void JobScheduler::_EnqueueAfter(Job* job, const JobHandleBase& after, bool keep) {
    EnqueueAfter(job, after, keep, false);
}

Job* JobScheduler::DispatchAfter(void* data, JobResult) {
    return static_cast<Job*>(data);
}

Job* JobScheduler::DispatchAfterSuccess(void* data, JobResult result) {
    Job* job = static_cast<Job*>(data);
    if (result == eJobResult_Success) return job;
    spInstance->_DiscardJob(job);
    return nullptr;
}

void JobScheduler::EnqueueAfter(Job* job, const JobHandleBase& after, bool keep, bool successOnly) {
    if (keep) {
        JobSchedulerLockGuard guard(mLock);  // Promote reads kept handles under the lock
        job->mDependency = after;
    }
    uint32_t count = after.GetJobCount();
    if (count == 0) {
        _EnqueueJob(job, true);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (after.GetJob(i)->mFlags & (eJobFlag_Render | eJobFlag_FollowsRenderJob))
            job->mFlags |= eJobFlag_FollowsRenderJob;
    }
    // The record that waits (the operation and one node a job waited on) is made only for a job that
    // waits: a job's own record stays small, since every job crosses to a worker's processor and back.
    CallbackRecord* record = CallbackRecord::Make(count);
    if (!record) {
        job->mResult.store(eJobResult_OutOfMemory, std::memory_order_relaxed);
        _Signal(job, nullptr, false);
        return;
    }
    JobCompletedOperation& operation = record->mOperation;
    JobCompletedNode* nodes = record->Nodes();
    // One count more than there are jobs: the registering party holds it until every node is
    // registered, so exactly one party (the last completion, or this one) runs the function.
    operation.mPendingCount.store(static_cast<int32_t>(count) + 1, std::memory_order_relaxed);
    operation.mCombinedResult.store(eJobResult_Success, std::memory_order_relaxed);
    operation.mpFunction = successOnly ? &DispatchAfterSuccess : &DispatchAfter;
    operation.mpData = job;
    operation.mpRelease = &FreeCallbackRecord;
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i].mpOperation = &operation;
        RegisterJobCompletedNode(*after.GetJob(i), nodes[i]);
    }
    if (operation.mPendingCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        RunOperation(&operation, nullptr, false);
}

// ---------------------------------------------------------------------------------------------------------
// Completion

Job* JobScheduler::RunOperation(JobCompletedOperation* operation, Job* candidate, bool inThread) {
    // Every node has fired: the nodes and (when it has one) the record go before the call, so nothing
    // touches the operation afterwards (a waiter may return the moment the function has run).
    Job* (*function)(void*, JobResult) = operation->mpFunction;
    void* data = operation->mpData;
    JobResult result = static_cast<JobResult>(operation->mCombinedResult.load(std::memory_order_acquire));
    delete[] operation->mpNodeArray;
    operation->mpNodeArray = nullptr;
    if (operation->mpRelease) operation->mpRelease(operation);
    Job* ready = function(data, result);
    if (!ready) return candidate;
    if (!inThread) {
        _EnqueueJob(ready, true);
        return candidate;
    }
    if (!candidate) return ready;
    if (CompareJob()(candidate, ready)) {
        _EnqueueJob(ready, true);
        return candidate;
    }
    _EnqueueJob(candidate, true);
    return ready;
}

Job* JobScheduler::_Signal(Job* job, Job* candidate, bool inThread) {
    int32_t result = job->GetResultValue();
    if (result < eJobResult_Success) result = eJobResult_Success;
    if (!(job->mFlags & eJobFlag_KeepDependency) && !job->mDependency.HasNoJob()) {
        JobHandleBase dependency;
        {
            JobSchedulerLockGuard guard(mLock);  // Promote reads kept handles under the lock
            dependency = static_cast<JobHandleBase&&>(job->mDependency);
        }
    }
    // A job that is not counted belongs to its owner, who may reuse or destroy it as soon as it reads
    // as finished: nothing here touches it after _MarkFinished.
    bool counted = !(job->mFlags & eJobFlag_NotRefCounted);
    JobCompletedNode* node = job->_MarkFinished(static_cast<JobResult>(result));
    if (counted) job->_ReleaseSchedulerHold();
    while (node) {
        JobCompletedNode* next = node->mpNext;
        JobCompletedOperation* operation = node->mpOperation;
        operation->FoldResult(result);
        if (operation->mPendingCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            candidate = RunOperation(operation, candidate, inThread);
        node = next;
    }
    return candidate;
}

void JobScheduler::_DiscardJob(Job* job) {
    job->mResult.store(eJobResult_NotRun, std::memory_order_release);
    _Signal(job, nullptr, false);
}

void JobScheduler::FreeCallbackRecord(JobCompletedOperation* operation) {
    CallbackRecord* record = reinterpret_cast<CallbackRecord*>(operation);
    record->mOperation.~JobCompletedOperation();
    ::operator delete(record);
}

void JobScheduler::AddCallback(const JobHandleBase& handle, Job* (*function)(void* data, JobResult result),
                               void* data) {
    uint32_t count = handle.GetJobCount();
    if (count == 0 || JobHandleBase::IsFinished(handle)) {
        if (Job* job = function(data, JobHandleBase::GetResult(handle))) _EnqueueJob(job, true);
        return;
    }
    CallbackRecord* record = CallbackRecord::Make(count);
    if (!record) {
        std::fprintf(stderr, "JobScheduler: no memory for a completion callback; waiting for the jobs\n");
        JobResult result = Wait(handle, nullptr);
        if (Job* job = function(data, result)) _EnqueueJob(job, true);
        return;
    }
    JobCompletedOperation& operation = record->mOperation;
    operation.mPendingCount.store(static_cast<int32_t>(count) + 1, std::memory_order_relaxed);
    operation.mpFunction = function;
    operation.mpData = data;
    operation.mpRelease = &FreeCallbackRecord;
    JobCompletedNode* nodes = record->Nodes();
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i].mpOperation = &operation;
        RegisterJobCompletedNode(*handle.GetJob(i), nodes[i]);
    }
    if (operation.mPendingCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        RunOperation(&operation, nullptr, false);
}

// ---------------------------------------------------------------------------------------------------------
// Promotion

void JobScheduler::Promote(const JobHandleBase& handle, int32_t priority, float time) {
    JobSchedulerLockGuard guard(mLock);
    PromoteLocked(handle, priority, time);
}

void JobScheduler::PromoteLocked(const JobHandleBase& handle, int32_t priority, float time) {
    uint32_t count = handle.GetJobCount();
    for (uint32_t i = 0; i < count; ++i) {
        Job* job = handle.GetJob(i);
        if (job->IsFinished()) continue;
        uint32_t state = job->mState.load(std::memory_order_relaxed);
        if (state & (eJobState_Assigned | eJobState_Cancelled)) continue;
        if (state & eJobState_Queued) {
            bool changed = false;
            if (priority > job->mPriorityKey.mPriority) {
                job->mPriorityKey.mPriority = priority;
                changed = true;
            }
            if (time < job->mPriorityKey.mTime) {
                job->mPriorityKey.mTime = time;
                changed = true;
            }
            if (changed) QueueFor(job).Raise(job);
        } else if (!job->mDependency.HasNoJob()) {
            PromoteLocked(job->mDependency, priority, time);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Workers

int JobScheduler::WorkerEntry(void* data) {
    JobThread* thread = static_cast<JobThread*>(data);
    tCurrentWorker = thread;
    thread->mpGroup->mpScheduler->RunWorker(thread);
    tCurrentWorker = nullptr;
    return 0;
}

void JobScheduler::RunWorker(JobThread* thread) {
    for (;;) {
        SleepUntilPosted(thread, true);
        // Whoever gave this thread work set its job under the lock before posting.
        Job* job = thread->mpCurrentJob;
        if (!job) return;
        bool fromRun = false;  // whether the job came from its type's run (a burst is under way)
        while (job) {
            Job* next = job->PerformOperation(thread);
            if (next != job) next = _Signal(job, next, true);
            if (!next) {
                if (Job* queued = TakeQueuedWithoutLock(thread, fromRun)) {
                    job = queued;
                    fromRun = true;
                    continue;
                }
            }
            fromRun = false;
            job = Transition(thread, next);
        }
    }
}

Job* JobScheduler::TakeQueuedWithoutLock(JobThread* thread, bool inBurst) {
    // Only a plain slot: its next job is then a same-slot continuation that changes nothing shared.
    int32_t type = thread->mSlotType;
    if (type < 0 || thread->mSlotFlags != 0) return nullptr;
    // In a burst (the last job came from the run) a run found empty is looked at a little longer with the
    // slot kept: the submitter's next job is often a fraction of a microsecond away, and giving the slot
    // back costs the worker a locked section and the submitter a locked enqueue and a post. It looks
    // seldom (pauses doubling between looks), since each look pulls the line the submitter writes next.
    // Outside a burst the slot goes back at once, so that the next submission finds this thread, which
    // is awake, first in its free list.
    Job* job = nullptr;
    for (int round = 0, pauses = 1; !job; ++round) {
        if (mSlowWork[type].load(std::memory_order_seq_cst) || mIntake[type].load(std::memory_order_seq_cst))
            return nullptr;
        job = mTypeQueues[type].TakeFromRun();
        if (!job) {
            if (!inBurst || round == kSlotKeepRounds) return nullptr;
            for (int i = 0; i < pauses; ++i) CpuRelax();
            if (pauses < kSlotKeepMaxPauses) pauses *= 2;
        }
    }
    // Read again after the take: work that arrived before it (counted or pushed before it is there) shows
    // here, and then the locked way chooses, with this job back in its queue. Seen empty, whatever
    // arrives is later than the take.
    if (mSlowWork[type].load(std::memory_order_seq_cst) || mIntake[type].load(std::memory_order_seq_cst)) {
        PostList posts;
        EnterSection(posts);
        Defer(job);
        LeaveSection(posts);
        return nullptr;
    }
    thread->mpCurrentJob = job;
    uint32_t state = job->mState.load(std::memory_order_relaxed);
    job->mState.store((state & ~static_cast<uint32_t>(eJobState_Queued)) | eJobState_Assigned,
                      std::memory_order_relaxed);
    return job;
}

bool JobScheduler::MaySpin() const {
    return mAwakeWorkers.load(std::memory_order_relaxed) < mProcessors;
}

void JobScheduler::SleepUntilPosted(JobThread* thread, bool spinFirst) {
    if (spinFirst) {
        for (int round = 0; round < kIdleSpinRounds; ++round) {
            if ((round & (kSpinCheckRounds - 1)) == 0 && !MaySpin()) break;
            if (thread->mSemaphore.TryWait()) return;
            CpuRelax();
        }
    }
    mAwakeWorkers.fetch_sub(1, std::memory_order_seq_cst);
    thread->mbAsleep.store(true, std::memory_order_seq_cst);
    thread->mSemaphore.Wait();
    // Cleared by the poster already when it counted this thread awake on its behalf.
    if (thread->mbAsleep.exchange(false, std::memory_order_acq_rel))
        mAwakeWorkers.fetch_add(1, std::memory_order_relaxed);
}

void JobScheduler::Wake(JobThread* thread) {
    // A thread posted out of its sleep counts as awake from here on, before it runs: a worker that would
    // spin on the processor it is to run on sees it.
    if (thread->mbAsleep.load(std::memory_order_seq_cst) &&
        thread->mbAsleep.exchange(false, std::memory_order_acq_rel))
        thread->mpGroup->mpScheduler->mAwakeWorkers.fetch_add(1, std::memory_order_seq_cst);
    thread->mSemaphore.Post();
}

Job* JobScheduler::Transition(JobThread* thread, Job* next) {
    PostList posts;
    Job* cancelled = nullptr;
    // With no next job the section only chooses work for this thread's slot, and TakeNextWork drains that
    // type's intake; a next job is placed like an enqueued one, after the jobs pushed before it.
    if (next)
        EnterSection(posts);
    else
        mLock.Lock();
    JobThreadGroup* group = thread->mpGroup;
    int32_t slotType = thread->mSlotType;
    uint32_t slotFlags = thread->mSlotFlags;
    thread->mpCurrentJob = nullptr;
    if (next) {
        if (next->mState.load(std::memory_order_relaxed) & eJobState_Cancelled) {
            cancelled = next;
        } else if (SlotTypeOf(next) == slotType && Fits(next, slotFlags, group)) {
            SwitchFlags(thread, next);  // same slot: nothing shared changes but the flag counts
        } else {
            int32_t type = SlotTypeOf(next);
            bool suspendable = (next->mFlags & eJobFlag_Suspendable) != 0;
            bool room = !AtLimit(next) && (!suspendable || SuspendableRoom());
            bool here =
                !group->mSlotTaken[type] &&
                (!suspendable || group->mSuspendableCount < static_cast<int32_t>(kMaxSuspendablePerGroup));
            if (!room) {
                Defer(next);
            } else if (here) {
                TakeBack(thread);
                Give(thread, next, type);
                if (slotType >= 0) Reassign(slotType, group, slotFlags & ~next->mFlags, posts);
            } else {
                JobThread* other = Place(next);
                if (other)
                    posts.Add(other);
                else
                    Defer(next);
            }
        }
    }
    bool handedOver = false;
    if (!thread->mpCurrentJob && thread->mSlotType >= 0) {
        uint32_t mask = slotFlags;
        if (group->mSuspendableCount < static_cast<int32_t>(kMaxSuspendablePerGroup))
            mask |= eJobFlag_Suspendable;
        if (mRenderRunning < mRenderLimit) mask |= eJobFlag_Render;
        Job* job;
        JobThread* resumable;
        if (TakeNextWork(slotType, group, mask, &job, &resumable)) {
            if (job) {
                SwitchFlags(thread, job);
            } else {
                TakeBack(thread);
                Resume(resumable);
                posts.Add(resumable);
                handedOver = true;
                if (mRunning[slotType] < mTypeLimit[slotType])
                    Reassign(slotType, nullptr, slotFlags & ~static_cast<uint32_t>(eJobFlag_Suspendable),
                             posts);
            }
        }
    }
    if (!thread->mpCurrentJob) {
        if (!handedOver && thread->mSlotType >= 0) TakeBack(thread);
        PushFreeThread(group, thread);
    }
    // Read before the section ends: filling slots there may hand this thread, now free, a job through a
    // post, which it takes in WaitForPost.
    Job* run = thread->mpCurrentJob;
    LeaveSection(posts);
    if (cancelled) _DiscardJob(cancelled);
    return run;
}

// ---------------------------------------------------------------------------------------------------------
// Waiting

Job* JobScheduler::ResumeWaiter(void* data, JobResult) {
    JobThread* thread = static_cast<JobThread*>(data);
    JobScheduler* scheduler = thread->mpGroup->mpScheduler;
    PostList posts;
    scheduler->EnterSection(posts);
    if (!thread->mpGroup->mSlotTaken[thread->mSlotType]) {
        scheduler->Resume(thread);
        posts.Add(thread);
    } else {
        scheduler->PushResumable(thread->mpGroup, thread->mSlotType, thread);
    }
    scheduler->LeaveSection(posts);
    return nullptr;
}

Job* JobScheduler::SignalWaiter(void* data, JobResult) {
    OtherWaiter* waiter = static_cast<OtherWaiter*>(data);
    if (waiter->mpOwnEvent)
        waiter->mpOwnEvent->Signal();
    else
        waiter->mpPool->Signal(waiter->mRef);
    return nullptr;
}

void JobScheduler::SuspendForWait(JobThread* thread) {
    PostList posts;
    EnterSection(posts);
    Suspend(thread);
    Reassign(thread->mSlotType, thread->mpGroup, 0, posts);
    LeaveSection(posts);
}

JobResult JobScheduler::WaitAsWorker(Job* const* jobs, uint32_t count, JobThread* thread, bool suspended) {
    if (!suspended) SuspendForWait(thread);

    JobCompletedOperation operation;
    JobCompletedNode nodes[kWaitChunk];
    operation.mPendingCount.store(static_cast<int32_t>(count) + 1, std::memory_order_relaxed);
    operation.mpFunction = &ResumeWaiter;
    operation.mpData = thread;
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i].mpOperation = &operation;
        RegisterJobCompletedNode(*jobs[i], nodes[i]);
    }
    if (operation.mPendingCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Everything had finished: take the slot back at once when it is still free.
        ResumeAfterWait(thread);
    } else {
        // The awaited jobs are often short reads: look for the resume a while first when a processor is
        // spare, so neither side pays a wake-up.
        SleepUntilPosted(thread, true);
    }
    return static_cast<JobResult>(operation.mCombinedResult.load(std::memory_order_acquire));
}

JobResult JobScheduler::WaitAsOther(Job* const* jobs, uint32_t count) {
    Event ownEvent(false);
    OtherWaiter waiter;
    waiter.mpPool = EventPool::spEvents;
    if (waiter.mpPool) waiter.mRef = waiter.mpPool->Allocate();
    if (!waiter.mpPool || !waiter.mRef.IsValid()) waiter.mpOwnEvent = &ownEvent;
    JobCompletedOperation operation;
    JobCompletedNode nodes[kWaitChunk];
    operation.mPendingCount.store(static_cast<int32_t>(count) + 1, std::memory_order_relaxed);
    operation.mpFunction = &SignalWaiter;
    operation.mpData = &waiter;
    for (uint32_t i = 0; i < count; ++i) {
        nodes[i].mpOperation = &operation;
        RegisterJobCompletedNode(*jobs[i], nodes[i]);
    }
    if (operation.mPendingCount.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        bool (*serve)() = spServeWhileWaiting;
        if (serve && serve()) {
            // The thread serves a queue others may be waiting on: wait in slices and serve between them.
            constexpr unsigned kServeSliceMs = 1;
            while (!(waiter.mpOwnEvent ? ownEvent.TimedWait(kServeSliceMs)
                                       : waiter.mpPool->TimedWait(waiter.mRef, kServeSliceMs)))
                serve();
        } else {
            // A batch of short jobs often ends within microseconds, while a sleep's wake-up costs tens of
            // them: look at the event for a while first, when a processor is left over for this thread
            // besides the workers (otherwise the looking would take time from them).
            if (mSpareProcessorForWaiter)
                for (int round = 0; round < kWaiterSpinRounds; ++round) {
                    if (waiter.mpOwnEvent ? ownEvent.TryWait() : waiter.mpPool->TryWait(waiter.mRef)) break;
                    CpuRelax();
                }
            // The blocking wait also returns only once the signalling thread has let go of the event, so
            // it is made even when the event was seen signalled.
            if (waiter.mpOwnEvent)
                ownEvent.Wait();
            else
                waiter.mpPool->Wait(waiter.mRef);
        }
    }
    if (!waiter.mpOwnEvent) waiter.mpPool->Release(waiter.mRef);
    return static_cast<JobResult>(operation.mCombinedResult.load(std::memory_order_acquire));
}

void JobScheduler::RunRenderJobsWhileWaiting(const JobHandleBase& handle) {
    uint32_t count = handle.GetJobCount();
    for (uint32_t i = 0; i < count; ++i) {
        Job* job = handle.GetJob(i);
        if (!(job->mFlags & (eJobFlag_Render | eJobFlag_FollowsRenderJob))) continue;
        int round = 0;
        while (!job->IsFinished()) {
            if (!ExecuteRenderJobs(1))
                round = 0;  // ran one; look again at once
            else
                BackOff(round++);
        }
    }
}

JobResult JobScheduler::Wait(const JobHandleBase& handle, JobThread* thread) {
    if (!thread && spIsRenderThread && spIsRenderThread()) {
        uint32_t renderLimit;
        {
            JobSchedulerLockGuard guard(mLock);
            renderLimit = mRenderLimit;
        }
        if (renderLimit == 0) RunRenderJobsWhileWaiting(handle);
    }
    uint32_t count = handle.GetJobCount();
    JobResult largest = eJobResult_Success;
    // The jobs are waited on in chunks, so the records fit on the stack whatever the count.
    for (uint32_t first = 0; first < count; first += kWaitChunk) {
        Job* jobs[kWaitChunk];
        uint32_t chunk = count - first < kWaitChunk ? count - first : kWaitChunk;
        bool allFinished = true;
        for (uint32_t i = 0; i < chunk; ++i) {
            jobs[i] = handle.GetJob(first + i);
            allFinished = allFinished && jobs[i]->IsFinished();
        }
        JobResult result;
        if (allFinished) {
            int32_t value = eJobResult_Success;
            for (uint32_t i = 0; i < chunk; ++i)
                value = jobs[i]->GetResultValue() > value ? jobs[i]->GetResultValue() : value;
            result = static_cast<JobResult>(value);
        } else {
            result = thread ? WaitAsWorker(jobs, chunk, thread, false) : WaitAsOther(jobs, chunk);
        }
        largest = CombineJobResults(largest, result);
    }
    return largest;
}

JobResult JobScheduler::ExecuteJobAndWait(Job* job, JobThread* thread) {
    if (thread) {
        // The slot goes to other work first, so the job can take it.
        SuspendForWait(thread);
        _EnqueueJob(job, true);
        Job* jobs[] = {job};
        return WaitAsWorker(jobs, 1, thread, true);
    }
    if (!_EnqueueJob(job, false)) {
        Job* jobs[] = {job};
        return job->IsFinished() ? static_cast<JobResult>(job->GetResultValue()) : WaitAsOther(jobs, 1);
    }
    // A slot was reserved for this thread: run the job here, then give the slot back and fill it.
    int32_t type = SlotTypeOf(job);
    uint32_t flags = job->mFlags & kSlotFlagMask;
    Job* next = job->PerformOperation(nullptr);
    while (next == job) next = job->PerformOperation(nullptr);
    JobResult result = static_cast<JobResult>(job->GetResultValue());
    if (result < eJobResult_Success) result = eJobResult_Success;
    next = _Signal(job, next, true);
    PostList posts;
    EnterSection(posts);
    ReleaseRunning(type);
    Reassign(type, nullptr, flags, posts);
    LeaveSection(posts);
    if (next) _EnqueueJob(next, true);
    return result;
}

void JobScheduler::Pause(JobType type) {
    PauseBlock& block = mPause[type];
    if (block.mPauseCount++ > 0) return;
    uint32_t count = mTypeLimit[type];
    block.mPaused.Reset();
    block.mResume.Reset();
    block.mPending.store(static_cast<int32_t>(count), std::memory_order_release);
    for (uint32_t i = 0; i < count; ++i) {
        PauseJob* job = new (mGroups[i].PauseJobOf(type)) PauseJob(type, &block);
        _EnqueueJob(job, true);
    }
    if (!Thread::IsMainThread()) {
        block.mPaused.Wait();
        return;
    }
    // A running job may be blocked on a main-thread request: it parks only once the main thread has
    // answered, so keep answering while waiting.
    do {
        MainThreadActions::UpdateMainQueue(MainThreadActions::kMaxActionsWhenDraining);
    } while (!block.mPaused.TimedWait(kPauseDrainWaitMilliseconds));
}

void JobScheduler::Unpause(JobType type) {
    PauseBlock& block = mPause[type];
    if (block.mPauseCount == 0 || --block.mPauseCount > 0) return;
    uint32_t count = mTypeLimit[type];
    block.mPending.store(static_cast<int32_t>(count), std::memory_order_release);
    block.mResume.Signal();
    for (uint32_t i = 0; i < count; ++i) {
        Job* jobs[] = {mGroups[i].PauseJobOf(type)};
        if (!jobs[0]->IsFinished()) WaitAsOther(jobs, 1);
        mGroups[i].PauseJobOf(type)->~PauseJob();
    }
}

void JobScheduler::SetMaxRenderThreads(uint32_t count) {
    PostList posts;
    EnterSection(posts);
    mRenderLimit = count < 1 ? 1 : (count > mGroupCount ? mGroupCount : count);
    // Render jobs queued while the limit was lower start now when they find room, rather than waiting
    // for some other job to free a slot.
    while (!mRenderQueue.HeapEmpty() && !AtLimit(mRenderQueue.HeapRoot())) {
        Job* job = mRenderQueue.PopHeapRoot();
        JobThread* thread = Place(job);
        if (!thread) {
            Defer(job);
            break;
        }
        posts.Add(thread);
    }
    LeaveSection(posts);
}

bool JobScheduler::ExecuteRenderJobs(uint32_t maximum) {
    for (uint32_t ran = 0; maximum == 0 || ran < maximum; ++ran) {
        mLock.Lock();
        Job* job = mRenderQueue.PopHeapRoot();
        if (job) {
            uint32_t state = job->mState.load(std::memory_order_relaxed);
            job->mState.store((state & ~static_cast<uint32_t>(eJobState_Queued)) | eJobState_Assigned,
                              std::memory_order_relaxed);
        }
        mLock.Unlock();
        if (!job) return true;
        Job* next = job->PerformOperation(nullptr);
        if (next == job) {
            _EnqueueJob(job, true);
            continue;
        }
        if (Job* candidate = _Signal(job, next, true)) _EnqueueJob(candidate, true);
    }
    return false;
}
