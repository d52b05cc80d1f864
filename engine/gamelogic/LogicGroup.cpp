#include "gamelogic/LogicGroup.h"

#include <cstddef>
#include <cstring>
#include <optional>

#include "foundation/memory/StaticOrder.h"
#include "foundation/text/StringUtils.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"

VH_DEFINE_ENGINE_TEXTS(LogicGroup)

namespace {

// The set a handle names, loaded; null for an empty, missing or unloadable handle.
PropertySet* LoadedSet(const Handle<PropertySet>& handle) {
    if (handle.IsEmpty() || handle.IsNotFound() || !handle.Loadable()) return nullptr;
    return handle.GetObject();
}

// True for the types whose Equivalence compares their bytes (the numbers and bool).
bool IsComparedByBytes(const MetaClassDescription* type) {
    const uint32_t size = type->mClassSize;
    return size < 9 && Meta::kBytesEquivalenceBySize[size] != nullptr &&
           type->GetEquivalenceOperation() == Meta::kBytesEquivalenceBySize[size];
}

// A value of one type made for the length of one key: in place when it is small, else from the heap, so
// that the common keys cost no allocation.
class ScratchValue {
public:
    explicit ScratchValue(const MetaClassDescription* type) : mpType(type) {
        // A number or a bool (at most 8 bytes, nothing to destroy) needs no call to construct it.
        if (IsComparedByBytes(type)) {
            std::memset(mStorage, 0, 8);
            mpType = nullptr;
            mpObject = mStorage;
        } else if (type->mClassSize <= sizeof mStorage) {
            type->Construct(mStorage);
            mpObject = mStorage;
        } else {
            mpObject = type->New();
        }
    }
    ScratchValue(const ScratchValue&) = delete;
    ScratchValue& operator=(const ScratchValue&) = delete;
    ~ScratchValue() {
        if (mpType == nullptr) return;
        if (mpObject == mStorage)
            mpType->Destroy(mpObject);
        else if (mpObject != nullptr)
            mpType->Delete(mpObject);
    }
    void* Get() const { return mpObject; }

private:
    alignas(16) unsigned char mStorage[64];
    const MetaClassDescription* mpType;
    void* mpObject = nullptr;
};

bool Convert(void* dst, const MetaClassDescription* dstType, const void* src, const MetaClassDescription* srcType) {
    Meta::ConvertFromInfo info{src, srcType};
    return PerformMetaOperation(dst, dstType, nullptr, eMetaOpConvertFrom, &Meta::MetaOperation_ConvertFrom, &info) ==
           eMetaOpResultSuccess;
}

// The bytes of two values of a number or bool type (1, 2, 4 or 8 bytes) alike, each size one compare.
bool SameBytes(const void* a, const void* b, uint32_t size) {
    switch (size) {
        case 1: return std::memcmp(a, b, 1) == 0;
        case 2: return std::memcmp(a, b, 2) == 0;
        case 4: return std::memcmp(a, b, 4) == 0;
        case 8: return std::memcmp(a, b, 8) == 0;
        default: return std::memcmp(a, b, size) == 0;
    }
}

bool Equivalent(const void* a, const void* b, const MetaClassDescription* type) {
    // The type's own operation, as PerformMetaOperation would pick it, without its walk; the numbers' and
    // bool's bytewise one compared here.
    if (IsComparedByBytes(type)) return SameBytes(a, b, type->mClassSize);
    MetaOperation equivalence = type->GetEquivalenceOperation();
    if (equivalence == nullptr) equivalence = &Meta::MetaOperation_Equivalence;
    Meta::EquivalenceInfo info{false, const_cast<void*>(b)};
    equivalence(const_cast<void*>(a), type, nullptr, &info);
    return info.mbEqual;
}

// `code` 1-4 of `current` against `expected`; a type that does not compare passes none of them.
bool Compare(int32_t code, const void* current, const void* expected, const MetaClassDescription* type) {
    Meta::ComparisonInfo info;
    info.mpOther = const_cast<void*>(expected);
    PerformMetaOperation(const_cast<void*>(current), type, nullptr, eMetaOpComparison, &Meta::MetaOperation_Comparison,
                         &info);
    switch (code) {
        case LogicGroup::eLess: return info.mbLess;
        case LogicGroup::eGreater: return info.mbGreater;
        case LogicGroup::eLessOrEqual: return info.mbLess || info.mbEqual;
        case LogicGroup::eGreaterOrEqual: return info.mbGreater || info.mbEqual;
        default: return false;
    }
}

// The agent modules write this file with the other module defaults.
[[maybe_unused]] const bool sModulePropsWriterInstalled =
    (AgentModules::spLogicGroupPropsWriter = &LogicGroup::CreateModuleProps, true);

template <class V>
bool Lookup(const Map<Symbol, V>& map, const Symbol& key, V& out) {
    if (map.empty()) return false;
    auto it = map.find(key);
    if (it == map.end()) return false;
    out = it->second;
    return true;
}

}  // namespace

// ---- LogicItem ----

LogicGroup::LogicItem::LogicItem() : PropertySet(), mName(String::EmptyString) { mPropertyFlags.mFlags |= 0x20; }

LogicGroup::LogicItem::LogicItem(const String& name) : PropertySet(), mName(name) { mPropertyFlags.mFlags |= 0x20; }

LogicGroup::LogicItem::LogicItem(const LogicItem& other) : PropertySet(), mName(other.mName) {
    mPropertyFlags.mFlags |= 0x20;
    ImportKeysValuesAndParents(other, false, true, Handle<PropertySet>(), true);
    CopyTables(other);
}

LogicGroup::LogicItem& LogicGroup::LogicItem::operator=(const LogicItem& other) {
    if (this == &other) return *this;
    mFoundStamp = 0;
    mKind = Kind::eUnknown;
    ImportKeysValuesAndParents(other, false, true, Handle<PropertySet>(), true);
    mName = other.mName;
    CopyTables(other);
    return *this;
}

void LogicGroup::LogicItem::CopyTables(const LogicItem& other) {
    mKeyNegateList = other.mKeyNegateList;
    mKeyComparisonList = other.mKeyComparisonList;
    mKeyActionList = other.mKeyActionList;
}

bool LogicGroup::LogicItem::IsGUIDItem() const { return StringUtils::IsGUID(mName); }

namespace {

// Two texts alike, the short ones (item names) compared in two overlapping words without a library call.
bool SameText(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 8 && n <= 16) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), 8);
        std::memcpy(&b0, b.data(), 8);
        std::memcpy(&a1, a.data() + n - 8, 8);
        std::memcpy(&b1, b.data() + n - 8, 8);
        return a0 == b0 && a1 == b1;
    }
    return a == b;
}

}  // namespace

LogicGroup::LogicItem::Kind LogicGroup::LogicItem::GetKind() const {
    if (mKind != Kind::eUnknown && SameText(mName, mKindName)) return mKind;
    mKindName = mName;
    if (IsGUIDItem()) {
        mKind = Kind::eGUID;
    } else if (IsAgentItem()) {
        mKind = Kind::eAgent;
        mAgentSymbol = Symbol(mName);
    } else {
        mKind = Kind::eGameLogic;
    }
    return mKind;
}

bool LogicGroup::LogicItem::IsAgentItem() const {
    return !mName.empty() && !IsGUIDItem() && !(mName == msGameLogicName);
}

void LogicGroup::LogicItem::ResolveProps(Handle<PropertySet>& props) const {
    if (!IsAgentItem()) return;
    Ptr<Agent> agent = Agent::FindAgent(Symbol(mName));
    if (agent) props = agent->mhAgentProps;
}

const void* LogicGroup::LogicItem::CurrentValueIn(PropertySet* set, bool guid, const Symbol& key,
                                                  const MetaClassDescription*& type, KeyInfo** ownKey) const {
    type = nullptr;
    if (guid) {
        if (!(key == msExecutionCount) || spExecutionCountLookup == nullptr) return nullptr;
        const int32_t* count = spExecutionCountLookup(Symbol(mName));
        if (count == nullptr) return nullptr;
        type = GetMetaClassDescription_int32();
        return count;
    }
    if (set == nullptr) return nullptr;
    KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    set->GetKeyInfo(key, info, holder, eKeySearchParents);
    if (info == nullptr || info->mValue.IsEmpty()) return nullptr;
    if (ownKey != nullptr && holder == set) *ownKey = info;
    type = info->mValue.GetType();
    return info->mValue.GetDataPtr();
}

bool LogicGroup::LogicItem::FindKeys(PropertySet* set) const {
    const uint64_t stamp = PropertySet::KeyLookupStamp();
    if (stamp == mFoundStamp && set == mpFoundIn) {
        // The keys lie apart in memory: their loads overlap instead of waiting one after the other.
        for (const FoundKey& found : mFound) {
            __builtin_prefetch(found.mpInfo);
            __builtin_prefetch(found.mpItemKey);
        }
        return true;
    }
    mFound.clear();
    mFound.reserve(static_cast<size_t>(GetNumOwnKeys()));
    for (const KeyInfo& key : GetKeyMap()) {
        KeyInfo* info = nullptr;
        PropertySet* holder = nullptr;
        set->GetKeyInfo(key.mKeyName, info, holder, eKeySearchParents);
        mFound.push_back(FoundKey{&key, info, info != nullptr && holder == set});
    }
    const bool kept = PropertySet::KeyLookupStamp() == stamp;
    mFoundStamp = kept ? stamp : 0;
    mpFoundIn = set;
    return kept;
}

namespace {

// The value a found key holds (null for none or an empty value) and its type.
const void* FoundValue(const PropertySet::KeyInfo* info, const MetaClassDescription*& type) {
    type = nullptr;
    if (info == nullptr || info->mValue.IsEmpty()) return nullptr;
    type = info->mValue.GetType();
    return info->mValue.GetDataPtr();
}

}  // namespace

const void* LogicGroup::LogicItem::GetCurrentValue(const Symbol& key, const Handle<PropertySet>& props,
                                                   const MetaClassDescription*& type) const {
    const bool guid = IsGUIDItem();
    return CurrentValueIn(guid ? nullptr : LoadedSet(props), guid, key, type);
}

bool LogicGroup::LogicItem::TestKey(const KeyInfo& key, const void* current,
                                    const MetaClassDescription* currentType) const {
    const MetaClassDescription* ownType = key.mValue.GetType();
    if (ownType == nullptr) return false;
    const void* expected = key.mValue.GetDataPtr();
    // No codes for any key: the plain equality test, under a type both sides share.
    if (ownType == currentType && mKeyComparisonList.empty() && mKeyNegateList.empty())
        return Equivalent(current, expected, currentType);
    // The comparison runs under the target's type: an expected value of another type is converted first.
    std::optional<ScratchValue> converted;
    if (ownType != currentType) {
        converted.emplace(currentType);
        if (converted->Get() == nullptr || !Convert(converted->Get(), currentType, expected, ownType)) return false;
        expected = converted->Get();
    }
    int32_t code = eEqual;
    Lookup(mKeyComparisonList, key.mKeyName, code);
    bool negate = false;
    const bool hasNegate = Lookup(mKeyNegateList, key.mKeyName, negate);
    if (code == eEqual) {
        const bool pass = Equivalent(current, expected, currentType);
        return hasNegate ? (pass != negate) : pass;
    }
    if (negate && code >= eLess && code <= eGreaterOrEqual) code = 5 - code;
    return Compare(code, current, expected, currentType);
}

// The set an item works on: an agent item's agent set, else the handed-in one.
PropertySet* LogicGroup::LogicItem::ResolveSet(const Handle<PropertySet>& props, Kind kind) const {
    if (kind == Kind::eAgent) {
        Ptr<Agent> agent = Agent::FindAgent(mAgentSymbol);
        if (agent) return LoadedSet(agent->mhAgentProps);
    }
    return LoadedSet(props);
}

bool LogicGroup::LogicItem::Test(const Handle<PropertySet>& props, int32_t op) const {
    const Kind kind = GetKind();
    const bool guid = kind == Kind::eGUID;
    PropertySet* set = guid ? nullptr : ResolveSet(props, kind);
    bool pass = false;
    if (!guid && set != nullptr && FindKeys(set)) {
        // An item without keys fails.
        if (mFound.empty()) return false;
        for (const FoundKey& found : mFound) {
            const MetaClassDescription* type = nullptr;
            const void* current = FoundValue(found.mpInfo, type);
            if (current == nullptr || type == nullptr) return false;
            pass = TestKey(*found.mpItemKey, current, type);
            if (pass && op == eOperatorAny) return true;
            if (!pass && op == eOperatorAll) return false;
        }
        return pass;
    }
    const KeyMap& keys = GetKeyMap();
    if (keys.Empty()) return false;
    for (const KeyInfo& key : keys) {
        const MetaClassDescription* type = nullptr;
        const void* current = CurrentValueIn(set, guid, key.mKeyName, type);
        if (current == nullptr || type == nullptr) return false;
        pass = TestKey(key, current, type);
        if (pass && op == eOperatorAny) return true;
        if (!pass && op == eOperatorAll) return false;
    }
    return pass;
}

bool LogicGroup::LogicItem::PerformKey(const KeyInfo& key, PropertySet* target, KeyInfo* targetKey,
                                       const void* current, const MetaClassDescription* currentType) const {
    const MetaClassDescription* ownType = key.mValue.GetType();
    if (ownType == nullptr) return false;
    const void* value = key.mValue.GetDataPtr();
    // The common case: a number or a bool over an own key of the same type, combined in a local copy and
    // written by its bytes; the same steps as below, without their general set-up.
    if (ownType == currentType && targetKey != nullptr && IsComparedByBytes(ownType)) {
        int32_t code = eActionSet;
        Lookup(mKeyActionList, key.mKeyName, code);
        const uint32_t size = ownType->mClassSize;
        alignas(16) unsigned char sum[8] = {};
        const void* newValue = value;
        if (code == eActionAdd || code == eActionSubtract) {
            Meta::ArithmeticInfo info;
            info.mOperation = code == eActionAdd ? Meta::ArithmeticInfo::eAdd : Meta::ArithmeticInfo::eSubtract;
            info.mpOther = const_cast<void*>(value);
            info.mpResult = sum;
            if (PerformMetaOperation(const_cast<void*>(current), ownType, nullptr, eMetaOpArithmetic,
                                     &Meta::MetaOperation_Arithmetic, &info) != eMetaOpResultSuccess)
                return false;
            newValue = sum;
        } else if (code != eActionSet) {
            return true;
        }
        if (SameBytes(newValue, current, size)) return true;
        if (!target->SetPlainValueOfOwnKey(targetKey, newValue, ownType, size))
            targetKey->SetValue(target, newValue, ownType);
        return true;
    }
    // The current value under the item's type.
    std::optional<ScratchValue> converted;
    bool haveCurrent = true;
    if (ownType != currentType) {
        converted.emplace(ownType);
        haveCurrent = converted->Get() != nullptr && Convert(converted->Get(), ownType, current, currentType);
        current = converted->Get();
    }
    int32_t code = eActionSet;
    Lookup(mKeyActionList, key.mKeyName, code);
    const void* newValue = value;
    std::optional<ScratchValue> sum;
    if (code == eActionAdd || code == eActionSubtract) {
        if (!haveCurrent) return false;
        sum.emplace(ownType);
        if (sum->Get() == nullptr) return false;
        Meta::ArithmeticInfo info;
        info.mOperation = code == eActionAdd ? Meta::ArithmeticInfo::eAdd : Meta::ArithmeticInfo::eSubtract;
        info.mpOther = const_cast<void*>(value);
        info.mpResult = sum->Get();
        // A type without arithmetic has no sum to write.
        if (PerformMetaOperation(const_cast<void*>(current), ownType, nullptr, eMetaOpArithmetic,
                                 &Meta::MetaOperation_Arithmetic, &info) != eMetaOpResultSuccess)
            return false;
        newValue = sum->Get();
    } else if (code != eActionSet) {
        // No other action is defined: the key is left as it is.
        return true;
    }
    // An unconvertible current value is a different value: a plain set replaces it.
    if (haveCurrent && Equivalent(newValue, current, ownType)) return true;
    // The target's own key takes the value; an inherited one is created in the target first. A number or a
    // bool (a type compared by its bytes is copied by them) over an own key of its type takes the plain
    // write, which stores and records the same as SetValue without its general set-up.
    if (targetKey != nullptr) {
        const bool plain = IsComparedByBytes(ownType) &&
                           target->SetPlainValueOfOwnKey(targetKey, newValue, ownType, ownType->mClassSize);
        if (!plain) targetKey->SetValue(target, newValue, ownType);
        return true;
    }
    KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    target->GetKeyInfo(key.mKeyName, info, holder, eKeyCreate);
    if (info == nullptr || holder == nullptr) return false;
    info->SetValue(holder, newValue, ownType);
    return true;
}

bool LogicGroup::LogicItem::Perform(const Handle<PropertySet>& props) const {
    const Kind kind = GetKind();
    const bool guid = kind == Kind::eGUID;
    // A GUID item's count lives in the dialog runtime: a new count goes to the handed-in set.
    PropertySet* target = guid ? LoadedSet(props) : ResolveSet(props, kind);
    bool result = true;
    auto perform = [&](const KeyInfo& key, const void* current, const MetaClassDescription* type, KeyInfo* targetKey) {
        if (current == nullptr || type == nullptr || target == nullptr ||
            !PerformKey(key, target, targetKey, current, type))
            result = false;
    };
    if (!guid && target != nullptr && FindKeys(target)) {
        const uint64_t stamp = mFoundStamp;
        for (size_t i = 0; i < mFound.size(); ++i) {
            const FoundKey& found = mFound[i];
            const MetaClassDescription* type = nullptr;
            // A write that created a key (or whatever its change ran) changed the stamp: what is left is
            // searched again.
            if (PropertySet::KeyLookupStamp() != stamp) {
                for (; i < mFound.size(); ++i) {
                    const KeyInfo& key = *mFound[i].mpItemKey;
                    KeyInfo* targetKey = nullptr;
                    const void* current = CurrentValueIn(target, false, key.mKeyName, type, &targetKey);
                    perform(key, current, type, targetKey);
                }
                break;
            }
            const void* current = FoundValue(found.mpInfo, type);
            perform(*found.mpItemKey, current, type, found.mbOwn ? found.mpInfo : nullptr);
        }
        return result;
    }
    for (const KeyInfo& key : GetKeyMap()) {
        const MetaClassDescription* type = nullptr;
        KeyInfo* targetKey = nullptr;
        const void* current = CurrentValueIn(guid ? nullptr : target, guid, key.mKeyName, type, &targetKey);
        perform(key, current, type, targetKey);
    }
    return result;
}

void LogicGroup::LogicItem::ImportProps(const PropertySet& src) {
    ImportKeysValuesAndParents(src, false, true, Handle<PropertySet>(), true);
    for (const KeyInfo& key : src.GetKeyMap()) {
        mKeyNegateList[key.mKeyName] = false;
        mKeyComparisonList[key.mKeyName] = eEqual;
        mKeyActionList[key.mKeyName] = eActionSet;
    }
}

// ---- LogicGroup ----

LogicGroup::LogicGroup() : mName("0") { Clear(); }

LogicGroup::LogicGroup(int32_t op, int32_t type) : mOperator(op), mGroupOperator(op), mType(type), mName("0") {}

bool LogicGroup::TestConditions(const Handle<PropertySet>& props) const {
    if (LoadedSet(props) == nullptr) return false;
    if (IsEmpty()) return true;
    return Test(props);
}

bool LogicGroup::Test(const Handle<PropertySet>& props) const {
    if (!mItems.empty()) {
        bool result = false;
        for (const auto& [name, item] : mItems) {
            result = item.Test(props, mOperator);
            if (result && mOperator == eOperatorAny) return true;
            if (!result && mOperator == eOperatorAll) return false;
        }
        return result;
    }
    bool result = false;
    for (int i = 0; i < mLogicGroups.GetSize(); ++i) {
        result = mLogicGroups[i].Test(props);
        if (result && mGroupOperator == eOperatorAny) return true;
        if (!result && mGroupOperator == eOperatorAll) return false;
    }
    return result;
}

bool LogicGroup::PerformActions(const Handle<PropertySet>& props) const {
    bool result = true;
    if (!mItems.empty()) {
        for (const auto& [name, item] : mItems) result = item.Perform(props) && result;
        return result;
    }
    for (int i = 0; i < mLogicGroups.GetSize(); ++i) result = mLogicGroups[i].PerformActions(props) && result;
    return result;
}

bool LogicGroup::IsEmpty() const {
    if (!mItems.empty()) return false;
    for (int i = 0; i < mLogicGroups.GetSize(); ++i)
        if (!mLogicGroups[i].IsEmpty()) return false;
    return true;
}

void LogicGroup::Clear() {
    mType = eTypeTest;
    mGroupOperator = eOperatorAll;
    mOperator = eOperatorAll;
    mItems.clear();
    mLogicGroups.Clear(0);
}

LogicGroup::LogicItem* LogicGroup::GetItem(const String& name, bool create) {
    const String& key = name.empty() ? msGameLogicName : name;
    auto it = mItems.find(key);
    if (it != mItems.end()) return &it->second;
    if (!create) return nullptr;
    auto [inserted, added] = mItems.try_emplace(key, key);
    return &inserted->second;
}

void LogicGroup::SetLogicProps(const Handle<PropertySet>& props) {
    auto it = mItems.find(msGameLogicName);
    if (it != mItems.end()) {
        it->second.ClearParents();
        it->second.AddParent(props);
        return;
    }
    for (int i = 0; i < mLogicGroups.GetSize(); ++i) mLogicGroups[i].SetLogicProps(props);
}

void LogicGroup::ClearParents() {
    auto it = mItems.find(msGameLogicName);
    if (it != mItems.end()) {
        it->second.ClearParents();
        return;
    }
    for (int i = 0; i < mLogicGroups.GetSize(); ++i) mLogicGroups[i].ClearParents();
}

void LogicGroup::Validate(bool& changed) {
    for (int i = 0; i < mLogicGroups.GetSize(); ++i) {
        bool nested = false;
        mLogicGroups[i].Validate(nested);
        if (nested) changed = true;
    }
    if (mLogicGroups.GetSize() > 0 && !mItems.empty()) {
        mLogicGroups.Clear(0);
        changed = true;
    }
}

void LogicGroup::ImportProps(const PropertySet& src, const String& name) {
    if (src.GetKeyMap().Empty()) return;
    if (LogicItem* item = GetItem(name, true)) item->ImportProps(src);
}

bool LogicGroup::CheckForLogicKeys(const Handle<PropertySet>& props) const {
    if (!mItems.empty()) {
        PropertySet* set = LoadedSet(props);
        for (const auto& [name, item] : mItems) {
            if (!(name == msGameLogicName)) continue;
            if (set == nullptr || !set->ContainsAllKeys(item)) return false;
        }
        return true;
    }
    for (int i = 0; i < mLogicGroups.GetSize(); ++i)
        if (!mLogicGroups[i].CheckForLogicKeys(props)) return false;
    return true;
}

void LogicGroup::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue<int32_t>(msExecutionCount, 0);
    AgentModules::GenerateProps(location, msLogicGroupLogicItemDlgNodePropName, defaults);
}
