#include "dialog/DlgStatePropKeyOwner.h"

#include "reflection/properties/PropertySet.h"

void DlgStatePropKeyOwner::AddPropKey(const DlgObjID& id, int slot, const String& text) {
    if (mPropKeys.find(slot) != mPropKeys.end()) return;
    mPropKeys[slot] = MakePropKey(id, text);
}

Symbol DlgStatePropKeyOwner::GetPropKey(int slot) const {
    const auto it = mPropKeys.find(slot);
    return it != mPropKeys.end() ? it->second : Symbol::EmptySymbol;
}

void DlgStatePropKeyOwner::RemoveKeys(PropertySet& props) const {
    for (const auto& [slot, key] : mPropKeys) props.RemoveKey(key);
}
