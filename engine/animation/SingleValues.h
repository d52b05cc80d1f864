#pragma once

#include <cstdint>

#include "animation/AnimatedValueInterface.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"

// A constant Vector3 of an animation. Stored as one 32-bit word: 0xFFFFFFFF escapes to a full Vector3 (three
// floats) after it; any other word packs x, y and z as 10-bit codes in bits 0-9, 10-19 and 20-29, each
// q * 2B / 1023 - B, with bits 30-31 choosing the bound B from kMaxBounds (1.0, 1.5, 2.0; 3 gives B = 0).
// Writing stores the escape form, which keeps the value exactly.
class SingleVector3Value : public AnimationValueInterfaceBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"SingleVector3Value"};
    static const float kMaxBounds[3];
    static constexpr uint32_t kEscape = 0xFFFFFFFFu;

    Vector3 mValue = Vector3(0.0f, 0.0f, 0.0f);

    MetaClassDescription* GetValueClassDescription() override;
    // The value with the contribution; additive: the value scaled by a contribution below 0.99999, with
    // contribution 0. The controller and the time are not read.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    bool IsPoseValue() override { return true; }
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // The vector a packed word (not the escape) stands for.
    static Vector3 Unpack(uint32_t word);

    // Operation 74: reads the packed or escaped form, writes the escaped form. 1, or 0 when the stream
    // cannot deliver the word or the escaped vector (the value is then left as it was).
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// A constant rotation of an animation, stored as one 32-bit word (Quaternion::Compress).
class SingleQuaternionValue : public AnimationValueInterfaceBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"SingleQuaternionValue"};

    Quaternion mValue = Quaternion::kIdentity;

    MetaClassDescription* GetValueClassDescription() override;
    // As SingleVector3Value; an additive rotation is slerped from the identity by a contribution below
    // 0.99999.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    bool IsPoseValue() override { return true; }
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Operation 74: one packed word in either direction. 1, or 0 when a read finds no word.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
