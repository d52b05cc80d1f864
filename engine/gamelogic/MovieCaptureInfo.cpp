#include "gamelogic/MovieCaptureInfo.h"

#include "reflection/EnumWrapper.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

void MovieCaptureInfo::EnumCompressorType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5}};
    RegisterEnumWrapper<EnumCompressorType>(d, kValues);
}

void MovieCaptureInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<MovieCaptureInfo>(d,
                                   {},
                                   MetaOp{eMetaOpAddToPanel, &MetaOperation_AddToPanel},
                                   META_MEMBER(MovieCaptureInfo, mFPS, 0),
                                   META_MEMBER(MovieCaptureInfo, mCType, 0));
    // clang-format on
}

MetaOpResult MovieCaptureInfo::MetaOperation_AddToPanel(void*, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}
