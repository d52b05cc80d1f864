#include "chore/ChoreResource.h"

#include <new>

const char* const ChoreResource::kDeprecatedClipFilterAll = nullptr;

void ChoreResource::SetObject(const Symbol& name, const MetaClassDescription* type) {
    if (name.mCrc64 == 0 || type == nullptr) {
        mhObject.Clear();
        return;
    }
    mhObject.SetObject(ResourceAddress(name), type);
}

const MetaClassDescription* ChoreResource::GetObjectDescription() const {
    HandleObjectInfo* info = mhObject.GetHandleObjectInfo();
    return info != nullptr ? info->mpClassDescription : nullptr;
}

Ptr<AnimationValueInterfaceBase> ChoreResource::GetControlValue(const Symbol& name, int typeCode) const {
    return mControlAnimation.FindAnimatedValue(name, nullptr, typeCode, 0);
}

Ptr<KeyframedValue<float>> ChoreResource::CreateKeyedControllFloat(const Symbol& name, int typeCode) {
    auto* value = new (std::nothrow) KeyframedValue<float>();
    if (value == nullptr) return Ptr<KeyframedValue<float>>();
    value->mName = name;
    value->SetType(typeCode);
    value->mFlags |= 0x100000;  // a control value
    DCArray<Ptr<AnimationValueInterfaceBase>>& values = mControlAnimation.mValues;
    if (values.mSize == values.mCapacity) values.Resize(10);
    if (!values.Push_Back(Ptr<AnimationValueInterfaceBase>(value))) {
        delete value;
        return Ptr<KeyframedValue<float>>();
    }
    return Ptr<KeyframedValue<float>>(value);
}

Ptr<KeyframedValue<bool>> ChoreResource::GetKeyedControllBool(const Symbol& name, int typeCode) const {
    Ptr<AnimationValueInterfaceBase> found = GetControlValue(name, typeCode);
    if (!found) return Ptr<KeyframedValue<bool>>();
    // Only a track of exactly this class: another class of the same name is not read as one.
    if (found->GetMetaClassDescription() != MetaClassDescription_Typed<KeyframedValue<bool>>::GetMetaClassDescription())
        return Ptr<KeyframedValue<bool>>();
    return Ptr<KeyframedValue<bool>>(static_cast<KeyframedValue<bool>*>(found.get()));
}

float ChoreResource::GetLastBlockEnd() const {
    float end = 0.0f;
    for (int i = 0; i < mBlocks.GetSize(); ++i)
        if (mBlocks[i].mEndTime > end) end = mBlocks[i].mEndTime;
    return end;
}

float ChoreResource::GetLatestControlKey() {
    float latest = 0.0f;
    for (int i = 0; i < mControlAnimation.mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mControlAnimation.mValues[i].get();
        if (value == nullptr || value->IsEmptyValue()) continue;
        const float t = value->GetMaxTime();
        if (t > latest) latest = t;
    }
    return latest;
}
