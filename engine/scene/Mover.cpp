#include "scene/Mover.h"

#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/AnimationMixerBase.h"
#include "animation/ComputedValue.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "reflection/PtrBaseDescription.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

VH_STATIC_GROUP(17) constinit LinkedList<Mover, 0> Mover::msMoverList;
bool Mover::smbEnableMovers = true;
bool Mover::smbEnableActiveCameraMover = true;

namespace {

using MoverCallback = ControllerCallback<Mover>;

constexpr Symbol kAbsoluteNode("absoluteNode");
constexpr Symbol kRelativeNode("relativeNode");
constexpr Symbol kPathDistanceNode("pathDistanceNode");

// The animation manager finds an agent's mover through this hook.
AnimationManagerTarget* FindMover(Agent* agent) { return Mover::GetOrCreate(agent); }
[[maybe_unused]] const bool sMoverHookFilled = (AnimationManager::sTargets.mpMover = &FindMover, true);

// A new transform mixer through the type's mixer creation (7); null when none can be made.
AnimationMixerBase* NewTransformMixer() {
    Meta::CreateAnimMixerInfo info;
    PerformMetaOperation(nullptr, MetaClassDescription_Typed<Transform>::GetMetaClassDescription(), nullptr,
                         eMetaOpCreateAnimMixer, &Meta::MetaOperation_CreateAnimMixer, &info);
    return info.mpMixer;
}

// Something else moved the node: a rotation component differs, or the translations lie 0.0001 or more apart.
bool Differs(const Transform& a, const Transform& b) {
    if (!(a.mRot == b.mRot)) return true;
    const Vector3 d = a.mTrans - b.mTrans;
    return d.x * d.x + d.y * d.y + d.z * d.z >= 0.00000001f;
}

// Steps 1 and 2 of resolving a computed transform onto t: the translation and rotation move towards the value by
// their contributions.
// A contribution of exactly 0 leaves its part as it is.
void ResolvePlain(Transform& t, const ComputedValue<Transform>& cv) {
    if (cv.mContribution != 0.0f) t.mTrans = t.mTrans + (cv.mValue.mTrans - t.mTrans) * cv.mContribution;
    if (cv.mRotationContribution != 0.0f) {
        const Quaternion from = t.mRot;
        from.AnimationBlend(cv.mValue.mRot, cv.mRotationContribution, t.mRot);
    }
}

// Step 3: the additive part, in the frame of the rotation left by step 2.
void ResolveAdditive(Transform& t, const ComputedValue<Transform>& cv) {
    t.mTrans = t.mTrans + cv.mAdditiveValue.mTrans * t.mRot;
    t.mRot = t.mRot * cv.mAdditiveValue.mRot;
}

ComputedValue<Transform> Compute(AnimationMixerBase* mixer) {
    ComputedValue<Transform> cv;
    mixer->ComputeValue(&cv, nullptr, 0.0f, kDefaultContribution);
    return cv;
}

}  // namespace

Mover::Mover() { msMoverList.PushBack(this); }

Mover::~Mover() {
    while (!mControllers.empty()) RemoveAnimation(mControllers.begin()->get());
    mMoverFlags |= eMoverDirty;
    delete mpBaseMixer;
    delete mpOverlayMixer;
    delete mpRelativeMixer;
    mpBaseMixer = mpOverlayMixer = mpRelativeMixer = nullptr;
    msMoverList.RemoveIfLinked(this);
    mpAgent = nullptr;
}

Mover* Mover::GetOrCreate(Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    if (node == nullptr) return nullptr;
    Mover* mover = node->GetObjData<Mover>(Symbol(), true);
    if (mover != nullptr) mover->SetAgent(Ptr<Agent>(agent));
    return mover;
}

void Mover::UpdateMovers(float dt) {
    for (Mover* mover = msMoverList.GetHead(); mover != nullptr;) {
        Mover* next = LinkedList<Mover, 0>::Next(mover);
        mover->Update(dt);
        mover = next;
    }
}

void Mover::SetAgent(Ptr<Agent> agent) {
    if (agent.get() == mpAgent.get()) return;
    mpAgent = agent;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (node != nullptr && node->GetObjData<Camera>(Symbol(), false) != nullptr)
        mMoverFlags |= eMoverOnCamera;
    else
        mMoverFlags &= ~eMoverOnCamera;
    mMoverFlags |= eMoverDirty;
}

bool Mover::ApplyAnimation(Ptr<PlaybackController>& controller, Ptr<Animation>) {
    if (controller && mControllers.find(controller) == mControllers.end()) {
        MoverCallback::AddCompleted(controller.get(), this, &Mover::RemoveAnimation);
        mControllers.insert(controller);
    }
    mMoverFlags |= eMoverDirty;
    return true;
}

void Mover::ApplyAnimation(Ptr<PlaybackController>& controller, Animation* animation) {
    ApplyAnimation(controller, Ptr<Animation>(animation));
}

bool Mover::AddAnimatedValue(Ptr<PlaybackController>& controller, Ptr<AnimationValueInterfaceBase> value) {
    mMoverFlags |= eMoverDirty;
    if (!controller || !value) return true;
    const bool relative = (controller->mFlags.mFlags & PlaybackController::eRelative) != 0;
    const Symbol& name = value->mName;
    const bool isTransform =
        value->GetValueClassDescription() == MetaClassDescription_Typed<Transform>::GetMetaClassDescription();
    AnimationMixerBase* target = nullptr;
    if (name == kPathDistanceNode || (name == kAbsoluteNode && !relative)) {
        if (!isTransform) return true;
        if (mpBaseMixer == nullptr) mpBaseMixer = NewTransformMixer();
        if (mpOverlayMixer == nullptr) mpOverlayMixer = NewTransformMixer();
        target = (value->mFlags & kOverlayValueFlag) != 0 ? mpOverlayMixer : mpBaseMixer;
    } else if (relative || name == kRelativeNode) {
        if (!isTransform) return true;
        if (mpRelativeMixer == nullptr) {
            mpRelativeMixer = NewTransformMixer();
            if (mpRelativeMixer != nullptr) mpRelativeMixer->mFlags |= kRelativeMixerFlags;
        }
        target = mpRelativeMixer;
    }
    if (target != nullptr) target->AddValue(controller.get(), value, Handle<TransitionMap>(), kDefaultContribution, 1);
    return true;
}

void Mover::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
    Ptr<PlaybackController> held(controller);
    AddAnimatedValue(held, Ptr<AnimationValueInterfaceBase>(value));
}

void Mover::RemoveAnimation(PlaybackController* controller) {
    if (controller == nullptr) return;
    Ptr<PlaybackController> hold(controller);
    for (AnimationMixerBase* mixer : {mpBaseMixer, mpOverlayMixer, mpRelativeMixer})
        if (mixer != nullptr) mixer->RemoveValue(controller);
    controller->mCompletedCallbacks.RemoveCallbacks(this);
    mControllers.erase(hold);
    mMoverFlags |= eMoverDirty;
}

void Mover::RemoveAll() {
    while (!mControllers.empty()) RemoveAnimation(mControllers.begin()->get());
    mMoverFlags |= eMoverDirty;
}

bool Mover::OnActiveCamera() const {
    if ((mMoverFlags & eMoverOnCamera) == 0 || !mpAgent) return false;
    Node* node = mpAgent->GetNode();
    Scene* scene = mpAgent->GetScene();
    if (node == nullptr || scene == nullptr) return false;
    Camera* camera = node->GetObjData<Camera>(Symbol(), false);
    return camera != nullptr && scene->GetViewCamera().get() == camera;
}

void Mover::Update(float) {
    if (!smbEnableMovers || (mMoverFlags & eMoverDisabled) != 0) return;
    if (!smbEnableActiveCameraMover && OnActiveCamera()) return;
    Agent* agent = mpAgent.get();
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    if (node == nullptr) return;
    const Scene* scene = agent->GetScene();
    const float delta = Metrics::mFrameTime * Metrics::mScale * (scene != nullptr ? scene->mTimeScale : 1.0f);
    if (delta == 0.0f && (mMoverFlags & eMoverDirty) == 0) return;
    mMoverFlags &= ~eMoverDirty;

    // Relative motion: a velocity in the agent's own frame; its rotation moves nothing.
    if (mpRelativeMixer != nullptr) {
        const ComputedValue<Transform> cv = Compute(mpRelativeMixer);
        Vector3 v = cv.mValue.mTrans * cv.mContribution;
        const Vector3& added = cv.mAdditiveValue.mTrans;
        if (added.x != 0.0f || added.y != 0.0f || added.z != 0.0f) {
            Quaternion b = Quaternion::kIdentity;
            if (cv.mRotationContribution != 0.0f)
                Quaternion::kIdentity.AnimationBlend(cv.mValue.mRot, cv.mRotationContribution, b);
            v = v + added * b;
        }
        mAccumulated.mTrans = mAccumulated.mTrans + (v * node->mLocalXform.mRot) * delta;
    }

    if (Differs(node->mLocalXform, mLastApplied)) mAccumulated = node->mLocalXform;

    // Without a base mixer nothing moves the base (a fresh record has no contribution and no additive part).
    if (mpBaseMixer != nullptr) {
        const ComputedValue<Transform> base = Compute(mpBaseMixer);
        ResolvePlain(mAccumulated, base);
        mBaseTransform = mAccumulated;
        ResolveAdditive(mAccumulated, base);
    } else {
        mBaseTransform = mAccumulated;
    }

    Transform out = mAccumulated;
    if (mpOverlayMixer != nullptr) {
        const ComputedValue<Transform> overlay = Compute(mpOverlayMixer);
        ResolvePlain(out, overlay);
        ResolveAdditive(out, overlay);
    }
    if (Differs(out, node->mLocalXform)) {
        node->mLocalXform = out;
        node->Invalidate();
    }
    mLastApplied = out;
}

void Mover::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Mover>(d, {}, MetaMemberSpec{"mpAgent", META_MEMBER_OFFSET(Mover, mpAgent), 0, &PtrBase_GetMetaClassDescription});
}
