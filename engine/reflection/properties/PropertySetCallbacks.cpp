#include "reflection/properties/PropertySet.h"

bool PropertySet::sCallCallbacksOnUnchangedSets = false;
PropertySet::ModifiedList PropertySet::smModifiedPropertySetList;

PropertySet::KeyCallbacks::~KeyCallbacks() { mCallbacks.Clear(); }

bool PropertySet::AddCallbackBase(const Symbol&, FunctionBase* function, bool) {
    delete function;
    return false;
}

bool PropertySet::RemoveCallbackBase(const Symbol&, FunctionBase*) { return false; }

bool PropertySet::RemoveAllCallbacks(void*, const Symbol&) { return false; }

bool PropertySet::HasCallback(const Symbol&, FunctionBase*) const { return false; }

void PropertySet::CallAllCallbacks(void* object) { InternalCallAllCallbacks(object, nullptr); }

void PropertySet::CallAllCallbacks(const Set<void*>& objects) { InternalCallAllCallbacks(nullptr, &objects); }

void PropertySet::InternalCallAllCallbacks(void*, const Set<void*>*) {}

PropertyKeyFunction* PropertySet::AllocateKeyFunction(const Symbol& key) { return new PropertyKeyFunction(this, key); }

void PropertySet::MarkModified(uint32_t reason, const PropertySet*, KeyInfo*) {
    // With nothing registered a change leaves its reason in the set.
    mModifiedFlags |= reason;
}

int PropertySet::ProcessModifications(bool) { return 0; }

int PropertySet::ProcessKeyModification(const Symbol&, KeyCallbacks*) { return 0; }

void PropertySet::UpdatePropertyChanges() {}

void PropertySet::AddToModifiedList() {
    mModifiedFlags |= eModInModifiedList;
    smModifiedPropertySetList.push_back(this);
}

void PropertySet::RemoveFromModifiedList() {
    smModifiedPropertySetList.remove(this);
    mModifiedFlags &= ~eModInModifiedList;
}

void PropertySet::EmbeddedContainerKeyChanged(ContainerInterface*) {
    if (mPropertyFlags.mFlags & eRuntimeSet) mModifiedFlags |= eModSticky;
}

void PropertySet::Initialize(PropertySet&) {}

void PropertySet::Shutdown(PropertySet&) {}

void PropertySet::OnCallbacksOnUnchangedSetsChanged(bool value) { sCallCallbacksOnUnchangedSets = value; }

PropertySet::KeyCallbacks* PropertySet::FindCallbacks(const Symbol&) const { return nullptr; }

void PropertySet::UnlinkCallbacks(KeyCallbacks*) {}

void PropertySet::ClearKeyCallbacks() {}

bool PropertyKeyFunction::Equals(const FunctionBase& other) const {
    auto* o = dynamic_cast<const PropertyKeyFunction*>(&other);
    return o != nullptr && o->mpTarget == mpTarget && o->mKey == mKey;
}

void PropertyKeyFunction::Call(void* value, const MetaClassDescription* type) {
    PropertySet::KeyInfo* info;
    PropertySet* holder;
    mpTarget->GetKeyInfo(mKey, info, holder, PropertySet::eKeyCreate);
    if (info != nullptr) info->SetValue(holder, value, type);
}
