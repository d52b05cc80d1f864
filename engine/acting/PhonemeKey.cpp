#include "acting/PhonemeKey.h"

#include <cstdio>

#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

// Constant-initialised: a default key made by another file's static constructor copies it, so it must hold
// its value before any constructor runs.
constinit const PhonemeKey PhonemeKey::kNeutralPhoneme{PhonemeKey::NeutralTag{}};

PhonemeKey::PhonemeKey() : PhonemeKey(kNeutralPhoneme) {}

void PhonemeKey::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<PhonemeKey>(d,
                             {},
                             MetaOp{eMetaOpToString, &MetaOperation_ToString},
                             MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                             MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                             MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence},
                             META_MEMBER(PhonemeKey, mPhoneme, 0),
                             META_MEMBER(PhonemeKey, mFadeInTime, 0),
                             META_MEMBER(PhonemeKey, mHoldTime, 0),
                             META_MEMBER(PhonemeKey, mFadeOutTime, 0),
                             META_MEMBER(PhonemeKey, mTargetContribution, 0));
    // clang-format on
}

MetaOpResult PhonemeKey::MetaOperation_ToString(void*, const MetaClassDescription*,
                                                const MetaMemberDescription*, void*) {
    return eMetaOpResultFailure;
}

MetaOpResult PhonemeKey::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (obj == nullptr || text == nullptr) return eMetaOpResultFailure;
    char name[256] = {};
    float fadeIn = 0.0f, hold = 0.0f, fadeOut = 0.0f, contribution = 1.0f;
    if (std::sscanf(text->c_str(), "%255s %f %f %f %f", name, &fadeIn, &hold, &fadeOut, &contribution) < 1) {
        return eMetaOpResultFailure;
    }
    auto& key = *static_cast<PhonemeKey*>(obj);
    key.mPhoneme = Symbol(name);
    key.mFadeInTime = fadeIn;
    key.mHoldTime = hold;
    key.mFadeOutTime = fadeOut;
    key.mTargetContribution = contribution;
    return eMetaOpResultSuccess;
}

MetaOpResult PhonemeKey::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (obj == nullptr || info == nullptr || info->mpOther == nullptr) return eMetaOpResultFailure;
    const auto& a = *static_cast<const PhonemeKey*>(obj);
    const auto& b = *static_cast<const PhonemeKey*>(info->mpOther);
    info->mbEqual = a.mPhoneme == b.mPhoneme && a.mFadeInTime == b.mFadeInTime &&
                    a.mHoldTime == b.mHoldTime && a.mFadeOutTime == b.mFadeOutTime &&
                    a.mTargetContribution == b.mTargetContribution;
    return eMetaOpResultSuccess;
}

MetaOpResult PhonemeKey::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    return Meta::MetaOperation_SerializeAsync(obj, type, member, userData) == eMetaOpResultSuccess
               ? eMetaOpResultSuccess
               : eMetaOpResultFailure;
}
