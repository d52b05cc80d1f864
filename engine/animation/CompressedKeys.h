#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "animation/HandleKeyTrack.h"
#include "animation/KeyframedMath.h"
#include "animation/KeyframedValue.h"
#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

// A compact, read-only key track of a value of type T: a key count and three parallel arrays (values, times,
// 2-bit tangent codes, four to a byte with key 0 in the lowest bits; a code is the tangent mode less one:
// 0 Stepped, 1 Knot, 2 Smooth, 3 Flat).
//
// Stored form: a u16 key count N; per key its value (T's stored form) and its time (float); then (N + 3) / 4
// code bytes. The times and codes, and the values of float, bool, Color, int, Quaternion, Vector3 and Polar,
// take their storage from the animation's data buffer; other value types keep a heap array of their own,
// which the track owns.
//
// Evaluation keeps no state: a halving search over the times, the two keys' codes choose hold (Stepped),
// linear (Knot to Knot) or a Catmull-Rom segment whose outer points follow the codes (Smooth: the neighbour
// key; Flat: the other key of the segment; else the mirror of the other key), with T's arithmetic row.

// Which arrays a track owns (mOwnedArrays).
enum : uint16_t { eCompressedOwnsValues = 1, eCompressedOwnsTimes = 2, eCompressedOwnsCodes = 4 };

// Where a value type's key values live: in the animation's data buffer (plain numbers of fixed size) or in a
// heap array of the track's own.
template <class T>
struct CompressedKeysStorage {
    static constexpr bool kInDataBuffer = false;
};
template <>
struct CompressedKeysStorage<int> {
    static constexpr bool kInDataBuffer = true;
};
template <>
struct CompressedKeysStorage<float> {
    static constexpr bool kInDataBuffer = true;
};
template <>
struct CompressedKeysStorage<bool> {
    static constexpr bool kInDataBuffer = true;
};
template <>
struct CompressedKeysStorage<Color> {
    static constexpr bool kInDataBuffer = true;
};

// How one key's value is stored: through T's own operation 74 (the generic serializer without one).
template <class T>
struct CompressedKeysValueIO {
    static MetaOpResult Serialize(T& value, MetaStream* stream) {
        return PerformMetaOperation(&value, MetaClassDescription_Typed<T>::GetMetaClassDescription(), nullptr,
                                    eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, stream);
    }
};
// On/off keys are one byte as an unsigned 8-bit number (not the "0"/"1" text of a bool): non-zero is true.
template <>
struct CompressedKeysValueIO<bool> {
    static MetaOpResult Serialize(bool& value, MetaStream* stream) {
        uint8_t byte = value ? 1 : 0;
        if (!stream->IsWrite() && stream->GetBytesLeftToRead() < 1) return eMetaOpResultFailure;
        stream->serialize_uint8(byte);
        value = byte != 0;
        return eMetaOpResultSuccess;
    }
};
template <>
struct CompressedKeysStorage<Quaternion> {
    static constexpr bool kInDataBuffer = true;
};
template <>
struct CompressedKeysStorage<Vector3> {
    static constexpr bool kInDataBuffer = true;
};
template <>
struct CompressedKeysStorage<Polar> {
    static constexpr bool kInDataBuffer = true;
};

// The arithmetic a track's evaluation uses: the keyframed row of T unless a type needs its own.
template <class T>
struct CompressedKeysMath : KeyframedValueMath<T> {};

// Unsigned 64-bit values: differences and sums modulo 2^64, products formed in float from the difference and
// converted back by truncation that saturates (not a number and negatives give 0, values past the range the
// maximum).
struct UInt64CurveMath {
    static uint64_t Trunc(float v) {
        if (!(v > 0.0f)) return 0;
        if (v >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(v);
    }
    static float ToFloat(uint64_t v) { return static_cast<float>(v); }
};
template <>
struct CompressedKeysMath<unsigned long long> {
    using M = UInt64CurveMath;
    static constexpr bool kScalesAdditive = false;
    static unsigned long long Zero(bool) { return 0; }
    static unsigned long long Linear(unsigned long long lo, unsigned long long hi, float t) {
        return lo + M::Trunc(t * M::ToFloat(hi - lo));
    }
    static unsigned long long Reflect(unsigned long long a, unsigned long long b) {
        return b + M::Trunc(2.0f * M::ToFloat(a - b));
    }
    static unsigned long long SplinePoint(unsigned long long p0, unsigned long long p1, unsigned long long p2,
                                          unsigned long long p3, float t) {
        const float f0 = M::ToFloat(p0), f1 = M::ToFloat(p1), f2 = M::ToFloat(p2), f3 = M::ToFloat(p3);
        const uint64_t a = M::Trunc(((1.5f * f1 - 0.5f * f0) - 1.5f * f2) + 0.5f * f3);
        const uint64_t b = M::Trunc((2.0f * f2 + (f0 - 2.5f * f1)) - 0.5f * f3);
        const uint64_t k = M::Trunc(0.5f * (f2 - f0));
        const float u = CurveClampParameter(t);
        return M::Trunc(((M::ToFloat(a) * u + M::ToFloat(b)) * u + M::ToFloat(k)) * u + f1);
    }
    static void Scale(unsigned long long&, float) {}
};

namespace CompressedKeysCore {
// The least number of stored bytes a key's value can take: bounds the key count against what the stream
// holds before anything is allocated.
template <class T>
constexpr uint32_t MinValueBytes() {
    if constexpr (requires { KeyframedValueRow<T>::kMinStoredBytes; }) {
        return KeyframedValueRow<T>::kMinStoredBytes;
    } else {
        return 0;
    }
}

// For n >= 2 keys and a time inside them (time[0] <= time < time[n - 1]): lo with time[lo] <= time <
// time[lo + 1]. Key times are mostly even, so the search starts at the key the time's share of the whole span
// points to and gallops from there (doubling steps, then halving): one or two probes for even keys, a halving
// search's count at worst. Whatever the times hold (out of order, not numbers), lo stays in 0 .. n - 2.
inline int FindSegment(const float* times, int n, float time) {
    const int last = n - 1;
    const float span = times[last] - times[0];
    const float share = (time - times[0]) / span * float(last);
    int guess = 0;
    if (share >= float(last - 1)) {
        guess = last - 1;
    } else if (share > 0.0f) {
        guess = static_cast<int>(share);
    }
    int lo, hi;
    if (times[guess] <= time) {
        lo = guess;
        hi = last;
        for (int step = 1; lo + step < last; step *= 2) {
            if (times[lo + step] <= time) {
                lo += step;
            } else {
                hi = lo + step;
                break;
            }
        }
    } else {
        hi = guess;
        lo = 0;
        for (int step = 1; hi - step > 0; step *= 2) {
            if (times[hi - step] <= time) {
                lo = hi - step;
                break;
            }
            hi -= step;
        }
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (times[mid] <= time) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}
}  // namespace CompressedKeysCore

template <class T>
class CompressedKeys : public AnimationValueInterfaceBase {
public:
    using Math = CompressedKeysMath<T>;

    T* mpValues = nullptr;
    float* mpTimes = nullptr;
    uint8_t* mpTangentModes = nullptr;
    uint16_t mNumSamples = 0;
    uint16_t mOwnedArrays = 0;

    CompressedKeys() = default;
    // A copy shares the arrays it does not own and copies the ones its source owns, so that each track
    // releases only its own.
    CompressedKeys(const CompressedKeys& other) : AnimationValueInterfaceBase(other) { CopyFrom(other); }
    CompressedKeys& operator=(const CompressedKeys&) = delete;
    ~CompressedKeys() override { Release(); }

    MetaClassDescription* GetValueClassDescription() override { return MetaClassDescription_Typed<T>::GetMetaClassDescription(); }
    // Reads the stored form (SerializeInAsync): 1 exactly when every byte it expects arrived.
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int version) override {
        return SerializeInAsync(context, version) ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<CompressedKeys>::GetMetaClassDescription();
    }
    const void* GetMetaClassObjPointer() const override { return this; }

    // Reads the stored form from the context's stream; the version is not read. True when the count, every
    // value and time and the code bytes arrived; a count the stream cannot hold, storage the context refuses
    // and a heap array that cannot be had fail before anything is read or written. A failed read leaves an
    // empty track (no keys, nothing owned).
    bool SerializeInAsync(AnimationValueSerializeContext& context, int version);

    // The tangent code of key i (0 Stepped .. 3 Flat).
    int GetTangentCode(int i) const { return mpTangentModes[i / 4] >> (2 * (i % 4)) & 3; }

    // Writes the stored form that SerializeInAsync reads (an animation holding the track writes it so).
    static MetaOpResult WriteStoredForm(AnimationValueInterfaceBase* value, MetaStream* stream);
    // The data buffer bytes a read of that form takes.
    static int32_t StoredDataBytes(AnimationValueInterfaceBase* value) {
        const uint32_t n = static_cast<CompressedKeys*>(value)->mNumSamples;
        if (n == 0) return 0;
        const uint32_t values = CompressedKeysStorage<T>::kInDataBuffer ? (n * sizeof(T) + 3) / 4 * 4 : 0;
        return static_cast<int32_t>(values + n * 4 + ((n + 3) / 4 + 3) / 4 * 4);
    }

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<CompressedKeys>(d, {.mpTypedOps = MetaClassDescription_Typed<CompressedKeys>::GetVirtualVTable()},
                                     META_BASE_CLASS(CompressedKeys, AnimationValueInterfaceBase));
        Animation::RegisterValueWriter(d, {&WriteStoredForm, &StoredDataBytes});
    }

private:
    void Release() {
        if ((mOwnedArrays & eCompressedOwnsValues) != 0) delete[] mpValues;
        if ((mOwnedArrays & eCompressedOwnsTimes) != 0) delete[] mpTimes;
        if ((mOwnedArrays & eCompressedOwnsCodes) != 0) delete[] mpTangentModes;
        mpValues = nullptr;
        mpTimes = nullptr;
        mpTangentModes = nullptr;
        mNumSamples = 0;
        mOwnedArrays = 0;
    }
    // Every array of the copy is its own: values copied one by one (handles counted again), times and codes
    // copied, wherever the source keeps them, so that the copy outlives the animation whose data buffer
    // holds the source's arrays. A copy that cannot get its storage holds no keys.
    void CopyFrom(const CompressedKeys& other) {
        const int n = other.mNumSamples;
        if (n <= 0 || other.mpValues == nullptr || other.mpTimes == nullptr || other.mpTangentModes == nullptr) return;
        const size_t codeBytes = size_t(n + 3) / 4;
        T* values = new (std::nothrow) T[n];
        float* times = new (std::nothrow) float[n];
        uint8_t* codes = new (std::nothrow) uint8_t[codeBytes];
        if (values == nullptr || times == nullptr || codes == nullptr) {
            delete[] values;
            delete[] times;
            delete[] codes;
            return;
        }
        for (int i = 0; i < n; ++i) values[i] = other.mpValues[i];
        std::memcpy(times, other.mpTimes, sizeof(float) * size_t(n));
        std::memcpy(codes, other.mpTangentModes, codeBytes);
        mpValues = values;
        mpTimes = times;
        mpTangentModes = codes;
        mNumSamples = other.mNumSamples;
        mOwnedArrays = eCompressedOwnsValues | eCompressedOwnsTimes | eCompressedOwnsCodes;
    }
};

template <class T>
struct MetaTypeName<CompressedKeys<T>> {
    static constexpr auto value = MetaName{"CompressedKeys<"} + MetaTypeName<T>::value + MetaName{">"};
};

template <class T>
bool CompressedKeys<T>::SerializeInAsync(AnimationValueSerializeContext& context, int) {
    Release();
    MetaStream* stream = context.mpStream;
    if (stream == nullptr || stream->GetBytesLeftToRead() < 2) return false;
    uint16_t count = 0;
    stream->serialize_uint16(count);
    const uint32_t n = count;
    const uint64_t codeBytes = (uint64_t{n} + 3) / 4;
    // Every key takes its time and at least its value's least size; the codes follow.
    if (uint64_t{n} * (4 + CompressedKeysCore::MinValueBytes<T>()) + codeBytes > stream->GetBytesLeftToRead()) return false;

    // The data buffer must hold every piece it is to give (each rounded up to 4 bytes) before any is taken.
    if (n > 0) {
        const uint64_t valueBytes = CompressedKeysStorage<T>::kInDataBuffer ? (uint64_t{n} * sizeof(T) + 3) / 4 * 4 : 0;
        const uint64_t needed = valueBytes + uint64_t{n} * 4 + (codeBytes + 3) / 4 * 4;
        if (context.mpBuffer == nullptr || context.mUsed < 0 || context.mBufferSize < context.mUsed ||
            needed > uint64_t(context.mBufferSize - context.mUsed))
            return false;
    }
    // The pieces, in the order the data buffer hands them out. All are had before any is written: a piece the
    // buffer or the heap refuses fails the read with nothing written. Each starts zeroed.
    void* bufferValues = nullptr;
    if constexpr (CompressedKeysStorage<T>::kInDataBuffer) {
        if (n > 0) {
            bufferValues = context.Allocate(static_cast<int>(n * sizeof(T)));
            if (bufferValues == nullptr) return false;
        }
    }
    auto* times = static_cast<float*>(n > 0 ? context.Allocate(static_cast<int>(n * 4)) : nullptr);
    auto* codes = static_cast<uint8_t*>(n > 0 ? context.Allocate(static_cast<int>(codeBytes)) : nullptr);
    if (n > 0 && (times == nullptr || codes == nullptr)) return false;
    T* values = nullptr;
    bool ownsValues = false;
    if (n > 0) {
        if constexpr (CompressedKeysStorage<T>::kInDataBuffer) {
            std::memset(bufferValues, 0, n * sizeof(T));
            values = static_cast<T*>(bufferValues);
            for (uint32_t i = 0; i < n; ++i) new (&values[i]) T(KeyframedValueRow<T>::Default());
        } else {
            values = new (std::nothrow) T[n];
            if (values == nullptr) return false;
            for (uint32_t i = 0; i < n; ++i) values[i] = KeyframedValueRow<T>::Default();
            ownsValues = true;
        }
        std::memset(times, 0, n * 4);
        std::memset(codes, 0, codeBytes);
    }
    mpValues = values;
    mpTimes = times;
    mpTangentModes = codes;
    mNumSamples = static_cast<uint16_t>(n);
    mOwnedArrays = ownsValues ? eCompressedOwnsValues : 0;

    const MetaStream::ReadMark markBefore = stream->MarkRead();
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
        const uint64_t left = stream->GetBytesLeftToRead();
        if (left < 4 + CompressedKeysCore::MinValueBytes<T>() || left == 0) {
            ok = false;
            break;
        }
        const MetaOpResult read = CompressedKeysValueIO<T>::Serialize(values[i], stream);
        if (read != eMetaOpResultSuccess || stream->ReadFailedSince(markBefore, "compressed keys") ||
            stream->GetBytesLeftToRead() < 4) {
            ok = false;
            break;
        }
        stream->serialize_float(times[i]);
    }
    if (ok && codeBytes > 0) ok = stream->ReadData(codes, static_cast<unsigned>(codeBytes)) == codeBytes;
    if (!ok) Release();
    return ok;
}

template <class T>
MetaOpResult CompressedKeys<T>::WriteStoredForm(AnimationValueInterfaceBase* value, MetaStream* stream) {
    auto* keys = static_cast<CompressedKeys*>(value);
    uint16_t count = keys->mNumSamples;
    stream->serialize_uint16(count);
    for (uint32_t i = 0; i < count; ++i) {
        const MetaOpResult result = CompressedKeysValueIO<T>::Serialize(keys->mpValues[i], stream);
        if (result != eMetaOpResultSuccess) return result;
        stream->serialize_float(keys->mpTimes[i]);
    }
    if (count > 0) stream->WriteData(keys->mpTangentModes, (count + 3u) / 4u);
    return eMetaOpResultSuccess;
}

template <class T>
void CompressedKeys<T>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    if constexpr (kIsHandleValue<T>) {
        static_assert(sizeof(T) == sizeof(HandleBase), "a typed handle is a HandleBase");
        HandleKeyView keys;
        keys.mCount = mNumSamples;
        keys.mpTimes = reinterpret_cast<const uint8_t*>(mpTimes);
        keys.mTimeStride = sizeof(float);
        keys.mpHandles = reinterpret_cast<const uint8_t*>(static_cast<const HandleBase*>(mpValues));
        keys.mHandleStride = sizeof(T);
        keys.mpCodes = mpTangentModes;
        HandleKeyTrack::Write(*this, keys, HandleKeyTrack::ChooseKey(keys, time),
                              *static_cast<ComputedValue<HandleBase>*>(out), *contribution);
        return;
    }
    auto& result = *static_cast<ComputedValue<T>*>(out);
    const int n = mNumSamples;
    const auto write = [&](const T& value) {
        if ((GetFlags() & eAdditive) == 0) {
            result.mValue = value;
            KeyframedValueCore::SetContribution(result, *contribution);
            return;
        }
        result.mAdditiveValue = value;
        if constexpr (Math::kScalesAdditive) {
            if (!(*contribution >= kKeyframedUnscaledContribution)) Math::Scale(result.mAdditiveValue, *contribution);
        }
        KeyframedValueCore::SetContribution(result, 0.0f);
    };
    if (n == 0) {
        if ((GetFlags() & eAdditive) == 0) {
            result.mValue = Math::Zero(false);
        } else {
            result.mAdditiveValue = Math::Zero(true);
        }
        KeyframedValueCore::SetContribution(result, 0.0f);
        return;
    }
    if (n == 1 || time < mpTimes[0]) {
        write(mpValues[0]);
        return;
    }
    if (time >= mpTimes[n - 1]) {
        write(mpValues[n - 1]);
        return;
    }
    const int lo = CompressedKeysCore::FindSegment(mpTimes, n, time);
    const int hi = lo + 1;
    const int f = GetTangentCode(lo);
    const int g = GetTangentCode(hi);
    const T& p1 = mpValues[lo];
    const T& p2 = mpValues[hi];
    const float gap = mpTimes[hi] - mpTimes[lo];
    const float u = (time - mpTimes[lo]) * (gap > 0.0001f ? 1.0f / gap : 0.0f);
    if (f == 1 && g == 1) {
        write(Math::Linear(p1, p2, u));
        return;
    }
    if (f == 0) {
        write(p1);
        return;
    }
    const T p0 = f == 3 ? p2 : f == 2 ? (hi >= 2 ? mpValues[hi - 2] : p1) : Math::Reflect(p1, p2);
    const T p3 = g == 3 ? p1 : g == 2 ? (hi + 1 < n ? mpValues[hi + 1] : p2) : Math::Reflect(p2, p1);
    write(Math::SplinePoint(p0, p1, p2, p3, u));
}
