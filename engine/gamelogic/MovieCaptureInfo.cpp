#include "gamelogic/MovieCaptureInfo.h"

#include <iterator>

#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDeclarations.h"
#include "reflection/MetaOperations.h"

void MovieCaptureInfo::EnumCompressorType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr EnumValueDeclaration kValues[] = {
        {"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5}};
    RegisterEnumWrapper<EnumCompressorType>(d, kValues);
}

void MovieCaptureInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaOperationDeclaration kOperations[] = {
        {eMetaOpAddToPanel, &MetaOperation_AddToPanel}};
    static MetaOperationDescription operations[std::size(kOperations)];
    InstallOperations(d, operations, kOperations);

    static constexpr MetaMemberDeclaration kMembers[] = {
        {"mFPS", META_MEMBER_OFFSET(MovieCaptureInfo, mFPS), 0, &GetMetaClassDescription_int32},
        {"mCType", META_MEMBER_OFFSET(MovieCaptureInfo, mCType), 0,
         &MetaClassDescription_Typed<EnumCompressorType>::GetMetaClassDescription},
    };
    static MetaMemberDescription members[std::size(kMembers)];
    AddMembers(d, members, kMembers);
}

MetaOpResult MovieCaptureInfo::MetaOperation_AddToPanel(void*, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}
