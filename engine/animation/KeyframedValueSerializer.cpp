#include "animation/KeyframedValueSerializer.h"

#include <cmath>

#include "animation/KeyframedValue.h"
#include "reflection/MetaDefaultOperations.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

// A stored key without its value: time (4), interpolation flag (1), tangent mode (4).
constexpr uint64_t kStoredKeyFieldsBytes = 9;
// Two keys closer than this are one instant: the reciprocal of their gap is 0.
constexpr float kMinimumKeyGap = 0.0001f;

MetaOpResult Damaged(MetaStream& stream, const char* what) {
    String message("keyframed value: ");
    message.append(std::string_view(what));
    stream.Error(eMetaStreamError_Error, message);
    return eMetaOpResultFailure;
}

class DirectReader {
public:
    DirectReader(MetaStream& stream, const KeyframedValueParts& parts)
        : mStream(stream),
          mParts(parts),
          mpValueType(parts.mpTypeInfo->mpGetValueDescription()),
          mErrorsBefore(stream.GetErrors().size()) {
        mRead = mpValueType->GetOperationSpecialization(eMetaOpSerializeAsync);
        if (mRead == nullptr) mRead = &Meta::MetaOperation_SerializeAsync;
        mbBlocked = (mpValueType->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNoBlock) == 0;
        mValueBytes = (mbBlocked ? 4u : 0u) + parts.mpTypeInfo->mMinStoredValueBytes;
    }

    MetaOpResult Read() {
        // Two block sizes (the typed value base and its own base), the name and the flag word.
        if (!Fits(4 + 4 + 8 + 4)) return Damaged(mStream, "the stream ends before the name");
        uint32_t ignored = 0;
        mStream.serialize_uint(ignored);
        mStream.serialize_uint(ignored);
        mStream.serialize_Symbol(mParts.mpValue->mName);
        int flags = 0;
        mStream.serialize_int(flags);
        mParts.mpValue->mFlags = flags;
        if (!ReadValue(mParts.mpMinVal) || !ReadValue(mParts.mpMaxVal))
            return Damaged(mStream, "a bound cannot be read");

        if (!Fits(4 + 4)) return Damaged(mStream, "the stream ends before the keys");
        mStream.serialize_uint(ignored);  // the block size of the key array
        int count = 0;
        mStream.serialize_int(count);
        if (count <= 0) return eMetaOpResultSuccess;
        const uint64_t keyBytes = kStoredKeyFieldsBytes + mValueBytes;
        if (uint64_t(count) > mStream.GetBytesLeftToRead() / keyBytes)
            return Damaged(mStream, "more keys than the bytes left can hold");
        DCArrayBase& samples = *mParts.mpSamples;
        if (!samples.AllocateElements(count)) return eMetaOpResultOutOfMemory;

        const uint32_t stride = samples.GetElementOps().mSize;
        const uint32_t valueOffset = mParts.mpTypeInfo->mValueOffset;
        char* slot = static_cast<char*>(samples.mpStorage);
        KeyframedSampleFields* previous = nullptr;
        int built = 0;
        for (; built < count; ++built, slot += stride) {
            if (!Fits(keyBytes)) break;
            auto* key = reinterpret_cast<KeyframedSampleFields*>(slot);
            mStream.serialize_float(key->mTime);
            mStream.serialize_bool(key->mbInterpolateToNextKey);
            int mode = 0;
            mStream.serialize_int(mode);
            key->mTangentMode = mode;
            if (mbBlocked) mStream.serialize_uint(ignored);
            if (!ReadValueHere(slot + valueOffset)) break;
            if (previous != nullptr) {
                const float gap = key->mTime - previous->mTime;
                previous->mRecipTimeToNextSample = gap > kMinimumKeyGap ? 1.0f / gap : 0.0f;
            }
            previous = key;
        }
        if (previous != nullptr) previous->mRecipTimeToNextSample = 1.0f;
        if (built == count) return eMetaOpResultSuccess;
        // Only the keys read whole stay.
        samples.Clear(built);
        return Damaged(mStream, "a key cannot be read");
    }

private:
    bool Fits(uint64_t bytes) const { return mStream.GetBytesLeftToRead() >= bytes; }

    // A bound: its block size (unless the type is stored without one), then the value.
    bool ReadValue(void* value) {
        if (!Fits(mValueBytes)) return false;
        if (mbBlocked) {
            uint32_t ignored = 0;
            mStream.serialize_uint(ignored);
        }
        return ReadValueHere(value);
    }

    bool ReadValueHere(void* value) {
        if (mRead(value, mpValueType, nullptr, &mStream) != eMetaOpResultSuccess) return false;
        return mStream.GetErrors().size() == mErrorsBefore;
    }

    MetaStream& mStream;
    const KeyframedValueParts& mParts;
    MetaClassDescription* mpValueType;
    size_t mErrorsBefore;
    MetaOperation mRead = nullptr;
    bool mbBlocked = true;
    uint32_t mValueBytes = 0;
};

}  // namespace

MetaOpResult KeyFramedValueSerializerAsync(void* object, const MetaClassDescription* description,
                                           const MetaMemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || description == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsWrite()) return Meta::MetaOperation_SerializeAsync(object, description, member, stream);

    // The keyframed value's editing interface is its first base, at the start of the object.
    auto* value = static_cast<KeyframedValueInterface*>(object);
    const KeyframedValueParts parts = value->GetKeyframedParts();
    if (parts.mpValue == nullptr || parts.mpSamples == nullptr || parts.mpTypeInfo == nullptr)
        return eMetaOpResultFailure;

    const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(description);
    const MetaVersionInfo* stored = stream->GetStreamVersion(description);
    const bool direct = stream->GetStreamType() == 0 && compiled != nullptr && stored != nullptr &&
                        stored->mVersionCrc == compiled->mVersionCrc;
    if (!direct) {
        const MetaOpResult result = Meta::MetaOperation_SerializeAsync(object, description, member, stream);
        value->Update();
        return result;
    }
    return DirectReader(*stream, parts).Read();
}

namespace {

uint32_t AllOnes(int bits) {
    if (bits <= 0) return 0;
    if (bits >= 32) return 0xFFFFFFFFu;
    return (1u << bits) - 1u;
}

float Decoded(uint32_t code, float range, float maxF) {
    return static_cast<float>(code) * range / maxF;
}

}  // namespace

uint32_t CompressBounds(float value, int bits, float range) {
    const uint32_t max = AllOnes(bits);
    const float maxF = static_cast<float>(max);
    const float scaled = (range != 0.0f && !std::isnan(range)) ? (value / range) * maxF : 0.0f;
    // A quotient that no 64-bit integer holds (infinite, not a number) starts the search at 0; a negative
    // estimate wraps to a large unsigned code.
    int64_t truncated = 0;
    if (std::fabs(scaled) < 9.2e18f) truncated = static_cast<int64_t>(scaled);
    uint32_t code = static_cast<uint32_t>(static_cast<uint64_t>(truncated));
    if (code > max) code = max;
    if (code >= max || !(Decoded(code, range, maxF) < value)) return code;
    // The first code above the estimate whose bound is not below value, found by halving: for a range of 0 or
    // more the decoded bound grows with the code; for a negative range it shrinks, so none above reaches value.
    if (!(range >= 0.0f)) return max;
    uint32_t below = code;  // decodes below value
    uint32_t reaches = max;  // the answer when no smaller code reaches value
    while (reaches - below > 1) {
        const uint32_t middle = below + (reaches - below) / 2;
        if (Decoded(middle, range, maxF) < value) {
            below = middle;
        } else {
            reaches = middle;
        }
    }
    return reaches;
}

float DecompressBounds(uint32_t code, int bits, float range) {
    const uint32_t max = AllOnes(bits);
    if (code == max) return range;
    if (code == 0) return 0.0f;
    float bound = static_cast<float>(code & max) * range / static_cast<float>(max);
    if (!(bound > 0.0f)) bound = 0.0f;
    if (bound - range >= 0.0f) return range;
    return bound;
}
