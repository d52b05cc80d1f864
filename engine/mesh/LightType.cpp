#include "mesh/LightType.h"

#include "foundation/text/String.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/MetaStartupRegistration.h"

namespace {

bool EqualsIgnoringCase(const String& text, const char* name) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i == text.length()) return false;
        char a = text[i], b = name[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return i == text.length();
}

}  // namespace

void LightType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LightType>(d,
                            {},
                            MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                            META_MEMBER(LightType, mLightType, eMemberFlagEnum),
                            MetaValue{"Directional", 0},
                            MetaValue{"Point Light", 1},
                            MetaValue{"Local Ambient Light", 2},
                            MetaValue{"Directional shadows", 3},
                            MetaValue{"Point shadows", 4},
                            MetaValue{"Gobo Shadows", 5},
                            MetaValue{"Gobo Color", 6},
                            MetaValue{"Point Light Simple", 7},
                            MetaValue{"Local Ambient Falloff", 8},
                            MetaValue{"Directional scene shadows", 9},
                            MetaValue{"Lightmap Specular", 10});
    // clang-format on
}

MetaOpResult LightType::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (obj == nullptr || text == nullptr) return eMetaOpResultFailure;
    // The texts the reader tries, in this order.
    static constexpr MetaValue kTexts[] = {
        {"Directional", 0},
        {"Point Light", 1},
        {"Local Ambient Light", 2},
        {"Directional casting shadows", 3},
        {"Directional scene shadows", 9},
        {"Point casting shadows", 4},
        {"Gobo shadows", 5},
        {"Gobo color", 6},
        {"Point Light Simple", 7},
        {"Local Ambient Falloff", 8},
        {"Lightmap Specular", 10},
    };
    for (const MetaValue& t : kTexts) {
        if (EqualsIgnoringCase(*text, t.mpName)) {
            static_cast<LightType*>(obj)->mLightType = t.mValue;
            return eMetaOpResultSuccess;
        }
    }
    return eMetaOpResultFailure;
}

VH_DEFINE_STARTUP_REGISTRATION(LightType)
