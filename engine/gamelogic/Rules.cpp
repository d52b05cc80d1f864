#include "gamelogic/Rules.h"

#include "containers/Set.h"
#include "gamelogic/GameLogic.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

Rules::Rules() {
    SetLogicProps(GameLogic::GetProperties());
    mFlags.mFlags |= 0x1;
}

Rules::Rules(const Rules& other) : mFlags(other.mFlags), mhLogicProps(other.mhLogicProps) {
    for (const auto& [name, rule] : other.mRuleMap) mRuleMap[name] = rule != nullptr ? new Rule(*rule) : nullptr;
}

Rules& Rules::operator=(const Rules& other) {
    if (this == &other) return *this;
    Rules copy(other);
    DeleteAll();
    mFlags = copy.mFlags;
    mhLogicProps = copy.mhLogicProps;
    mRuleMap.swap(copy.mRuleMap);
    return *this;
}

Rules::~Rules() { DeleteAll(); }

void Rules::DeleteAll() {
    for (auto& [name, rule] : mRuleMap) delete rule;
    mRuleMap.clear();
}

void Rules::SetLogicProps(const Handle<PropertySet>& props) {
    mhLogicProps = props;
    for (auto& [name, rule] : mRuleMap)
        if (rule != nullptr) rule->SetLogicProps(props);
}

void Rules::Activate(bool active) {
    if (active)
        mFlags.mFlags &= ~0x1;
    else
        mFlags.mFlags |= 0x1;
}

void Rules::Execute() {
    for (auto& [name, rule] : mRuleMap) {
        if (rule == nullptr) continue;
        if (rule->TestConditions())
            rule->PerformActions();
        else
            rule->PerformElse();
    }
}

Rule* Rules::GetRule(const String& name) const {
    auto it = mRuleMap.find(name);
    return it != mRuleMap.end() ? it->second : nullptr;
}

Rule* Rules::AddRule(const String& name) {
    if (Rule* existing = GetRule(name)) return existing;
    auto* rule = new Rule();
    rule->mName = name;
    rule->SetLogicProps(mhLogicProps);
    mRuleMap[name] = rule;
    return rule;
}

void Rules::RemoveRule(const String& name) {
    auto it = mRuleMap.find(name);
    if (it == mRuleMap.end()) return;
    Rule* rule = it->second;
    mRuleMap.erase(it);
    delete rule;
}

void Rules::RenameRule(const String& from, const String& to) {
    auto it = mRuleMap.find(from);
    if (it == mRuleMap.end()) return;
    Rule* rule = it->second;
    if (rule != nullptr) rule->mName = to;
    if (from == to) return;
    mRuleMap.erase(it);
    auto target = mRuleMap.find(to);
    if (target != mRuleMap.end()) {
        // The displaced rule has no other owner.
        delete target->second;
        target->second = rule;
    } else {
        mRuleMap[to] = rule;
    }
}

void Rules::ToggleRuleInactiveOnExecute(const String& name) {
    if (Rule* rule = GetRule(name)) rule->ToggleInactiveOnExecute();
}

MetaOpResult Rules::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData) {
    auto* rules = static_cast<Rules*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (rules == nullptr || stream == nullptr) return eMetaOpResultFailure;
    MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    const bool writing = stream->IsWrite();
    const MetaClassDescription* namesType = MetaClassDescription_Typed<Set<String>>::GetMetaClassDescription();
    const MetaClassDescription* ruleType = MetaClassDescription_Typed<Rule>::GetMetaClassDescription();
    stream->BeginBlock();
    Set<String> names;
    if (writing)
        for (const auto& [name, rule] : rules->mRuleMap) names.insert(name);
    result = PerformMetaOperation(&names, namesType, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                  stream);
    for (auto it = names.begin(); result == eMetaOpResultSuccess && it != names.end(); ++it) {
        Rule* rule = nullptr;
        if (writing) {
            rule = rules->GetRule(*it);
        } else {
            rule = rules->GetRule(*it);
            if (rule == nullptr) {
                rule = new Rule();
                rules->mRuleMap[*it] = rule;
            }
        }
        if (rule == nullptr) {
            result = eMetaOpResultFailure;
            break;
        }
        result = PerformMetaOperation(rule, ruleType, nullptr, eMetaOpSerializeAsync, &Rule::MetaOperation_SerializeAsync,
                                      stream);
    }
    stream->EndBlock();
    rules->mFlags.mFlags |= 0x1;
    return result;
}

MetaOpResult Rules::MetaOperation_SetObjectName(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                void*) {
    return eMetaOpResultSuccess;
}
