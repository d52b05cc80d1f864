#include "reflection/EnumWrapper.h"

#include <cstring>
#include <iterator>

#include "foundation/text/String.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

void EnumBase::InternalGetMetaClassDescription(MetaClassDescription* description) {
    MetaDescribe<EnumBase>(description, {.mClassFlags = kEnumBaseClassFlags});
}

void EnumWrapper::Register(MetaClassDescription* description, Records& records,
                           MetaEnumDescription* valueRecords, const MetaValue* values, size_t count) {
    description->mClassFlags.fetch_or(kEnumWrapperClassFlags);

    static constexpr MetaOp kOperations[] = {
        {eMetaOpConvertFrom, &MetaOperation_ConvertFrom},
        {eMetaOpFromString, &MetaOperation_FromString},
        {eMetaOpToString, &MetaOperation_ToString},
        {eMetaOpEquivalence, &MetaOperation_Equivalence},
    };
    for (size_t i = 0; i < std::size(kOperations); ++i) {
        records.mOperations[i] = {kOperations[i].mId, kOperations[i].mpFn, nullptr};
        description->InstallSpecializedMetaOperation(&records.mOperations[i]);
    }

    records.mVal = MetaMemberDescription{};
    records.mVal.mpName = "mVal";
    records.mVal.mOffset = 0;
    records.mVal.mFlags = eMemberFlagEnum;
    records.mVal.mpMemberType = GetMetaClassDescription_int32();
    for (size_t i = 0; i < count; ++i) {
        valueRecords[i] = MetaEnumDescription{values[i].mpName, 0, values[i].mValue, nullptr};
        records.mVal.AddValue(&valueRecords[i]);
    }
    description->AddMember(&records.mVal);

    records.mBaseClass = MetaMemberDescription{};
    records.mBaseClass.mpName = "Baseclass_EnumBase";
    records.mBaseClass.mOffset = 0;
    records.mBaseClass.mFlags = eMemberFlagBaseClass;
    records.mBaseClass.mpMemberType = MetaClassDescription_Typed<EnumBase>::GetMetaClassDescription();
    description->AddMember(&records.mBaseClass);
}

namespace {

// The named values live on the first member, whatever it is called.
const MetaEnumDescription* FirstValue(const MetaClassDescription* type) {
    if (type == nullptr || type->mpFirstMember == nullptr) return nullptr;
    return type->mpFirstMember->mpValues;
}

}  // namespace

MetaOpResult EnumWrapper::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    const auto* info = static_cast<const Meta::ConvertFromInfo*>(userData);
    if (obj == nullptr || info == nullptr) return eMetaOpResultFailure;
    if (info->mpSourceDescription == GetMetaClassDescription_int32()) {
        if (info->mpSource == nullptr) return eMetaOpResultFailure;
        std::memcpy(obj, info->mpSource, sizeof(int32_t));
        return eMetaOpResultSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}

MetaOpResult EnumWrapper::MetaOperation_FromString(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (obj == nullptr || text == nullptr) return eMetaOpResultFailure;
    for (const MetaEnumDescription* v = FirstValue(type); v != nullptr; v = v->mpNext) {
        if (v->mpName == nullptr) continue;
        const size_t length = std::strlen(v->mpName);
        if (length == text->length() && std::memcmp(v->mpName, text->data(), length) == 0) {
            std::memcpy(obj, &v->mValue, sizeof(int32_t));
            return eMetaOpResultSuccess;
        }
    }
    return eMetaOpResultFailure;
}

MetaOpResult EnumWrapper::MetaOperation_ToString(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription*, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (obj == nullptr || text == nullptr) return eMetaOpResultFailure;
    int32_t value;
    std::memcpy(&value, obj, sizeof(value));
    for (const MetaEnumDescription* v = FirstValue(type); v != nullptr; v = v->mpNext) {
        if (v->mValue == value && v->mpName != nullptr) {
            *text = v->mpName;
            return eMetaOpResultSuccess;
        }
    }
    return eMetaOpResultFailure;
}

MetaOpResult EnumWrapper::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (obj == nullptr || info == nullptr || info->mpOther == nullptr) return eMetaOpResultFailure;
    int32_t mine, other;
    std::memcpy(&mine, obj, sizeof(mine));
    std::memcpy(&other, info->mpOther, sizeof(other));
    info->mbEqual = mine == other;
    return eMetaOpResultSuccess;
}
