#include "mesh/CompressedVertexKeys.h"

#include <algorithm>

#include "animation/ComputedValue.h"
#include "mesh/VertexCompress.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "stream/MetaStream.h"

namespace {

template <class T>
int VertexKeysDecodeAbsolute(char* dst, int count, BitBuffer& bits) {
    if constexpr (std::is_same_v<T, ZqNormalSampleData>)
        return VertexDecompressNormal(dst, count, 12, bits);
    else
        return VertexDecompressPosition(dst, count, 12, bits);
}

template <class T>
int VertexKeysDecodeRelative(char* dst, const char* base, int count, BitBuffer& bits) {
    if constexpr (std::is_same_v<T, ZqNormalSampleData>)
        return VertexDecompressNormalRelative(dst, base, count, 12, 12, bits);
    else
        return VertexDecompressPositionRelative(dst, base, count, 12, 12, bits);
}

}  // namespace

template <class T>
CompressedVertexKeys<T>::CompressedVertexKeys(const CompressedVertexKeys& other)
    : AnimationValueInterfaceBase(other),
      mTimeKeys(other.mTimeKeys),
      mFrame(other.mFrame),
      mNextFrame(other.mNextFrame),
      mNumSamples(other.mNumSamples),
      mVertsPerFrame(other.mVertsPerFrame),
      mFrameIndex(other.mFrameIndex),
      mbDamaged(other.mbDamaged) {
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(other.mBitBuffer.GetBuffer()), other.mBitBuffer.GetSizeInBits() / 8);
    mBitBuffer.SetPosition(int(other.mBitBuffer.GetPosition()));
}

template <class T>
MetaOpResult CompressedVertexKeys<T>::SerializeIn(AnimationValueSerializeContext& context, int) {
    mbDamaged = true;
    MetaStream* stream = context.mpStream;
    if (stream == nullptr) return eMetaOpResultFailure;
    uint16_t bytes = 0, samples = 0, verts = 0;
    stream->serialize_uint16(bytes);
    if (bytes > stream->GetBytesLeftToRead()) return eMetaOpResultFailure;
    auto* frames = static_cast<uint8_t*>(context.Allocate(bytes));
    if (frames == nullptr) return eMetaOpResultFailure;
    if (bytes > 0) stream->serialize_bytes(frames, bytes);
    stream->serialize_uint16(samples);
    stream->serialize_uint16(verts);
    if (mTimeKeys.SerializeIn(context) != 1) return eMetaOpResultFailure;
    return SetStreams(frames, bytes, samples, verts, mTimeKeys.GetStreamBytes(), mTimeKeys.GetStreamSize())
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}

template <class T>
bool CompressedVertexKeys<T>::SetStreams(const uint8_t* frames, uint32_t frameBytes, int numSamples, int vertsPerFrame,
                                         const uint8_t* times, uint32_t timeBytes) {
    mTimeKeys.SetStream(times, timeBytes);
    mBitBuffer.SetBuffer(const_cast<uint8_t*>(frames), frames != nullptr ? frameBytes : 0);
    mNumSamples = uint16_t(std::clamp(numSamples, 0, 0xFFFF));
    mVertsPerFrame = uint16_t(std::clamp(vertsPerFrame, 0, 0xFFFF));
    mbDamaged = mNumSamples == 0 || !mTimeKeys.Validate(mNumSamples);
    if (!mbDamaged) Initialize();
    return !mbDamaged;
}

template <class T>
bool CompressedVertexKeys<T>::DecodeRelative() {
    T* next = mNextFrame._GetData();
    const T* base = static_cast<const T*>(mFrame._GetConstData());
    if (next == nullptr || base == nullptr || !next->SetNumVerts(mVertsPerFrame) || base->mNumVerts < mVertsPerFrame)
        return false;
    return VertexKeysDecodeRelative<T>(next->mpData, base->mpData, mVertsPerFrame, mBitBuffer) == 1;
}

template <class T>
void CompressedVertexKeys<T>::Initialize() {
    mFrameIndex = 0;
    mBitBuffer.ClearError();
    mBitBuffer.SetPosition(0);
    T* frame = mFrame._GetData();
    if (frame == nullptr || !frame->SetNumVerts(mVertsPerFrame) ||
        VertexKeysDecodeAbsolute<T>(frame->mpData, mVertsPerFrame, mBitBuffer) != 1) {
        mbDamaged = true;
        return;
    }
    if (mNumSamples < 2) {
        mNextFrame = mFrame;
        return;
    }
    if (!DecodeRelative()) mbDamaged = true;
}

template <class T>
void CompressedVertexKeys<T>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    auto& result = *static_cast<ComputedValue<Sample>*>(out);
    if (mbDamaged) {
        result.mContribution = 0.0f;
        return;
    }
    float t0 = 0.0f, t1 = 0.0f;
    const int k = mTimeKeys.SetTime(time, mNumSamples, t0, t1);
    if (k < mFrameIndex) Initialize();
    while (!mbDamaged && mFrameIndex < k && mFrameIndex + 2 < mNumSamples) {
        mFrame.Swap(mNextFrame);
        if (!DecodeRelative()) mbDamaged = true;
        ++mFrameIndex;
    }
    if (mbDamaged) {
        result.mContribution = 0.0f;
        return;
    }
    if (k + 1 < mNumSamples) {
        float u = std::max(time - t0, 0.0f);
        u = t1 != t0 ? u / (t1 - t0) : std::min(u, 1.0f);
        result.mValue.Copy(mFrame);
        if (T* data = result.mValue._GetData()) data->BlendAccumulate(*mNextFrame._GetConstData(), u, 0);
    } else {
        result.mValue.Copy(mNextFrame);
    }
    result.mContribution = contribution[0];
}

template class CompressedVertexKeys<ZqPositionSampleData>;
template class CompressedVertexKeys<ZqNormalSampleData>;

MetaClassDescription* CompressedVertexPositionKeys::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<CompressedVertexPositionKeys>::GetMetaClassDescription();
}

void CompressedVertexPositionKeys::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedVertexPositionKeys>(
        d, {.mpTypedOps = MetaClassDescription_Typed<CompressedVertexPositionKeys>::GetVirtualVTable()},
        META_BASE_CLASS(CompressedVertexPositionKeys, AnimationValueInterfaceBase));
}

MetaClassDescription* CompressedVertexNormalKeys::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<CompressedVertexNormalKeys>::GetMetaClassDescription();
}

void CompressedVertexNormalKeys::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<CompressedVertexNormalKeys>(
        d, {.mpTypedOps = MetaClassDescription_Typed<CompressedVertexNormalKeys>::GetVirtualVTable()},
        META_BASE_CLASS(CompressedVertexNormalKeys, AnimationValueInterfaceBase));
}

VH_DEFINE_STARTUP_REGISTRATION(CompressedVertexNormalKeys)
VH_DEFINE_STARTUP_REGISTRATION(CompressedVertexPositionKeys)
