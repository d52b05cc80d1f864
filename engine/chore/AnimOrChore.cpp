#include "animation/AnimOrChore.h"

#include "animation/Animation.h"
#include "chore/Chore.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

const MetaClassDescription* AnimationType() { return MetaClassDescription_Typed<Animation>::GetMetaClassDescription(); }
const MetaClassDescription* ChoreType() { return MetaClassDescription_Typed<Chore>::GetMetaClassDescription(); }

}  // namespace

AnimOrChore& AnimOrChore::operator=(const AnimOrChore& other) {
    if (this == &other) return *this;
    mhAnim = other.mhAnim;
    mhChore = other.mhChore;
    mbLocked = other.mbLocked;
    return *this;
}

AnimOrChore::~AnimOrChore() = default;

AnimOrChore::operator bool() const {
    if (mhAnim.GetObject() != nullptr) return true;
    return mhChore.GetObject() != nullptr;
}

bool AnimOrChore::operator==(const AnimOrChore& other) const {
    return mhAnim.GetHandleObjectInfo() == other.mhAnim.GetHandleObjectInfo() &&
           mhChore.GetHandleObjectInfo() == other.mhChore.GetHandleObjectInfo();
}

void AnimOrChore::Clear() {
    if (mbLocked) {
        if (HandleObjectInfo* info = mhAnim.GetHandleObjectInfo()) info->ModifyLockCount(-1);
        if (HandleObjectInfo* info = mhChore.GetHandleObjectInfo()) info->ModifyLockCount(-1);
        mbLocked = false;
    }
    mhAnim.Clear();
    mhChore.Clear();
}

void AnimOrChore::Lock() {
    if (mbLocked) return;
    if (HandleObjectInfo* info = mhAnim.GetHandleObjectInfo()) info->ModifyLockCount(1);
    if (HandleObjectInfo* info = mhChore.GetHandleObjectInfo()) info->ModifyLockCount(1);
    mbLocked = true;
}

void AnimOrChore::SetAnimation(const Handle<Animation>& animation) {
    Clear();
    mhAnim = animation;
}

void AnimOrChore::SetChore(const Handle<Chore>& chore) {
    Clear();
    mhChore = chore;
}

void AnimOrChore::SetFileName(const ResourceAddress& address, const MetaClassDescription* type) {
    Clear();
    if (type == nullptr) return;
    // Only the two kinds this reference can hold; anything else would be reached through the wrong handle.
    if (type != AnimationType() && type != ChoreType()) return;
    if (HandleObjectInfoCache::smSingleton == nullptr) return;
    HandleBase found = HandleObjectInfoCache::smSingleton->RetrieveObject(address, type);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    if (info == nullptr || info->mpClassDescription != type) return;
    if (type == AnimationType())
        mhAnim = found;
    else
        mhChore = found;
}

Symbol AnimOrChore::GetName() const {
    // The animation when it resolves; a named animation that cannot load gives way to a chore.
    if (mhAnim.GetObject() != nullptr) return mhAnim.GetObjectName();
    if (!mhChore.IsEmpty()) return mhChore.GetObjectName();
    return mhAnim.GetObjectName();
}

float AnimOrChore::GetLength() const {
    if (Animation* animation = mhAnim.GetObject()) return animation->mLength;
    if (Chore* chore = mhChore.GetObject()) return chore->mLength;
    return 0.0f;
}

void* AnimOrChore::GetObjectPointer() const {
    if (Animation* animation = mhAnim.GetObject()) return animation;
    return mhChore.GetObject();
}

const MetaClassDescription* AnimOrChore::GetObjectMetaClassDescription() const {
    if (mhAnim.GetObject() != nullptr) return AnimationType();
    if (mhChore.GetObject() != nullptr) return ChoreType();
    return nullptr;
}

ResourceAddress AnimOrChore::GetObjectAddress() const {
    if (mhAnim.GetObjectName().mCrc64 != 0) return mhAnim.GetObjectAddress();
    if (mhChore.GetObjectName().mCrc64 != 0) return mhChore.GetObjectAddress();
    return ResourceAddress();
}

HandleObjectInfo* AnimOrChore::GetHandleObjectInfo() const {
    if (mhAnim.GetObject() != nullptr) return mhAnim.GetHandleObjectInfo();
    return mhChore.GetHandleObjectInfo();
}

void AnimOrChore::Preload(float time) const {
    if (HandleObjectInfo* info = mhAnim.GetHandleObjectInfo()) {
        info->Preload(time);
        return;
    }
    if (HandleObjectInfo* info = mhChore.GetHandleObjectInfo()) info->Preload(time);
}
