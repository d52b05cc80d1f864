#include "stream/JobIO.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/memory/Memory.h"
#include "foundation/memory/VHAllocator.h"
#include "jobs/Job.h"
#include "jobs/JobScheduler.h"
#include "stream/Blowfish.h"
#include "stream/Compression.h"

namespace {

constexpr uint32_t kBufferAlignment = 16;

JobPriorityKey KeyOf(const DataStreamOp& op) {
    return JobPriorityKey{op.mPriority, op.mPriorityTime, op.mOrderKey};
}

JobPriorityKey KeyOf(DataStreamPriority priority, float time) {
    return JobPriorityKey{priority, time, 0};
}

// Reads of sources of type 1 (after a wrapper: the type underneath) go to the scheduler's queue 2.
int32_t ReadQueueOf(DataStream& stream) {
    DataStreamInfo info;
    stream.GetInfo(info, eDataStreamInfo_SourceOffset | eDataStreamInfo_SourceType);
    const int32_t kind = info.mSourceType == eDataStreamSource_Wrapper ? info.mWrappedSourceType : info.mSourceType;
    return kind == eDataStreamSource_SecondQueue ? JobScheduler::eJobType_SecondSource
                                                 : JobScheduler::eJobType_Stream;
}

// A buffer of `size` bytes from `allocator`, or from the asynchronous heap when that is null (recorded
// in `allocator`); null when none can be had.
void* AllocateBuffer(VHAllocator*& allocator, uint32_t size) {
    if (!allocator) allocator = Memory::GetAsyncHeapAllocator();
    return allocator ? allocator->InternalAllocate(size, kBufferAlignment) : nullptr;
}

void SetResult(Job& job, JobResult result) {
    job.mResult.store(result, std::memory_order_relaxed);
}

// Set while this thread runs a stream kind's transfer inside a read or write job.
thread_local int tTransferDepth = 0;

// Runs a stream kind's transfer inside its job. A kind whose transfer reads or writes another stream
// synchronously (a wrapper over a stream, say) does so on this thread, which already holds the stream
// slot the nested job would wait for: RunAndWait runs such nested jobs right here (see there).
JobResult RunTransfer(DataStream& stream, bool (DataStream::*transfer)(DataStreamOp&), DataStreamOp& op) {
    ++tTransferDepth;
    const bool ok = (stream.*transfer)(op);
    --tTransferDepth;
    return ok ? eJobResult_Success : eJobResult_Failed;
}

class ReadJob final : public Job {
public:
    // A synchronous job leaves a buffer the caller handed in to the caller.
    ReadJob(const Ptr<DataStream>& stream, const DataStreamOp& op, uint32_t flags, bool synchronous)
        : Job(ReadQueueOf(*stream), KeyOf(op), flags),
          mpStream(stream),
          mOp(op),
          mbFreeBuffer(!synchronous && op.mpAllocator && op.mpBuffer) {}
    ~ReadJob() override {
        if (mbFreeBuffer && mOp.mpBuffer) mOp.mpAllocator->InternalFree(mOp.mpBuffer);
    }

    Job* PerformOperation(JobThread*) override {
        if (!mOp.mpBuffer) {
            if (mOp.mSize == 0) {
                mOp.mProcessedBytes = 0;
                SetResult(*this, eJobResult_Success);
                return nullptr;
            }
            mOp.mpBuffer = AllocateBuffer(mOp.mpAllocator, mOp.mSize);
            if (!mOp.mpBuffer) {
                SetResult(*this, eJobResult_OutOfMemory);
                return nullptr;
            }
            mbFreeBuffer = true;
        }
        SetResult(*this, RunTransfer(*mpStream, &DataStream::InternalRead, mOp));
        return nullptr;
    }
    void* GetOutput() override { return &mOp; }

    const DataStreamOp& Op() const { return mOp; }

private:
    Ptr<DataStream> mpStream;
    DataStreamOp mOp;
    bool mbFreeBuffer;
};

// Writes the request's buffer; the data belongs to the caller, so nothing is freed.
class WriteJob final : public Job {
public:
    WriteJob(const Ptr<DataStream>& stream, const DataStreamOp& op, uint32_t flags)
        : Job(JobScheduler::eJobType_Stream, KeyOf(op), flags), mpStream(stream), mOp(op) {}

    Job* PerformOperation(JobThread*) override {
        if (!mOp.mpBuffer && mOp.mSize != 0) {
            mOp.mProcessedBytes = 0;
            SetResult(*this, eJobResult_Failed);
            return nullptr;
        }
        SetResult(*this, RunTransfer(*mpStream, &DataStream::InternalWrite, mOp));
        return nullptr;
    }
    void* GetOutput() override { return &mOp; }

    const DataStreamOp& Op() const { return mOp; }

private:
    Ptr<DataStream> mpStream;
    DataStreamOp mOp;
};

// The output of the step this job was queued after, or null (a handle with no job, a pre-finished job).
DataStreamOp* SourceOutput(const Job& job) {
    return static_cast<DataStreamOp*>(JobHandleBase::_GetOutput(job.mDependency));
}

// Writes the buffer of the step it follows.
class WriteCopyJob final : public Job {
public:
    WriteCopyJob(const Ptr<DataStream>& stream, const DataStreamOp& op, uint32_t flags)
        : Job(JobScheduler::eJobType_Stream, KeyOf(op), flags | eJobFlag_HoldDependency),
          mpStream(stream),
          mOp(op) {}

    Job* PerformOperation(JobThread*) override {
        mOp.mProcessedBytes = 0;
        const JobResult sourceResult = JobHandleBase::GetResult(mDependency);
        if (sourceResult != eJobResult_Success) {
            SetResult(*this, sourceResult);
            return nullptr;
        }
        const DataStreamOp* source = SourceOutput(*this);
        if (!source) {
            SetResult(*this, eJobResult_Failed);
            return nullptr;
        }
        // Only the bytes the source delivered: a short read leaves the rest of its buffer unwritten.
        DataStreamOp write = mOp;
        write.mpBuffer = source->mpBuffer;
        write.mSize = std::min(mOp.mSize, source->mProcessedBytes);
        mOp.mpBuffer = source->mpBuffer;
        if (write.mSize == 0) {
            SetResult(*this, eJobResult_Success);
            return nullptr;
        }
        if (!write.mpBuffer) {
            SetResult(*this, eJobResult_Failed);
            return nullptr;
        }
        const bool ok = mpStream->InternalWrite(write);
        mOp.mProcessedBytes = write.mProcessedBytes;
        SetResult(*this, ok ? eJobResult_Success : eJobResult_Failed);
        return nullptr;
    }
    void* GetOutput() override { return &mOp; }

private:
    Ptr<DataStream> mpStream;
    DataStreamOp mOp;
};

// A processing step after another job: its output, and a destination buffer it may own.
class StepJob : public Job {
public:
    StepJob(DataStreamPriority priority, float time, uint32_t flags, VHAllocator* allocator, void* buffer,
            uint32_t size)
        : Job(JobScheduler::eJobType_Processing, KeyOf(priority, time), flags | eJobFlag_HoldDependency),
          mpAllocator(allocator),
          mpBuffer(buffer),
          mSize(size) {}
    ~StepJob() override {
        if (mpAllocator && mpBuffer) mpAllocator->InternalFree(mpBuffer);
    }
    void* GetOutput() override { return &mOutput; }

protected:
    // A failed source: the output carries this step's own buffer and nothing transferred.
    void PassOnFailure(JobResult result) {
        mOutput.mpBuffer = mpBuffer;
        mOutput.mSize = mSize;
        mOutput.mProcessedBytes = 0;
        SetResult(*this, result);
    }
    // Makes sure the step has its destination buffer; false (result 3) when it cannot.
    bool EnsureBuffer() {
        if (mpBuffer || mSize == 0) return true;
        mpBuffer = AllocateBuffer(mpAllocator, mSize);
        if (mpBuffer) return true;
        PassOnFailure(eJobResult_OutOfMemory);
        return false;
    }

    VHAllocator* mpAllocator;
    void* mpBuffer;
    uint32_t mSize;
    DataStreamOp mOutput;
};

class CopyJob final : public StepJob {
public:
    CopyJob(const JobIO::CopyOp& op, uint32_t flags)
        : StepJob(op.mPriority, op.mPriorityTime, flags, op.mpAllocator, op.mpBuffer, op.mSize),
          mOffset(op.mOffset) {}

    Job* PerformOperation(JobThread*) override {
        const JobResult sourceResult = JobHandleBase::GetResult(mDependency);
        if (sourceResult != eJobResult_Success) {
            PassOnFailure(sourceResult);
            return nullptr;
        }
        const DataStreamOp* source = SourceOutput(*this);
        // The range must lie within what the source delivered.
        if (!source || uint64_t{mOffset} + mSize > source->mProcessedBytes || (mSize != 0 && !source->mpBuffer)) {
            PassOnFailure(eJobResult_Failed);
            return nullptr;
        }
        if (!EnsureBuffer()) return nullptr;
        mOutput = *source;
        if (mSize != 0) std::memcpy(mpBuffer, static_cast<const char*>(source->mpBuffer) + mOffset, mSize);
        mOutput.mpBuffer = mpBuffer;
        mOutput.mSize = mSize;
        mOutput.mProcessedBytes = mSize;
        SetResult(*this, eJobResult_Success);
        return nullptr;
    }

private:
    uint32_t mOffset;
};

// The bytes of a step's input: what the source delivered, never more than it asked for.
uint32_t DeliveredBytes(const DataStreamOp& source) {
    return std::min(source.mSize, source.mProcessedBytes);
}

// The part [offset, offset + size) of `delivered` source bytes a step works on (size kWholeSource: from
// offset to the end); false when it does not lie within them.
bool SourceRange(uint32_t delivered, uint32_t offset, uint32_t size, uint32_t& length) {
    if (offset > delivered) return false;
    length = size == JobIO::kWholeSource ? delivered - offset : size;
    return length <= delivered - offset;
}

class CompressJob final : public StepJob {
public:
    CompressJob(const JobIO::CompressOp& op, uint32_t flags)
        : StepJob(op.mPriority, op.mPriorityTime, flags, op.mpAllocator, op.mpBuffer, op.mSize) {}

    Job* PerformOperation(JobThread*) override {
        const JobResult sourceResult = JobHandleBase::GetResult(mDependency);
        if (sourceResult != eJobResult_Success) {
            PassOnFailure(sourceResult);
            return nullptr;
        }
        const DataStreamOp* source = SourceOutput(*this);
        if (!source || (mSize != 0 && !source->mpBuffer)) {
            PassOnFailure(eJobResult_Failed);
            return nullptr;
        }
        if (!EnsureBuffer()) return nullptr;
        mOutput = *source;
        // The page is deflated into a buffer of its own size; only what the source delivered is read.
        const uint32_t inputBytes = std::min(mSize, source->mProcessedBytes);
        uint32_t packedBytes = mSize;
        if (mpBuffer && inputBytes != 0 &&
            Compression::ZlibCompress(mpBuffer, &packedBytes, source->mpBuffer, inputBytes) && packedBytes < mSize) {
            mOutput.mpBuffer = mpBuffer;
            mOutput.mSize = packedBytes;
            mOutput.mProcessedBytes = packedBytes;
        } else {
            // The page does not shrink: it goes out as it came, so the source (and its buffer) must live as
            // long as this job; the destination is not needed.
            mKeptSource = mDependency;
            if (mpAllocator && mpBuffer) mpAllocator->InternalFree(mpBuffer);
            mpBuffer = nullptr;
            mpAllocator = nullptr;
        }
        SetResult(*this, eJobResult_Success);
        return nullptr;
    }

private:
    JobHandleBase mKeptSource;
};

class DecompressJob final : public StepJob {
public:
    DecompressJob(const JobIO::DecompressOp& op, uint32_t flags)
        : StepJob(op.mPriority, op.mPriorityTime, flags, op.mpAllocator, op.mpBuffer, op.mSize),
          mSourceOffset(op.mSourceOffset),
          mSourceSize(op.mSourceSize) {}

    Job* PerformOperation(JobThread*) override {
        const JobResult sourceResult = JobHandleBase::GetResult(mDependency);
        if (sourceResult != eJobResult_Success) {
            PassOnFailure(sourceResult);
            return nullptr;
        }
        const DataStreamOp* source = SourceOutput(*this);
        uint32_t length = 0;
        if (!source || !source->mpBuffer || !SourceRange(DeliveredBytes(*source), mSourceOffset, mSourceSize, length)) {
            PassOnFailure(eJobResult_Failed);
            return nullptr;
        }
        if (!EnsureBuffer()) return nullptr;
        mOutput = *source;
        uint32_t expected = mSize;
        if (!Compression::ZlibDecompress(mpBuffer, &expected, static_cast<const uint8_t*>(source->mpBuffer) + mSourceOffset,
                                         length)) {
            PassOnFailure(eJobResult_Failed);
            return nullptr;
        }
        mOutput.mpBuffer = mpBuffer;
        mOutput.mSize = mSize;
        mOutput.mProcessedBytes = mSize;
        SetResult(*this, eJobResult_Success);
        return nullptr;
    }

private:
    uint32_t mSourceOffset;
    uint32_t mSourceSize;
};

// Enciphers or deciphers the source's buffer in place; the output is the source's output, so the job
// keeps the source until it is destroyed.
class CipherJob final : public Job {
public:
    CipherJob(const JobIO::EncryptOp& op, uint32_t flags, bool encrypt)
        : Job(JobScheduler::eJobType_Processing, KeyOf(op.mPriority, op.mPriorityTime),
              flags | eJobFlag_KeepDependency | eJobFlag_HoldDependency),
          mSourceOffset(op.mSourceOffset),
          mSourceSize(op.mSourceSize),
          mbEncrypt(encrypt) {}

    Job* PerformOperation(JobThread*) override {
        const JobResult sourceResult = JobHandleBase::GetResult(mDependency);
        const DataStreamOp* source = SourceOutput(*this);
        JobResult result = sourceResult;
        if (result == eJobResult_Success && (!source || (!source->mpBuffer && source->mProcessedBytes != 0)))
            result = eJobResult_Failed;
        const Blowfish* cipher = result == eJobResult_Success ? Blowfish::Get() : nullptr;
        if (result == eJobResult_Success && !cipher) result = eJobResult_OutOfMemory;
        if (result != eJobResult_Success) {
            mOutput.mpBuffer = nullptr;
            mOutput.mSize = 0;
            mOutput.mProcessedBytes = 0;
            SetResult(*this, result);
            return nullptr;
        }
        mOutput = *source;
        void* data = source->mpBuffer;
        uint32_t size = source->mProcessedBytes;
        if (mSourceOffset != 0 || mSourceSize != JobIO::kWholeSource) {
            // A range: it must lie within what the source delivered, and it alone is the output.
            if (!SourceRange(source->mProcessedBytes, mSourceOffset, mSourceSize, size) ||
                (size != 0 && !source->mpBuffer)) {
                mOutput.mpBuffer = nullptr;
                mOutput.mSize = 0;
                mOutput.mProcessedBytes = 0;
                SetResult(*this, eJobResult_Failed);
                return nullptr;
            }
            data = size != 0 ? static_cast<uint8_t*>(source->mpBuffer) + mSourceOffset : nullptr;
            mOutput.mpBuffer = data;
            mOutput.mSize = size;
            mOutput.mProcessedBytes = size;
        }
        // Whole blocks only: the bytes after the last one stay as they are.
        const uint32_t length = size & ~(Blowfish::kBlockSize - 1);
        if (length != 0) {
            if (mbEncrypt)
                cipher->Encrypt(data, length);
            else
                cipher->Decrypt(data, length);
        }
        SetResult(*this, eJobResult_Success);
        return nullptr;
    }
    void* GetOutput() override { return &mOutput; }

private:
    DataStreamOp mOutput;
    uint32_t mSourceOffset;
    uint32_t mSourceSize;
    bool mbEncrypt;
};

// Finishes a job that ran (or could not run) on the calling thread because no scheduler exists.
void FinishHere(Job* job, JobResult result) {
    if (!(job->mFlags & eJobFlag_KeepDependency)) job->mDependency.Reset();
    job->_MarkFinished(result);
    job->_ReleaseSchedulerHold();
}

// Runs a job on the calling thread until it stops asking to run again; its result (a job that set none
// succeeded).
JobResult PerformHere(Job& job) {
    Job* next = job.PerformOperation(nullptr);
    while (next == &job) next = job.PerformOperation(nullptr);
    const int32_t result = job.GetResultValue();
    return result < eJobResult_Success ? eJobResult_Success : static_cast<JobResult>(result);
}

void RunHere(Job* job) {
    FinishHere(job, PerformHere(*job));
}

JobHandle<DataStreamOp> Launch(Job* job) {
    if (!job) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_OutOfMemory);
    JobHandle<DataStreamOp> handle(JobHandleBase::Adopt(job));
    if (JobScheduler* scheduler = JobScheduler::Get())
        scheduler->_EnqueueJob(job, true);
    else
        RunHere(job);
    return handle;
}


// Runs a job the caller owns and waits for it. A transfer nested in another transfer on this thread runs
// here too: the outer job holds the stream slot, and queueing the inner one would wait for it forever.
JobResult RunAndWait(Job& job, JobThread* thread) {
    if (tTransferDepth == 0)
        if (JobScheduler* scheduler = JobScheduler::Get()) return scheduler->ExecuteJobAndWait(&job, thread);
    return PerformHere(job);
}

}  // namespace

JobHandle<DataStreamOp> JobIO::LaunchAfter(Job* job, const JobHandleBase& source) {
    if (!job) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_OutOfMemory);
    JobHandle<DataStreamOp> handle(JobHandleBase::Adopt(job));
    if (JobScheduler* scheduler = JobScheduler::Get()) {
        scheduler->_EnqueueAfter(job, source, true);
    } else {
        job->mDependency = source;
        if (JobHandleBase::IsFinished(source))
            RunHere(job);
        else
            FinishHere(job, eJobResult_NotRun);
    }
    return handle;
}

bool JobIO::Read(const Ptr<DataStream>& stream, DataStreamOp& op, JobThread* thread) {
    if (!stream) return false;
    ReadJob job(stream, op, eJobFlag_NotRefCounted, true);
    const JobResult result = RunAndWait(job, thread);
    op.mProcessedBytes = job.Op().mProcessedBytes;
    return result == eJobResult_Success;
}

bool JobIO::Write(const Ptr<DataStream>& stream, DataStreamOp& op, JobThread* thread) {
    if (!stream) return false;
    WriteJob job(stream, op, eJobFlag_NotRefCounted);
    const JobResult result = RunAndWait(job, thread);
    op.mProcessedBytes = job.Op().mProcessedBytes;
    return result == eJobResult_Success;
}

JobHandle<DataStreamOp> JobIO::AsyncRead(const Ptr<DataStream>& stream, DataStreamOp& op, uint32_t flags) {
    if (!stream) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_Failed);
    return Launch(new (std::nothrow) ReadJob(stream, op, flags, false));
}

JobHandle<DataStreamOp> JobIO::AsyncWrite(const Ptr<DataStream>& stream, DataStreamOp& op, uint32_t flags) {
    if (!stream) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_Failed);
    return Launch(new (std::nothrow) WriteJob(stream, op, flags));
}

JobHandle<DataStreamOp> JobIO::AsyncWrite(const JobHandle<DataStreamOp>& source, const Ptr<DataStream>& stream,
                                          DataStreamOp& op, uint32_t flags) {
    if (!stream) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_Failed);
    return LaunchAfter(new (std::nothrow) WriteCopyJob(stream, op, flags), source);
}

JobHandle<DataStreamOp> JobIO::AsyncCopy(const JobHandle<DataStreamOp>& source, CopyOp& op, uint32_t flags) {
    return LaunchAfter(new (std::nothrow) CopyJob(op, flags), source);
}

JobHandle<DataStreamOp> JobIO::AsyncCompress(const JobHandle<DataStreamOp>& source, CompressOp& op, uint32_t flags) {
    return LaunchAfter(new (std::nothrow) CompressJob(op, flags), source);
}

JobHandle<DataStreamOp> JobIO::AsyncDecompress(const JobHandle<DataStreamOp>& source, DecompressOp& op,
                                               uint32_t flags) {
    return LaunchAfter(new (std::nothrow) DecompressJob(op, flags), source);
}

JobHandle<DataStreamOp> JobIO::AsyncEncrypt(const JobHandle<DataStreamOp>& source, EncryptOp& op, uint32_t flags) {
    return LaunchAfter(new (std::nothrow) CipherJob(op, flags, true), source);
}

JobHandle<DataStreamOp> JobIO::AsyncDecrypt(const JobHandle<DataStreamOp>& source, DecryptOp& op, uint32_t flags) {
    return LaunchAfter(new (std::nothrow) CipherJob(op, flags, false), source);
}
