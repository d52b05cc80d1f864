#include <algorithm>
#include <utility>
#include <vector>

#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

const MetaClassDescription* ParentSetType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }

// The sets one walk through parents has entered. Every parent added walks the ancestries twice, and they
// are short: the usual walk stays in the inline slots and allocates nothing.
class ParentWalkSeen {
public:
    ParentWalkSeen() = default;
    explicit ParentWalkSeen(const PropertySet* first) { Enter(first); }
    ParentWalkSeen(const ParentWalkSeen&) = delete;
    ParentWalkSeen& operator=(const ParentWalkSeen&) = delete;

    // False when `set` was entered before; otherwise remembers it.
    bool Enter(const PropertySet* set) {
        const int inlined = mCount < kInline ? mCount : kInline;
        if (std::find(mInline, mInline + inlined, set) != mInline + inlined ||
            std::find(mMore.begin(), mMore.end(), set) != mMore.end())
            return false;
        if (mCount < kInline) {
            mInline[mCount] = set;
        } else {
            mMore.push_back(set);
        }
        ++mCount;
        return true;
    }

private:
    static constexpr int kInline = 16;
    const PropertySet* mInline[kInline];
    int mCount = 0;
    std::vector<const PropertySet*> mMore;
};

// True when `target` is `set` or one of its ancestors (each set entered once).
bool ReachesThroughParents(const PropertySet* set, const PropertySet* target, ParentWalkSeen& seen) {
    if (set == target) return true;
    if (!seen.Enter(set)) return false;
    for (const PropertySet::ParentInfo& parent : set->GetParentList()) {
        const PropertySet* p = PropertySet::ResolveParent(parent.mhParent);
        if (p != nullptr && ReachesThroughParents(p, target, seen)) return true;
    }
    return false;
}

// The own keys of `set` whose value is a non-null embedded set, in key order.
std::vector<Symbol> EmbeddedKeys(const PropertySet& set) {
    std::vector<Symbol> keys;
    for (const PropertySet::KeyInfo& key : set.GetKeyMap())
        if (key.mValue.GetType() == ParentSetType() && key.mValue.GetDataPtr() != nullptr) keys.push_back(key.mKeyName);
    return keys;
}

bool HasDirectParent(const PropertySet& set, const HandleBase& handle) {
    for (const PropertySet::ParentInfo& parent : set.GetParentList())
        if (parent.mhParent.EqualTo(handle)) return true;
    return false;
}

}  // namespace

bool PropertySet::ParentInfo::operator==(const ParentInfo& other) const {
    if (!mhParent.EqualTo(other.mhParent) || mbChildRegistered != other.mbChildRegistered) return false;
    return !mbChildRegistered || mChildIterator == other.mChildIterator;
}

bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool bMarkKeys, bool bCheckDuplicateChild,
                            bool bAddToFront, bool bLinkEmbedded) {
    return AddParentHandle(parent, nullptr, bMarkKeys, bCheckDuplicateChild, bAddToFront, bLinkEmbedded);
}

bool PropertySet::AddParent(Handle<PropertySet>&& parent, bool bMarkKeys, bool bCheckDuplicateChild,
                            bool bAddToFront, bool bLinkEmbedded) {
    return AddParentHandle(parent, &parent, bMarkKeys, bCheckDuplicateChild, bAddToFront, bLinkEmbedded);
}

// `taken`, when given, is `parent` itself, which the parent list may keep instead of a copy; `parent` is
// not read after that.
bool PropertySet::AddParentHandle(const Handle<PropertySet>& parent, Handle<PropertySet>* taken, bool bMarkKeys,
                                  bool bCheckDuplicateChild, bool bAddToFront, bool bLinkEmbedded) {
    PropertySet* set = ResolveParent(parent);
    if (set == nullptr) return true;
    if (IsMyParent(parent, true)) return false;
    // The other kind of cycle: this set is already an ancestor of the new parent.
    ParentWalkSeen seen;
    if (ReachesThroughParents(set, this, seen)) return false;

    auto [position, added] = set->AddChild(this, parent, bCheckDuplicateChild);
    if (added) {
        if (taken != nullptr)
            _DoAddParent(std::move(*taken), position, bAddToFront);
        else
            _DoAddParent(parent, position, bAddToFront);
    }

    if (bLinkEmbedded) {
        // Keys are found again one by one: linking records changes, which may run callbacks.
        for (const Symbol& key : EmbeddedKeys(*this)) {
            PropertySet* embedded = GetKeyValuePtr<PropertySet>(key, eSearchOwn);
            PropertySet* theirs = set->GetKeyValuePtr<PropertySet>(key, eSearchParents);
            if (embedded == nullptr || theirs == nullptr) continue;
            Handle<PropertySet> theirHandle = theirs->GetHandle();
            if (ResolveParent(theirHandle) == embedded || HasDirectParent(*embedded, theirHandle)) continue;
            embedded->AddParent(theirHandle, bMarkKeys, bCheckDuplicateChild, bAddToFront, true);
        }
    }

    MarkModified(eModParentAdded, nullptr, nullptr);

    if (bMarkKeys) {
        Set<Symbol> keys;
        set->GetKeys(keys, true);
        for (const Symbol& key : keys) {
            KeyInfo* info;
            PropertySet* holder;
            GetKeyInfo(key, info, holder, eKeySearchParents);
            if (info != nullptr) MarkModified(eModValueChanged, this, info);
        }
    }
    return true;
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, PropertyLocalKeyOptions options, bool bLinkEmbedded) {
    PropertySet* set = ResolveParent(parent);
    if (set == nullptr) return;
    const bool removeKeys = options == eRemoveIntroducedKeys || options == eRemoveIntroducedKeys2;
    std::vector<Symbol> introduced;
    if (removeKeys) {
        for (const KeyInfo& key : mKeyMap)
            if (GetPropertySetKeyIsIntroducedFrom(key.mKeyName).EqualTo(parent)) introduced.push_back(key.mKeyName);
    }

    auto it = std::find_if(mParentList.begin(), mParentList.end(),
                           [&](const ParentInfo& p) { return p.mhParent.EqualTo(parent); });
    if (it == mParentList.end()) return;
    if (it->mbChildRegistered) {
        set->RemoveChild(this, it->mChildIterator);
        it->mbChildRegistered = false;
    }
    _DoRemoveParent(parent);

    for (const Symbol& key : introduced) RemoveKey(key);

    if (bLinkEmbedded) {
        for (const Symbol& key : EmbeddedKeys(*this)) {
            PropertySet* embedded = GetKeyValuePtr<PropertySet>(key, eSearchOwn);
            PropertySet* theirs = set->GetKeyValuePtr<PropertySet>(key, eSearchParents);
            if (embedded == nullptr || theirs == nullptr) continue;
            Handle<PropertySet> theirHandle = theirs->GetHandle();
            if (HasDirectParent(*embedded, theirHandle)) embedded->RemoveParent(theirHandle, eKeepLocalKeys, true);
        }
    }

    MarkModified(eModParentRemoved, nullptr, nullptr);
}

void PropertySet::ClearParents(eClearContext context) {
    if (mParentList.empty()) return;
    for (ParentInfo& parent : mParentList) {
        // Unregister without loading: only a loaded parent can list this set.
        HandleObjectInfo* info = parent.mhParent.GetHandleObjectInfo();
        if (info != nullptr && parent.mbChildRegistered) {
            if (auto* set = static_cast<PropertySet*>(info->mpObject.load())) set->RemoveChild(this, parent.mChildIterator);
        }
        parent.mbChildRegistered = false;
    }
    mParentList.clear();
    NoteKeyLookupChanged();
    MarkModified(context == eClearDestructor ? (eModParentRemoved | eModNotImmediate) : eModParentRemoved, nullptr,
                 nullptr);
}

void PropertySet::ClearChildren() {
    if (mChildList.empty()) return;
    // Each removal edits the child list: walk a copy of its positions. A child's element is found by the
    // position it registered at, so no handle needs to resolve (this set may be on its way out).
    std::vector<ChildList::iterator> positions;
    positions.reserve(8);
    for (auto it = mChildList.begin(); it != mChildList.end(); ++it)
        if (*it != nullptr) positions.push_back(it);
    for (ChildList::iterator position : positions) {
        PropertySet* child = *position;
        auto element = std::find_if(child->mParentList.begin(), child->mParentList.end(), [&](const ParentInfo& p) {
            return p.mbChildRegistered && &*p.mChildIterator == &*position;
        });
        RemoveChild(child, position);
        if (element != child->mParentList.end()) {
            element->mbChildRegistered = false;
            child->mParentList.erase(element);
            NoteKeyLookupChanged();
        }
        child->MarkModified(eModParentRemoved, nullptr, nullptr);
    }
}

bool PropertySet::MoveParentToFront(const Handle<PropertySet>& parent) {
    if (ResolveParent(parent) == nullptr) return false;
    auto it = std::find_if(mParentList.begin(), mParentList.end(),
                           [&](const ParentInfo& p) { return p.mhParent.EqualTo(parent); });
    if (it == mParentList.end()) return false;
    // The element keeps its handle, registration and position in the parent's child list.
    mParentList.splice(mParentList.begin(), mParentList, it);
    NoteKeyLookupChanged();
    return true;
}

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
    // Made in place: the handle is counted once, not again for a copy.
    ParentInfo& info = atFront ? mParentList.emplace_front() : mParentList.emplace_back();
    info.mhParent = parent;
    info.mbChildRegistered = true;
    info.mChildIterator = position;
    NoteParentsChanged();
}

void PropertySet::_DoAddParent(Handle<PropertySet>&& parent, ChildList::iterator position, bool atFront) {
    ParentInfo& info = atFront ? mParentList.emplace_front() : mParentList.emplace_back();
    info.mhParent = std::move(parent);
    info.mbChildRegistered = true;
    info.mChildIterator = position;
    NoteParentsChanged();
}

std::optional<PropertySet::ChildList::iterator> PropertySet::_DoRemoveParent(const Handle<PropertySet>& parent) {
    for (auto it = mParentList.begin(); it != mParentList.end(); ++it) {
        if (!it->mhParent.EqualTo(parent)) continue;
        std::optional<ChildList::iterator> position;
        if (it->mbChildRegistered) position = it->mChildIterator;
        mParentList.erase(it);
        NoteKeyLookupChanged();
        return position;
    }
    return std::nullopt;
}

void PropertySet::PostLoad() {
    for (auto it = mParentList.begin(); it != mParentList.end();) {
        auto next = std::next(it);
        PropertySet* set = it->mbChildRegistered ? nullptr : ResolveParent(it->mhParent);
        if (set != nullptr) {
            // A file may name this set or one of its descendants as a parent: such a parent is left out.
            ParentWalkSeen seen;
            if (ReachesThroughParents(set, this, seen)) {
                if (ConsoleBase::pgCon != nullptr) {
                    ConsoleBase::pgCon->mLevel = 1;
                    ConsoleBase::pgCon->mpCategory = "PropertySet";
                    ConsoleBase::pgCon->Printf("parent %llu of %llu left out: it would make the set its own ancestor\n",
                                               static_cast<unsigned long long>(it->mhParent.GetObjectName().mCrc64),
                                               static_cast<unsigned long long>(
                                                   mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName.mCrc64 : 0));
                }
                mParentList.erase(it);
                NoteKeyLookupChanged();
            } else {
                auto [position, added] = set->AddChild(this, it->mhParent, false);
                if (added) {
                    it->mChildIterator = position;
                    it->mbChildRegistered = true;
                }
            }
        }
        it = next;
    }
}

bool PropertySet::IsMyParent(const Handle<PropertySet>& parent, bool recursive) const {
    PropertySet* set = ResolveParent(parent);
    if (set == this) return true;
    // A set without parents (every set an agent links, before its parent is added) has no walk to make.
    if (mParentList.empty()) return false;
    for (const ParentInfo& p : mParentList) {
        ResolveParent(p.mhParent);  // the walk loads parents on demand, also when only comparing
        if (p.mhParent.EqualTo(parent)) return true;
    }
    if (set == nullptr || !recursive) return false;
    ParentWalkSeen seen(this);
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

Handle<PropertySet> PropertySet::GetPropertySetKeyIsIntroducedFrom(const Symbol& key) const {
    // The deepest set along the first path (front parents first) that holds the key.
    auto* current = const_cast<PropertySet*>(this);
    std::vector<const PropertySet*> seen;
    for (;;) {
        seen.push_back(current);
        const ParentInfo* holding = nullptr;
        PropertySet* holder = nullptr;
        for (const ParentInfo& p : current->mParentList) {
            PropertySet* set = ResolveParent(p.mhParent);
            if (set != nullptr && set->ExistKey(key, true)) {
                holding = &p;
                holder = set;
                break;
            }
        }
        if (holding == nullptr) return current->FindOwnKey(key) != nullptr ? current->GetHandle() : Handle<PropertySet>();
        bool deeper = false;
        for (const ParentInfo& p : holder->mParentList) {
            PropertySet* set = ResolveParent(p.mhParent);
            if (set != nullptr && set->ExistKey(key, true)) {
                deeper = true;
                break;
            }
        }
        // A cycle that came from outside ends the walk where it closes.
        if (!deeper || std::find(seen.begin(), seen.end(), holder) != seen.end()) return holding->mhParent;
        current = holder;
    }
}

bool PropertySet::HasEmbeddedParent() const {
    for (const ParentInfo& p : mParentList) {
        const PropertySet* set = ResolveParent(p.mhParent);
        if (set != nullptr && (set->mPropertyFlags.mFlags & eEmbeddedSet) != 0) return true;
    }
    return false;
}

// The set's record (mpHandleObjectInfo), made when it has none. `extraCounts` handle counts are left on a
// record made here for the caller (true then); none on a record the set had or found.
bool PropertySet::_MakeOwnHandleInfo(int extraCounts) {
    if (mpHandleObjectInfo != nullptr) return false;
    if (!mChildList.empty()) {
        // A child names this set through one of its parent handles.
        for (const ParentInfo& p : mChildList.front()->mParentList) {
            if (ResolveParent(p.mhParent) != this) continue;
            SetHandleToSelf(p.mhParent);
            return false;
        }
        return false;
    }
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return false;
    // One count more than the caller's: the destructor gives it back.
    const int counts = 1 + extraCounts;
    HandleObjectInfo* info = cache->AcquireUnbackedObject(this, ParentSetType(), false, Symbol(), counts);
    if (info == nullptr) return false;
    SetHandleToSelf(info);
    if (mpHandleObjectInfo != info) {
        // Registering the set recorded other information already.
        info->ModifyHandleCount(-counts);
        return false;
    }
    mPropertyFlags.mFlags |= static_cast<int32_t>(eOwnHandleInfo);
    return true;
}

Handle<PropertySet> PropertySet::GetHandle() const {
    auto* self = const_cast<PropertySet*>(this);
    Handle<PropertySet> handle;
    if (self->_MakeOwnHandleInfo(1)) {
        // The count made for the handle is the handle's.
        static_cast<HandleBase&>(handle) = HandleBase(mpHandleObjectInfo, HandleBase::AdoptCount{});
    } else if (mpHandleObjectInfo != nullptr) {
        handle.SetObject(mpHandleObjectInfo);
    }
    return handle;
}

HandleObjectInfo* PropertySet::MakeHandleObjectInfo() {
    _MakeOwnHandleInfo(0);
    return mpHandleObjectInfo;
}

void PropertySet::SetHandleToSelf(const HandleBase& handle) { SetHandleToSelf(handle.GetHandleObjectInfo()); }

void PropertySet::SetHandleToSelf(HandleObjectInfo* info) {
    if (mpHandleObjectInfo == nullptr && info != nullptr) mpHandleObjectInfo = info;
}
