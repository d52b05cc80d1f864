#include "stream/SerializedVersionInfo.h"

#include <cstdio>
#include <map>
#include <new>

#include "foundation/text/CRC32.h"
#include "foundation/text/StringUtils.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStream.h"

namespace {

bool IsNotSerialized(const MetaClassDescription* type) {
    return (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNotSerialized) != 0;
}

bool IsMemberSerialized(const MetaMemberDescription* m) {
    return (m->mFlags & eMemberFlagNotSerialized) == 0 && m->mpMemberType != nullptr &&
           !IsNotSerialized(m->mpMemberType);
}

bool IsMemberBlocked(const MetaMemberDescription* m) {
    return (m->mpMemberType->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNoBlock) == 0 &&
           (m->mFlags & eMemberFlagNoBlock) == 0;
}

void ReleaseCompiled(SerializedVersionInfo* info) {
    delete info;
}

SerializedVersionInfo::VersLocator gVersLocator = nullptr;

}  // namespace

CriticalSection* SerializedVersionInfo::GetVersionCritical() {
    static CriticalSection sCritical = [] {
        CriticalSection cs;
        InitializeCriticalSectionAndSpinCount(&cs, 4000);
        return cs;
    }();
    return &sCritical;
}

MetaOpResult Meta::MetaOperation_SerializedVersionInfo(void*, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<SerializedVersionInfo*>(userData);
    if (type == nullptr || info == nullptr) return eMetaOpResultFailure;
    if (IsNotSerialized(type)) return eMetaOpResultNotHandled;
    if (member != nullptr && (member->mFlags & eMemberFlagNotSerialized) != 0) return eMetaOpResultNotHandled;

    info->mTypeSymbolCrc = type->mHash;
    info->mSize = static_cast<int32_t>(type->mClassSize);
    info->mbBlocked = (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNoBlock) == 0;
    const uint8_t blockBytes = info->mbBlocked ? 0xFF : 0x00;
    const uint8_t block[4] = {blockBytes, blockBytes, blockBytes, blockBytes};
    uint32_t crc = CRC32(info->mVersionCrc, block, 4);

    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (!IsMemberSerialized(m)) continue;
        SerializedVersionInfo::MemberDesc* desc = info->mMembers.AddElement();
        if (desc == nullptr) return eMetaOpResultFailure;
        const MetaClassDescription* memberType = m->mpMemberType;
        desc->mName = m->mpName;
        desc->mTypeName = memberType->mpTypeName;
        desc->mTypeNameSymbolCrc = memberType->mHash;
        desc->mbBlocked = IsMemberBlocked(m);
        desc->mSize = static_cast<int32_t>(memberType->mClassSize);
        desc->mReserved = 0;

        if (!desc->mName.empty()) crc = CRC32(crc, desc->mName.data(), desc->mName.size());
        uint8_t hash[8];
        for (int i = 0; i < 8; ++i) hash[i] = static_cast<uint8_t>(desc->mTypeNameSymbolCrc >> (8 * i));
        crc = CRC32(crc, hash, 8);
        const uint8_t blocked = desc->mbBlocked ? 1 : 0;
        crc = CRC32(crc, &blocked, 1);
    }
    info->mVersionCrc = crc;
    return eMetaOpResultSuccess;
}

SerializedVersionInfo* SerializedVersionInfo::RetrieveCompiledVersionInfo(const MetaClassDescription* type) {
    if (type == nullptr) return nullptr;
    CriticalSectionGuard guard(GetVersionCritical());
    if (type->mpVersionInfo != nullptr) return type->mpVersionInfo;
    auto* info = new (std::nothrow) SerializedVersionInfo();
    if (info == nullptr) return nullptr;
    PerformMetaOperation(nullptr, type, nullptr, eMetaOpSerializedVersionInfo,
                         &Meta::MetaOperation_SerializedVersionInfo, info);
    MetaClassDescription::smpReleaseVersionInfo = &ReleaseCompiled;
    const_cast<MetaClassDescription*>(type)->SetCompiledSerializeVersionObject(info);
    return info;
}

String SerializedVersionInfo::VersionCrcToBase36(uint32_t versionCrc) {
    return StringUtils::uint64_ToString(versionCrc, 36);
}

void SerializedVersionInfo::SetVersLocator(VersLocator locator) {
    CriticalSectionGuard guard(GetVersionCritical());
    gVersLocator = locator;
}
