#include "animation/KeyframedValueSerializer.h"

#include <cmath>
#include <cstring>

#include "animation/KeyframedValue.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaValueOperations.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

// A stored key without its value: time (4), interpolation flag (1), tangent mode (4).
constexpr uint64_t kStoredKeyFieldsBytes = 9;

MetaOpResult Damaged(MetaStream& stream, const char* what) {
    String message("keyframed value: ");
    message.append(std::string_view(what));
    stream.Error(eMetaStreamError_Error, message);
    return eMetaOpResultFailure;
}

// The stored form of a value type whose values always take the same bytes, as steps that read those bytes
// straight into a value: copies of memory images, bools ("1" or "0") and the size blocks of members, whose
// sizes are then known. Built from the type's description; a type with any other part (texts, symbols,
// containers, serializers of its own) has none. Reading by it gives what the type's own reading gives, as
// long as every bool byte and block size is the expected one; the reader falls back to the type's
// serializer for a value where one is not.
class StoredImage {
public:
    enum Kind : uint8_t { eCopy, eBool, eBlock };
    struct Step {
        Kind mKind;
        uint32_t mOffset;  // in the value (copy, bool)
        uint32_t mBytes;   // bytes copied, or the expected block size
    };

    // False when the type's stored form is not a fixed image.
    bool Build(const MetaClassDescription* type) { return Add(type, 0, 0); }

    // The types read member by member: the stream must hold their running layouts.
    bool LayoutsMatch(MetaStream& stream) const {
        if ((stream.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch) != 0) return true;
        for (int i = 0; i < mTypeCount; ++i) {
            const MetaVersionInfo* stored = stream.GetStreamVersion(mTypes[i]);
            const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(mTypes[i]);
            if (stored == nullptr || compiled == nullptr || stored->mVersionCrc != compiled->mVersionCrc) return false;
        }
        return true;
    }

    // Reads one stored value from `bytes` (Bytes() of them) into `value`; false, with the value partly
    // written, when a bool byte or a block size is not the expected one.
    bool Read(const uint8_t* bytes, char* value) const {
        for (int i = 0; i < mCount; ++i) {
            const Step& step = mSteps[i];
            switch (step.mKind) {
                case eCopy:
                    std::memcpy(value + step.mOffset, bytes, step.mBytes);
                    bytes += step.mBytes;
                    break;
                case eBool:
                    if (*bytes != '0' && *bytes != '1') return false;
                    value[step.mOffset] = *bytes == '1';
                    bytes += 1;
                    break;
                case eBlock: {
                    uint32_t size = 0;
                    std::memcpy(&size, bytes, 4);
                    if (size != step.mBytes) return false;
                    bytes += 4;
                    break;
                }
            }
        }
        return true;
    }

    uint32_t Bytes() const { return mBytes; }

    // The bytes of a value stored as one image of the whole value (a number, a vector), or 0.
    uint32_t WholeCopyBytes() const {
        return mCount == 1 && mSteps[0].mKind == eCopy && mSteps[0].mOffset == 0 ? mSteps[0].mBytes : 0;
    }

private:
    static constexpr int kMaxSteps = 32;
    static constexpr int kMaxTypes = 8;
    static constexpr int kMaxDepth = 8;

    bool Add(const MetaClassDescription* type, uint32_t offset, int depth) {
        if (type == nullptr || depth > kMaxDepth) return false;
        const MetaOperation own = type->GetOperationSpecialization(eMetaOpSerializeAsync);
        if (own != nullptr) {
            if (Meta::IsMemoryImageSerializeAsync(own)) return AddCopy(offset, type->mClassSize);
            if (type == GetMetaClassDescription_bool()) return AddStep({eBool, offset, 1}, 1);
            if (own == &MetaValueOperations::SerializeFloats<Vector3, &Vector3::x, &Vector3::y, &Vector3::z>)
                return AddCopy(offset, 12);
            if (own == &MetaValueOperations::SerializeFloats<Quaternion, &Quaternion::x, &Quaternion::y,
                                                             &Quaternion::z, &Quaternion::w>)
                return AddCopy(offset, 16);
            return false;
        }
        // The generic serializer: its members in order, each in a block unless either says otherwise.
        if ((type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNotSerialized) != 0) return false;
        if (mTypeCount == kMaxTypes) return false;
        mTypes[mTypeCount++] = type;
        for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
            if (!IsMemberSerialized(m)) continue;
            if (m->mOffset < 0) return false;
            const uint32_t at = offset + static_cast<uint32_t>(m->mOffset);
            if (!IsMemberBlocked(m)) {
                if (!Add(m->mpMemberType, at, depth + 1)) return false;
                continue;
            }
            const int block = mCount;
            const uint32_t before = mBytes;
            if (!AddStep({eBlock, 0, 0}, 4)) return false;
            if (!Add(m->mpMemberType, at, depth + 1)) return false;
            mSteps[block].mBytes = mBytes - before;  // a block size counts itself
        }
        return true;
    }

    bool AddCopy(uint32_t offset, uint32_t bytes) {
        if (bytes == 0) return true;
        // Back to back with the copy before: one copy.
        if (mCount > 0 && mSteps[mCount - 1].mKind == eCopy &&
            mSteps[mCount - 1].mOffset + mSteps[mCount - 1].mBytes == offset) {
            mSteps[mCount - 1].mBytes += bytes;
            mBytes += bytes;
            return true;
        }
        return AddStep({eCopy, offset, bytes}, bytes);
    }

    bool AddStep(const Step& step, uint32_t bytes) {
        if (mCount == kMaxSteps) return false;
        mSteps[mCount++] = step;
        mBytes += bytes;
        return true;
    }

    Step mSteps[kMaxSteps];
    int mCount = 0;
    uint32_t mBytes = 0;
    const MetaClassDescription* mTypes[kMaxTypes];
    int mTypeCount = 0;
};

class DirectReader {
public:
    DirectReader(MetaStream& stream, const KeyframedValueParts& parts)
        : mStream(stream),
          mParts(parts),
          mpValueType(parts.mpTypeInfo->mpGetValueDescription()),
          mMarkBefore(stream.MarkRead()) {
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
        if (!ReadBound(mParts.mpMinVal) || !ReadBound(mParts.mpMaxVal))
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

        mStride = samples.GetElementOps().mSize;
        mValueOffset = mParts.mpTypeInfo->mValueOffset;
        mpSlots = static_cast<char*>(samples.mpStorage);
        StoredImage image;
        const bool fixed = image.Build(mpValueType) && image.LayoutsMatch(mStream);
        const int built = fixed ? ReadFixedKeys(image, count) : ReadKeys(0, count);
        if (mpPrevious != nullptr) mpPrevious->mRecipTimeToNextSample = 1.0f;
        if (built == count) return eMetaOpResultSuccess;
        // Only the keys read whole stay.
        samples.Clear(built);
        return Damaged(mStream, "a key cannot be read");
    }

private:
    static constexpr uint32_t kChunkBytes = 4096;

    bool Fits(uint64_t bytes) const { return mStream.GetBytesLeftToRead() >= bytes; }

    // A bound: its block size (unless the type is stored without one), then the value.
    bool ReadBound(void* value) {
        if (!Fits(mValueBytes)) return false;
        if (mbBlocked) {
            uint32_t ignored = 0;
            mStream.serialize_uint(ignored);
        }
        return ReadValue(value);
    }

    bool ReadValue(void* value) {
        if (mRead(value, mpValueType, nullptr, &mStream) != eMetaOpResultSuccess) return false;
        return !mStream.ReadFailedSince(mMarkBefore, "keyframed samples");
    }

    KeyframedSampleFields* KeyAt(int index) const {
        return reinterpret_cast<KeyframedSampleFields*>(mpSlots + size_t(index) * mStride);
    }

    // The reciprocal of the previous key, now that the next one's time is known.
    void Chain(KeyframedSampleFields* key) {
        if (mpPrevious != nullptr) {
            const float gap = key->mTime - mpPrevious->mTime;
            mpPrevious->mRecipTimeToNextSample = gap > KeyframedValueCore::kMinimumKeyGap ? 1.0f / gap : 0.0f;
        }
        mpPrevious = key;
    }

    // Keys first .. end-1 through the stream's calls and the value type's serializer; the index of the first
    // key that could not be read, or end.
    int ReadKeys(int first, int end) {
        const uint64_t keyBytes = kStoredKeyFieldsBytes + mValueBytes;
        for (int i = first; i < end; ++i) {
            if (!Fits(keyBytes)) return i;
            KeyframedSampleFields* key = KeyAt(i);
            mStream.serialize_float(key->mTime);
            mStream.serialize_bool(key->mbInterpolateToNextKey);
            int mode = 0;
            mStream.serialize_int(mode);
            key->mTangentMode = mode;
            if (mbBlocked) {
                uint32_t ignored = 0;
                mStream.serialize_uint(ignored);
            }
            if (!ReadValue(reinterpret_cast<char*>(key) + mValueOffset)) return i;
            Chain(key);
        }
        return end;
    }

    // Keys of a value type with a fixed stored image, taken from the stream a chunk at a time. A key that is
    // not as expected (an older bool form, another block size) is read again through ReadKeys.
    int ReadFixedKeys(const StoredImage& image, int count) {
        // A value that is one image of a common size is copied with a size the compiler knows: a copy of
        // unknown size is a library call for every key.
        switch (image.WholeCopyBytes()) {
            case 4: return ReadFixedKeysBy<&CopyValue<4>>(image, count);
            case 8: return ReadFixedKeysBy<&CopyValue<8>>(image, count);
            case 12: return ReadFixedKeysBy<&CopyValue<12>>(image, count);
            case 16: return ReadFixedKeysBy<&CopyValue<16>>(image, count);
            default: return ReadFixedKeysBy<&ReadImage>(image, count);
        }
    }

    using ValueReader = bool (*)(const StoredImage& image, const uint8_t* bytes, char* value);

    template <uint32_t kBytes>
    static bool CopyValue(const StoredImage&, const uint8_t* bytes, char* value) {
        std::memcpy(value, bytes, kBytes);
        return true;
    }

    static bool ReadImage(const StoredImage& image, const uint8_t* bytes, char* value) {
        return image.Read(bytes, value);
    }

    template <ValueReader kReadValue>
    int ReadFixedKeysBy(const StoredImage& image, int count) {
        const uint32_t keyBytes = uint32_t(kStoredKeyFieldsBytes) + (mbBlocked ? 4u : 0u) + image.Bytes();
        if (keyBytes > kChunkBytes) return ReadKeys(0, count);
        uint8_t chunk[kChunkBytes];
        const int keysPerChunk = int(kChunkBytes / keyBytes);
        int i = 0;
        while (i < count) {
            const int n = count - i < keysPerChunk ? count - i : keysPerChunk;
            const uint64_t start = mStream.GetPos();
            const unsigned want = unsigned(n) * keyBytes;
            if (mStream.ReadData(chunk, want) != want) {
                mStream.SetPos(start);
                return ReadKeys(i, count);
            }
            int taken = n;
            const uint8_t* p = chunk;
            for (int j = 0; j < n; ++j, p += keyBytes) {
                KeyframedSampleFields* key = KeyAt(i + j);
                std::memcpy(&key->mTime, p, 4);
                std::memcpy(&key->mTangentMode, p + 5, 4);
                const uint8_t* value = p + kStoredKeyFieldsBytes + (mbBlocked ? 4 : 0);
                char* slot = reinterpret_cast<char*>(key) + mValueOffset;
                if ((p[4] != '0' && p[4] != '1') || !kReadValue(image, value, slot)) {
                    // This key the long way; the next chunk starts after it.
                    mStream.SetPos(start + uint64_t(j) * keyBytes);
                    if (ReadKeys(i + j, i + j + 1) != i + j + 1) return i + j;
                    taken = j + 1;
                    break;
                }
                key->mbInterpolateToNextKey = p[4] == '1';
                Chain(key);
            }
            i += taken;
        }
        return count;
    }

    MetaStream& mStream;
    const KeyframedValueParts& mParts;
    MetaClassDescription* mpValueType;
    MetaStream::ReadMark mMarkBefore;
    MetaOperation mRead = nullptr;
    bool mbBlocked = true;
    uint32_t mValueBytes = 0;
    uint32_t mStride = 0;
    uint32_t mValueOffset = 0;
    char* mpSlots = nullptr;
    KeyframedSampleFields* mpPrevious = nullptr;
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
