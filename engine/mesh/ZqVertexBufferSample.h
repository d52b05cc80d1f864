#pragma once
// Vertex-animation samples: a key of vertex animation holds the positions or the normals of every vertex of a
// mesh as a shared, counted array of three-float vertices that is copied only when written. The array, its
// arithmetic, the sample handle, its stored form and the mixer that blends the values driving one sample.
// docs/mesh.md, "Vertex samples".

#include <atomic>
#include <cstdint>

#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "foundation/memory/IZqAllocator.h"
#include "foundation/memory/Ptr.h"
#include "reflection/MetaForward.h"

// The shared array. Headers come from the global pool of their size and go back to it when the count
// returns to zero, after the data went back to its allocator. Every vertex is mVertSize bytes; the samples
// of this engine use 12 (x, y, z floats), and the stored form accepts nothing else.
class ZqVertexSampleDataBase {
public:
    static constexpr char kMetaTypeName[] = "ZqVertexSampleDataBase";
    static constexpr int32_t kVertexSize = 12;

    IZqAllocator* mpAllocator = &ZqHeapAllocator::Instance;
    std::atomic<int32_t> mRefCount{0};
    int32_t mNumVerts = 0;
    int32_t mVertSize = kVertexSize;
    char* mpData = nullptr;

    ZqVertexSampleDataBase() = default;
    ZqVertexSampleDataBase(const ZqVertexSampleDataBase&) = delete;
    ZqVertexSampleDataBase& operator=(const ZqVertexSampleDataBase&) = delete;
    ~ZqVertexSampleDataBase();

    // An empty array (no vertices, 12-byte vertices) of the allocator, uncounted; null without a pool block.
    static ZqVertexSampleDataBase* Create(IZqAllocator* allocator);
    // A copy of source's vertices made with the allocator, uncounted; null when memory cannot be had.
    static ZqVertexSampleDataBase* Create(IZqAllocator* allocator, const ZqVertexSampleDataBase& source);
    // Atomic; at zero the data goes back to its allocator and the header to its pool.
    void ModifyRefCount(int delta);

    bool operator==(const ZqVertexSampleDataBase& other) const;
    bool operator!=(const ZqVertexSampleDataBase& other) const { return !(*this == other); }

    char* GetData(int i) { return mpData + int64_t(i) * mVertSize; }
    const char* GetData(int i) const { return mpData + int64_t(i) * mVertSize; }
    float* Vertex(int i) { return reinterpret_cast<float*>(GetData(i)); }
    const float* Vertex(int i) const { return reinterpret_cast<const float*>(GetData(i)); }
    void SetVertex(int i, const void* src);
    // Resizes to n vertices: the first min(old, n) kept, new ones zero. Nothing when n is the count. When the
    // allocator has no room (the temporary buffer is full), the general heap takes over as the allocator.
    // False for a negative n or when no memory can be had; the array is then unchanged.
    bool SetNumVerts(int n);

    // The arithmetic of both kinds, component by component; dest = this, n = other's count, `start` the first
    // vertex written (0 at every caller). Each grows this array to n first when it holds fewer (zeros), and
    // does nothing when n <= 0. A start past 0 needs start + n vertices already.
    void ScaledAccumulate(const ZqVertexSampleDataBase& other, float w, int start);  // d += w * o
    void BlendAccumulate(const ZqVertexSampleDataBase& other, float w, int start);   // d += w * (o - d)
    void Accumulate(const ZqVertexSampleDataBase& other, int start);                // d += o
    void AdditiveSubtract(const ZqVertexSampleDataBase& other);                      // d -= o

    // SerializeAsync (74): mNumVerts and mVertSize by the member serializer, then the vertices' bytes. A
    // reader refuses a vertex size other than 12 and a count beyond the bytes left.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    bool PrepareFor(int n, int start);
};

inline void PtrModifyRefCount(ZqVertexSampleDataBase* data, int delta) { data->ModifyRefCount(delta); }

template <class T, class A>
class ZqVertexBufferSample;

// The array seen as positions.
class ZqPositionSampleData : public ZqVertexSampleDataBase {
public:
    static constexpr char kMetaTypeName[] = "ZqPositionSampleData";
    // A new mixer of ZqVertexBufferSample<ZqPositionSampleData, ZqHeapAllocator> for type 0, else null.
    static AnimationMixerBase* CreateAnimMixer(int mixerType);
};

// The array seen as normals.
class ZqNormalSampleData : public ZqVertexSampleDataBase {
public:
    static constexpr char kMetaTypeName[] = "ZqNormalSampleData";
    static AnimationMixerBase* CreateAnimMixer(int mixerType);
    // Divides every vector with x² + y² + z² >= 1e-20 by its length; shorter ones stay.
    void Finalize();
};

// A handle to a shared array (none for an empty sample). Copies share; writers copy a shared array first.
// A is the allocator of the arrays the sample itself creates.
template <class T, class A>
class ZqVertexBufferSample {
public:
    ZqVertexBufferSample() = default;
    ZqVertexBufferSample(const ZqVertexBufferSample&) = default;
    ZqVertexBufferSample& operator=(const ZqVertexBufferSample&) = default;
    template <class B>
    ZqVertexBufferSample(const ZqVertexBufferSample<T, B>& other) : mpData(other.mpData) {}

    // The writable array: an empty sample gets a new empty one, a shared one is replaced by a private copy
    // (allocator A). Null only when memory cannot be had.
    T* _GetData() {
        if (!mpData) {
            mpData = ZqVertexSampleDataBase::Create(&A::Instance);
        } else if (mpData->mRefCount.load(std::memory_order_acquire) > 1) {
            ZqVertexSampleDataBase* copy = ZqVertexSampleDataBase::Create(&A::Instance, *mpData);
            if (copy == nullptr) return nullptr;
            mpData = copy;
        }
        return static_cast<T*>(mpData.get());
    }
    // The array for reading; an empty sample gets a new empty one (heap). A shared array is not copied.
    const T* _GetConstData() const {
        if (!mpData) mpData = ZqVertexSampleDataBase::Create(&ZqHeapAllocator::Instance);
        return static_cast<const T*>(mpData.get());
    }
    const void* GetData() const {
        const T* data = _GetConstData();
        return data != nullptr ? data->mpData : nullptr;
    }
    int GetNumVerts() const { return mpData ? mpData->mNumVerts : 0; }
    bool IsEmpty() const { return !mpData; }
    // Makes the own array writable, sized to other's count, holding other's bytes. False without memory.
    template <class B>
    bool Copy(const ZqVertexBufferSample<T, B>& other) {
        const int n = other.GetNumVerts();
        T* own = _GetData();
        if (own == nullptr || !own->SetNumVerts(n)) return false;
        if (n > 0) __builtin_memcpy(own->mpData, other.mpData->mpData, size_t(n) * ZqVertexSampleDataBase::kVertexSize);
        return true;
    }
    void Swap(ZqVertexBufferSample& other) { mpData.swap(other.mpData); }

    // Shared arrays: mutable so that a reader can give an empty sample its empty array.
    mutable Ptr<ZqVertexSampleDataBase> mpData;

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

template <class T>
struct MetaTypeName<ZqVertexBufferSample<T, ZqHeapAllocator>> {
    static constexpr auto value =
        MetaName{"ZqVertexBufferSample<"} + MetaTypeName<T>::value + MetaName{",ZqHeapAllocator>"};
};

using ZqPositionSample = ZqVertexBufferSample<ZqPositionSampleData, ZqHeapAllocator>;
using ZqNormalSample = ZqVertexBufferSample<ZqNormalSampleData, ZqHeapAllocator>;

// Samples blend by priority and contribution (docs/mesh.md, "Vertex samples"). Scratch arrays come from the
// calling thread's temporary buffer, whose marker is restored before the call returns; the output never keeps
// one of them.
template <>
void AnimationMixer_ComputeValue<ZqPositionSample>(AnimationMixerBase* mixer, ComputedValue<ZqPositionSample>* out,
                                                  const float* contributions);
template <>
void AnimationMixer_ComputeValue<ZqNormalSample>(AnimationMixerBase* mixer, ComputedValue<ZqNormalSample>* out,
                                                const float* contributions);

// The group reduction of the mixer: the values of one priority group weighted by their contributions over
// `sum` into `out` (contribution the largest, additive mix 1); returns that contribution.
template <class T>
struct ZqSampleAccumulater {
    static float AccumulateCurrent(const ComputedValue<ZqVertexBufferSample<T, ZqHeapAllocator>>* values, int count,
                                   ComputedValue<ZqVertexBufferSample<T, ZqHeapAllocator>>* out, float sum);
};
