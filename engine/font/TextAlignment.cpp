#include "font/TextAlignment.h"

#include <cstring>

#include "foundation/text/String.h"
#include "reflection/Console.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/MetaStartupRegistration.h"

void TextAlignmentType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<TextAlignmentType>(d,
                                    {},
                                    MetaOp{eMetaOpAddToPanel, &MetaOperation_AddToPanel},
                                    MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                                    META_MEMBER(TextAlignmentType, mAlignmentType, eMemberFlagEnum),
                                    MetaValue{"None", 0},
                                    MetaValue{"Left Justified", 1},
                                    MetaValue{"Centered", 2},
                                    MetaValue{"Right Justified", 4},
                                    MetaValue{"Top", 8},
                                    MetaValue{"Middle", 16},
                                    MetaValue{"Bottom", 32});
    // clang-format on
}

MetaOpResult TextAlignmentType::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                         const MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (obj == nullptr || text == nullptr) return eMetaOpResultFailure;
    // The order of the names the reader tries; not the order of the values.
    static constexpr MetaValue kNames[] = {
        {"Centered", 2}, {"Left Justified", 1}, {"Right Justified", 4}, {"Top", 8}, {"Middle", 16},
        {"Bottom", 32},  {"None", 0},
    };
    for (const MetaValue& name : kNames) {
        if (std::strlen(name.mpName) == text->length() &&
            std::memcmp(name.mpName, text->data(), text->length()) == 0) {
            static_cast<TextAlignmentType*>(obj)->mAlignmentType = name.mValue;
            return eMetaOpResultSuccess;
        }
    }
    // An unknown name is reported with an empty line and keeps the value; the read still succeeds.
    Console_Printf("\n");
    return eMetaOpResultSuccess;
}

MetaOpResult TextAlignmentType::MetaOperation_AddToPanel(void*, const MetaClassDescription*,
                                                         const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

void EnumHTextAlignmentType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 3}};
    RegisterEnumWrapper<EnumHTextAlignmentType>(d, kValues);
}

void EnumVTextAlignmentType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"None", 0}, {"Top", 1}, {"Middle", 2}, {"Bottom", 3}};
    RegisterEnumWrapper<EnumVTextAlignmentType>(d, kValues);
}

void EnumTextOrientationType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"Screen", 0}, {"WorldZ", 1}, {"WorldXYZ", 2}};
    RegisterEnumWrapper<EnumTextOrientationType>(d, kValues);
}

VH_DEFINE_STARTUP_REGISTRATION(TextAlignmentType)
VH_DEFINE_STARTUP_REGISTRATION(EnumHTextAlignmentType)
VH_DEFINE_STARTUP_REGISTRATION(EnumVTextAlignmentType)
VH_DEFINE_STARTUP_REGISTRATION(EnumTextOrientationType)
