#pragma once

#include <cstddef>
#include <cstdint>

#include "jobs/JobResult.h"

class Job;

// A one-word, reference-counted reference to one job, to a combined set of jobs that finishes when all
// of them have finished, or to no job. Copies may travel between threads freely; the reference counts
// change atomically. One handle object itself is not shared between threads without the owner's lock.
//
// The word (a uintptr_t on this build; it never reaches a file):
//   0..3                      no job. A default handle holds 1 (empty); combining nothing gives 0.
//   address, low bits 00      one job; the handle owns one reference to it.
//   address, low bits 10      a combined handle: the address of a job array (tag bits cleared).
// The job array is a block of: reference count (starts at 1, one per handle sharing it), job count n,
// then n job pointers, each owning one reference to its job. It is freed, and its jobs released, when
// the last handle sharing it lets go.
class JobHandleBase {
public:
    static constexpr uintptr_t kEmpty = 1;
    static constexpr uintptr_t kCombinedNothing = 0;
    static constexpr uintptr_t kTagMask = 3;
    static constexpr uintptr_t kArrayTag = 2;

    // The empty handle (word 1).
    JobHandleBase() = default;
    // A handle to `job` that takes one more reference; empty for null.
    explicit JobHandleBase(Job* job);
    JobHandleBase(const JobHandleBase& other);
    JobHandleBase(JobHandleBase&& other) noexcept;
    JobHandleBase& operator=(const JobHandleBase& other);
    JobHandleBase& operator=(JobHandleBase&& other) noexcept;
    ~JobHandleBase();

    // A handle that takes over the creator's reference of a newly made job (no reference is added).
    static JobHandleBase Adopt(Job* job);

    // The handle's word.
    uintptr_t GetWord() const { return mWord; }
    // Whether the handle holds no job (words 0 to 3).
    bool HasNoJob() const { return mWord <= kTagMask; }
    // The number of jobs the handle stands for: 0, 1, or the combined array's count.
    uint32_t GetJobCount() const;
    // Job `index` (below GetJobCount) of the handle; null when out of range.
    Job* GetJob(uint32_t index) const;
    // Lets go of the handle's references; the handle becomes empty.
    void Reset();

    // One handle that finishes when every job of every given handle has finished. Combining no handles
    // or only handles with no job gives word 0; a single job in all gives a plain handle to it; more
    // give a new array in the order of the given handles, combined handles expanded in place. The
    // given handles are not changed. When the array cannot be allocated the result is a handle to the
    // pre-finished out-of-memory job, so the failure shows in its result.
    static JobHandleBase CombineHandles(const JobHandleBase* handles, size_t count);
    // True when every job of the handle has finished; true for a handle with no job.
    static bool IsFinished(const JobHandleBase& handle);
    // The largest result among the handle's jobs, from 0 (success) up; a job still running reads as 0,
    // so ask only after completion. 0 for a handle with no job.
    static JobResult GetResult(const JobHandleBase& handle);
    // The output of the handle's job when it holds exactly one job; null otherwise.
    static void* _GetOutput(const JobHandleBase& handle);
    // A handle to the pre-finished job whose result is `result` (results outside 0..3 give the
    // failed job). These jobs exist for the whole process and are never freed.
    static JobHandleBase _GetStaticHandle(JobResult result);

    // +1 reference unless the job is not reference counted; returns the job.
    static Job* _AcquireJob(Job* job);
    // -1 reference unless the job is not reference counted; deletes the job at 0.
    static void _ReleaseJob(Job* job);

private:
    struct JobArray;
    static JobArray* ArrayOf(uintptr_t word) { return reinterpret_cast<JobArray*>(word & ~kTagMask); }
    bool IsCombined() const { return !HasNoJob() && (mWord & kTagMask) == kArrayTag; }
    static uintptr_t AcquireWord(uintptr_t word);
    static void ReleaseWord(uintptr_t word);

    uintptr_t mWord = kEmpty;
};

// A handle whose job's output is a T.
template <typename T>
class JobHandle : public JobHandleBase {
public:
    JobHandle() = default;
    explicit JobHandle(const JobHandleBase& base) : JobHandleBase(base) {}
    explicit JobHandle(JobHandleBase&& base) : JobHandleBase(static_cast<JobHandleBase&&>(base)) {}

    // The job's output when the handle holds exactly one job; null otherwise.
    T* GetOutput() const { return static_cast<T*>(_GetOutput(*this)); }
    // A typed handle to the pre-finished job of `result`, for an operation that fails before any job
    // exists, so that callers treat the failure like a finished job.
    static JobHandle GetFailedHandle(JobResult result) { return JobHandle(_GetStaticHandle(result)); }
};
