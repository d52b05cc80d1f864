#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/SArray.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Agent;
class Node;

// How far a bone may turn about its parent: a hinge about one axis or a ball joint, with a range per axis.
struct BoneContraints {
    static constexpr char kMetaTypeName[] = "BoneContraints";
    enum BoneType : int32_t {
        eBoneType_Hinge = 0,
        eBoneType_Ball = 1,
    };
    int32_t mBoneType = eBoneType_Hinge;
    Vector3 mHingeAxis;
    SArray<TRange<float>, 3> mAxisRange{};
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The bones of a character (".skl"): entries in a fixed order, each naming its parent by name and by
// index, with its rest placement relative to the parent. Meshes skin with it, animations name its bones.
//
// A read checks the bone graph before anything uses it: at most kMaxEntries entries (the per-bone
// contribution tables hold that many), every parent index -1 or a valid entry and no bone its own ancestor,
// every mirror index below the entry count. A damaged skeleton fails the read and is left empty.
// Main thread only, like every loaded resource.
class Skeleton {
public:
    static constexpr char kMetaTypeName[] = "Skeleton";
    static constexpr int kMaxEntries = 512;

    struct Entry {
        static constexpr char kMetaTypeName[] = "Skeleton::Entry";
        Symbol mJointName;
        Symbol mParentName;
        int32_t mParentIndex = -1;  // -1: a root
        Symbol mMirrorBoneName;
        int32_t mMirrorBoneIndex = -1;  // negative: no mirror bone
        float mBoneLength = 0.0f;
        // Rest translation and rotation relative to the parent bone.
        Vector3 mLocalPos;
        Quaternion mLocalQuat;
        Transform mRestXform;
        Vector3 mGlobalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mLocalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mAnimTranslationScale{1.0f, 1.0f, 1.0f};
        // Resource group name to the bone's weight in that group.
        Map<String, float> mResourceGroupMembership;
        BoneContraints mConstraints;
        Flags mFlags;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // The index of the first entry whose joint name is `name`; -1 when none.
    int FindEntryIndex(const Symbol& name) const;
    // The parent index of entry `index`; -1 for a root or an index out of range.
    int FindParentEntryIndex(int index) const;
    int GetNumEntries() const { return mEntries.mSize; }

    // Checks the bone graph (count, parent and mirror indices, cycles); empty string when sound, else what
    // is wrong.
    String Validate() const;

    // Gives the agent's node a skeleton instance built from `skeleton` (nothing for an empty handle, and an
    // instance the node already carries is kept). The agent's module set-up calls it with the skeleton its
    // properties name.
    static void OnSetupAgent(Agent* agent, Node* agentNode, const Handle<Skeleton>& skeleton);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // The default serializer, then (reading) Validate; a damaged skeleton fails the read, left empty.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SetObjectName);

    DCArray<Entry> mEntries;
};
