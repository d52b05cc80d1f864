#include "render/ZqEffectCache.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/text/CRC64.h"
#include "foundation/text/StringMask.h"
#include "foundation/text/Symbol.h"
#include "jobs/Job.h"
#include "jobs/JobScheduler.h"
#include "reflection/Console.h"
#include "render/GFXUtility.h"
#include "render/GLEntryPoints.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderThread.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqGFXResource.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderInst.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"

namespace {

ZqEffectCacheContext* gpCacheContext = nullptr;
uint32_t gCacheLifetimeId = 0;  // ZqEffectCache::GetLifetimeId
bool gbResourcesInitialized = false;

void CachePrint(const char* format, const char* text) {
    if (ConsoleBase::pgCon != nullptr) Console_Printf(format, text);
}

// A diagnostic for a draw that holds the renderer (VH_RENDER_SLOW_DRAW_MS=N, off by default): every draw is
// waited for before and after, and one taking N ms or more is described on the error stream.
long SlowDrawMilliseconds() {
    static const long sMilliseconds = [] {
        const char* value = std::getenv("VH_RENDER_SLOW_DRAW_MS");
        return value != nullptr ? std::strtol(value, nullptr, 10) : 0L;
    }();
    return sMilliseconds;
}

void DrawTimed(const GFXPlatformDrawParams& draw, const ZqEffectCacheInternal::DrawCall& call,
               const ZqEffectCacheProgram& program) {
    gGL.Finish();
    const auto start = std::chrono::steady_clock::now();
    GFXPlatform::Draw(draw);
    const auto issued = std::chrono::steady_clock::now();
    gGL.Finish();
    const auto done = std::chrono::steady_clock::now();
    const auto ms = [](auto from, auto to) {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
    };
    const long issueMs = ms(start, issued), drawMs = ms(issued, done);
    if (issueMs + drawMs < SlowDrawMilliseconds()) return;
    const ZqEffectCacheBucket* bucket = program.mpBucket;
    const char* name = bucket != nullptr ? ZqEffectUtil::GetEffectName(bucket->mEffectType) : nullptr;
    std::string features;
    for (int f = 0; f < eEffectFeature_Count; ++f) {
        const auto feature = ZqEffectFeature(f);
        const bool on = f < 31 ? bucket != nullptr && bucket->mStaticFeatures.Test(feature)
                               : program.mDynamicFeatures.Test(feature);
        const ZqEffectFeatureDesc* desc = on ? ZqEffectUtil::GetFeatureDesc(feature) : nullptr;
        if (desc != nullptr && desc->mpMacro != nullptr) features += std::string(" ") + desc->mpMacro;
    }
    ZqRenderViewport viewport;
    RenderDevice::GetCurrentViewport(viewport);
    int width = 0, height = 0;
    RenderDevice::GetCurrentRenderTargetResolution(width, height);
    std::fprintf(stderr,
                 "render: a draw took %ld ms to issue and %ld ms to draw: effect %s pass %u, features%s; "
                 "primitive %d x %u, %u instances, first index %u, vertices %u-%u; target %dx%d, viewport %dx%d at "
                 "%d,%d\n",
                 issueMs, drawMs, name != nullptr ? name : "?", call.mPass, features.c_str(),
                 int(call.mPrimitiveType), call.mPrimitiveCount, call.mInstanceCount, call.mStartIndex,
                 call.mMinIndex, call.mMaxIndex, width, height, viewport.mWidth, viewport.mHeight, viewport.mX,
                 viewport.mY);
}

// Array growth of the sorted tables: to their size plus the larger of their size and 4.
template <class T>
void GrowIfFull(std::vector<T>& array) {
    if (array.size() == array.capacity()) array.reserve(array.size() + std::max<size_t>(array.size(), 4));
}

void InsertBucketKey(ZqEffectCacheContext& context, uint64_t key, ZqEffectCacheBucket* bucket) {
    auto& keys = context.mBucketKeys;
    GrowIfFull(keys);
    auto at = std::lower_bound(keys.begin(), keys.end(), key,
                               [](const ZqEffectCacheBucketKey& entry, uint64_t k) { return entry.mKey < k; });
    keys.insert(at, ZqEffectCacheBucketKey{key, bucket});
}

ZqEffectCacheBucket* FindBucket(ZqEffectCacheContext& context, uint64_t key) {
    const auto& keys = context.mBucketKeys;
    auto at = std::lower_bound(keys.begin(), keys.end(), key,
                               [](const ZqEffectCacheBucketKey& entry, uint64_t k) { return entry.mKey < k; });
    return at != keys.end() && at->mKey == key ? at->mpBucket : nullptr;
}

// The first slot to look at for a program key in a table of 1 << bits slots.
size_t ProgramKeySlot(uint32_t key, uint32_t bits) { return size_t((key * 0x9E3779B9u) >> (32 - bits)); }

void IndexProgramKeys(ZqEffectCacheBucket& bucket) {
    const std::vector<ZqEffectCacheProgramKey>& keys = bucket.mProgramKeys;
    std::vector<ZqEffectCacheProgramKey>& slots = bucket.mKeySlots;
    uint32_t bits = 2;
    while ((size_t(1) << bits) < 2 * keys.size()) ++bits;
    slots.assign(size_t(1) << bits, ZqEffectCacheProgramKey{nullptr, 0});
    const size_t mask = slots.size() - 1;
    for (const ZqEffectCacheProgramKey& entry : keys) {
        if (entry.mpProgram == nullptr) continue;
        size_t at = ProgramKeySlot(entry.mKey, bits);
        while (slots[at].mpProgram != nullptr && slots[at].mKey != entry.mKey) at = (at + 1) & mask;
        if (slots[at].mpProgram == nullptr) slots[at] = entry;  // a later entry of the same key stays unseen
    }
}

void InsertProgramKey(ZqEffectCacheBucket& bucket, uint32_t key, ZqEffectCacheProgram* program) {
    auto& keys = bucket.mProgramKeys;
    GrowIfFull(keys);
    auto at = std::lower_bound(keys.begin(), keys.end(), key,
                               [](const ZqEffectCacheProgramKey& entry, uint32_t k) { return entry.mKey < k; });
    keys.insert(at, ZqEffectCacheProgramKey{program, key});
    IndexProgramKeys(bucket);
}

ZqEffectQuality ResolveQuality(ZqEffectQuality quality) {
    return quality == eEffectQuality_None ? ZqEffectUtil::GetCurrentEffectQuality() : quality;
}

int PlatformType() {
    return RenderConfiguration::spGetPlatformType ? RenderConfiguration::spGetPlatformType() : 0;
}

// Destroys every vertex-state entry made for the program info (program or vertex shader, 0).
void DestroyVertexStatesOf(ZqEffectCacheContext& context, const void* infoWord) {
    auto& states = context.mVertexStates;
    auto out = states.begin();
    for (auto it = states.begin(); it != states.end(); ++it) {
        if (static_cast<const void*>(it->mProgramInfo.mpProgram) == infoWord && it->mProgramInfo.mUnused == 0) {
            GFXPlatform::DestroyVertexState(it->mpState);
            continue;
        }
        *out++ = *it;
    }
    states.erase(out, states.end());
}

// ---- Creation jobs

class ZqEffectCacheCreateShaderJob final : public Job {
public:
    ZqEffectCacheCreateShaderJob(ZqEffectCacheContext* context, ZqEffectCacheShader* shader)
        : Job(JobScheduler::eJobType_Processing, JobPriorityKey{}, eJobFlag_Render | eJobFlag_HoldDependency),
          mpContext(context),
          mpShader(shader) {}

    Job* PerformOperation(JobThread*) override {
        GFXPlatformShader* created = nullptr;
        JobResult result = eJobResult_Failed;
        const auto* op = mDependency.HasNoJob() ? nullptr
                                                : static_cast<const DataStreamOp*>(JobScheduler::_GetOutput(mDependency));
        if (JobScheduler::GetResult(mDependency) == eJobResult_Success && op != nullptr && op->mpBuffer != nullptr &&
            op->mProcessedBytes >= mpShader->mCodeSize) {
            const int token = GFXPlatform::BeginResourceThread();
            GFXPlatformShaderParams params;
            params.mShaderType = mpShader->mShaderKind == 1 ? eGFXPlatformShader_Pixel : eGFXPlatformShader_Vertex;
            params.mpStream = DataStreamFactory::CreateMemoryStream(Symbol("zqfxpack shader"), op->mpBuffer,
                                                                    mpShader->mCodeSize);
            if (params.mpStream) created = GFXPlatform::CreateShader(params, String());
            params.mpStream = nullptr;
            GFXPlatform::EndResourceThread(token);
            result = created ? eJobResult_Success : eJobResult_OutOfMemory;
        }
        {
            CriticalSectionGuard lock(&mpContext->mProgramLock);
            mpShader->mpShader = created;
            mpShader->mJob = JobHandleBase();
        }
        mResult.store(result, std::memory_order_relaxed);
        return nullptr;
    }

private:
    ZqEffectCacheContext* mpContext;
    ZqEffectCacheShader* mpShader;
};

class ZqEffectCacheCreateProgramJob final : public Job {
public:
    ZqEffectCacheCreateProgramJob(ZqEffectCacheContext* context, ZqEffectCacheProgram* program)
        : Job(JobScheduler::eJobType_Processing, JobPriorityKey{}, eJobFlag_Render | eJobFlag_HoldDependency),
          mpContext(context),
          mpProgram(program) {}

    Job* PerformOperation(JobThread*) override {
        JobResult result = mDependency.HasNoJob() ? eJobResult_Success : JobScheduler::GetResult(mDependency);
        ZqEffectCacheProgram& program = *mpProgram;
        if (result == eJobResult_Success) result = Build(program);
        {
            CriticalSectionGuard lock(&mpContext->mProgramLock);
            if (result == eJobResult_Success) {
                program.mFailures = 0;
                ZqEffectCacheInternal::SetProgramStatus(*mpContext, program, eProgramStatus_Built);
            } else {
                ++program.mFailures;
                ZqEffectCacheInternal::SetProgramStatus(*mpContext, program, eProgramStatus_Failed);
            }
        }
        mResult.store(result, std::memory_order_relaxed);
        return nullptr;
    }

private:
    // Links every pass; on a failure, what this attempt built and counted is released again, so that a
    // retry starts clean and a program that is given up holds nothing.
    JobResult Build(ZqEffectCacheProgram& program) {
        JobResult result = eJobResult_Success;
        const int token = GFXPlatform::BeginResourceThread();
        uint32_t counted = 0;
        for (; counted < program.mPassCount; ++counted) {
            ZqEffectCachePass& pass = program.mpPasses[counted];
            GFXPlatformShader* shaders[2] = {};
            for (int s = 0; s < 2; ++s) {
                if (ZqEffectCacheShader* shader = pass.mpShaders[s]; shader != nullptr && shader->mpShader != nullptr) {
                    shaders[s] = shader->mpShader;
                    shader->mUserCount.fetch_add(1, std::memory_order_acq_rel);
                }
            }
            if (shaders[0] == nullptr) {
                result = eJobResult_Failed;
                ++counted;
                break;
            }
            if (pass.mpProgram == nullptr) {
                GFXPlatformProgramParams params;
                params.mpVertexShader = shaders[0];
                params.mpPixelShader = shaders[1];
                pass.mpProgram = GFXPlatform::CreateProgram(params, String());
            }
            if (pass.mpProgram == nullptr) {
                result = eJobResult_Failed;
                ++counted;
                break;
            }
        }
        if (result != eJobResult_Success) {
            for (uint32_t i = 0; i < counted; ++i) {
                ZqEffectCachePass& pass = program.mpPasses[i];
                if (pass.mpProgram) {
                    GFXPlatform::DestroyProgram(pass.mpProgram);
                    pass.mpProgram = nullptr;
                }
                for (ZqEffectCacheShader* shader : pass.mpShaders)
                    if (shader != nullptr && shader->mpShader != nullptr)
                        shader->mUserCount.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
        GFXPlatform::EndResourceThread(token);
        return result;
    }

    ZqEffectCacheContext* mpContext;
    ZqEffectCacheProgram* mpProgram;
};

}  // namespace

// ---- Context

ZqEffectCacheContext::ZqEffectCacheContext() {
    InitializeCriticalSectionAndSpinCount(&mHeapLock, kSpinCount);
    InitializeCriticalSectionAndSpinCount(&mBucketLock, kSpinCount);
    InitializeCriticalSectionAndSpinCount(&mProgramLock, kSpinCount);
}

ZqEffectCacheContext::~ZqEffectCacheContext() {
    DeleteCriticalSection(&mProgramLock);
    DeleteCriticalSection(&mBucketLock);
    DeleteCriticalSection(&mHeapLock);
}

ZqEffectCacheContext* ZqEffectCacheInternal::GetContext() {
    return gpCacheContext;
}

void* ZqEffectCacheInternal::AllocateHeap(ZqEffectCacheContext& context, uint32_t size, uint32_t alignment) {
    CriticalSectionGuard lock(&context.mHeapLock);
    return context.mHeap.InternalAllocate(size, alignment);
}

bool ZqEffectCacheInternal::AllocateProgramMemory(ZqEffectCacheContext& context, ZqEffectCacheProgram& program) {
    const uint32_t samplerBytes = (program.mSamplerCount * uint32_t(sizeof(ZqEffectCacheSamplerState)) + 15u) & ~15u;
    const uint32_t bytes = samplerBytes + program.mPassCount * uint32_t(sizeof(ZqEffectCachePass));
    if (bytes == 0) return true;
    auto* block = static_cast<char*>(AllocateHeap(context, bytes, 16));
    if (block == nullptr) return false;
    program.mpSamplerStates = program.mSamplerCount ? reinterpret_cast<ZqEffectCacheSamplerState*>(block) : nullptr;
    for (uint32_t i = 0; i < program.mSamplerCount; ++i) new (program.mpSamplerStates + i) ZqEffectCacheSamplerState();
    program.mpPasses = program.mPassCount ? reinterpret_cast<ZqEffectCachePass*>(block + samplerBytes) : nullptr;
    for (uint32_t i = 0; i < program.mPassCount; ++i) new (program.mpPasses + i) ZqEffectCachePass();
    return true;
}

uint64_t ZqEffectCacheInternal::GetBucketKey(ZqEffectType type, const ZqEffectStaticFeatures& features,
                                             ZqEffectQuality quality, uint64_t materialCrc) {
    // The key is the checksum of the name, which depends on nothing but the arguments: the keys asked for
    // recently are kept per thread (draws ask for the same few buckets every frame).
    struct Memo {
        uint64_t mKey;
        uint64_t mMaterialCrc;
        uint32_t mFeatures;
        int32_t mType;
        int32_t mQuality;
        bool mbValid;
    };
    static_assert(sizeof(features.mWords) == sizeof(uint32_t), "one word of static features");
    thread_local Memo memo[64] = {};
    const uint32_t slot = (uint32_t(type) * 31u + features.mWords[0] * 17u + uint32_t(quality) * 7u +
                           uint32_t(materialCrc ^ (materialCrc >> 32))) & 63u;
    Memo& m = memo[slot];
    if (m.mbValid && m.mType == int32_t(type) && m.mFeatures == features.mWords[0] && m.mQuality == int32_t(quality) &&
        m.mMaterialCrc == materialCrc)
        return m.mKey;
    const uint64_t key = ComputeBucketKey(type, features, quality, materialCrc);
    m = Memo{key, materialCrc, features.mWords[0], int32_t(type), int32_t(quality), true};
    return key;
}

uint64_t ZqEffectCacheInternal::ComputeBucketKey(ZqEffectType type, const ZqEffectStaticFeatures& features,
                                                 ZqEffectQuality quality, uint64_t materialCrc) {
    char name[1024];
    ZqEffectFeatures all;
    all.mWords[0] = features.mWords[0];
    const int length = ZqEffectUtil::BuildName(name, sizeof name, type, all, quality, materialCrc, false, nullptr);
    return CRC64(0, name, uint32_t(length));
}

ZqEffectCacheBucket* ZqEffectCacheInternal::GetBucket(ZqEffectCacheContext& context, ZqEffectType type,
                                                      const ZqEffectCacheParams& params, bool create) {
    const uint64_t requested = GetBucketKey(type, params.mStaticFeatures, params.mQuality, params.mMaterialCrc);
    CriticalSectionGuard lock(&context.mBucketLock);
    if (ZqEffectCacheBucket* bucket = FindBucket(context, requested)) return bucket;
    const ZqEffectStaticFeatures valid =
        ZqEffectUtil::GetValidStaticFeatures(type, params.mStaticFeatures, params.mQuality);
    const uint64_t validKey = GetBucketKey(type, valid, params.mQuality, params.mMaterialCrc);
    ZqEffectCacheBucket* bucket = validKey == requested ? nullptr : FindBucket(context, validKey);
    if (bucket == nullptr && create) {
        void* memory = AllocateHeap(context, sizeof(ZqEffectCacheBucket), 16);
        if (memory == nullptr) return nullptr;
        bucket = new (memory) ZqEffectCacheBucket();
        bucket->mEffectType = type;
        bucket->mStaticFeatures = valid;
        bucket->mQuality = params.mQuality;
        bucket->mMaterialCrc = params.mMaterialCrc;
        context.mBuckets.Append(bucket);
        InsertBucketKey(context, validKey, bucket);
    }
    if (bucket != nullptr && requested != validKey) InsertBucketKey(context, requested, bucket);
    return bucket;
}

ZqEffectCacheProgram* ZqEffectCacheInternal::FindProgram(ZqEffectCacheContext&, ZqEffectCacheBucket& bucket,
                                                         uint32_t key) {
    // A frame asks for its variants in no order a branch predictor learns: a search of the sorted keys takes
    // a step per halving, each a guess that is wrong about every other time (and a search without branches
    // waits on every step's load instead), where the table finds most keys in their first slot.
    const std::vector<ZqEffectCacheProgramKey>& slots = bucket.mKeySlots;
    if (slots.empty()) return nullptr;
    const size_t mask = slots.size() - 1;
    const uint32_t bits = uint32_t(std::countr_zero(slots.size()));
    for (size_t at = ProgramKeySlot(key, bits);; at = (at + 1) & mask) {
        const ZqEffectCacheProgramKey& slot = slots[at];
        if (slot.mpProgram == nullptr) return nullptr;  // a free slot ends the run
        if (slot.mKey == key) return slot.mpProgram;
    }
}

ZqEffectCacheProgram* ZqEffectCacheInternal::GetProgram(ZqEffectCacheContext& context, const ZqEffectCacheRef& ref,
                                                        const ZqEffectDynamicFeatures& features, bool) {
    if (!ref) return nullptr;
    ZqEffectCacheProgram* program = FindAndMoveProgram(context, *ref.mpBucket, features);
    if (spAfterGetProgram != nullptr) spAfterGetProgram(program);
    return program;
}

ZqEffectCacheProgram* ZqEffectCacheInternal::FindAndMoveProgram(ZqEffectCacheContext& context,
                                                                ZqEffectCacheBucket& bucket,
                                                                const ZqEffectDynamicFeatures& features) {
    const uint32_t requested = GetProgramKey(features);
    CriticalSectionGuard lock(&context.mProgramLock);
    ZqEffectCacheProgram* program = FindProgram(context, bucket, requested);
    if (program == nullptr) {
        const ZqEffectDynamicFeatures valid = ZqEffectUtil::GetValidDynamicFeatures(
            bucket.mEffectType, bucket.mStaticFeatures, features, bucket.mQuality, PlatformType());
        const uint32_t validKey = GetProgramKey(valid);
        if (validKey != requested) {
            program = FindProgram(context, bucket, validKey);
            if (program != nullptr) InsertProgramKey(bucket, requested, program);
        }
    }
    if (program == nullptr || program->mStatus == eProgramStatus_Evicting) return nullptr;
    if (program->mStatus == eProgramStatus_Built) {
        context.mPrograms[eProgramStatus_Built].Remove(program);
        context.mPrograms[eProgramStatus_Built].Append(program);
    }
    return program;
}

void ZqEffectCacheInternal::SortProgramKeys(ZqEffectCacheContext&, ZqEffectCacheBucket& bucket) {
    std::stable_sort(bucket.mProgramKeys.begin(), bucket.mProgramKeys.end(),
                     [](const ZqEffectCacheProgramKey& a, const ZqEffectCacheProgramKey& b) { return a.mKey < b.mKey; });
    IndexProgramKeys(bucket);
}

void ZqEffectCacheInternal::SetProgramStatus(ZqEffectCacheContext& context, ZqEffectCacheProgram& program,
                                             int32_t status) {
    if (program.mStatus == status) return;
    auto listed = [](int32_t s) { return s >= 0 && s < eProgramStatus_Count && s != eProgramStatus_Evicting; };
    if (listed(program.mStatus)) context.mPrograms[program.mStatus].Remove(&program);
    program.mStatus = status;
    if (listed(status)) context.mPrograms[status].Append(&program);
}

bool ZqEffectCacheInternal::SubmitCreationJob(ZqEffectCacheContext& context, ZqEffectCacheProgram& program) {
    JobScheduler* scheduler = JobScheduler::Get();
    CriticalSectionGuard lock(&context.mProgramLock);
    SetProgramStatus(context, program, eProgramStatus_Building);
    std::vector<JobHandleBase> waits;
    for (uint32_t p = 0; p < program.mPassCount; ++p) {
        for (ZqEffectCacheShader* shader : program.mpPasses[p].mpShaders) {
            if (shader == nullptr || shader->mpShader != nullptr) continue;
            if (shader->mJob.HasNoJob() && scheduler != nullptr && program.mpPackageStream) {
                DataStreamOp op;
                op.mPosition = shader->mCodeOffset;
                op.mSize = shader->mCodeSize;
                const JobHandle<DataStreamOp> read = program.mpPackageStream->AsyncRead(op);
                auto* job = new ZqEffectCacheCreateShaderJob(&context, shader);
                shader->mJob = JobHandleBase::Adopt(job);
                scheduler->_EnqueueAfter(job, read, true);
            }
            if (!shader->mJob.HasNoJob()) waits.push_back(shader->mJob);
        }
    }
    if (scheduler == nullptr) {
        program.mFailures = ZqEffectCacheProgram::kMaxFailures;
        SetProgramStatus(context, program, eProgramStatus_Failed);
        return true;
    }
    auto* job = new ZqEffectCacheCreateProgramJob(&context, &program);
    const JobHandleBase handle = JobHandleBase::Adopt(job);
    if (!waits.empty()) {
        scheduler->_EnqueueAfter(job, CombineWaits(waits.data(), waits.size()), true);
    } else {
        scheduler->_EnqueueJob(job, true);
    }
    program._AssignJob(handle);
    return true;
}

JobHandleBase ZqEffectCacheInternal::CombineWaits(const JobHandleBase* handles, size_t count) {
    // Chunks of kMaxWaitHandles: each combination opens the next chunk.
    JobHandleBase chunk[kMaxWaitHandles];
    int used = 0;
    for (size_t i = 0; i < count; ++i) {
        if (used == kMaxWaitHandles) {
            const JobHandleBase combined = JobScheduler::CombineHandles(chunk, size_t(used));
            for (JobHandleBase& h : chunk) h = JobHandleBase();
            chunk[0] = combined;
            used = 1;
        }
        chunk[used++] = handles[i];
    }
    return used == 0 ? JobHandleBase() : JobScheduler::CombineHandles(chunk, size_t(used));
}

bool ZqEffectCacheInternal::ProgramResubmitFailedJob(JobOwnerBase* owner, void* data) {
    auto& context = *static_cast<ZqEffectCacheContext*>(data);
    auto& program = static_cast<ZqEffectCacheProgram&>(static_cast<JobOwner<ZqEffectCacheProgram>&>(*owner));
    CriticalSectionGuard lock(&context.mProgramLock);
    if (program.mFailures >= ZqEffectCacheProgram::kMaxFailures) return false;
    if (program.mStatus != eProgramStatus_Failed && program.mStatus != eProgramStatus_NotBuilt) return false;
    return SubmitCreationJob(context, program);
}

// ---- Vertex states

GFXPlatformVertexState* ZqEffectCacheInternal::GetGFXVertexState(ZqEffectCacheContext& context,
                                                                  const ZqMeshVertexState& state,
                                                                  GFXPlatformProgram* program, unsigned frame) {
    GFXPlatformProgramInfo info;
    GFXPlatform::GetProgramInfo(info, program);
    const uint32_t key = uint32_t(reinterpret_cast<uintptr_t>(&state) ^ reinterpret_cast<uintptr_t>(info.mpProgram));
    auto& states = context.mVertexStates;
    auto at = std::lower_bound(states.begin(), states.end(), key,
                               [](const ZqEffectCacheVertexState& entry, uint32_t k) { return entry.mKey < k; });
    for (auto it = at; it != states.end() && it->mKey == key; ++it) {
        if (it->mpMeshState == &state && it->mProgramInfo.mpProgram == info.mpProgram &&
            it->mProgramInfo.mUnused == info.mUnused) {
            it->mLastUsedFrame = frame;
            return it->mpState;
        }
    }
    GFXPlatformVertexStateParams params;
    params.mProgramInfo = info;
    if (state.mpIndexBuffer) {
        params.mpIndexBuffer = state.mpIndexBuffer->mpGFXBuffer;
        params.mIndexFormat = state.mpIndexBuffer->mIndexFormat;
    }
    params.mVertexCountPerInstance = state.mVertexCountPerInstance;
    params.mVertexBufferCount = std::min<uint32_t>(state.mVertexBufferCount, GFXPlatformVertexStateParams::kMaxVertexBuffers);
    for (uint32_t i = 0; i < params.mVertexBufferCount; ++i) {
        if (const ZqMeshBuffer* buffer = state.mpVertexBuffer[i].get())
            params.mVertexBuffers[i] = {buffer->mpGFXBuffer, buffer->mStride};
    }
    params.mAttributeCount = std::min<uint32_t>(state.mAttributeCount, GFXPlatformVertexStateParams::kMaxAttributes);
    for (uint32_t i = 0; i < params.mAttributeCount; ++i) params.mAttributes[i] = state.mAttributes[i];
    GFXPlatformVertexState* created = GFXPlatform::CreateVertexState(params);
    if (created == nullptr) return nullptr;
    const size_t index = size_t(at - states.begin());
    GrowIfFull(states);
    states.insert(states.begin() + ptrdiff_t(index), ZqEffectCacheVertexState{info, &state, created, frame, key});
    return created;
}

void ZqEffectCache::ClearGFXVertexState(const ZqMeshVertexState& state) {
    ZqEffectCacheContext* context = gpCacheContext;
    if (context == nullptr) return;
    auto& states = context->mVertexStates;
    auto out = states.begin();
    for (auto it = states.begin(); it != states.end(); ++it) {
        if (it->mpMeshState == &state) {
            GFXPlatform::DestroyVertexState(it->mpState);
            continue;
        }
        *out++ = *it;
    }
    states.erase(out, states.end());
}

// ---- Drawing

bool ZqEffectCacheInternal::DrawPass(const DrawCall& call, const ZqEffectDrawParams& params) {
    ZqEffectCacheProgram* program = call.mVariant.mpProgram;
    if (program == nullptr || call.mpVertexState == nullptr || call.mPass >= program->mPassCount ||
        program->mStatus < eProgramStatus_NotBuilt || params.mpBoundState == nullptr)
        return false;
    const ZqEffectCachePass& pass = program->mpPasses[call.mPass];
    if (pass.mpProgram == nullptr) return false;
    ZqEffectParameterBoundState& bound = *params.mpBoundState;
    if (bound.mpProgram != pass.mpProgram) {
        GFXPlatform::BindProgram(pass.mpProgram);
        ZqEffectParameterUtil::ResetBinding(bound);
        for (uint32_t i = 0; i < program->mSamplerCount; ++i) {
            const ZqEffectCacheSamplerState& sampler = program->mpSamplerStates[i];
            if (sampler.mSlot >= uint32_t(ZqEffectParameterTextures::kCount)) continue;
            bound.mSamplers[sampler.mSlot].mOverrideValues = sampler.mValues;
            bound.mSamplers[sampler.mSlot].mOverrideMask = sampler.mMask;
        }
        bound.mpProgram = pass.mpProgram;
    }
    if (params.mpRenderTargets != nullptr) bound.mpRenderTargets = params.mpRenderTargets;
    static const ZqEffectParameterGroupStack kNoParameters;
    ZqEffectParameterUtil::BindEffectParameters(bound, call.mpParameters ? *call.mpParameters : kNoParameters,
                                                pass.mParameters);
    ZqMeshVertexState& meshState = const_cast<ZqMeshVertexState&>(*call.mpVertexState);
    ZqGFXResourceUtil::SetGFXUsedOnFrame(meshState, bound.mPlatformFrame);
    GFXPlatformDrawParams draw;
    draw.mpVertexState = GetGFXVertexState(*gpCacheContext, meshState, pass.mpProgram, bound.mPlatformFrame);
    if (draw.mpVertexState == nullptr) return false;
    draw.mRenderState = call.mRenderState.Merge(pass.mRenderStateValues, pass.mRenderStateMask);
    draw.mPrimitiveType = call.mPrimitiveType;
    draw.mMinIndex = call.mMinIndex;
    draw.mMaxIndex = call.mMaxIndex;
    draw.mStartIndex = call.mStartIndex;
    draw.mPrimitiveCount = call.mPrimitiveCount;
    draw.mInstanceCount = call.mInstanceCount;
    for (int i = 0; i < 4; ++i) draw.mEffectData[i] = uint32_t(params.mColorFormats[i]);
    draw.mEffectData[4] = uint32_t(params.mDepthFormat);
    draw.mEffectData[5] = bound.mRenderFrame;
    if (SlowDrawMilliseconds() > 0)
        DrawTimed(draw, call, *program);
    else
        GFXPlatform::Draw(draw);
    return true;
}

bool ZqEffectCache::Draw(const ZqRenderInst& inst, const ZqEffectDrawParams& params) {
    ZqEffectCacheInternal::DrawCall call;
    call.mpParameters = &inst.mParameters;
    call.mRenderState = inst.mRenderState;
    call.mpVertexState = inst.mpVertexState;
    call.mVariant = inst.mEffectRef;
    call.mPass = inst.mEffectPass;
    call.mStartIndex = inst.mStartIndex;
    call.mPrimitiveCount = inst.mPrimitiveCount;
    call.mInstanceCount = inst.mInstanceCount;
    call.mPrimitiveType = inst.mPrimitiveType;
    call.mMinIndex = inst.mMinIndex;
    call.mMaxIndex = inst.mMaxIndex;
    return ZqEffectCacheInternal::DrawPass(call, params);
}

// ---- Eviction

void ZqEffectCache::UpdateRenderThread(unsigned safeFrame, unsigned completedFrame) {
    ZqEffectCacheContext* context = gpCacheContext;
    if (context == nullptr) return;
    using Internal = ZqEffectCacheInternal;
    ZqEffectCacheList<ZqEffectCacheProgram> chain;
    {
        CriticalSectionGuard lock(&context->mProgramLock);
        auto& built = context->mPrograms[eProgramStatus_Built];
        while (built.mpHead != nullptr && uint32_t(chain.mCount) < Internal::kEvictProgramsPerFrame) {
            ZqEffectCacheProgram* program = built.mpHead;
            const uint32_t last = program->mLastUsedFrame.load(std::memory_order_relaxed);
            if (last >= safeFrame || safeFrame - last < Internal::kEvictAfterFrames) break;
            built.Remove(program);
            program->mStatus = eProgramStatus_Evicting;
            chain.Append(program);
        }
    }
    if (chain.mCount != 0) {
        const bool perShader = GFXUtility::TestCap(eGFXPlatformCap_ReleaseShaders);
        const bool perProgram = GFXUtility::TestCap(eGFXPlatformCap_VertexStatePerProgram);
        for (ZqEffectCacheProgram* program = chain.mpHead; program != nullptr; program = program->mpNext) {
            for (uint32_t p = 0; p < program->mPassCount; ++p) {
                ZqEffectCachePass& pass = program->mpPasses[p];
                if (pass.mpProgram != nullptr) {
                    if (perProgram) DestroyVertexStatesOf(*context, pass.mpProgram);
                    GFXPlatform::DestroyProgram(pass.mpProgram);
                    pass.mpProgram = nullptr;
                }
                for (int s = 0; s < 2; ++s) {
                    ZqEffectCacheShader* shader = pass.mpShaders[s];
                    if (shader == nullptr) continue;
                    if (shader->mUserCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && shader->mpShader) {
                        if (s == 0 && perShader) DestroyVertexStatesOf(*context, shader->mpShader);
                        GFXPlatform::DestroyShader(shader->mpShader);
                        shader->mpShader = nullptr;
                    }
                }
            }
        }
        CriticalSectionGuard lock(&context->mProgramLock);
        while (ZqEffectCacheProgram* program = chain.mpHead) {
            chain.Remove(program);
            program->mStatus = eProgramStatus_NotBuilt;
            context->mPrograms[eProgramStatus_NotBuilt].Append(program);
        }
    }

    auto& states = context->mVertexStates;
    if (states.size() >= Internal::kVertexStateEvictThreshold) {
        uint32_t index = context->mVertexStateCursor < states.size() ? context->mVertexStateCursor : 0;
        for (uint32_t step = 0; step < Internal::kVertexStateStepsPerFrame && !states.empty(); ++step) {
            if (index >= states.size()) index = 0;
            const uint32_t last = std::min(states[index].mLastUsedFrame, completedFrame);
            if (completedFrame - last >= Internal::kVertexStateIdleFrames) {
                GFXPlatform::DestroyVertexState(states[index].mpState);
                states.erase(states.begin() + index);
            } else {
                ++index;
            }
        }
        context->mVertexStateCursor = index;
    }
}

// ---- Life cycle and lookups

void ZqEffectCache::Initialize() {
    if (gpCacheContext == nullptr) {
        gpCacheContext = new ZqEffectCacheContext();
        ++gCacheLifetimeId;
    }
    gbResourcesInitialized = false;
    // A mesh vertex state that goes, or whose buffers are made anew, takes its platform vertex states along.
    RenderFrameUpdateServices::sServices.mpClearGFXVertexState = [](ZqMeshVertexState* state) {
        if (state != nullptr) ZqEffectCache::ClearGFXVertexState(*state);
    };
}

uint32_t ZqEffectCache::GetLifetimeId() {
    return gCacheLifetimeId;
}

bool ZqEffectCache::IsInitialized() {
    return gpCacheContext != nullptr;
}

void ZqEffectCache::Shutdown() {
    ZqEffectCacheContext* context = gpCacheContext;
    if (context == nullptr) {
        gbResourcesInitialized = false;
        return;
    }
    for (ZqEffectCacheVertexState& state : context->mVertexStates) GFXPlatform::DestroyVertexState(state.mpState);
    context->mVertexStates.clear();
    while (ZqEffectCacheBucket* bucket = context->mBuckets.mpHead) {
        context->mBuckets.Remove(bucket);
        bucket->~ZqEffectCacheBucket();
    }
    // A creation job that finishes moves its program to another status list (possibly one already emptied
    // here, so that the program would be destroyed twice): every job is waited for before any program goes.
    std::vector<ZqEffectCacheProgram*> running;
    for (auto& list : context->mPrograms)
        for (ZqEffectCacheProgram* program = list.mpHead; program != nullptr; program = program->mpNext)
            running.push_back(program);
    for (ZqEffectCacheProgram* program : running) program->WaitJob();
    for (auto& list : context->mPrograms) {
        while (ZqEffectCacheProgram* program = list.mpHead) {
            list.Remove(program);
            for (uint32_t p = 0; p < program->mPassCount; ++p) {
                GFXPlatform::DestroyProgram(program->mpPasses[p].mpProgram);
                program->mpPasses[p].~ZqEffectCachePass();
            }
            program->~ZqEffectCacheProgram();
        }
    }
    while (ZqEffectCacheShader* shader = context->mShaders.mpHead) {
        context->mShaders.Remove(shader);
        if (!shader->mJob.HasNoJob() && JobScheduler::Get() != nullptr) JobScheduler::Get()->Wait(shader->mJob, nullptr);
        GFXPlatform::DestroyShader(shader->mpShader);
        shader->~ZqEffectCacheShader();
    }
    gpCacheContext = nullptr;
    ++gCacheLifetimeId;
    delete context;
    gbResourcesInitialized = false;
    RenderFrameUpdateServices::sServices.mpClearGFXVertexState = RenderFrameUpdateServices::kDefaults.mpClearGFXVertexState;
}

void ZqEffectCacheInternal::SetResourcesInitialized(bool initialized) {
    gbResourcesInitialized = initialized;
}

bool ZqEffectCache::ResourcesInitialized() {
    return gbResourcesInitialized;
}

ZqEffectCacheRef ZqEffectCache::GetRef(ZqEffectType type, const ZqEffectCacheParams& params) {
    if (gpCacheContext == nullptr) return {};  // no cache running (before start-up, after shutdown)
    ZqEffectCacheParams resolved = params;
    resolved.mQuality = ResolveQuality(params.mQuality);
    return {ZqEffectCacheInternal::GetBucket(*gpCacheContext, type, resolved, false)};
}

ZqEffectCacheRef ZqEffectCache::GetRef(ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                       uint64_t materialCrc, ZqEffectQuality quality) {
    ZqEffectCacheParams params;
    params.mStaticFeatures = staticFeatures;
    params.mQuality = quality;
    params.mMaterialCrc = materialCrc;
    return GetRef(type, params);
}

ZqEffectCacheVariantRef ZqEffectCache::GetVariantRef(RenderFrameUpdateList& updateList, unsigned frame,
                                                     const ZqEffectCacheRef& ref,
                                                     const ZqEffectDynamicFeatures& dynamicFeatures, ZqBlendMode) {
    if (gpCacheContext == nullptr) return {};  // no cache runs: nothing draws
    ZqEffectCacheContext& context = *gpCacheContext;
    // A program already handed out for this frame was moved in the use order, submitted and waited for by
    // that first lookup; the key arrays change only on this thread, so they are searched without the lock.
    if (ref && frame != 0) {
        ZqEffectCacheProgram* seen = ZqEffectCacheInternal::FindProgram(
            context, *ref.mpBucket, ZqEffectCacheInternal::GetProgramKey(dynamicFeatures));
        if (seen != nullptr && seen->mLastUsedFrame.load(std::memory_order_relaxed) == frame) return {seen};
    }
    // The lookup, which moves a built program to the tail of the use order, and the frame stored as its last
    // use happen under one hold of the program lock: the render thread's eviction never sees the program
    // moved but still marked with an old frame (it would evict it and the frame would skip its draws).
    CriticalSectionGuard lock(&context.mProgramLock);
    ZqEffectCacheProgram* program = ZqEffectCacheInternal::GetProgram(context, ref, dynamicFeatures, false);
    if (program == nullptr) return {};
    program->mLastUsedFrame.store(frame, std::memory_order_relaxed);
    if (program->mStatus == eProgramStatus_NotBuilt) ZqEffectCacheInternal::SubmitCreationJob(context, *program);
    const bool givenUp =
        program->mStatus == eProgramStatus_Failed && program->mFailures >= ZqEffectCacheProgram::kMaxFailures;
    if (!program->IsJobFinishedSuccess() && !givenUp)
        updateList.WaitForJobOwner(*program, &ZqEffectCacheInternal::ProgramResubmitFailedJob, &context);
    return {program};
}

ZqEffectCacheVariantRef ZqEffectCache::GetVariantRef(RenderFrameUpdateList& updateList, unsigned frame,
                                                     ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                                     const ZqEffectDynamicFeatures& dynamicFeatures,
                                                     ZqBlendMode blendMode, ZqEffectQuality quality) {
    const ZqEffectCacheRef ref = GetRef(type, staticFeatures, 0, quality);
    if (!ref) return {};
    return GetVariantRef(updateList, frame, ref, dynamicFeatures, blendMode);
}

void ZqEffectCache::Preload(ZqEffectType type, const ZqEffectFeatures& features, float, ZqEffectQuality quality) {
    ZqEffectCacheContext* context = gpCacheContext;
    if (context == nullptr) return;
    const ZqEffectCacheRef ref = GetRef(type, ZqEffectUtil::GetStaticFeatures(features), 0, quality);
    ZqEffectCacheProgram* program =
        ZqEffectCacheInternal::GetProgram(*context, ref, ZqEffectUtil::GetDynamicFeatures(features), false);
    if (program == nullptr) return;
    CriticalSectionGuard lock(&context->mProgramLock);
    if (program->mStatus == eProgramStatus_NotBuilt) ZqEffectCacheInternal::SubmitCreationJob(*context, *program);
}

bool ZqEffectCache::GetDesc(ZqEffectCacheVariantDesc& desc, const ZqEffectCacheVariantRef& ref) {
    if (!ref) return false;
    // The creation job is a render job: it runs where the context is. With a render thread the context goes
    // back to it for the wait (taking it here instead would leave the job without a thread to run it); the
    // thread that draws itself (the hand-over off) keeps the context and runs the job while it waits.
    if (!RenderThread::IsRenderThread()) RenderThread::Resume();
    ref.mpProgram->WaitJob();
    desc.mParameters = ref.mpProgram->mParameters;
    desc.mPassCount = ref.mpProgram->mPassCount;
    return true;
}

ZqEffectParameterTypes ZqEffectCache::GetParameters(const ZqEffectCacheVariantRef& ref) {
    // Written once while the package loads, before the program is found by any lookup.
    return ref ? ref.mpProgram->mParameters : ZqEffectParameterTypes();
}

void ZqEffectCache::DebugListShaders(const StringMask& mask) {
    ZqEffectCacheContext* context = gpCacheContext;
    if (context == nullptr) return;
    CachePrint("DebugListShader matching %s\n", mask.c_str());
    CriticalSectionGuard lock(&context->mProgramLock);
    for (const auto& list : context->mPrograms) {
        for (const ZqEffectCacheProgram* program = list.mpHead; program != nullptr; program = program->mpNext) {
            const ZqEffectCacheBucket& bucket = *program->mpBucket;
            char name[128];
            ZqEffectUtil::BuildName(name, sizeof name, bucket.mEffectType,
                                    ZqEffectUtil::GetFeatures(bucket.mStaticFeatures, program->mDynamicFeatures),
                                    bucket.mQuality, 0, false, nullptr);
            if (mask.empty() || mask == name) CachePrint("\t%s\n", name);
        }
    }
}
