#pragma once

// Data-stream transfers as jobs of the job scheduler, and the processing steps that chain on them (a
// page is read, then deciphered and inflated; a range is copied out of it; a page is deflated and
// enciphered before it is written). Every job's output is a DataStreamOp, so a JobHandle<DataStreamOp>
// can be handed to the next step or read with GetOutput once the job has finished.
//
// Buffers: a job that has to provide a buffer takes it from the request's allocator, or from the
// asynchronous heap when the request names none (and records that allocator), 16-byte aligned. A job
// frees what it allocated, and an asynchronous read also frees a buffer handed to it with an allocator,
// when the job is destroyed: output buffers are valid while a handle to the producing job is held.
//
// Results: 0 success, 2 the transfer or the processing failed, 3 no buffer could be allocated. A step
// after a failed step does not run its work and passes that result on with a transferred count of 0.
//
// Without a scheduler (before JobScheduler::Initialize or after Shutdown) the jobs run at once on the
// calling thread; a step whose source has not finished then ends with result 1 (not run).

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "jobs/JobHandleBase.h"
#include "stream/DataStream.h"

class JobThread;
class VHAllocator;

class JobIO {
public:
    // Deflate the previous output (a page of `mSize` bytes; never more than it delivered) into a buffer
    // of `mSize` bytes (mpBuffer, or one allocated from mpAllocator). When the result is not smaller, the
    // output is the previous output unchanged, and the step keeps the previous step alive.
    struct CompressOp {
        VHAllocator* mpAllocator = nullptr;
        void* mpBuffer = nullptr;
        uint32_t mSize = 0;
        DataStreamPriority mPriority = kDefaultDataStreamPriority;
        float mPriorityTime = 0.0f;
    };
    // mSourceSize for a step that takes everything the previous step delivered from mSourceOffset on.
    static constexpr uint32_t kWholeSource = 0xFFFFFFFFu;

    // Inflate the bytes the previous step delivered (or the mSourceSize of them at mSourceOffset, which
    // must lie within what it delivered: several pages read by one job each inflate their own part) into
    // mSize bytes (mpBuffer, or one allocated from mpAllocator); result 2 unless they inflate to exactly
    // mSize bytes.
    struct DecompressOp {
        VHAllocator* mpAllocator = nullptr;
        void* mpBuffer = nullptr;
        uint32_t mSize = 0;
        uint32_t mSourceOffset = 0;
        uint32_t mSourceSize = kWholeSource;
        DataStreamPriority mPriority = kDefaultDataStreamPriority;
        float mPriorityTime = 0.0f;
    };
    // Copy mSize bytes at mOffset of the previous output into mpBuffer (or an allocated buffer).
    struct CopyOp {
        VHAllocator* mpAllocator = nullptr;
        void* mpBuffer = nullptr;
        uint32_t mOffset = 0;
        uint32_t mSize = 0;
        DataStreamPriority mPriority = kDefaultDataStreamPriority;
        float mPriorityTime = 0.0f;
    };
    // Encipher or decipher the previous output in place. With a range (mSourceOffset other than 0 or
    // mSourceSize other than kWholeSource) only those bytes of what the previous step delivered, which
    // must lie within it, and the output is that part alone.
    struct EncryptOp {
        uint32_t mSourceOffset = 0;
        uint32_t mSourceSize = kWholeSource;
        DataStreamPriority mPriority = kDefaultDataStreamPriority;
        float mPriorityTime = 0.0f;
    };
    using DecryptOp = EncryptOp;

    // Nothing to set up or tear down (the scheduler's folder does not include this one).
    static void Initialize() {}
    static void Shutdown() {}

    // Synchronous transfers: a job on the caller's stack run with JobScheduler::ExecuteJobAndWait (a
    // worker passes its JobThread and gives up its slot meanwhile). Copies the transferred count back
    // into `op`; true when the job succeeded. The caller's buffer stays the caller's: it is never freed
    // here, even when `op` names an allocator; a buffer the read had to allocate is freed again.
    static bool Read(const Ptr<DataStream>& stream, DataStreamOp& op, JobThread* thread);
    static bool Write(const Ptr<DataStream>& stream, DataStreamOp& op, JobThread* thread);

    // Queue a read or write job on a copy of `op`, holding a reference to the stream; `flags` are
    // JobFlags added to the job. A read of a stream whose source type is 1 goes to queue 2. Without
    // memory for the job: the pre-finished out-of-memory handle.
    static JobHandle<DataStreamOp> AsyncRead(const Ptr<DataStream>& stream, DataStreamOp& op, uint32_t flags);
    static JobHandle<DataStreamOp> AsyncWrite(const Ptr<DataStream>& stream, DataStreamOp& op, uint32_t flags);
    // A write job started when `source` has finished: it writes the source's output buffer, at most the
    // bytes the source delivered (op.mSize at most); a failed source makes it fail with that result.
    static JobHandle<DataStreamOp> AsyncWrite(const JobHandle<DataStreamOp>& source,
                                              const Ptr<DataStream>& stream, DataStreamOp& op, uint32_t flags);

    // Processing steps after `source` (see the records above).
    static JobHandle<DataStreamOp> AsyncCompress(const JobHandle<DataStreamOp>& source, CompressOp& op,
                                                 uint32_t flags);
    static JobHandle<DataStreamOp> AsyncDecompress(const JobHandle<DataStreamOp>& source, DecompressOp& op,
                                                   uint32_t flags);
    // The range must lie within the bytes the source delivered; otherwise the step fails with 2.
    static JobHandle<DataStreamOp> AsyncCopy(const JobHandle<DataStreamOp>& source, CopyOp& op, uint32_t flags);
    // Over the source's transferred count (or the op's range) rounded down to a multiple of 8; the last
    // partial block stays as it is. The output is the source's output, or the range of it (its buffer
    // lives as long as this job).
    static JobHandle<DataStreamOp> AsyncEncrypt(const JobHandle<DataStreamOp>& source, EncryptOp& op,
                                                uint32_t flags);
    static JobHandle<DataStreamOp> AsyncDecrypt(const JobHandle<DataStreamOp>& source, DecryptOp& op,
                                                uint32_t flags);

    // Starts `job` (just made; the returned handle adopts its creator's reference) once every job of
    // `source` has finished, keeping `source` in the job's dependency handle. With no job scheduler it
    // runs at once on the calling thread when `source` has finished (otherwise it finishes not run). A
    // null job gives the finished out-of-memory handle. For steps of other folders built on these jobs.
    static JobHandle<DataStreamOp> LaunchAfter(Job* job, const JobHandleBase& source);
};
