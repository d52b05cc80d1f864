#pragma once

#include "animation/KeyframedMath.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/math/Curve.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"

class PlaybackController;

// A chore's keyed path: where an agent stands over time (the keyframed transform it derives from) and, in a
// second keyed track, what it faces meanwhile (another agent, a bone of one, or along the path) and how quickly
// it turns. Named "pathDistanceNode", so the agent's mover mixes it as the agent's absolute placement. Main
// thread only.
class CompressedPathBlockingValue : public KeyframedValue<Transform> {
public:
    static constexpr char kMetaTypeName[] = "CompressedPathBlockingValue";

    // What the agent faces from one key on. The numeric part (offset and damping) takes part in the keyed
    // track's arithmetic; every result carries the names of its left operand.
    struct CompressedPathInfoKey {
        static constexpr char kMetaTypeName[] = "CompressedPathBlockingValue::CompressedPathInfoKey";

        Symbol mFocusAgentName;      // empty: face along the path
        Symbol mFocusAgentBoneName;  // empty: the focus agent's node
        Vector3 mFocusAgentOffset{0.0f, 0.0f, 0.0f};  // in the focus node's rotated frame
        float mfDampingFactor = 12.5f;  // the fraction turned per second of frame time (at most 1 per frame)

        CompressedPathInfoKey operator+(const CompressedPathInfoKey& o) const {
            CompressedPathInfoKey r(*this);
            r.mFocusAgentOffset = mFocusAgentOffset + o.mFocusAgentOffset;
            r.mfDampingFactor = mfDampingFactor + o.mfDampingFactor;
            return r;
        }
        CompressedPathInfoKey operator-(const CompressedPathInfoKey& o) const {
            CompressedPathInfoKey r(*this);
            r.mFocusAgentOffset = mFocusAgentOffset - o.mFocusAgentOffset;
            r.mfDampingFactor = mfDampingFactor - o.mfDampingFactor;
            return r;
        }
        CompressedPathInfoKey operator*(float f) const {
            CompressedPathInfoKey r(*this);
            r.mFocusAgentOffset = mFocusAgentOffset * f;
            r.mfDampingFactor = mfDampingFactor * f;
            return r;
        }

        // Members "mFocusAgentName", "mFocusAgentBoneName", "mFocusAgentOffset", "mfDampingFactor".
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };
    using InfoKey = CompressedPathInfoKey;

    Symbol mAgentName;  // the agent moved, by name in the bottom scene
    KeyframedValue<CompressedPathInfoKey> mCompressedPathInfoKeys;
    // When set, the controller whose time the value follows instead of the time it is asked for.
    Ptr<PlaybackController> mpTimeController;

    CompressedPathBlockingValue() = default;
    // Copies the path, the keyed track, the agent name and the time controller (counted); the copy is registered
    // with no controller.
    CompressedPathBlockingValue(const CompressedPathBlockingValue& other);
    CompressedPathBlockingValue& operator=(const CompressedPathBlockingValue&) = delete;
    // Takes its completion closure off the controller it was initialised with, when still there.
    ~CompressedPathBlockingValue() override;

    // Follows the time of the controller's parent from now until the controller completes.
    void Initialize(PlaybackController* controller);
    // Forgets the time controller and removes its own completion closure.
    void PlaybackComplete(PlaybackController* controller);

    // The agent's target transform into `out` (a ComputedValue<Transform>): the path's position, turned towards
    // what the keys face, the rotation damped from the rotation the agent's mover last based on. Without keys, a
    // bottom scene or the agent, nothing is written.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;

    // The rotation facing what the key names from `position` (along `direction` without a focus agent).
    static Quaternion ComputeOrientationFromSingleKey(const CompressedPathInfoKey& key, const Vector3& position,
                                                      const Vector3& direction);
    // The facing at `time` over the keyed track; `damping` becomes the governing key's factor (unchanged
    // without keys).
    Quaternion ComputeOrientation(float time, const Vector3& position, const Vector3& direction, float& damping);

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    AnimationValueInterfaceBase* Clone() override;

    // Members "Baseclass_KeyframedValue<Transform>", "mCompressedPathInfoKeys", "mAgentName".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    // The controller whose completed callbacks hold PlaybackComplete, while they do (counted).
    Ptr<PlaybackController> mpCallbackController;
};

// The four Catmull-Rom coefficients of path keys over their numeric part; all four carry p0's names, and so
// does every point of the curve.
template <>
struct CatmullRomCurve<CompressedPathBlockingValue::CompressedPathInfoKey>
    : Curve<CompressedPathBlockingValue::CompressedPathInfoKey> {
    using Key = CompressedPathBlockingValue::CompressedPathInfoKey;
    void Setup(const Key& p0, const Key& p1, const Key& p2, const Key& p3) {
        mA = p0 * -0.5f + p1 * 1.5f - p2 * 1.5f + p3 * 0.5f;
        mB = p0 + p1 * -2.5f + p2 * 2.0f - p3 * 0.5f;
        mC = (p0 * -1.0f + p2) * 0.5f;
        mD = p1 * 1.0f;
        for (Key* k : {&mB, &mC, &mD}) {
            k->mFocusAgentName = p0.mFocusAgentName;
            k->mFocusAgentBoneName = p0.mFocusAgentBoneName;
        }
    }
    Key GetPoint(float u) const {
        u = CurveClampParameter(u);
        return ((mA * u + mB) * u + mC) * u + mD;
    }
    Key GetDerivative(float u) const {
        u = CurveClampParameter(u);
        return (mA * (3.0f * u) + mB * 2.0f) * u + mC;
    }
};

// Keyed path information: interpolated on the numeric part, names from the earlier key.
template <>
struct KeyframedValueMath<CompressedPathBlockingValue::CompressedPathInfoKey>
    : KeyframedNumberMath<CompressedPathBlockingValue::CompressedPathInfoKey, false> {
    using Key = CompressedPathBlockingValue::CompressedPathInfoKey;
    static Key Zero(bool) { return Key(); }
    static Key Linear(const Key& lo, const Key& hi, float t) { return lo + (hi - lo) * t; }
    static Key LinearRate(const Key& lo, const Key& hi, float r) { return (hi - lo) * r; }
};

extern template class KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>;
