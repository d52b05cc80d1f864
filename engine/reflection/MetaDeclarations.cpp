#include "reflection/MetaDeclarations.h"

void AddMembers(MetaClassDescription* description, MetaMemberDescription* records,
                const MetaMemberDeclaration* declarations, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        MetaMemberDescription& member = records[i];
        member = MetaMemberDescription{};
        member.mpName = declarations[i].mpName;
        member.mOffset = declarations[i].mOffset;
        member.mFlags = declarations[i].mFlags;
        member.mpMemberType = declarations[i].mpGetType();
        description->AddMember(&member);
    }
}

void InstallOperations(MetaClassDescription* description, MetaOperationDescription* records,
                       const MetaOperationDeclaration* declarations, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        records[i] = MetaOperationDescription{declarations[i].mId, declarations[i].mpOpFn, nullptr};
        description->InstallSpecializedMetaOperation(&records[i]);
    }
}
