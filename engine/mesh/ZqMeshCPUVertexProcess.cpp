#include "mesh/ZqMeshCPUVertexProcess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Metrics.h"
#include "foundation/math/MathUtil.h"
#include "jobs/JobScheduler.h"
#include "render/RenderFrameUpdateList.h"
#include "skeleton/SkeletonInstance.h"

namespace {

// The formats a routine reads, with their size in bytes; 0 for a format it cannot read.
uint32_t SkinningReadableSize(int format) {
    switch (format) {
        case 0: case 1: case 2: case 3: return uint32_t(4 * (format + 1));
        case 4: return 4;
        case 5: return 8;
        case 14: case 15: case 18: case 19: return 4;
        case 16: case 17: case 20: case 21: return 8;
        case 22: case 23: case 24: case 25: return 4;
        default: return 0;
    }
}

template <class T>
void SkinningReadInts(const char* src, float* out, int count, float scale) {
    T v[4];
    std::memcpy(v, src, sizeof(T) * size_t(count));
    for (int i = 0; i < count; ++i) out[i] = float(v[i]) * scale;
}

// One component group of a readable format as up to four floats; components the format lacks stay as given.
inline void SkinningReadComponents(const char* src, int format, float* out) {
    switch (format) {
        case 2: std::memcpy(out, src, 12); break;
        case 3: std::memcpy(out, src, 16); break;
        case 0: case 1: std::memcpy(out, src, size_t(4 * (format + 1))); break;
        case 4: case 5: {
            uint16_t h[4];
            const int n = format == 4 ? 2 : 4;
            std::memcpy(h, src, sizeof(uint16_t) * size_t(n));
            for (int i = 0; i < n; ++i) out[i] = HalfToFloat(h[i]);
            break;
        }
        case 14: SkinningReadInts<int16_t>(src, out, 2, 1.0f); break;
        case 15: SkinningReadInts<uint16_t>(src, out, 2, 1.0f); break;
        case 16: SkinningReadInts<int16_t>(src, out, 4, 1.0f); break;
        case 17: SkinningReadInts<uint16_t>(src, out, 4, 1.0f); break;
        case 18: SkinningReadInts<int16_t>(src, out, 2, 1.0f / 32767.0f); break;
        case 19: SkinningReadInts<uint16_t>(src, out, 2, 1.0f / 65535.0f); break;
        case 20: SkinningReadInts<int16_t>(src, out, 4, 1.0f / 32767.0f); break;
        case 21: SkinningReadInts<uint16_t>(src, out, 4, 1.0f / 65535.0f); break;
        case 22: SkinningReadInts<int8_t>(src, out, 4, 1.0f); break;
        case 23: SkinningReadInts<uint8_t>(src, out, 4, 1.0f); break;
        case 24: SkinningReadInts<int8_t>(src, out, 4, 1.0f / 127.0f); break;
        case 25: SkinningReadInts<uint8_t>(src, out, 4, 1.0f / 255.0f); break;
        default: break;
    }
}

inline int16_t SkinningToSnorm16(float v) {
    if (!(v > -1.0f)) v = v != v ? 0.0f : -1.0f;
    if (v > 1.0f) v = 1.0f;
    return int16_t(v * 32767.0f);
}

// A blended bone transform: rows 0-2 the basis, row 3 the translation (row vectors: p' = p * M).
struct SkinningBlend34 {
    float r[4][3];
};

inline void SkinningLoad(SkinningBlend34& b, const Matrix4& m, float w) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) b.r[i][j] = m.m[i][j] * w;
}
inline void SkinningAdd(SkinningBlend34& b, const Matrix4& m, float w) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) b.r[i][j] += m.m[i][j] * w;
}

template <int Bones>
void SkinningSkinRun(const ZqMeshCPUSkinningJob& job, char* dst, const char* src, const Matrix4* palette,
             const ZqMeshCPUSkinningEntry& entry) {
    const ZqMeshCPUSkinningLayout& layout = job.mLayout;
    const uint32_t vertexSize = job.mpData->mVertexSize;
    const Matrix4* bones[4] = {};
    for (int b = 0; b < Bones; ++b) bones[b] = &palette[entry.mBoneIndices[b]];
    SkinningBlend34 m;
    if constexpr (Bones == 0) {
        SkinningLoad(m, Matrix4(), 1.0f);
    } else if constexpr (Bones == 1) {
        SkinningLoad(m, *bones[0], 1.0f);
    }
    for (uint32_t v = 0; v < entry.mNumVerts; ++v, src += vertexSize, dst += layout.mDestStride) {
        if constexpr (Bones >= 2) {
            float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            SkinningReadComponents(src + layout.mWeightOffset, layout.mWeightFormat, w);
            SkinningLoad(m, *bones[0], w[0]);
            for (int b = 1; b < Bones; ++b) SkinningAdd(m, *bones[b], w[b]);
        }
        float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        SkinningReadComponents(src, layout.mPositionFormat, p);
        float out[3];
        for (int j = 0; j < 3; ++j) out[j] = p[0] * m.r[0][j] + p[1] * m.r[1][j] + p[2] * m.r[2][j] + m.r[3][j];
        std::memcpy(dst, out, sizeof out);
        for (uint32_t k = 0; k < layout.mOutputNormals; ++k) {
            int16_t packed[4] = {0, 0, 0, 0};
            if (k < layout.mSourceNormals) {
                float n[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                SkinningReadComponents(src + layout.mNormalOffset + k * layout.mNormalSize, layout.mNormalFormat, n);
                float t[3];
                for (int j = 0; j < 3; ++j) t[j] = n[0] * m.r[0][j] + n[1] * m.r[1][j] + n[2] * m.r[2][j];
                const float length2 = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
                const float scale = length2 >= 1e-20f ? 1.0f / std::sqrt(length2) : 0.0f;
                for (int j = 0; j < 3; ++j) packed[j] = SkinningToSnorm16(t[j] * scale);
                packed[3] = SkinningToSnorm16(n[3]);
            }
            std::memcpy(dst + 12 + 8 * k, packed, sizeof packed);
        }
    }
}

constexpr uint32_t SkinningkOutputNormalStreams[3] = {1, 2, 5};  // normal, tangent, second normal

uint32_t SkinningOutputNormalCount(const ZqMeshCPUSkinningData& data) {
    uint32_t count = 0;
    for (uint32_t stream : SkinningkOutputNormalStreams)
        if (data.mVertexStreams.mWords[0] & (1u << stream)) ++count;
    return count;
}

}  // namespace

bool ZqMeshUtil::GetCPUSkinningLayout(const ZqMeshCPUSkinningData& data, ZqMeshCPUSkinningLayout& layout) {
    const uint32_t positionSize = SkinningReadableSize(data.mPositionFormat);
    const uint32_t weightSize = SkinningReadableSize(data.mWeightFormat);
    const uint32_t normalSize = data.mNormalCount > 0 ? SkinningReadableSize(data.mNormalFormat) : 0;
    if (positionSize < 12 && data.mPositionFormat != 5 && data.mPositionFormat != 16 && data.mPositionFormat != 20 &&
        data.mPositionFormat != 17 && data.mPositionFormat != 21)
        return false;
    if (positionSize == 0 || weightSize == 0 || (data.mNormalCount > 0 && normalSize == 0)) return false;
    layout.mPositionFormat = GFXPlatformVertexFormat(data.mPositionFormat);
    layout.mWeightFormat = GFXPlatformVertexFormat(data.mWeightFormat);
    layout.mNormalFormat = GFXPlatformVertexFormat(data.mNormalFormat);
    layout.mWeightOffset = positionSize;
    layout.mNormalOffset = positionSize + weightSize;
    layout.mNormalSize = normalSize;
    layout.mOutputNormals = SkinningOutputNormalCount(data);
    layout.mSourceNormals = std::min(data.mNormalCount, layout.mOutputNormals);
    layout.mDestStride = 12 + 8 * layout.mOutputNormals;
    return true;
}

String ZqMeshUtil::FindInvalidCPUSkinning(const ZqMeshData& data) {
    const ZqMeshCPUSkinningData* skinning = data.mpCPUSkinningData.get();
    if (skinning == nullptr) return String();
    int paletteSize = 0;
    for (int p = 0; p < data.mBonePalettes.GetSize(); ++p) paletteSize = std::max(paletteSize, data.mBonePalettes[p].GetSize());
    uint64_t vertices = 0;
    for (int i = 0; i < skinning->mEntries.GetSize(); ++i) {
        const ZqMeshCPUSkinningEntry& entry = skinning->mEntries[i];
        if (entry.mBoneCount > 4) return String("CPU skinning bone count of entry ") + String(i);
        for (uint32_t b = 0; b < entry.mBoneCount; ++b)
            if (entry.mBoneIndices[b] >= paletteSize) return String("CPU skinning bone index of entry ") + String(i);
        vertices += entry.mNumVerts;
    }
    ZqMeshCPUSkinningLayout layout;
    if (!GetCPUSkinningLayout(*skinning, layout)) return String("CPU skinning vertex format");
    const uint64_t needed = uint64_t(layout.mNormalOffset) + uint64_t(skinning->mNormalCount) * layout.mNormalSize;
    if (skinning->mNormalCount > 3 || skinning->mVertexSize < needed) return String("CPU skinning vertex size");
    if (vertices > data.mVertexCount || vertices * skinning->mVertexSize > uint64_t(std::max(skinning->mData.mDataSize, 0)))
        return String("CPU skinning vertex count");
    return String();
}

// ---- The job ---------------------------------------------------------------------------------------------------

ZqMeshCPUSkinningJob::ZqMeshCPUSkinningJob(const ZqMeshCPUSkinningData& data, float time)
    : Job(JobScheduler::eJobType_Processing, JobPriorityKey{0, time, 0}, 0),
      mpData(const_cast<ZqMeshCPUSkinningData*>(&data)) {}

ZqMeshCPUSkinningJob::~ZqMeshCPUSkinningJob() = default;

void ZqMeshCPUSkinningJob::SetRoutines() {
    mRoutines[0] = &SkinningSkinRun<0>;
    mRoutines[1] = &SkinningSkinRun<1>;
    mRoutines[2] = &SkinningSkinRun<2>;
    mRoutines[3] = &SkinningSkinRun<3>;
    mRoutines[4] = &SkinningSkinRun<4>;
}

Job* ZqMeshCPUSkinningJob::PerformOperation(JobThread*) {
    const ZqMeshCPUSkinningData& data = *mpData;
    const char* src = reinterpret_cast<const char*>(data.mData.mpData);
    const uint64_t sourceBytes = uint64_t(std::max(data.mData.mDataSize, 0));
    // Everything the walk will touch is checked first, so that a bad entry skins nothing.
    uint64_t vertices = 0;
    bool ok = mpDest != nullptr && mDestStride >= mLayout.mDestStride && mpPalette != nullptr;
    for (int i = 0; ok && i < data.mEntries.GetSize(); ++i) {
        const ZqMeshCPUSkinningEntry& entry = data.mEntries[i];
        ok = entry.mBoneCount <= 4 && mRoutines[entry.mBoneCount] != nullptr;
        for (uint32_t b = 0; ok && b < entry.mBoneCount; ++b) ok = entry.mBoneIndices[b] < mPaletteSize;
        vertices += entry.mNumVerts;
    }
    ok = ok && vertices <= mDestVertexCount && vertices * data.mVertexSize <= sourceBytes;
    if (!ok) {
        mResult.store(eJobResult_Failed, std::memory_order_release);
        return nullptr;
    }
    char* dst = mpDest;
    for (int i = 0; i < data.mEntries.GetSize(); ++i) {
        const ZqMeshCPUSkinningEntry& entry = data.mEntries[i];
        mRoutines[entry.mBoneCount](*this, dst, src, mpPalette, entry);
        dst += uint64_t(entry.mNumVerts) * mDestStride;
        src += uint64_t(entry.mNumVerts) * data.mVertexSize;
    }
    // Vertices no run reaches are uploaded as zeros, not as whatever the staging memory held.
    if (vertices < mDestVertexCount) std::memset(dst, 0, size_t(mDestVertexCount - vertices) * mDestStride);
    mResult.store(eJobResult_Success, std::memory_order_release);
    return nullptr;
}

// ---- Set-up and submission --------------------------------------------------------------------------------------

bool ZqMeshUtil::InitializeCPUVertexInstance(ZqMeshCPUSkinningInstance& instance, ZqMeshVertexState& state,
                                             const ZqMeshData& meshData) {
    instance.mPositionFormat = eGFXPlatformVertexFormat_Float3;
    instance.mNormalFormat = GFXPlatformVertexFormat(20);
    const ZqMeshCPUSkinningData* data = meshData.mpCPUSkinningData.get();
    if (data == nullptr) return false;
    ZqMeshBufferFormatEntry entries[4];
    unsigned count = 0;
    entries[count++] = {eGFXPlatformVertexFormat_Float3, eGFXPlatformAttribute_Position, 0};
    const uint32_t streams = data->mVertexStreams.mWords[0];
    if (streams & (1u << 1)) entries[count++] = {GFXPlatformVertexFormat(20), eGFXPlatformAttribute_Normal, 0};
    if (streams & (1u << 2)) entries[count++] = {GFXPlatformVertexFormat(20), eGFXPlatformAttribute_Tangent, 0};
    if (streams & (1u << 5)) entries[count++] = {GFXPlatformVertexFormat(20), eGFXPlatformAttribute_Normal, 1};
    // Usage 2: a buffer the CPU rewrites every frame.
    ZqMeshBuffer* buffer = CreateVertexBuffer(state, meshData.mVertexCount, entries, count, GFXPlatformResourceUsage(2),
                                              eGFXPlatformVertexFrequency_Vertex, nullptr);
    instance.mpOutputBuffer = buffer;
    return buffer != nullptr;
}

bool ZqMeshUtil::SubmitCPUVertexJobs(RenderJobManager*, RenderFrameUpdateList& list, ZqMeshCPUSkinningInstance& instance,
                                     ZqMeshVertexState& state, SkeletonInstance* skeleton,
                                     const ZqMeshCPUSkinningData& data) {
    const Matrix4* skinning = skeleton != nullptr ? skeleton->GetSkinningMatrices() : nullptr;
    const int bones = skeleton != nullptr ? skeleton->GetNumSkinningMatrices() : 0;
    return SubmitCPUVertexJobs(list, instance, state, skinning, bones, data);
}

bool ZqMeshUtil::SubmitCPUVertexJobs(RenderFrameUpdateList& list, ZqMeshCPUSkinningInstance& instance,
                                     ZqMeshVertexState& state, const Matrix4* skinning, int bones,
                                     const ZqMeshCPUSkinningData& data) {
    const int paletteSize = instance.mBonePalette.GetSize();
    if (paletteSize == 0) return true;
    ZqMeshBuffer* output = instance.mpOutputBuffer.get();
    ZqMeshCPUSkinningLayout layout;
    if (output == nullptr || !GetCPUSkinningLayout(data, layout) || output->mStride < layout.mDestStride) return false;
    for (int i = 0; i < data.mEntries.GetSize(); ++i) {
        const ZqMeshCPUSkinningEntry& entry = data.mEntries[i];
        if (entry.mBoneCount > 4) return false;
        for (uint32_t b = 0; b < entry.mBoneCount; ++b)
            if (entry.mBoneIndices[b] >= paletteSize) return false;
    }

    auto* palette = static_cast<Matrix4*>(list.AllocateFrameMemory(uint32_t(sizeof(Matrix4)) * uint32_t(paletteSize), 16));
    if (palette == nullptr) return false;
    for (int i = 0; i < paletteSize; ++i) {
        const int bone = instance.mBonePalette[i];
        new (&palette[i]) Matrix4();
        if (bone >= 0 && bone < bones) palette[i] = skinning[bone];
    }

    auto* job = new ZqMeshCPUSkinningJob(data, Metrics::mTotalTime);
    job->mpPalette = palette;
    job->mPaletteSize = paletteSize;
    job->mpDest = static_cast<char*>(list.UpdateMeshBuffer(state, output, 0));
    job->mDestStride = output->mStride;
    job->mDestVertexCount = output->mCount;
    job->mLayout = layout;
    job->mLayout.mDestStride = output->mStride;
    job->SetRoutines();

    JobScheduler* scheduler = JobScheduler::Get();
    if (scheduler == nullptr) {
        // Without workers the job runs here; a failure still fails the frame's upload.
        job->PerformOperation(nullptr);
        const bool ok = job->GetResultValue() == eJobResult_Success;
        delete job;
        if (!ok) list.WaitForJobHandle(JobHandleBase::_GetStaticHandle(eJobResult_Failed), true);
        return ok;
    }
    JobHandleBase handle = JobHandleBase::Adopt(job);
    scheduler->_EnqueueJob(job, true);
    list.WaitForJobHandle(handle, true);
    return true;
}
