// vhcontent skeleton and vhcontent animation: a glTF model's first skin (ContentGltf.h) written as the
// engine's skeleton (".skl": one entry per joint, parents first, with its rest placement relative to its
// parent) and one of its animations as the engine's animation (".anm": one keyframed transform per moved
// bone, a homogenous bone value the chores gather into a pose). Each file is stored through the type's own
// serializer, read back by the engine's loader and checked against what was written before it is put in
// place.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../vhpack/TextureWriter.h"
#include "ContentGltf.h"
#include "ContentJson.h"
#include "ContentTool.h"
#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "skeleton/Skeleton.h"

namespace vhcontent {

namespace {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

constexpr uint64_t kMaxModelBytes = uint64_t(1) << 30;
// How far a bone value the loader read back may stray from the source's key (rotation components,
// translation units): the stored keys are the floats written, so only the evaluation rounds.
constexpr float kReadBackTolerance = 1e-4f;

// OUT's file name without `extension`; empty when that is not a bare resource name.
std::string ResourceNameOf(const std::string& out, const char* extension) {
    std::string name = BaseName(out);
    const size_t length = std::char_traits<char>::length(extension);
    if (name.size() > length && name.compare(name.size() - length, length, extension) == 0) name.resize(name.size() - length);
    return IsBareResourceName(name) ? name : std::string();
}

int ImportSkeleton(const std::string& in, GltfSkeleton& skeleton) {
    std::string source, error;
    if (!ReadInputFile(in, kMaxModelBytes, source, error)) return Fail("%s: %s", Printable(in).c_str(), error.c_str());
    const size_t slash = in.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : in.substr(0, slash);
    if (!ImportGltfSkeleton(reinterpret_cast<const uint8_t*>(source.data()), source.size(), folder, skeleton, error))
        return Fail("%s: %s", Printable(in).c_str(), Printable(error).c_str());
    return kExitOk;
}

// Stores `object`, loads the bytes back into a new object through the engine's loader, lets `check`
// compare it with what was written, stores the loaded object again (the same bytes) and writes the file.
template <class T, class Check>
int StoreChecked(T& object, const std::string& out, Check check) {
    const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    std::string bytes, again, error;
    if (!StoreObject(type, &object, bytes, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    ObjectPtr loaded = LoadObject(type, bytes, error);
    if (!loaded) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    if (!check(*static_cast<T*>(loaded.get()), error)) return Fail("%s: read back, %s", Printable(out).c_str(), error.c_str());
    if (!StoreObject(type, loaded.get(), again, error) || again != bytes)
        return Fail("%s: the file read back does not store the same bytes", Printable(out).c_str());
    if (!vhpack::WriteWholeFile(out, bytes, error))
        return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    return kExitOk;
}

Transform KeyOf(const GltfBoneTrack& track, size_t k) {
    const float* r = &track.mRotations[k * 4];
    const float* t = &track.mTranslations[k * 3];
    return Transform(Quaternion(r[0], r[1], r[2], r[3]), Vector3(t[0], t[1], t[2]));
}

bool Near(const Transform& a, const Transform& b) {
    // q and -q are one rotation.
    const float dot = a.mRot.x * b.mRot.x + a.mRot.y * b.mRot.y + a.mRot.z * b.mRot.z + a.mRot.w * b.mRot.w;
    return std::fabs(std::fabs(dot) - 1.0f) <= kReadBackTolerance && (a.mTrans - b.mTrans).Length() <= kReadBackTolerance;
}

}  // namespace

int RunSkeleton(const Arguments& arguments) {
    const std::string& in = arguments.mOperands[0];
    const std::string& out = arguments.mOperands[1];
    if (ResourceNameOf(out, ".skl").empty())
        return Refuse("skeleton", "'%s' does not end in a resource name", Printable(out).c_str());
    GltfSkeleton source;
    if (const int status = ImportSkeleton(in, source); status != kExitOk) return status;

    Skeleton skeleton;
    for (size_t j = 0; j < source.mJoints.size(); ++j) {
        const GltfJoint& joint = source.mJoints[j];
        Skeleton::Entry* entry = skeleton.mEntries.Push_Back();
        entry->mJointName = Symbol(joint.mName.c_str());
        entry->mParentIndex = joint.mParent;
        if (joint.mParent >= 0) entry->mParentName = Symbol(source.mJoints[size_t(joint.mParent)].mName.c_str());
        entry->mLocalQuat = Quaternion(joint.mRotation[0], joint.mRotation[1], joint.mRotation[2], joint.mRotation[3]);
        entry->mLocalPos = Vector3(joint.mTranslation[0], joint.mTranslation[1], joint.mTranslation[2]);
        entry->mRestXform = Transform(entry->mLocalQuat, entry->mLocalPos);
        // The bone reaches to its first child.
        for (size_t c = j + 1; c < source.mJoints.size(); ++c)
            if (source.mJoints[c].mParent == int(j)) {
                const float* t = source.mJoints[c].mTranslation;
                entry->mBoneLength = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                break;
            }
    }
    return StoreChecked(skeleton, out, [&](const Skeleton& loaded, std::string& error) {
        if (loaded.GetNumEntries() != int(source.mJoints.size())) {
            error = std::to_string(loaded.GetNumEntries()) + " bones, not " + std::to_string(source.mJoints.size());
            return false;
        }
        for (int i = 0; i < loaded.GetNumEntries(); ++i) {
            const Skeleton::Entry& entry = loaded.mEntries[i];
            if (loaded.FindEntryIndex(Symbol(source.mJoints[size_t(i)].mName.c_str())) != i ||
                entry.mParentIndex != source.mJoints[size_t(i)].mParent ||
                !Near(Transform(entry.mLocalQuat, entry.mLocalPos), skeleton.mEntries[i].mRestXform)) {
                error = "bone " + std::to_string(i) + " differs from the one written";
                return false;
            }
        }
        return true;
    });
}

int RunAnimation(const Arguments& arguments) {
    const std::string& in = arguments.mOperands[0];
    const std::string& out = arguments.mOperands[1];
    const std::string name = ResourceNameOf(out, ".anm");
    if (name.empty()) return Refuse("animation", "'%s' does not end in a resource name", Printable(out).c_str());
    GltfSkeleton source;
    if (const int status = ImportSkeleton(in, source); status != kExitOk) return status;
    const std::string* wanted = arguments.Value("--animation");
    const GltfAnimation* picked = nullptr;
    for (const GltfAnimation& animation : source.mAnimations)
        if (!picked && (!wanted || animation.mName == *wanted)) picked = &animation;
    if (!picked) {
        std::string names;
        for (const GltfAnimation& animation : source.mAnimations) names += (names.empty() ? "" : ", ") + animation.mName;
        if (wanted)
            return Fail("%s: no animation '%s' (it has: %s)", Printable(in).c_str(), Printable(*wanted).c_str(),
                        names.empty() ? "none" : Printable(names).c_str());
        return Fail("%s: has no animation", Printable(in).c_str());
    }
    if (picked->mTracks.empty())
        return Fail("%s: animation '%s' moves no joint of skin 0", Printable(in).c_str(), Printable(picked->mName).c_str());

    Animation animation;
    animation.mName = Symbol(name.c_str());
    animation.mVersion = Animation::kCurrentVersion;
    animation.mLength = picked->mLength;
    for (const GltfBoneTrack& track : picked->mTracks) {
        auto* value = new KeyframedValue<Transform>();
        value->mName = Symbol(source.mJoints[track.mJoint].mName.c_str());
        value->SetType(AnimationValueInterfaceBase::eTypeSkeletonBone);
        // Every value the loader reads drives the runtime or the transient properties (it marks the first
        // when a file says neither), so the file says so itself and reads back as written.
        value->mFlags |= AnimationValueInterfaceBase::eHomogenous | AnimationValueInterfaceBase::eRuntimeProperty;
        for (size_t k = 0; k < track.mTimes.size(); ++k) {
            KeyframedValue<Transform>::Sample* key = value->mSamples.Push_Back();
            key->mTime = track.mTimes[k];
            key->mValue = KeyOf(track, k);
            key->mbInterpolateToNextKey = !track.mbStepped;
            key->mTangentMode = track.mbStepped ? eTangentStepped : eTangentKnot;
        }
        value->Update();
        animation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(value));
    }
    // Read back: every bone value of the loaded animation gives the source's transform at each key.
    return StoreChecked(animation, out, [&](const Animation& loaded, std::string& error) {
        if (loaded.mValues.GetSize() != int(picked->mTracks.size()) || loaded.mLength != picked->mLength) {
            error = "the values or the length differ from the ones written";
            return false;
        }
        float contributions[1] = {1.0f};
        for (size_t i = 0; i < picked->mTracks.size(); ++i) {
            const GltfBoneTrack& track = picked->mTracks[i];
            AnimationValueInterfaceBase* value = loaded.mValues[int(i)].get();
            if (!value || value->GetType() != AnimationValueInterfaceBase::eTypeSkeletonBone ||
                value->mName != Symbol(source.mJoints[track.mJoint].mName.c_str())) {
                error = "value " + std::to_string(i) + " is not the bone value written";
                return false;
            }
            for (size_t k = 0; k < track.mTimes.size(); ++k) {
                ComputedValue<Transform> computed;
                value->ComputeValue(&computed, nullptr, track.mTimes[k], contributions);
                if (!Near(computed.mValue, KeyOf(track, k))) {
                    error = "bone '" + source.mJoints[track.mJoint].mName + "' at " + std::to_string(track.mTimes[k]) +
                            " differs from the source";
                    return false;
                }
            }
        }
        return true;
    });
}

}  // namespace vhcontent
