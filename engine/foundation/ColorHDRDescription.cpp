#include <iterator>

#include "foundation/Color.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDeclarations.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

namespace {

MetaOpResult ColorHDRToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                              void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<String*>(userData) = static_cast<const ColorHDR*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult ColorHDRFromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    static_cast<ColorHDR*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult ColorHDREquivalence(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                 void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (obj == nullptr || info == nullptr || info->mpOther == nullptr) return eMetaOpResultFailure;
    info->mbEqual = ColorHDR::Equivalent(*static_cast<const ColorHDR*>(obj),
                                         *static_cast<const ColorHDR*>(info->mpOther));
    return eMetaOpResultSuccess;
}

}  // namespace

void ColorHDR::InternalGetMetaClassDescription(MetaClassDescription* d) {
    d->mClassFlags.fetch_or(eClassFlagNoBlock);

    static constexpr MetaOperationDeclaration kOperations[] = {{eMetaOpToString, &ColorHDRToString},
                                                               {eMetaOpFromString, &ColorHDRFromString},
                                                               {eMetaOpEquivalence, &ColorHDREquivalence}};
    static MetaOperationDescription operations[std::size(kOperations)];
    InstallOperations(d, operations, kOperations);

    static constexpr MetaMemberDeclaration kMembers[] = {
        {"r", META_MEMBER_OFFSET(ColorHDR, r), 0, &GetMetaClassDescription_float},
        {"g", META_MEMBER_OFFSET(ColorHDR, g), 0, &GetMetaClassDescription_float},
        {"b", META_MEMBER_OFFSET(ColorHDR, b), 0, &GetMetaClassDescription_float},
        {"intensity", META_MEMBER_OFFSET(ColorHDR, intensity), 0, &GetMetaClassDescription_float},
    };
    static MetaMemberDescription members[std::size(kMembers)];
    AddMembers(d, members, kMembers);
}
