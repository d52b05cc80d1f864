#include "dialog/DlgVisibilityConditions.h"

#include <new>

#include "gamelogic/GameLogic.h"
#include "gamelogic/Rule.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

const MetaClassDescription* VisRuleType() {
    return MetaClassDescription_Typed<Rule>::GetMetaClassDescription();
}

Rule* NewVisRule() {
    Rule* rule = new (std::nothrow) Rule();
    if (rule == nullptr) return nullptr;
    rule->SetLogicProps(GameLogic::GetProperties());
    rule->mFlags.mFlags = (rule->mFlags.mFlags | 0x4) & ~0x2;
    return rule;
}

}  // namespace

DlgVisibilityConditions::DlgVisibilityConditions(const DlgVisibilityConditions& other) : WeakPointerID(other) {
    Duplicate(other);
}

DlgVisibilityConditions& DlgVisibilityConditions::operator=(const DlgVisibilityConditions& other) {
    if (this != &other) Duplicate(other);
    return *this;
}

DlgVisibilityConditions::~DlgVisibilityConditions() {
    delete mpVisRule;
}

Rule* DlgVisibilityConditions::GetVisRule() {
    if (mpVisRule == nullptr) {
        mpVisRule = NewVisRule();
        if (mpVisRule == nullptr) return nullptr;
        mFlags.mFlags |= kHasVisRule;
    }
    return mpVisRule;
}

bool DlgVisibilityConditions::HasVisRule(bool nonEmpty) const {
    if ((mFlags.mFlags & kHasVisRule) == 0) return false;
    if (!nonEmpty) return true;
    return mpVisRule != nullptr && !mpVisRule->IsEmpty();
}

void DlgVisibilityConditions::ClearVisRule() {
    delete mpVisRule;
    mpVisRule = nullptr;
    mFlags.mFlags &= ~kHasVisRule;
}

void DlgVisibilityConditions::Duplicate(const DlgVisibilityConditions& source) {
    if (&source == this) return;
    delete mpVisRule;
    mpVisRule = nullptr;
    if ((source.mFlags.mFlags & kHasVisRule) != 0) {
        Rule* own = GetVisRule();
        if (own != nullptr && source.mpVisRule != nullptr) *own = *source.mpVisRule;
    }
    mFlags = source.mFlags;
    mbDiesOff = source.mbDiesOff;
    mDownstreamVisCond = source.mDownstreamVisCond;
    mScriptVisCond = source.mScriptVisCond;
}

void DlgVisibilityConditions::Augment(const DlgVisibilityConditions& source) {
    if (&source == this) return;
    if (source.HasVisRule(true)) {
        Rule* own = GetVisRule();
        if (own != nullptr) *own = *source.mpVisRule;
    }
    if (source.mbDiesOff) mbDiesOff = true;
    if (!source.mScriptVisCond.empty()) mScriptVisCond = source.mScriptVisCond;
    mDownstreamVisCond.Augment(source.mDownstreamVisCond);
}

MetaOpResult DlgVisibilityConditions::MetaOperation_AddToPanel(void*, const MetaClassDescription*,
                                                               const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult DlgVisibilityConditions::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                                   const MetaMemberDescription* member, void* userData) {
    auto* cond = static_cast<DlgVisibilityConditions*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (cond == nullptr || stream == nullptr) return eMetaOpResultFailure;
    Rule* const savedRule = cond->mpVisRule;
    const int32_t savedFlags = cond->mFlags.mFlags;
    const bool writing = stream->IsWrite();
    if (writing && (savedFlags & kHasVisRule) != 0 && (savedRule == nullptr || savedRule->IsEmpty())) {
        cond->mpVisRule = nullptr;
        cond->mFlags.mFlags &= ~kHasVisRule;
    }
    bool ok = Meta::SerializeAsyncMembers(obj, type, member, stream) == eMetaOpResultSuccess;
    if ((cond->mFlags.mFlags & kHasVisRule) != 0) {
        Rule* rule = writing ? cond->mpVisRule : cond->GetVisRule();
        if (rule == nullptr ||
            PerformMetaOperation(rule, VisRuleType(), nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                 stream) != eMetaOpResultSuccess)
            ok = false;
    }
    if (writing) {
        cond->mpVisRule = savedRule;
        cond->mFlags.mFlags = savedFlags;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult DlgVisibilityConditions::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                                  const MetaMemberDescription* member, void* userData) {
    auto* cond = static_cast<DlgVisibilityConditions*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (cond == nullptr || stream == nullptr) return eMetaOpResultFailure;
    // The pass serves the rule; the members have none of their own (a test holds them to it).
    if ((cond->mFlags.mFlags & kHasVisRule) == 0) return eMetaOpResultSuccess;
    bool ok = Meta::MetaOperation_SerializeMain(obj, type, member, userData) == eMetaOpResultSuccess;
    const bool reading = !stream->IsWrite();
    if (reading || (cond->mpVisRule != nullptr && !cond->mpVisRule->IsEmpty())) {
        Rule* rule = reading ? cond->GetVisRule() : cond->mpVisRule;
        if (rule == nullptr ||
            PerformMetaOperation(rule, VisRuleType(), nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                 stream) != eMetaOpResultSuccess)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult DlgVisibilityConditions::MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                                const MetaMemberDescription* member, void* userData) {
    auto* cond = static_cast<DlgVisibilityConditions*>(obj);
    if (cond == nullptr || userData == nullptr) return eMetaOpResultFailure;
    Rule* const savedRule = cond->mpVisRule;
    const int32_t savedFlags = cond->mFlags.mFlags;
    if ((savedFlags & kHasVisRule) != 0 && (savedRule == nullptr || savedRule->IsEmpty())) {
        cond->mpVisRule = nullptr;
        cond->mFlags.mFlags &= ~kHasVisRule;
    }
    const MetaOpResult result = Meta::MetaOperation_ObjectState(obj, type, member, userData);
    if ((cond->mFlags.mFlags & kHasVisRule) != 0 && cond->mpVisRule != nullptr)
        PerformMetaOperation(cond->mpVisRule, VisRuleType(), nullptr, eMetaOpObjectState, &Meta::MetaOperation_ObjectState,
                             userData);
    cond->mpVisRule = savedRule;
    cond->mFlags.mFlags = savedFlags;
    return result;
}

MetaOpResult DlgVisibilityConditions::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                                                 const MetaMemberDescription* member, void* userData) {
    auto* cond = static_cast<DlgVisibilityConditions*>(obj);
    if (cond == nullptr) return eMetaOpResultFailure;
    Meta::MetaOperation_CollectTyped(obj, type, member, userData);
    if (cond->mpVisRule != nullptr)
        PerformMetaOperation(cond->mpVisRule, VisRuleType(), nullptr, eMetaOpCollectTyped, &Meta::MetaOperation_CollectTyped,
                             userData);
    return eMetaOpResultSuccess;
}
