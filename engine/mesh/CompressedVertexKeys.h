#pragma once
// Compressed vertex-animation values: a bit stream of frames of positions or normals (the first absolute,
// every later one relative to the one before it, mesh/VertexCompress.h) decoded in order as playback moves
// forward, blended linearly between two consecutive frames, over a compressed time track. docs/mesh.md,
// "Compressed vertex keys".

#include <cstdint>

#include "animation/AnimatedValueInterface.h"
#include "animation/BitBuffer.h"
#include "animation/CompressedTimeKeys.h"
#include "mesh/ZqVertexBufferSample.h"

template <class T>
class CompressedVertexKeys : public AnimationValueInterfaceBase {
public:
    using Sample = ZqVertexBufferSample<T, ZqHeapAllocator>;

    CompressedVertexKeys() = default;
    // Copies the stream state; both values read the same bytes and share the decoded frames.
    CompressedVertexKeys(const CompressedVertexKeys& other);
    CompressedVertexKeys& operator=(const CompressedVertexKeys&) = delete;
    ~CompressedVertexKeys() override = default;

    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<Sample>::GetMetaClassDescription();
    }
    // A u16 byte count and the frame bytes (from the context's buffer), u16 frames, u16 vertices per frame,
    // then the time track; decodes frames 0 and 1. 0 when the stream cannot deliver them, the time track does
    // not hold the frames' times or a frame does not decode.
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int unused) override;
    // The frame pair around `time` blended into a ComputedValue<Sample>'s value with contribution[0]; frames
    // are decoded forward, from the first again when the time goes back. A damaged value writes contribution 0.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;

    // Takes streams that the caller keeps alive (tests, tools) and decodes frames 0 and 1; false when damaged.
    bool SetStreams(const uint8_t* frames, uint32_t frameBytes, int numSamples, int vertsPerFrame,
                    const uint8_t* times, uint32_t timeBytes);
    // Frame index 0: frames 0 and 1 decoded again.
    void Initialize();
    bool IsDamaged() const { return mbDamaged; }
    const Sample& GetFrame() const { return mFrame; }
    const Sample& GetNextFrame() const { return mNextFrame; }
    int GetFrameIndex() const { return mFrameIndex; }

protected:
    // The next frame decoded into mNextFrame relative to mFrame.
    bool DecodeRelative();

    CompressedTimeKeys mTimeKeys;
    BitBuffer mBitBuffer;
    Sample mFrame;
    Sample mNextFrame;
    uint16_t mNumSamples = 0;
    uint16_t mVertsPerFrame = 0;
    uint16_t mFrameIndex = 0;
    bool mbDamaged = true;
};

class CompressedVertexPositionKeys : public CompressedVertexKeys<ZqPositionSampleData> {
public:
    static constexpr char kMetaTypeName[] = "CompressedVertexPositionKeys";
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    // The member "Baseclass_AnimationValueInterfaceBase"; no SerializeAsync (the keys read through SerializeIn).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

class CompressedVertexNormalKeys : public CompressedVertexKeys<ZqNormalSampleData> {
public:
    static constexpr char kMetaTypeName[] = "CompressedVertexNormalKeys";
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
