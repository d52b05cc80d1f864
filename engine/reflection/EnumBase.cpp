#include "reflection/EnumBase.h"

#include <cstring>

#include "foundation/String.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDeclarations.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

void EnumBase::InternalGetMetaClassDescription(MetaClassDescription* description) {
    description->mClassFlags.fetch_or(kEnumBaseClassFlags);
}

void AddNamedValueMember(MetaClassDescription* description, MetaMemberDescription& member, const char* name,
                         int32_t offset, MetaEnumDescription* valueRecords,
                         const EnumValueDeclaration* values, size_t count) {
    member = MetaMemberDescription{};
    member.mpName = name;
    member.mOffset = offset;
    member.mFlags = eMemberFlagEnum;
    member.mpMemberType = GetMetaClassDescription_int32();
    for (size_t i = 0; i < count; ++i) {
        valueRecords[i] = MetaEnumDescription{values[i].mpName, 0, values[i].mValue, nullptr};
        member.AddValue(&valueRecords[i]);
    }
    description->AddMember(&member);
}

void EnumWrapper::Register(MetaClassDescription* description, Records& records,
                           MetaEnumDescription* valueRecords, const EnumValueDeclaration* values,
                           size_t count) {
    description->mClassFlags.fetch_or(kEnumWrapperClassFlags);

    static constexpr MetaOperationDeclaration kOperations[] = {
        {eMetaOpConvertFrom, &MetaOperation_ConvertFrom},
        {eMetaOpFromString, &MetaOperation_FromString},
        {eMetaOpToString, &MetaOperation_ToString},
        {eMetaOpEquivalence, &MetaOperation_Equivalence},
    };
    InstallOperations(description, records.mOperations, kOperations);

    AddNamedValueMember(description, records.mVal, "mVal", 0, valueRecords, values, count);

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
