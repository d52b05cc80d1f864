#include "mesh/ZqVertexBufferSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "animation/PlaybackController.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/Memory.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "stream/MetaStream.h"

// ---- The shared array --------------------------------------------------------------------------------------

namespace {

GPool* VsSampleHeaderPool() { return GPoolHolder<sizeof(ZqVertexSampleDataBase)>::Get(); }

// n vertices of 12 bytes from the allocator, or from the general heap when the allocator has no room
// (which then becomes the array's allocator). Null for no memory at all.
char* VsAllocateVertices(IZqAllocator*& allocator, int n) {
    const int64_t bytes = int64_t(n) * ZqVertexSampleDataBase::kVertexSize;
    if (bytes > INT32_MAX) return nullptr;
    void* block = allocator->Allocate(int(bytes));
    if (block == nullptr && allocator != &ZqHeapAllocator::Instance) {
        allocator = &ZqHeapAllocator::Instance;
        block = allocator->Allocate(int(bytes));
    }
    return static_cast<char*>(block);
}

}  // namespace

ZqVertexSampleDataBase::~ZqVertexSampleDataBase() {
    if (mpData != nullptr) mpAllocator->Deallocate(mpData);
}

ZqVertexSampleDataBase* ZqVertexSampleDataBase::Create(IZqAllocator* allocator) {
    GPool* pool = VsSampleHeaderPool();
    void* block = pool != nullptr ? pool->Alloc(sizeof(ZqVertexSampleDataBase), "ZqVertexSampleDataBase") : nullptr;
    if (block == nullptr) return nullptr;
    auto* data = new (block) ZqVertexSampleDataBase();
    data->mpAllocator = allocator;
    return data;
}

ZqVertexSampleDataBase* ZqVertexSampleDataBase::Create(IZqAllocator* allocator, const ZqVertexSampleDataBase& source) {
    ZqVertexSampleDataBase* data = Create(allocator);
    if (data == nullptr) return nullptr;
    if (source.mNumVerts > 0 && source.mpData != nullptr) {
        data->mpData = VsAllocateVertices(data->mpAllocator, source.mNumVerts);
        if (data->mpData == nullptr) {
            data->ModifyRefCount(1);
            data->ModifyRefCount(-1);
            return nullptr;
        }
        std::memcpy(data->mpData, source.mpData, size_t(source.mNumVerts) * kVertexSize);
        data->mNumVerts = source.mNumVerts;
    }
    return data;
}

void ZqVertexSampleDataBase::ModifyRefCount(int delta) {
    if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta != 0) return;
    this->~ZqVertexSampleDataBase();
    VsSampleHeaderPool()->Free(this);
}

bool ZqVertexSampleDataBase::operator==(const ZqVertexSampleDataBase& other) const {
    if (mNumVerts != other.mNumVerts || mVertSize != other.mVertSize) return false;
    const size_t bytes = size_t(std::max(mNumVerts, 0)) * size_t(std::max(mVertSize, 0));
    return bytes == 0 || std::memcmp(mpData, other.mpData, bytes) == 0;
}

void ZqVertexSampleDataBase::SetVertex(int i, const void* src) { std::memcpy(GetData(i), src, size_t(mVertSize)); }

bool ZqVertexSampleDataBase::SetNumVerts(int n) {
    if (n == mNumVerts) return true;
    if (n < 0) return false;
    IZqAllocator* allocator = mpAllocator;
    char* data = nullptr;
    if (n > 0) {
        data = VsAllocateVertices(allocator, n);
        if (data == nullptr) return false;
        std::memset(data, 0, size_t(n) * kVertexSize);
        const int kept = std::min(mNumVerts, n);
        if (kept > 0) std::memcpy(data, mpData, size_t(kept) * kVertexSize);
    }
    if (mpData != nullptr) mpAllocator->Deallocate(mpData);
    mpAllocator = allocator;
    mpData = data;
    mNumVerts = n;
    mVertSize = kVertexSize;
    return true;
}

bool ZqVertexSampleDataBase::PrepareFor(int n, int start) {
    if (n <= 0) return false;
    if (mNumVerts < n && !SetNumVerts(n)) return false;
    return start >= 0 && int64_t(start) + n <= mNumVerts;
}

void ZqVertexSampleDataBase::ScaledAccumulate(const ZqVertexSampleDataBase& other, float w, int start) {
    const int n = other.mNumVerts;
    if (!PrepareFor(n, start)) return;
    float* d = Vertex(start);
    const float* o = other.Vertex(0);
    for (int k = 0; k < 3 * n; ++k) d[k] += w * o[k];
}

void ZqVertexSampleDataBase::BlendAccumulate(const ZqVertexSampleDataBase& other, float w, int start) {
    const int n = other.mNumVerts;
    if (!PrepareFor(n, start)) return;
    float* d = Vertex(start);
    const float* o = other.Vertex(0);
    for (int k = 0; k < 3 * n; ++k) d[k] += w * (o[k] - d[k]);
}

void ZqVertexSampleDataBase::Accumulate(const ZqVertexSampleDataBase& other, int start) {
    const int n = other.mNumVerts;
    if (!PrepareFor(n, start)) return;
    float* d = Vertex(start);
    const float* o = other.Vertex(0);
    for (int k = 0; k < 3 * n; ++k) d[k] += o[k];
}

void ZqVertexSampleDataBase::AdditiveSubtract(const ZqVertexSampleDataBase& other) {
    const int n = other.mNumVerts;
    if (!PrepareFor(n, 0)) return;
    float* d = Vertex(0);
    const float* o = other.Vertex(0);
    for (int k = 0; k < 3 * n; ++k) d[k] -= o[k];
}

void ZqNormalSampleData::Finalize() {
    for (int i = 0; i < mNumVerts; ++i) {
        float* v = Vertex(i);
        const float length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (length2 >= 1e-20f) {
            const float length = std::sqrt(length2);
            v[0] /= length;
            v[1] /= length;
            v[2] /= length;
        }
    }
}

AnimationMixerBase* ZqPositionSampleData::CreateAnimMixer(int mixerType) {
    return mixerType == 0 ? new AnimationMixer<ZqPositionSample>() : nullptr;
}

AnimationMixerBase* ZqNormalSampleData::CreateAnimMixer(int mixerType) {
    return mixerType == 0 ? new AnimationMixer<ZqNormalSample>() : nullptr;
}

// ---- Stored form and descriptions ----------------------------------------------------------------------------

MetaOpResult ZqVertexSampleDataBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                                  const MetaMemberDescription* member, void* userData) {
    auto* data = static_cast<ZqVertexSampleDataBase*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (data == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = stream->IsRead();
    const int32_t oldCount = data->mNumVerts;
    const MetaOpResult members = Meta::SerializeAsyncMembers(data, type, member, stream);
    if (members != eMetaOpResultSuccess) return members;
    if (!reading) {
        const int64_t size = int64_t(data->mNumVerts) * data->mVertSize;
        if (size > 0) stream->serialize_bytes(data->mpData, uint32_t(size));
        return eMetaOpResultSuccess;
    }
    // The members were read over the array's own: take the stored count after checking it.
    const int32_t count = data->mNumVerts;
    data->mNumVerts = oldCount;
    if (data->mVertSize != kVertexSize || count < 0 ||
        uint64_t(count) * kVertexSize > stream->GetBytesLeftToRead()) {
        data->mVertSize = kVertexSize;
        return eMetaOpResultFailure;
    }
    if (data->mpData != nullptr) data->mpAllocator->Deallocate(data->mpData);
    data->mpData = nullptr;
    data->mNumVerts = 0;
    if (count == 0) return eMetaOpResultSuccess;
    IZqAllocator* allocator = data->mpAllocator;
    char* bytes = VsAllocateVertices(allocator, count);
    if (bytes == nullptr) return eMetaOpResultOutOfMemory;
    data->mpAllocator = allocator;
    data->mpData = bytes;
    data->mNumVerts = count;
    stream->serialize_bytes(bytes, uint32_t(count) * kVertexSize);
    return eMetaOpResultSuccess;
}

void ZqVertexSampleDataBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqVertexSampleDataBase>(d, {}, META_MEMBER(ZqVertexSampleDataBase, mNumVerts, 0),
                                         META_MEMBER(ZqVertexSampleDataBase, mVertSize, 0),
                                         MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
}

namespace {

template <class T>
MetaOpResult VsSampleSerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    auto* sample = static_cast<ZqVertexBufferSample<T, ZqHeapAllocator>*>(obj);
    T* data = sample->_GetData();
    if (data == nullptr) return eMetaOpResultOutOfMemory;
    MetaClassDescription* type = MetaClassDescription_Typed<ZqVertexSampleDataBase>::GetMetaClassDescription();
    return ZqVertexSampleDataBase::MetaOperation_SerializeAsync(data, type, nullptr, userData) == eMetaOpResultSuccess
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}

template <class T>
MetaOpResult VsSampleCreateAnimMixer(void*, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::CreateAnimMixerInfo*>(userData);
    if (info == nullptr) return eMetaOpResultFailure;
    info->mpMixer = T::CreateAnimMixer(info->mMixerType);
    return eMetaOpResultSuccess;
}

}  // namespace

template <class T, class A>
void ZqVertexBufferSample<T, A>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqVertexBufferSample>(d, {}, MetaOp{eMetaOpSerializeAsync, &VsSampleSerializeAsync<T>},
                                       MetaOp{eMetaOpCreateAnimMixer, &VsSampleCreateAnimMixer<T>});
}

template class ZqVertexBufferSample<ZqPositionSampleData, ZqHeapAllocator>;
template class ZqVertexBufferSample<ZqNormalSampleData, ZqHeapAllocator>;

// ---- Mixing ---------------------------------------------------------------------------------------------------

namespace {

constexpr float VskCounted = 1e-5f;
constexpr float VskOpaque = 0.99999f;
constexpr float VskShared = 0.999999f;

float VsMixScale(float sum) { return sum <= 1e-6f ? 1e6f : 1.0f / sum; }

bool VsRootIsPaused(const PlaybackController* controller) {
    while (controller->mpParent) controller = controller->mpParent.get();
    return (controller->mFlags.mFlags & PlaybackController::ePaused) != 0;
}

// A scratch array of the temporary buffer sized (zeros) to n vertices.
template <class T>
ZqVertexBufferSample<T, ZqHeapAllocator> VsScratchSample(int n) {
    ZqVertexBufferSample<T, ZqHeapAllocator> sample;
    sample.mpData = ZqVertexSampleDataBase::Create(&ZqFastTempAllocator::Instance);
    if (sample.mpData) sample.mpData->SetNumVerts(std::max(n, 0));
    return sample;
}

// Replaces an array of the temporary buffer with a heap copy: the output outlives the mixing call.
template <class T>
void VsKeepOnHeap(ZqVertexBufferSample<T, ZqHeapAllocator>& sample) {
    if (sample.mpData && sample.mpData->mpAllocator != &ZqHeapAllocator::Instance)
        sample.mpData = ZqVertexSampleDataBase::Create(&ZqHeapAllocator::Instance, *sample.mpData);
}

template <class T>
void VsFinishOutput(ZqVertexBufferSample<T, ZqHeapAllocator>& value) {
    T* data = value._GetData();
    if constexpr (std::is_same_v<T, ZqNormalSampleData>) {
        if (data != nullptr) data->Finalize();
    }
}

template <class T>
void VsMixSamples(AnimationMixerBase* mixer, ComputedValue<ZqVertexBufferSample<T, ZqHeapAllocator>>* out,
                const float* contributions) {
    using Sample = ZqVertexBufferSample<T, ZqHeapAllocator>;
    using Record = ComputedValue<Sample>;
    if (mixer->mFlags & AnimationValueInterfaceBase::eMixerDirty) mixer->SortValues();
    if (mixer->mActiveCount == 0 || mixer->mpActiveFirst == nullptr) {
        out->mContribution = 0.0f;
        return;
    }
    const int marker = GameEngine_GetFastBufferMarker();
    {
        std::vector<Record> slots;   // the current group's kept values
        std::vector<Record> groups;  // one result per closed group, highest priority first
        slots.reserve(size_t(mixer->mActiveCount));
        groups.reserve(size_t(mixer->mActiveCount));
        const int outCount = out->mValue.GetNumVerts();
        const float k = contributions != nullptr ? contributions[0] : 1.0f;
        const bool skipPaused = (mixer->mFlags & AnimationValueInterfaceBase::eSkipPausedRoots) != 0;
        const int lowestAdditive = mixer->mLowestAdditivePriority;
        float remaining = 1.0f, factor = 1.0f, sum = 0.0f, largest = 0.0f;
        Sample additive;
        int priority = mixer->mpActiveFirst->mpController->mPriority;
        bool additivePhase = priority >= lowestAdditive;
        bool stopped = false;

        auto closeGroup = [&]() -> float {
            groups.emplace_back();
            const float c = ZqSampleAccumulater<T>::AccumulateCurrent(slots.data(), int(slots.size()), &groups.back(), sum);
            largest = std::max(largest, c);
            slots.clear();
            return c;
        };

        for (AnimationMixerValueInfo* entry = mixer->mpActiveFirst; entry != nullptr; entry = entry->mpNext) {
            PlaybackController* controller = entry->mpController;
            if (controller->mPriority != priority) {
                if (additivePhase) {
                    remaining *= factor;
                    if (!slots.empty() && closeGroup() > VskOpaque && remaining < VskCounted) {
                        factor = 1.0f;
                        stopped = true;
                        break;
                    }
                    if (controller->mPriority < lowestAdditive) additivePhase = false;
                    factor = 1.0f;
                } else if (!slots.empty() && closeGroup() > VskOpaque) {
                    stopped = true;
                    break;
                }
                sum = 0.0f;
                priority = controller->mPriority;
            }
            if (skipPaused && VsRootIsPaused(controller)) continue;
            float w = (controller->IsActive() ? controller->mContribution : 0.0f) * k *
                      (entry->mpContribution != nullptr ? *entry->mpContribution : 1.0f);
            Record scratch;
            scratch.mValue = VsScratchSample<T>(outCount);
            entry->mpValue->ComputeValue(&scratch, controller, controller->mCachedTime, &w);
            if (additivePhase) {
                factor = std::min(factor, 1.0f + (controller->mAdditiveMix * scratch.mAdditiveMix - 1.0f) * w);
                if (remaining > VskCounted && scratch.mAdditiveValue.mpData) {
                    if (remaining > VskShared && additive.IsEmpty()) {
                        additive = scratch.mAdditiveValue;
                    } else if (T* acc = additive._GetData()) {
                        acc->ScaledAccumulate(*scratch.mAdditiveValue.mpData, remaining, 0);
                    }
                }
            }
            if (scratch.mContribution > VskCounted) {
                sum += scratch.mContribution;
                slots.push_back(std::move(scratch));
            }
        }
        if (!stopped && !slots.empty()) closeGroup();
        if (stopped || !additivePhase) factor = 1.0f;

        if (largest > 0.0f && !groups.empty()) {
            const int last = int(groups.size()) - 1;
            out->mValue.Copy(groups[size_t(last)].mValue);
            const float scale = VsMixScale(largest);
            for (int i = last - 1; i >= 0; --i) {
                const float weight = groups[size_t(i)].mContribution * scale;
                if (weight > VskShared && out->mValue.IsEmpty()) {
                    out->mValue = groups[size_t(i)].mValue;
                } else if (T* data = out->mValue._GetData(); data != nullptr && groups[size_t(i)].mValue.mpData) {
                    data->BlendAccumulate(*groups[size_t(i)].mValue.mpData, weight, 0);
                }
            }
            VsKeepOnHeap(out->mValue);
            VsFinishOutput(out->mValue);
        }
        out->mContribution = largest;
        out->mAdditiveMix = stopped ? remaining : remaining * factor;
        VsKeepOnHeap(additive);
        out->mAdditiveValue = additive;
    }
    GameEngine_SetFastBufferMarker(marker);
}

}  // namespace

template <class T>
float ZqSampleAccumulater<T>::AccumulateCurrent(const ComputedValue<ZqVertexBufferSample<T, ZqHeapAllocator>>* values,
                                                int count, ComputedValue<ZqVertexBufferSample<T, ZqHeapAllocator>>* out,
                                                float sum) {
    using Sample = ZqVertexBufferSample<T, ZqHeapAllocator>;
    const float scale = VsMixScale(sum);
    Sample accumulator;
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float weight = values[i].mContribution * scale;
        if (weight > VskShared && accumulator.IsEmpty()) {
            accumulator = values[i].mValue;
        } else if (values[i].mValue.mpData) {
            if (accumulator.IsEmpty()) accumulator.mpData = ZqVertexSampleDataBase::Create(&ZqFastTempAllocator::Instance);
            if (T* acc = accumulator._GetData()) acc->ScaledAccumulate(*values[i].mValue.mpData, weight, 0);
        }
        largest = std::max(largest, values[i].mContribution);
    }
    out->mValue = accumulator;
    out->mAdditiveValue = Sample();
    out->mContribution = largest;
    out->mAdditiveMix = 1.0f;
    return largest;
}

template struct ZqSampleAccumulater<ZqPositionSampleData>;
template struct ZqSampleAccumulater<ZqNormalSampleData>;

template <>
void AnimationMixer_ComputeValue<ZqPositionSample>(AnimationMixerBase* mixer, ComputedValue<ZqPositionSample>* out,
                                                  const float* contributions) {
    VsMixSamples<ZqPositionSampleData>(mixer, out, contributions);
}

template <>
void AnimationMixer_ComputeValue<ZqNormalSample>(AnimationMixerBase* mixer, ComputedValue<ZqNormalSample>* out,
                                                const float* contributions) {
    VsMixSamples<ZqNormalSampleData>(mixer, out, contributions);
}
