#include "foundation/services/StringFilter.h"

#include "foundation/text/StringUtils.h"
#include "reflection/MetaDescribe.h"

void StringFilter::Add(const String& masks) {
    if (!masks.empty()) mFilterStrings.insert(masks);
}

void StringFilter::Remove(const String& masks) {
    mFilterStrings.erase(masks);
}

bool StringFilter::Test(const char* text) const {
    if (mFilterStrings.empty()) return true;
    for (const String& masks : mFilterStrings) {
        if (StringUtils::MatchSearchMask(text, masks.c_str(), StringMask::eMaskMode_Anywhere, nullptr))
            return true;
    }
    return false;
}

void StringFilter::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<StringFilter>(d,
                               {},
                               META_MEMBER(StringFilter, mFilterStrings, 0));
    // clang-format on
}
