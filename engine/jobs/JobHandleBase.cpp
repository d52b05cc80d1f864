#include "jobs/JobHandleBase.h"

#include <atomic>
#include <new>

#include "jobs/Job.h"
#include "jobs/StaticJob.h"

// Aligned like a pointer, so the job pointers right after the header are aligned.
struct alignas(Job*) JobHandleBase::JobArray {
    std::atomic<int32_t> mRefCount;
    uint32_t mCount;
    // mCount job pointers follow the header.
    Job** Jobs() { return reinterpret_cast<Job**>(this + 1); }

    static size_t BytesFor(uint32_t count) { return sizeof(JobArray) + sizeof(Job*) * count; }
};

static_assert(alignof(Job) > JobHandleBase::kTagMask, "job addresses must leave the tag bits free");
static_assert(sizeof(JobHandleBase) == sizeof(uintptr_t), "a handle is one word");

JobHandleBase::JobHandleBase(Job* job)
    : mWord(job ? reinterpret_cast<uintptr_t>(_AcquireJob(job)) : kEmpty) {}

JobHandleBase::JobHandleBase(const JobHandleBase& other) : mWord(AcquireWord(other.mWord)) {}

JobHandleBase::JobHandleBase(JobHandleBase&& other) noexcept : mWord(other.mWord) {
    other.mWord = kEmpty;
}

JobHandleBase& JobHandleBase::operator=(const JobHandleBase& other) {
    uintptr_t old = mWord;
    mWord = AcquireWord(other.mWord);  // acquire first: `other` may be this handle
    ReleaseWord(old);
    return *this;
}

JobHandleBase& JobHandleBase::operator=(JobHandleBase&& other) noexcept {
    if (this != &other) {
        uintptr_t old = mWord;
        mWord = other.mWord;
        other.mWord = kEmpty;
        ReleaseWord(old);
    }
    return *this;
}

JobHandleBase::~JobHandleBase() {
    ReleaseWord(mWord);
}

JobHandleBase JobHandleBase::Adopt(Job* job) {
    JobHandleBase handle;
    if (job) handle.mWord = reinterpret_cast<uintptr_t>(job);
    return handle;
}

void JobHandleBase::Reset() {
    uintptr_t old = mWord;
    mWord = kEmpty;
    ReleaseWord(old);
}

uint32_t JobHandleBase::GetJobCount() const {
    if (HasNoJob()) return 0;
    return IsCombined() ? ArrayOf(mWord)->mCount : 1;
}

Job* JobHandleBase::GetJob(uint32_t index) const {
    if (index >= GetJobCount()) return nullptr;
    return IsCombined() ? ArrayOf(mWord)->Jobs()[index] : reinterpret_cast<Job*>(mWord);
}

Job* JobHandleBase::_AcquireJob(Job* job) {
    if (!(job->mFlags & eJobFlag_NotRefCounted)) job->mRefCount.fetch_add(1, std::memory_order_relaxed);
    return job;
}

void JobHandleBase::_ReleaseJob(Job* job) {
    job->ReleaseReferences(1);
}

uintptr_t JobHandleBase::AcquireWord(uintptr_t word) {
    if (word <= kTagMask) return word;
    if ((word & kTagMask) == kArrayTag)
        ArrayOf(word)->mRefCount.fetch_add(1, std::memory_order_relaxed);
    else
        _AcquireJob(reinterpret_cast<Job*>(word));
    return word;
}

void JobHandleBase::ReleaseWord(uintptr_t word) {
    if (word <= kTagMask) return;
    if ((word & kTagMask) != kArrayTag) {
        _ReleaseJob(reinterpret_cast<Job*>(word));
        return;
    }
    JobArray* array = ArrayOf(word);
    if (array->mRefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (uint32_t i = 0; i < array->mCount; ++i) _ReleaseJob(array->Jobs()[i]);
    ::operator delete(array);
}

JobHandleBase JobHandleBase::CombineHandles(const JobHandleBase* handles, size_t count) {
    JobHandleBase result;
    result.mWord = kCombinedNothing;
    size_t total = 0;
    const JobHandleBase* single = nullptr;
    for (size_t i = 0; i < count; ++i) {
        uint32_t jobs = handles[i].GetJobCount();
        total += jobs;
        if (jobs != 0) single = &handles[i];
    }
    if (total == 0) return result;
    if (total == 1) {
        result.mWord = reinterpret_cast<uintptr_t>(_AcquireJob(single->GetJob(0)));
        return result;
    }
    if (total > UINT32_MAX) return _GetStaticHandle(eJobResult_OutOfMemory);
    void* memory = ::operator new(JobArray::BytesFor(static_cast<uint32_t>(total)), std::nothrow);
    if (!memory) return _GetStaticHandle(eJobResult_OutOfMemory);
    JobArray* array = static_cast<JobArray*>(memory);
    new (&array->mRefCount) std::atomic<int32_t>(1);
    array->mCount = static_cast<uint32_t>(total);
    uint32_t next = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t jobs = handles[i].GetJobCount();
        for (uint32_t j = 0; j < jobs; ++j) array->Jobs()[next++] = _AcquireJob(handles[i].GetJob(j));
    }
    result.mWord = reinterpret_cast<uintptr_t>(array) | kArrayTag;
    return result;
}

bool JobHandleBase::IsFinished(const JobHandleBase& handle) {
    uint32_t count = handle.GetJobCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (!handle.GetJob(i)->IsFinished()) return false;
    }
    return true;
}

JobResult JobHandleBase::GetResult(const JobHandleBase& handle) {
    int32_t largest = eJobResult_Success;
    uint32_t count = handle.GetJobCount();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t result = handle.GetJob(i)->GetResultValue();
        if (result > largest) largest = result;
    }
    return static_cast<JobResult>(largest);
}

void* JobHandleBase::_GetOutput(const JobHandleBase& handle) {
    if (handle.HasNoJob() || handle.IsCombined()) return nullptr;
    return handle.GetJob(0)->GetOutput();
}

JobHandleBase JobHandleBase::_GetStaticHandle(JobResult result) {
    return JobHandleBase(&StaticJob::Get(result));
}
