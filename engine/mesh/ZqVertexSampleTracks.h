#pragma once
// How the keyframed, compressed and single value tracks of vertex samples evaluate (docs/mesh.md, "Vertex
// samples"): the arithmetic row of the track templates for both sample kinds. Samples share their arrays; a
// blend works on a private copy, so no key is ever changed by evaluating it.

#include "animation/KeyframedMath.h"
#include "animation/KeyframedValue.h"
#include "mesh/ZqVertexBufferSample.h"

template <class T>
struct ZqVertexSampleMath {
    using Sample = ZqVertexBufferSample<T, ZqHeapAllocator>;
    static constexpr bool kScalesAdditive = false;
    static Sample Zero(bool) { return Sample(); }
    // lo moved toward hi by t (a copy of lo); hi itself when lo is empty and t is above 0.999999.
    static Sample Linear(const Sample& lo, const Sample& hi, float t) {
        if (lo.IsEmpty() && t > 0.999999f) return hi;
        Sample out = lo;
        if (T* data = out._GetData()) data->BlendAccumulate(*hi._GetConstData(), t, 0);
        return out;
    }
    // 2a - b, as b moved toward a by 2; the other value when one of them is empty.
    static Sample Reflect(const Sample& a, const Sample& b) {
        if (b.IsEmpty()) return a;
        if (a.IsEmpty()) return b;
        Sample out = b;
        if (T* data = out._GetData()) data->BlendAccumulate(*a.mpData, 2.0f, 0);
        return out;
    }
    // A spline segment of samples keeps its first control point (renormalised for normals).
    static Sample SplinePoint(const Sample& p0, const Sample&, const Sample&, const Sample&, float) { return First(p0); }
    static Sample LinearRate(const Sample&, const Sample& hi, float) { return hi; }
    static Sample SplineRate(const Sample& p0, const Sample&, const Sample&, const Sample&, float, float) {
        return First(p0);
    }
    static void Scale(Sample&, float) {}

private:
    static Sample First(const Sample& p0) {
        if constexpr (std::is_same_v<T, ZqNormalSampleData>) {
            if (p0.IsEmpty()) return p0;
            Sample out = p0;
            if (ZqNormalSampleData* data = out._GetData()) data->Finalize();
            return out;
        } else {
            return p0;
        }
    }
};

template <>
struct KeyframedValueMath<ZqPositionSample> : ZqVertexSampleMath<ZqPositionSampleData> {};
template <>
struct KeyframedValueMath<ZqNormalSample> : ZqVertexSampleMath<ZqNormalSampleData> {};

// A stored sample takes at least its block header and two ints.
template <>
struct KeyframedValueRow<ZqPositionSample> {
    static ZqPositionSample Default() { return ZqPositionSample(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 8;
};
template <>
struct KeyframedValueRow<ZqNormalSample> {
    static ZqNormalSample Default() { return ZqNormalSample(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 8;
};
