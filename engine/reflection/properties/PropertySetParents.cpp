#include <algorithm>
#include <vector>

#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"

namespace {

// True when `target` is `set` or one of its ancestors (each set entered once).
bool ReachesThroughParents(const PropertySet* set, const PropertySet* target, std::vector<const PropertySet*>& seen) {
    if (set == target) return true;
    if (std::find(seen.begin(), seen.end(), set) != seen.end()) return false;
    seen.push_back(set);
    for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
        const PropertySet* p = PropertySet::ResolveParent(parent.mhParent);
        if (p != nullptr && ReachesThroughParents(p, target, seen)) return true;
    }
    return false;
}

}  // namespace

bool PropertySet::ParentInfo::operator==(const ParentInfo& other) const {
    if (!mhParent.EqualTo(other.mhParent) || mbChildRegistered != other.mbChildRegistered) return false;
    return !mbChildRegistered || mChildIterator == other.mChildIterator;
}

bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool /*bMarkKeys*/, bool bCheckDuplicateChild,
                            bool bAddToFront, bool /*bLinkEmbedded*/) {
    PropertySet* set = ResolveParent(parent);
    if (set == nullptr) return true;
    if (IsMyParent(parent, true)) return false;
    // The other kind of cycle: this set is already an ancestor of the new parent.
    std::vector<const PropertySet*> seen;
    if (ReachesThroughParents(set, this, seen)) return false;
    auto [position, added] = set->AddChild(this, parent, bCheckDuplicateChild);
    if (added) _DoAddParent(parent, position, bAddToFront);
    MarkModified(eModParentAdded, nullptr, nullptr);
    return true;
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, PropertyLocalKeyOptions, bool) {
    PropertySet* set = ResolveParent(parent);
    if (set == nullptr) return;
    for (auto it = mParentList.begin(); it != mParentList.end(); ++it) {
        if (!it->mhParent.EqualTo(parent)) continue;
        if (it->mbChildRegistered) set->RemoveChild(this, it->mChildIterator);
        mParentList.erase(it);
        MarkModified(eModParentRemoved, nullptr, nullptr);
        return;
    }
}

void PropertySet::ClearParents(eClearContext context) {
    if (mParentList.empty()) return;
    for (ParentInfo& parent : mParentList) {
        // Unregister without loading: only a loaded parent can list this set.
        HandleObjectInfo* info = parent.mhParent.GetHandleObjectInfo();
        if (info == nullptr || !parent.mbChildRegistered) continue;
        if (auto* set = static_cast<PropertySet*>(info->mpObject.load())) set->RemoveChild(this, parent.mChildIterator);
        parent.mbChildRegistered = false;
    }
    mParentList.clear();
    MarkModified(context == eClearDestructor ? (eModParentRemoved | eModNotImmediate) : eModParentRemoved, nullptr,
                 nullptr);
}

void PropertySet::ClearChildren() {
    if (mChildList.empty()) return;
    std::vector<PropertySet*> children(mChildList.begin(), mChildList.end());
    for (PropertySet* child : children) {
        for (auto it = child->mParentList.begin(); it != child->mParentList.end(); ++it) {
            if (!it->mbChildRegistered || ResolveParent(it->mhParent) != this) continue;
            RemoveChild(child, it->mChildIterator);
            child->mParentList.erase(it);
            child->MarkModified(eModParentRemoved, nullptr, nullptr);
            break;
        }
    }
}

bool PropertySet::MoveParentToFront(const Handle<PropertySet>&) { return false; }

std::pair<PropertySet::ChildList::iterator, bool> PropertySet::AddChild(PropertySet* child, const Handle<PropertySet>& self,
                                                                        bool checkDuplicate) {
    if (checkDuplicate && child != this &&
        std::find(mChildList.begin(), mChildList.end(), child) != mChildList.end())
        return {mChildList.end(), false};
    SetHandleToSelf(self);
    if (mChildList.empty() && mpHandleObjectInfo != nullptr) mpHandleObjectInfo->ModifyLockCount(1);
    mChildList.push_back(child);
    return {std::prev(mChildList.end()), true};
}

void PropertySet::RemoveChild(PropertySet*, ChildList::iterator position) {
    mChildList.erase(position);
    if (mChildList.empty() && mpHandleObjectInfo != nullptr) mpHandleObjectInfo->ModifyLockCount(-1);
}

void PropertySet::RemoveChildSlow(PropertySet* child) {
    for (auto it = mChildList.begin(); it != mChildList.end();) {
        auto next = std::next(it);
        if (*it == child) RemoveChild(child, it);
        it = next;
    }
}

void PropertySet::_DoAddParent(const Handle<PropertySet>& parent, ChildList::iterator position, bool atFront) {
    ParentInfo info;
    info.mhParent = parent;
    info.mbChildRegistered = true;
    info.mChildIterator = position;
    if (atFront) {
        mParentList.push_front(info);
    } else {
        mParentList.push_back(info);
    }
}

std::optional<PropertySet::ChildList::iterator> PropertySet::_DoRemoveParent(const Handle<PropertySet>& parent) {
    for (auto it = mParentList.begin(); it != mParentList.end(); ++it) {
        if (!it->mhParent.EqualTo(parent)) continue;
        std::optional<ChildList::iterator> position;
        if (it->mbChildRegistered) position = it->mChildIterator;
        mParentList.erase(it);
        return position;
    }
    return std::nullopt;
}

void PropertySet::PostLoad() {}

bool PropertySet::IsMyParent(const Handle<PropertySet>& parent, bool recursive) const {
    PropertySet* set = ResolveParent(parent);
    if (set == this) return true;
    for (const ParentInfo& p : mParentList)
        if (p.mhParent.EqualTo(parent)) return true;
    if (set == nullptr || !recursive) return false;
    std::vector<const PropertySet*> seen{this};
    for (const ParentInfo& p : mParentList) {
        const PropertySet* ps = ResolveParent(p.mhParent);
        if (ps != nullptr && ReachesThroughParents(ps, set, seen)) return true;
    }
    return false;
}

bool PropertySet::IsMyChild(const PropertySet* child) const {
    return child != this && std::find(mChildList.begin(), mChildList.end(), child) != mChildList.end();
}

void PropertySet::GetParents(Set<Handle<PropertySet>>& out, bool recursive) const {
    for (const ParentInfo& p : mParentList) {
        const PropertySet* set = ResolveParent(p.mhParent);
        if (set == nullptr) continue;
        if (!out.insert(p.mhParent).second) continue;  // met before: its ancestors are in already
        if (recursive) set->GetParents(out, true);
    }
}

Handle<PropertySet> PropertySet::GetPropertySetKeyIsIntroducedFrom(const Symbol&) const { return Handle<PropertySet>(); }

bool PropertySet::HasEmbeddedParent() const { return false; }

Handle<PropertySet> PropertySet::GetHandle() const {
    Handle<PropertySet> handle;
    if (mpHandleObjectInfo != nullptr) handle.SetObject(mpHandleObjectInfo);
    return handle;
}

void PropertySet::SetHandleToSelf(const HandleBase& handle) { SetHandleToSelf(handle.GetHandleObjectInfo()); }

void PropertySet::SetHandleToSelf(HandleObjectInfo* info) {
    if (mpHandleObjectInfo == nullptr && info != nullptr) mpHandleObjectInfo = info;
}
