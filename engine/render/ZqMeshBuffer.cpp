#include "render/ZqMeshBuffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "jobs/Job.h"
#include "jobs/JobScheduler.h"
#include "reflection/Console.h"
#include "render/GFXUtility.h"
#include "render/RenderFrameUpdateList.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

namespace {

constexpr size_t kCPUAlignment = 32;
constexpr int kMetaSuccess = 1;  // MetaOpResult: success
constexpr int kMetaFailure = 0;

ZqMeshBuffer* BufferOfOwner(void* data) {
    auto* owner = static_cast<JobOwner<ZqMeshBuffer>*>(static_cast<JobOwnerBase*>(data));
    return static_cast<ZqMeshBuffer*>(owner);
}

ZqMeshVertexState* StateOfOwner(JobOwnerBase* base) {
    return static_cast<ZqMeshVertexState*>(static_cast<JobOwner<ZqMeshVertexState>*>(base));
}

// Completion of a buffer's or a state's job: the owner becomes idle with the result, then the reference
// taken when the job was assigned goes.
Job* MeshBufferJobComplete(void* data, JobResult result) {
    ZqMeshBuffer* buffer = BufferOfOwner(data);
    buffer->_OnJobCompleteBase(result);
    buffer->ModifyRefCount(-1);
    return nullptr;
}

Job* MeshStateJobComplete(void* data, JobResult result) {
    ZqMeshVertexState* state = StateOfOwner(static_cast<JobOwnerBase*>(data));
    state->_OnJobCompleteBase(result);
    state->ModifyRefCount(-1);
    return nullptr;
}

void AssignBufferJob(ZqMeshBuffer& buffer, const JobHandleBase& handle) {
    buffer.ModifyRefCount(1);
    buffer._AssignJobBase(handle, &MeshBufferJobComplete);
}

void AssignStateJob(ZqMeshVertexState& state, const JobHandleBase& handle) {
    state.ModifyRefCount(1);
    state._AssignJobBase(handle, &MeshStateJobComplete);
}

void FreeCPUCopy(ZqMeshBuffer& buffer) {
    if (buffer.mpCPUBuffer != nullptr) ::operator delete[](buffer.mpCPUBuffer, std::align_val_t(kCPUAlignment));
    buffer.mpCPUBuffer = nullptr;
    buffer.mCPUCapacity = 0;
}

uint32_t FormatSize(GFXPlatformVertexFormat format) {
    if (uint32_t(format) >= uint32_t(eGFXPlatformVertexFormat_Count)) return 0;
    if (GFXPlatform::TryGetContext() != nullptr) return GFXUtility::GetVertexFormatDesc(format).mSize;
    return GFXPlatform_GetVertexFormatDesc(format).mSize;
}

// Creates the GPU buffer of loaded bytes once their read has finished. Holds the buffer and, through its
// kept dependency, the read job with its output.
class ZqMeshBufferCreateJob final : public Job {
public:
    explicit ZqMeshBufferCreateJob(ZqMeshBuffer* buffer)
        : Job(JobScheduler::eJobType_Processing, JobPriorityKey{}, eJobFlag_Render | eJobFlag_HoldDependency),
          mpBuffer(buffer) {}

    Job* PerformOperation(JobThread*) override {
        mResult.store(Run(), std::memory_order_relaxed);
        return nullptr;
    }

private:
    JobResult Run() {
        if (mDependency.HasNoJob()) return eJobResult_Failed;
        const JobResult read = JobScheduler::GetResult(mDependency);
        if (read != eJobResult_Success) return read;
        ZqMeshBuffer& buffer = *mpBuffer;
        const auto* op = static_cast<const DataStreamOp*>(JobScheduler::_GetOutput(mDependency));
        const uint64_t bytes = uint64_t(buffer.mCount) * buffer.mStride;
        if (op != nullptr && op->mpBuffer != nullptr) {
            // A stream shorter than the record said would upload bytes nobody read.
            if (op->mProcessedBytes < bytes) return eJobResult_Failed;
            const int token = GFXPlatform::BeginResourceThread();
            const bool created = ZqMeshUtil::UpdateGFXBuffer(buffer, buffer.mCount, op->mpBuffer);
            GFXPlatform::EndResourceThread(token);
            if (!created) return eJobResult_OutOfMemory;
        }
        buffer.mpAsyncDataStream = nullptr;
        return eJobResult_Success;
    }

    Ptr<ZqMeshBuffer> mpBuffer;
};

// Uploads the CPU copies of every buffer of a state; tries them all. Result 2 when one failed.
class ZqMeshVertexStateCreateJob final : public Job {
public:
    explicit ZqMeshVertexStateCreateJob(ZqMeshVertexState* state)
        : Job(JobScheduler::eJobType_Processing, JobPriorityKey{}, eJobFlag_Render), mpState(state) {}

    Job* PerformOperation(JobThread*) override {
        ZqMeshVertexState& state = *mpState;
        bool ok = true;
        const int token = GFXPlatform::BeginResourceThread();
        for (uint32_t i = 0; i < state.mVertexBufferCount && i < ZqMeshVertexState::kMaxVertexBuffers; ++i)
            if (ZqMeshBuffer* buffer = state.mpVertexBuffer[i].get())
                ok = ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(*buffer) && ok;
        if (ZqMeshBuffer* index = state.mpIndexBuffer.get()) ok = ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(*index) && ok;
        GFXPlatform::EndResourceThread(token);
        mResult.store(ok ? eJobResult_Success : eJobResult_Failed, std::memory_order_relaxed);
        return nullptr;
    }

private:
    Ptr<ZqMeshVertexState> mpState;
};

// One console line refusing a stored vertex state: its owner (a mesh's name and the state) when the reader
// says, else the stream's name, and the field.
int RefuseState(MetaStream& stream, const char* owner, const char* format, ...) __attribute__((format(printf, 3, 4)));
int RefuseState(MetaStream& stream, const char* owner, const char* format, ...) {
    char field[192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(field, sizeof field, format, args);
    va_end(args);
    if (owner != nullptr)
        Console_Printf("%s refused: %s\n", owner, field);
    else
        Console_Printf("Vertex state in %s refused: %s\n", stream.GetName().CRCAsCstr(), field);
    return kMetaFailure;
}

// The five stored words of a buffer record.
void SerializeBufferMembers(MetaStream& stream, ZqMeshBuffer& buffer) {
    int usage = buffer.mResourceUsage;
    int bufferUsage = buffer.mBufferUsage;
    int indexFormat = buffer.mIndexFormat;
    stream.serialize_int(usage);
    stream.serialize_int(bufferUsage);
    stream.serialize_int(indexFormat);
    stream.serialize_uint(buffer.mCount);
    stream.serialize_uint(buffer.mStride);
    buffer.mResourceUsage = GFXPlatformResourceUsage(usage);
    buffer.mBufferUsage = bufferUsage;
    buffer.mIndexFormat = GFXPlatformIndexFormat(indexFormat);
}

// Writes an empty buffer record for a vertex-buffer slot that holds none.
void WriteEmptyBufferRecord(MetaStream& stream) {
    int usage = 0, bufferUsage = 0, indexFormat = -1;
    unsigned count = 0, stride = 0;
    stream.serialize_int(usage);
    stream.serialize_int(bufferUsage);
    stream.serialize_int(indexFormat);
    stream.serialize_uint(count);
    stream.serialize_uint(stride);
}

// Reads the index buffer's bytes at the async section's position, which it leaves where it was, and looks for
// an index that reaches past the vertices: 1 with the first such index and its position, 0 when there is
// none, -1 when the bytes cannot be read. The contents are uploaded as they are, so this is the one place
// their indices are checked.
int FindIndexPastVertices(MetaStream& stream, const ZqMeshBuffer& buffer, uint32_t vertices, uint64_t& at,
                          uint32_t& index) {
    const uint64_t start = stream.GetPos();
    const uint64_t count = buffer.mCount;
    const uint32_t stride = buffer.mStride;
    if (stride != 2 && stride != 4) return -1;  // only an index slot's checked formats are scanned
    constexpr uint64_t kChunkIndices = 16384;
    std::vector<uint8_t> chunk(size_t(std::min(count, kChunkIndices) * stride));
    int result = 0;
    for (uint64_t first = 0; first < count && result == 0;) {
        const uint64_t n = std::min(count - first, kChunkIndices);
        const unsigned bytes = unsigned(n * stride);
        if (stream.ReadData(chunk.data(), bytes) != bytes) {
            result = -1;
            break;
        }
        for (uint64_t i = 0; i < n; ++i) {
            uint32_t value = 0;
            if (stride == 2) {
                uint16_t v16 = 0;
                std::memcpy(&v16, chunk.data() + i * 2, 2);
                value = v16;
            } else {
                std::memcpy(&value, chunk.data() + i * 4, 4);
            }
            if (value >= vertices) {
                at = first + i;
                index = value;
                result = 1;
                break;
            }
        }
        first += n;
    }
    stream.SetPos(start);
    return result;
}

// The slot number ReadBufferContents gets for the index buffer; vertex buffers pass their own (0 and up).
constexpr uint32_t kIndexSlot = UINT32_MAX;

// Reading: takes a buffer's contents from the async section and starts its creation job. 0 when done (the
// handle may be empty), otherwise a refusal was printed.
int ReadBufferContents(MetaStream& stream, const char* owner, ZqMeshBuffer& buffer, const char* which,
                       uint32_t slot, uint32_t vertices, JobHandleBase& handle) {
    // A vertex buffer that calls itself an index buffer would be scanned with a stride nothing checked.
    const bool isIndexSlot = slot == kIndexSlot;
    if (!isIndexSlot && buffer.mBufferUsage == eGFXPlatformBuffer_Index)
        return RefuseState(stream, owner, "%s %u has the usage of an index buffer", which, slot);
    const uint64_t bytes = uint64_t(buffer.mCount) * buffer.mStride;
    if (bytes == 0) return kMetaSuccess;
    slot = slot == kIndexSlot ? 0 : slot;  // as the messages name it
    if (!stream.BeginAsyncSection())
        return RefuseState(stream, owner, "%s %u has %llu bytes but the stream has no async section", which, slot,
                           (unsigned long long)bytes);
    const uint64_t left = stream.GetBytesLeftToRead();
    if (bytes > left || bytes > UINT32_MAX) {
        stream.EndAsyncSection();
        return RefuseState(stream, owner, "%s %u: mCount %u x mStride %u is beyond the %llu bytes left", which, slot,
                           buffer.mCount, buffer.mStride, (unsigned long long)left);
    }
    if (isIndexSlot) {
        uint64_t at = 0;
        uint32_t index = 0;
        const int checked = FindIndexPastVertices(stream, buffer, vertices, at, index);
        if (checked != 0) {
            stream.EndAsyncSection();
            if (checked < 0) return RefuseState(stream, owner, "the index buffer's bytes cannot be read");
            return RefuseState(stream, owner, "index %u at %llu of the index buffer is not below the %u vertices its "
                               "buffers hold", index, (unsigned long long)at, vertices);
        }
    }
    buffer.mpAsyncDataStream = stream.ReadDataStream(bytes);
    stream.EndAsyncSection();
    handle = ZqMeshUtil::AsyncRead(buffer);
    return kMetaSuccess;
}

}  // namespace

// ---- ZqMeshBuffer

ZqMeshBuffer::~ZqMeshBuffer() {
    GFXPlatform::DestroyBuffer(mpGFXBuffer);
    mpGFXBuffer = nullptr;
    FreeCPUCopy(*this);
    mpAsyncDataStream = nullptr;
}

void ZqMeshBuffer::OnDestroyed() {
    FreeCPUCopy(*this);
}

int ZqMeshBuffer::SerializeAsync(MetaStream& stream) {
    if (stream.IsRead() && stream.GetBytesLeftToRead() < 20) return kMetaFailure;
    SerializeBufferMembers(stream, *this);
    if (stream.IsWrite() && mpCPUBuffer != nullptr && stream.BeginAsyncSection()) {
        // The reader takes mCount elements: a smaller copy is padded with zeros, a larger one cut.
        const uint64_t bytes = uint64_t(mCount) * mStride;
        const uint64_t have = std::min<uint64_t>(bytes, uint64_t(mCPUCapacity) * mStride);
        stream.WriteData(mpCPUBuffer, unsigned(have));
        static const unsigned char kZeros[256] = {};
        for (uint64_t rest = bytes - have; rest != 0;) {
            const unsigned n = unsigned(std::min<uint64_t>(rest, sizeof kZeros));
            stream.WriteData(kZeros, n);
            rest -= n;
        }
        stream.EndAsyncSection();
    }
    return kMetaSuccess;
}

// ---- ZqMeshVertexState

ZqMeshVertexState::ZqMeshVertexState() {
    for (GFXPlatformAttributeParams& a : mAttributes) {
        a.mAttribute = GFXPlatformVertexAttribute(-1);
        a.mFormat = eGFXPlatformVertexFormat_Float4;
    }
}

ZqMeshVertexState::~ZqMeshVertexState() {
    RenderFrameUpdateServices::sServices.mpClearGFXVertexState(this);
    for (int i = int(kMaxVertexBuffers) - 1; i >= 0; --i) mpVertexBuffer[i] = nullptr;
    mpIndexBuffer = nullptr;
    mpSourceState = nullptr;
}

int ZqMeshVertexState::SerializeAsync(MetaStream& stream, const char* owner) {
    const bool reading = !stream.IsWrite();
    if (reading && stream.GetBytesLeftToRead() < 12) return RefuseState(stream, owner, "the members are cut short");
    stream.serialize_uint(mVertexCountPerInstance);
    stream.serialize_uint(mVertexBufferCount);
    stream.serialize_uint(mAttributeCount);
    if (reading) {
        if (mVertexBufferCount > kMaxVertexBuffers) {
            const uint32_t count = mVertexBufferCount;
            mVertexBufferCount = 0;
            mAttributeCount = 0;
            return RefuseState(stream, owner, "mVertexBufferCount %u is above %u", count, kMaxVertexBuffers);
        }
        if (mAttributeCount > kMaxAttributes) {
            const uint32_t count = mAttributeCount;
            mVertexBufferCount = 0;
            mAttributeCount = 0;
            return RefuseState(stream, owner, "mAttributeCount %u is above %u", count, kMaxAttributes);
        }
    }

    for (uint32_t i = 0; i < mAttributeCount; ++i) {
        GFXPlatformAttributeParams& a = mAttributes[i];
        if (reading && stream.GetBytesLeftToRead() < 20) {
            mAttributeCount = i;
            return RefuseState(stream, owner, "attribute %u is cut short", i);
        }
        int attribute = a.mAttribute;
        int format = a.mFormat;
        stream.serialize_int(attribute);
        stream.serialize_int(format);
        stream.serialize_uint(a.mAttributeIndex);
        stream.serialize_uint(a.mBufferIndex);
        stream.serialize_uint(a.mBufferOffset);
        a.mAttribute = GFXPlatformVertexAttribute(attribute);
        a.mFormat = GFXPlatformVertexFormat(format);
        if (reading) {
            if (uint32_t(format) >= uint32_t(eGFXPlatformVertexFormat_Count)) {
                a.mFormat = eGFXPlatformVertexFormat_Float4;
                mAttributeCount = i;
                return RefuseState(stream, owner, "attribute %u: mFormat %d is not below %d", i, format,
                                   int(eGFXPlatformVertexFormat_Count));
            }
            if (a.mBufferIndex >= mVertexBufferCount) {
                mAttributeCount = i;
                return RefuseState(stream, owner, "attribute %u: mBufferIndex %u is not below the buffer count %u", i,
                                   a.mBufferIndex, mVertexBufferCount);
            }
        }
    }

    bool hasIndexBuffer = mpIndexBuffer != nullptr;
    stream.serialize_bool(hasIndexBuffer);
    if (hasIndexBuffer) {
        if (reading) mpIndexBuffer = new ZqMeshBuffer();
        if (mpIndexBuffer->SerializeAsync(stream) != kMetaSuccess) return RefuseState(stream, owner, "the index buffer is cut short");
    }
    for (uint32_t i = 0; i < mVertexBufferCount; ++i) {
        if (reading) mpVertexBuffer[i] = new ZqMeshBuffer();
        if (mpVertexBuffer[i] == nullptr) {
            WriteEmptyBufferRecord(stream);
            continue;
        }
        if (mpVertexBuffer[i]->SerializeAsync(stream) != kMetaSuccess)
            return RefuseState(stream, owner, "vertex buffer %u is cut short", i);
    }
    if (!reading) return kMetaSuccess;

    // An attribute must lie inside one element of its buffer.
    for (uint32_t i = 0; i < mAttributeCount; ++i) {
        const GFXPlatformAttributeParams& a = mAttributes[i];
        const uint32_t stride = mpVertexBuffer[a.mBufferIndex]->mStride;
        if (uint64_t(a.mBufferOffset) + FormatSize(a.mFormat) > stride)
            return RefuseState(stream, owner, "attribute %u: mBufferOffset %u + format %d size %u is beyond mStride %u", i,
                               a.mBufferOffset, int(a.mFormat), FormatSize(a.mFormat), stride);
    }
    // The index buffer holds indices of its format's size, every one of which the contents check below.
    if (hasIndexBuffer) {
        const ZqMeshBuffer& index = *mpIndexBuffer;
        const bool u16 = index.mIndexFormat == eGFXPlatformIndexFormat_U16 && index.mStride == 2;
        const bool u32 = index.mIndexFormat == eGFXPlatformIndexFormat_U32 && index.mStride == 4;
        if (index.mBufferUsage != eGFXPlatformBuffer_Index || !(u16 || u32))
            return RefuseState(stream, owner, "the index buffer has usage %u, format %d and mStride %u", index.mBufferUsage,
                               int(index.mIndexFormat), index.mStride);
    }
    const uint32_t vertices = ZqMeshUtil::GetDrawableVertexCount(*this);

    JobHandleBase handles[1 + kMaxVertexBuffers];
    uint32_t kept = 0;
    if (hasIndexBuffer) {
        JobHandleBase handle;
        if (ReadBufferContents(stream, owner, *mpIndexBuffer, "index buffer", kIndexSlot, vertices, handle) != kMetaSuccess)
            return kMetaFailure;
        if (!handle.HasNoJob()) handles[kept++] = handle;
    }
    for (uint32_t i = 0; i < mVertexBufferCount; ++i) {
        JobHandleBase handle;
        if (ReadBufferContents(stream, owner, *mpVertexBuffer[i], "vertex buffer", i, vertices, handle) != kMetaSuccess)
            return kMetaFailure;
        if (!handle.HasNoJob()) handles[kept++] = handle;
    }
    if (kept != 0) {
        mCreationAttempts.fetch_add(1, std::memory_order_relaxed);
        AssignStateJob(*this, JobScheduler::CombineHandles(handles, kept));
    }
    return kMetaSuccess;
}

// ---- ZqMeshTextureIndices

int ZqMeshTextureIndices::SerializeAsync(MetaStream& stream) {
    if (stream.IsWrite()) {
        for (unsigned slot = 0; slot < 2; ++slot) {
            if (mIndex[slot] < 0) continue;
            unsigned s = slot;
            int index = mIndex[slot];
            stream.serialize_uint(s);
            stream.serialize_int(index);
        }
        int end = -1;
        stream.serialize_int(end);
        return kMetaSuccess;
    }
    while (stream.GetBytesLeftToRead() >= 4) {
        int slot = -1;
        stream.serialize_int(slot);
        if (slot < 0 || stream.GetBytesLeftToRead() < 4) break;
        int index = -1;
        stream.serialize_int(index);
        if (slot < 2) mIndex[slot] = index;
    }
    return kMetaSuccess;
}

// ---- Buffers

ZqMeshBuffer* ZqMeshUtil::CreateVertexBuffer(unsigned count, unsigned stride, GFXPlatformResourceUsage usage) {
    auto* buffer = new ZqMeshBuffer();
    buffer->mBufferUsage = eGFXPlatformBuffer_Vertex;
    buffer->mIndexFormat = eGFXPlatformIndexFormat_None;
    buffer->mCount = count;
    buffer->mStride = stride;
    buffer->mResourceUsage = usage;
    return buffer;
}

ZqMeshBuffer* ZqMeshUtil::CreateIndexBuffer(unsigned count, GFXPlatformIndexFormat format,
                                            GFXPlatformResourceUsage usage) {
    auto* buffer = new ZqMeshBuffer();
    buffer->mBufferUsage = eGFXPlatformBuffer_Index;
    buffer->mIndexFormat = format;
    buffer->mCount = count;
    buffer->mStride = format == eGFXPlatformIndexFormat_U32 ? 4 : 2;
    buffer->mResourceUsage = usage;
    return buffer;
}

void* ZqMeshUtil::AllocateBuffer(ZqMeshBuffer& buffer) {
    if (buffer.mpCPUBuffer != nullptr && buffer.mCPUCapacity >= buffer.mCount) return buffer.mpCPUBuffer;
    FreeCPUCopy(buffer);
    const uint64_t bytes = uint64_t(buffer.mCount) * buffer.mStride;
    if (bytes > UINT32_MAX) return nullptr;
    buffer.mpCPUBuffer = ::operator new[](bytes == 0 ? 1 : size_t(bytes), std::align_val_t(kCPUAlignment), std::nothrow);
    if (buffer.mpCPUBuffer == nullptr) return nullptr;
    buffer.mCPUCapacity = buffer.mCount;
    return buffer.mpCPUBuffer;
}

bool ZqMeshUtil::UpdateGFXBuffer(ZqMeshBuffer& buffer, unsigned count, const void* data) {
    const uint64_t bytes = uint64_t(count) * buffer.mStride;
    if (bytes > UINT32_MAX) return false;
    if (buffer.mpGFXBuffer != nullptr && buffer.mResourceUsage != eGFXPlatformUsage_Static &&
        buffer.mGFXCapacity >= count)
        return GFXPlatform::UpdateBuffer(buffer.mpGFXBuffer, {data, uint32_t(bytes), 0});
    GFXPlatformBufferParams params;
    params.mAllocationType = eGFXPlatformAllocation_Unknown;
    params.mResourceUsage = buffer.mResourceUsage;
    params.mIndexFormat = buffer.mIndexFormat;
    params.mBufferUsage = uint32_t(buffer.mBufferUsage);
    params.mpInitialData = data;
    params.mSize = uint32_t(bytes);
    buffer.mGFXCapacity = count;
    GFXPlatform::DestroyBuffer(buffer.mpGFXBuffer);
    buffer.mpGFXBuffer = GFXPlatform::CreateBuffer(params);
    buffer.mGFXMemoryUsage = GFXUtility::GetResourceMemoryUsage(buffer.mpGFXBuffer);
    return buffer.mpGFXBuffer != nullptr;
}

bool ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(ZqMeshBuffer& buffer) {
    if (buffer.mCPUCapacity == 0) return true;
    return UpdateGFXBuffer(buffer, buffer.mCPUCapacity, buffer.mpCPUBuffer);
}

bool ZqMeshUtil::IsGFXBufferReallocation(GFXPlatformResourceUsage usage, unsigned capacity, unsigned count) {
    return capacity < count || usage == eGFXPlatformUsage_Static;
}

unsigned ZqMeshUtil::GetGFXMemoryUsage(const ZqMeshBuffer& buffer) {
    return buffer.mGFXMemoryUsage != 0 ? buffer.mGFXMemoryUsage : buffer.mCount * buffer.mStride;
}

JobHandleBase ZqMeshUtil::AsyncRead(ZqMeshBuffer& buffer) {
    JobScheduler* scheduler = JobScheduler::Get();
    const uint64_t bytes = uint64_t(buffer.mCount) * buffer.mStride;
    if (!buffer.mpAsyncDataStream || scheduler == nullptr || bytes > UINT32_MAX) return JobHandleBase();
    DataStreamOp op;
    op.mSize = uint32_t(bytes);
    op.mPosition = 0;
    const JobHandle<DataStreamOp> read = buffer.mpAsyncDataStream->AsyncRead(op);
    auto* job = new ZqMeshBufferCreateJob(&buffer);
    const JobHandleBase handle = JobHandleBase::Adopt(job);
    scheduler->_EnqueueAfter(job, read, true);
    AssignBufferJob(buffer, handle);
    return handle;
}

JobHandleBase ZqMeshUtil::AsyncRead(ZqMeshBuffer& buffer, MetaStream& stream) {
    if (!stream.BeginAsyncSection()) return JobHandleBase();
    buffer.mpAsyncDataStream = stream.ReadDataStream(uint64_t(buffer.mCount) * buffer.mStride);
    stream.EndAsyncSection();
    return AsyncRead(buffer);
}

// ---- Vertex states

ZqMeshVertexState* ZqMeshUtil::Clone(const ZqMeshVertexState& source) {
    auto* state = new ZqMeshVertexState();
    state->mpSourceState = const_cast<ZqMeshVertexState*>(&source);
    state->mpIndexBuffer = source.mpIndexBuffer;
    for (uint32_t i = 0; i < source.mVertexBufferCount; ++i) state->mpVertexBuffer[i] = source.mpVertexBuffer[i];
    state->mVertexBufferCount = source.mVertexBufferCount;
    state->mAttributeCount = source.mAttributeCount;
    for (uint32_t i = 0; i < source.mAttributeCount; ++i) state->mAttributes[i] = source.mAttributes[i];
    return state;
}

void ZqMeshUtil::MergeVertexState(ZqMeshVertexState& target, const ZqMeshVertexState& source) {
    if (&target == &source) return;
    int slotOf[ZqMeshVertexState::kMaxVertexBuffers];
    for (uint32_t i = 0; i < source.mVertexBufferCount; ++i) slotOf[i] = AddVertexBuffer(target, source.mpVertexBuffer[i].get());
    for (uint32_t i = 0; i < source.mAttributeCount; ++i) {
        const GFXPlatformAttributeParams& from = source.mAttributes[i];
        const int slot = AddAttribute(target, from.mAttribute, from.mAttributeIndex);
        if (slot < 0) continue;
        GFXPlatformAttributeParams& to = target.mAttributes[slot];
        to.mBufferOffset = from.mBufferOffset;
        to.mFormat = from.mFormat;
        if (from.mBufferIndex < source.mVertexBufferCount && slotOf[from.mBufferIndex] >= 0)
            to.mBufferIndex = uint32_t(slotOf[from.mBufferIndex]);
    }
    if (source.mpIndexBuffer != nullptr) target.mpIndexBuffer = source.mpIndexBuffer;
}

int ZqMeshUtil::GetAttributeIndex(const ZqMeshVertexState& state, GFXPlatformVertexAttribute attribute,
                                  unsigned index) {
    for (uint32_t i = 0; i < state.mAttributeCount; ++i)
        if (state.mAttributes[i].mAttribute == attribute && state.mAttributes[i].mAttributeIndex == index) return int(i);
    return -1;
}

int ZqMeshUtil::GetVertexBufferIndex(const ZqMeshVertexState& state, const ZqMeshBuffer* buffer) {
    for (uint32_t i = 0; i < state.mVertexBufferCount; ++i)
        if (state.mpVertexBuffer[i].get() == buffer) return int(i);
    return -1;
}

int ZqMeshUtil::AddAttribute(ZqMeshVertexState& state, GFXPlatformVertexAttribute attribute, unsigned index) {
    const int found = GetAttributeIndex(state, attribute, index);
    if (found >= 0) return found;
    if (state.mAttributeCount >= ZqMeshVertexState::kMaxAttributes) return -1;
    const uint32_t slot = state.mAttributeCount++;
    state.mAttributes[slot].mAttribute = attribute;
    state.mAttributes[slot].mAttributeIndex = index;
    return int(slot);
}

int ZqMeshUtil::AddVertexBuffer(ZqMeshVertexState& state, ZqMeshBuffer* buffer) {
    const int found = GetVertexBufferIndex(state, buffer);
    if (found >= 0) return found;
    if (state.mVertexBufferCount >= ZqMeshVertexState::kMaxVertexBuffers) return -1;
    const uint32_t slot = state.mVertexBufferCount++;
    state.mpVertexBuffer[slot] = buffer;
    return int(slot);
}

unsigned ZqMeshUtil::GetVertexCount(const ZqMeshVertexState& state) {
    unsigned count = 0;
    for (uint32_t i = 0; i < state.mVertexBufferCount; ++i)
        if (state.mpVertexBuffer[i] != nullptr) count = std::max(count, state.mpVertexBuffer[i]->mCount);
    return count;
}

unsigned ZqMeshUtil::GetDrawableVertexCount(const ZqMeshVertexState& state) {
    bool read = false;
    unsigned count = 0;
    const uint32_t buffers = std::min(state.mVertexBufferCount, ZqMeshVertexState::kMaxVertexBuffers);
    for (uint32_t a = 0; a < std::min(state.mAttributeCount, ZqMeshVertexState::kMaxAttributes); ++a) {
        const GFXPlatformAttributeParams& attribute = state.mAttributes[a];
        if (attribute.mFrequency != eGFXPlatformVertexFrequency_Vertex || attribute.mBufferIndex >= buffers) continue;
        const ZqMeshBuffer* buffer = state.mpVertexBuffer[attribute.mBufferIndex].get();
        if (buffer == nullptr) continue;
        count = read ? std::min(count, buffer->mCount) : buffer->mCount;
        read = true;
    }
    return read ? count : GetVertexCount(state);
}

ZqMeshBuffer* ZqMeshUtil::CreateVertexBuffer(ZqMeshVertexState& state, unsigned count,
                                             const ZqMeshBufferFormatEntry* entries, unsigned entryCount,
                                             GFXPlatformResourceUsage usage, GFXPlatformVertexFrequency frequency,
                                             int* attributeSlots) {
    if (state.mVertexBufferCount >= ZqMeshVertexState::kMaxVertexBuffers) return nullptr;
    const uint32_t slot = state.mVertexBufferCount++;
    uint32_t offset = 0;
    for (unsigned i = 0; i < entryCount; ++i) {
        const uint32_t size = FormatSize(entries[i].mFormat);
        const int a = AddAttribute(state, entries[i].mAttribute, uint32_t(entries[i].mAttributeIndex));
        if (attributeSlots != nullptr) attributeSlots[i] = a;
        if (a >= 0) {
            GFXPlatformAttributeParams& attribute = state.mAttributes[a];
            attribute.mBufferIndex = slot;
            attribute.mFormat = entries[i].mFormat;
            attribute.mBufferOffset = offset;
            attribute.mFrequency = frequency;
        }
        offset = (size + (offset | 3u)) & ~3u;
    }
    ZqMeshBuffer* buffer = CreateVertexBuffer(count, offset, usage);
    state.mpVertexBuffer[slot] = buffer;
    return buffer;
}

bool ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(ZqMeshVertexState& state, RenderFrameUpdateList& list) {
    if (JobScheduler* scheduler = JobScheduler::Get()) {
        // A new upload is a fresh start for a state given up before.
        state.mCreationAttempts.store(0, std::memory_order_relaxed);
        state.mbCreationFailed.store(false, std::memory_order_release);
        auto* job = new ZqMeshVertexStateCreateJob(&state);
        const JobHandleBase handle = JobHandleBase::Adopt(job);
        scheduler->_EnqueueJob(job, true);
        AssignStateJob(state, handle);
    }
    SetUsedOnFrame(state, list);
    return true;
}

void ZqMeshUtil::SetUsedOnFrame(ZqMeshVertexState& state, RenderFrameUpdateList& list) {
    ZqGFXResourceUtil::SetUsedOnFrame(state, list.GetFrameIndex());
    for (ZqMeshVertexState* s = &state; s != nullptr; s = s->mpSourceState.get()) {
        if (s->mbCreationFailed.load(std::memory_order_acquire)) continue;
        if (!s->IsJobFinishedSuccess()) list.WaitForJobOwner(*s, &ResubmitFailedJob, nullptr);
    }
}

bool ZqMeshUtil::GetCPUVertexBuffer(const ZqMeshVertexState& state, ZqMeshVertexPointer& out,
                                    GFXPlatformVertexAttribute attribute, unsigned index) {
    const int a = GetAttributeIndex(state, attribute, index);
    if (a < 0) return false;
    const GFXPlatformAttributeParams& entry = state.mAttributes[a];
    if (entry.mBufferIndex >= state.mVertexBufferCount) return false;
    ZqMeshBuffer* buffer = state.mpVertexBuffer[entry.mBufferIndex].get();
    if (buffer == nullptr || buffer->mpCPUBuffer == nullptr || buffer->WaitJob() != eJobResult_Success) return false;
    out.mpData = static_cast<unsigned char*>(buffer->mpCPUBuffer) + entry.mBufferOffset;
    out.mFormat = entry.mFormat;
    out.mStride = buffer->mStride;
    return true;
}

bool ZqMeshUtil::GetCPUIndexBuffer(const ZqMeshVertexState& state, ZqMeshIndexPointer& out) {
    ZqMeshBuffer* buffer = state.mpIndexBuffer.get();
    if (buffer == nullptr || buffer->mpCPUBuffer == nullptr || buffer->WaitJob() != eJobResult_Success) return false;
    out.mpData = buffer->mpCPUBuffer;
    out.mFormat = buffer->mIndexFormat;
    return true;
}

unsigned ZqMeshUtil::GetGFXMemoryUsage(const ZqMeshVertexState& state) {
    unsigned total = 0;
    for (uint32_t i = 0; i < state.mVertexBufferCount; ++i)
        if (state.mpVertexBuffer[i] != nullptr) total += GetGFXMemoryUsage(*state.mpVertexBuffer[i]);
    if (state.mpIndexBuffer != nullptr) total += GetGFXMemoryUsage(*state.mpIndexBuffer);
    return total;
}

bool ZqMeshUtil::ResubmitFailedJob(JobOwnerBase* owner, void*) {
    ZqMeshVertexState& state = *StateOfOwner(owner);
    if (state.mbCreationFailed.load(std::memory_order_acquire)) return false;
    if (state.mCreationAttempts.load(std::memory_order_relaxed) >= ZqMeshVertexState::kMaxCreationAttempts) {
        if (!state.mbCreationFailed.exchange(true, std::memory_order_acq_rel))
            Console_Printf("Vertex state %p: its buffers failed to be created %d times; it is not drawn.\n",
                           static_cast<void*>(&state), int(ZqMeshVertexState::kMaxCreationAttempts));
        return false;
    }
    JobHandleBase handles[1 + ZqMeshVertexState::kMaxVertexBuffers];
    uint32_t kept = 0;
    auto retry = [&](ZqMeshBuffer* buffer) {
        if (buffer == nullptr || buffer->WaitJob() == eJobResult_Success) return;
        JobHandleBase handle = AsyncRead(*buffer);
        if (!handle.HasNoJob()) handles[kept++] = handle;
    };
    retry(state.mpIndexBuffer.get());
    for (uint32_t i = 0; i < state.mVertexBufferCount; ++i) retry(state.mpVertexBuffer[i].get());
    if (kept == 0) {
        // Nothing kept to read again (an upload of CPU copies failed): give up until the next upload.
        if (!state.mbCreationFailed.exchange(true, std::memory_order_acq_rel))
            Console_Printf("Vertex state %p: its buffers failed to be created and cannot be read again; it is "
                           "not drawn.\n",
                           static_cast<void*>(&state));
        return false;
    }
    state.mCreationAttempts.fetch_add(1, std::memory_order_relaxed);
    AssignStateJob(state, JobScheduler::CombineHandles(handles, kept));
    return true;
}

bool ZqMeshUtil::GetPlatformVertexStateParams(const ZqMeshVertexState& state, const GFXPlatformProgramInfo& program,
                                              GFXPlatformVertexStateParams& params) {
    if (state.mbCreationFailed.load(std::memory_order_acquire)) return false;
    const GFXPlatformProgramInfo info = program;  // may be params' own
    params = GFXPlatformVertexStateParams();
    params.mProgramInfo = info;
    if (ZqMeshBuffer* index = state.mpIndexBuffer.get()) {
        if (index->mpGFXBuffer == nullptr) return false;
        params.mpIndexBuffer = index->mpGFXBuffer;
        params.mIndexFormat = index->mIndexFormat;
    }
    const uint32_t buffers = std::min(state.mVertexBufferCount, ZqMeshVertexState::kMaxVertexBuffers);
    const uint32_t attributes = std::min(state.mAttributeCount, ZqMeshVertexState::kMaxAttributes);
    for (uint32_t a = 0; a < attributes; ++a) {
        const uint32_t slot = state.mAttributes[a].mBufferIndex;
        if (slot >= buffers) continue;
        const ZqMeshBuffer* buffer = state.mpVertexBuffer[slot].get();
        if (buffer == nullptr || buffer->mpGFXBuffer == nullptr) return false;
    }
    for (uint32_t i = 0; i < buffers; ++i)
        if (const ZqMeshBuffer* buffer = state.mpVertexBuffer[i].get())
            params.mVertexBuffers[i] = {buffer->mpGFXBuffer, buffer->mStride};
    for (uint32_t a = 0; a < attributes; ++a) params.mAttributes[a] = state.mAttributes[a];
    params.mVertexCountPerInstance = state.mVertexCountPerInstance;
    params.mVertexBufferCount = buffers;
    params.mAttributeCount = attributes;
    return true;
}

uint32_t ZqMeshUtil::HashVertexFormat(const ZqMeshBufferFormatEntry* entries, unsigned count) {
    uint32_t h = 0x811C9DC5u;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t words[3] = {uint32_t(entries[i].mFormat), uint32_t(entries[i].mAttribute),
                                   uint32_t(entries[i].mAttributeIndex)};
        for (uint32_t w : words) h = (h * 16777619u) ^ w;
    }
    return h;
}

// ---- Services of the frame update list and the dynamic geometry

namespace {

void MeshServiceSetUsed(ZqMeshBuffer* buffer, uint32_t frame) {
    if (buffer != nullptr) ZqGFXResourceUtil::SetUsedOnFrame(*buffer, frame);
}
uint32_t MeshServiceCount(ZqMeshBuffer* buffer) { return buffer->mCount; }
void MeshServiceSetCount(ZqMeshBuffer* buffer, uint32_t count) { buffer->mCount = count; }
uint32_t MeshServiceStride(ZqMeshBuffer* buffer) { return buffer->mStride; }
int32_t MeshServiceUsage(ZqMeshBuffer* buffer) { return buffer->mResourceUsage; }
bool MeshServiceHasPlatform(ZqMeshBuffer* buffer) { return buffer->mpGFXBuffer != nullptr; }
bool MeshServiceUpload(ZqMeshBuffer& buffer, uint32_t count, const void* data) {
    return ZqMeshUtil::UpdateGFXBuffer(buffer, count, data);
}
void MeshServiceStateUsed(ZqMeshVertexState* state, uint32_t frame) {
    if (state != nullptr) ZqGFXResourceUtil::SetUsedOnFrame(*state, frame);
}

ZqMeshVertexState* GeometryServiceCreateState() {
    auto* state = new ZqMeshVertexState();
    state->ModifyRefCount(1);
    return state;
}
void GeometryServiceReleaseState(ZqMeshVertexState* state) { state->ModifyRefCount(-1); }
ZqMeshBuffer* GeometryServiceCreateVertexBuffer(ZqMeshVertexState& state, uint32_t count,
                                                const ZqMeshBufferFormatEntry* entries, uint32_t entryCount,
                                                GFXPlatformResourceUsage usage, GFXPlatformVertexFrequency frequency) {
    ZqMeshBuffer* buffer = ZqMeshUtil::CreateVertexBuffer(state, count, entries, entryCount, usage, frequency, nullptr);
    if (buffer != nullptr) buffer->ModifyRefCount(1);
    return buffer;
}
ZqMeshBuffer* GeometryServiceCreateIndexBuffer(uint32_t count, GFXPlatformIndexFormat format,
                                               GFXPlatformResourceUsage usage) {
    ZqMeshBuffer* buffer = ZqMeshUtil::CreateIndexBuffer(count, format, usage);
    buffer->ModifyRefCount(1);
    return buffer;
}
void GeometryServiceReleaseBuffer(ZqMeshBuffer* buffer) { buffer->ModifyRefCount(-1); }
void GeometryServiceSetIndexBuffer(ZqMeshVertexState& state, ZqMeshBuffer* buffer) { state.mpIndexBuffer = buffer; }
ZqMeshBuffer* GeometryServiceGetIndexBuffer(ZqMeshVertexState& state) { return state.mpIndexBuffer.get(); }
ZqMeshBuffer* GeometryServiceGetVertexBuffer(ZqMeshVertexState& state, int slot) {
    return slot >= 0 && uint32_t(slot) < state.mVertexBufferCount ? state.mpVertexBuffer[slot].get() : nullptr;
}
void* GeometryServiceAllocate(ZqMeshBuffer& buffer) { return ZqMeshUtil::AllocateBuffer(buffer); }
bool GeometryServiceUpload(ZqMeshBuffer& buffer) { return ZqMeshUtil::UpdateGFXBufferFromCPUBuffer(buffer); }

}  // namespace

void ZqMeshUtil::Initialize() {
    InitializeVertexStreams();
    RenderFrameUpdateServices& u = RenderFrameUpdateServices::sServices;
    u.mpMeshBufferSetUsedOnFrame = &MeshServiceSetUsed;
    u.mpMeshBufferGetCount = &MeshServiceCount;
    u.mpMeshBufferSetCount = &MeshServiceSetCount;
    u.mpMeshBufferGetStride = &MeshServiceStride;
    u.mpMeshBufferGetUsage = &MeshServiceUsage;
    u.mpMeshBufferHasPlatformBuffer = &MeshServiceHasPlatform;
    u.mpUpdateMeshGFXBuffer = &MeshServiceUpload;
    u.mpVertexStateSetUsedOnFrame = &MeshServiceStateUsed;
    RenderGeometryServices& g = RenderGeometryServices::sServices;
    g.mpCreateVertexState = &GeometryServiceCreateState;
    g.mpReleaseVertexState = &GeometryServiceReleaseState;
    g.mpCreateVertexBuffer = &GeometryServiceCreateVertexBuffer;
    g.mpCreateIndexBuffer = &GeometryServiceCreateIndexBuffer;
    g.mpReleaseBuffer = &GeometryServiceReleaseBuffer;
    g.mpSetIndexBuffer = &GeometryServiceSetIndexBuffer;
    g.mpGetIndexBuffer = &GeometryServiceGetIndexBuffer;
    g.mpGetVertexBuffer = &GeometryServiceGetVertexBuffer;
    g.mpHashVertexFormat = &ZqMeshUtil::HashVertexFormat;
    g.mpAllocateBuffer = &GeometryServiceAllocate;
    g.mpUpdateGFXBufferFromCPUBuffer = &GeometryServiceUpload;
}

void ZqMeshUtil::Shutdown() {
    RenderFrameUpdateServices& u = RenderFrameUpdateServices::sServices;
    const RenderFrameUpdateServices& ud = RenderFrameUpdateServices::kDefaults;
    u.mpMeshBufferSetUsedOnFrame = ud.mpMeshBufferSetUsedOnFrame;
    u.mpMeshBufferGetCount = ud.mpMeshBufferGetCount;
    u.mpMeshBufferSetCount = ud.mpMeshBufferSetCount;
    u.mpMeshBufferGetStride = ud.mpMeshBufferGetStride;
    u.mpMeshBufferGetUsage = ud.mpMeshBufferGetUsage;
    u.mpMeshBufferHasPlatformBuffer = ud.mpMeshBufferHasPlatformBuffer;
    u.mpUpdateMeshGFXBuffer = ud.mpUpdateMeshGFXBuffer;
    u.mpVertexStateSetUsedOnFrame = ud.mpVertexStateSetUsedOnFrame;
    RenderGeometryServices& g = RenderGeometryServices::sServices;
    const RenderGeometryServices& gd = RenderGeometryServices::kDefaults;
    g.mpCreateVertexState = gd.mpCreateVertexState;
    g.mpReleaseVertexState = gd.mpReleaseVertexState;
    g.mpCreateVertexBuffer = gd.mpCreateVertexBuffer;
    g.mpCreateIndexBuffer = gd.mpCreateIndexBuffer;
    g.mpReleaseBuffer = gd.mpReleaseBuffer;
    g.mpSetIndexBuffer = gd.mpSetIndexBuffer;
    g.mpGetIndexBuffer = gd.mpGetIndexBuffer;
    g.mpGetVertexBuffer = gd.mpGetVertexBuffer;
    g.mpHashVertexFormat = gd.mpHashVertexFormat;
    g.mpAllocateBuffer = gd.mpAllocateBuffer;
    g.mpUpdateGFXBufferFromCPUBuffer = gd.mpUpdateGFXBufferFromCPUBuffer;
}
