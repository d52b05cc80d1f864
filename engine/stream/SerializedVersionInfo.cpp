#include "stream/SerializedVersionInfo.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "foundation/text/CRC32.h"
#include "foundation/text/StringUtils.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/TypeNames.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

namespace {

bool IsNotSerialized(const MetaClassDescription* type) {
    return (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNotSerialized) != 0;
}

void ReleaseCompiled(SerializedVersionInfo* info) {
    delete info;
}

SerializedVersionInfo::VersLocator gVersLocator = nullptr;

// The fewest bytes one stored member takes: an empty name (4), the type hash or an empty type name (8
// or 4), size (4), block flag (1), reserved (4).
constexpr uint64_t kMinMemberBytes[2] = {4 + 4 + 4 + 1 + 4, 4 + 8 + 4 + 1 + 4};

// Reads of a ".vers" body that check the bytes left first, so a short file fails instead of leaving a
// value unread.
class VersReader {
public:
    explicit VersReader(MetaStream& stream) : mStream(stream) {}

    bool Int(int32_t& v) {
        if (!Has(4)) return false;
        int value = 0;
        mStream.serialize_int32(value);
        v = value;
        return true;
    }
    bool UInt(uint32_t& v) {
        if (!Has(4)) return false;
        unsigned value = 0;
        mStream.serialize_uint32(value);
        v = value;
        return true;
    }
    bool UInt64(uint64_t& v) {
        if (!Has(8)) return false;
        unsigned long long value = 0;
        mStream.serialize_uint64(value);
        v = value;
        return true;
    }
    bool Bool(bool& v) {
        if (!Has(1)) return false;
        mStream.serialize_bool(v);
        return true;
    }
    bool Text(String& v) {
        uint32_t length = 0;
        if (!UInt(length) || !Has(length)) return false;
        String text(length, '\0');
        if (text.size() != length) return false;
        if (length > 0) mStream.serialize_bytes(text.data(), length);
        v = std::move(text);
        return true;
    }
    bool Skip(uint32_t count) {
        if (!Has(count)) return false;
        mStream.Advance(static_cast<int>(count));
        return true;
    }
    uint64_t Left() const { return mStream.GetBytesLeftToRead(); }

private:
    bool Has(uint64_t count) const { return mStream.GetBytesLeftToRead() >= count; }
    MetaStream& mStream;
};

// The hash of a type named in a format-0 file: its own symbol when a type has it, else the symbol of the
// substituted (current) name; 0 when neither names a registered type.
uint64_t ResolveTypeName(const String& name) {
    const Symbol direct(name.c_str());
    if (MetaClassDescription::FindMetaClassDescription(direct) != nullptr) return direct.mCrc64;
    const Symbol substituted(SubstituteClassNames(name).c_str());
    if (MetaClassDescription::FindMetaClassDescription(substituted) != nullptr) return substituted.mCrc64;
    return 0;
}

// The stored records, by type hash and version CRC. A null record remembers a version that could not be
// found or read. Nodes never move, so pointers to records stay valid.
std::map<uint64_t, std::map<uint32_t, std::unique_ptr<SerializedVersionInfo>>>& Store() {
    static auto* store = new std::map<uint64_t, std::map<uint32_t, std::unique_ptr<SerializedVersionInfo>>>();
    return *store;
}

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
    const uint32_t seed = info->mVersionCrc;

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
    }
    info->mVersionCrc = info->ComputeVersionCrc(seed);
    return eMetaOpResultSuccess;
}

uint32_t SerializedVersionInfo::ComputeVersionCrc(uint32_t seed) const {
    const uint8_t blockBytes = mbBlocked ? 0xFF : 0x00;
    const uint8_t block[4] = {blockBytes, blockBytes, blockBytes, blockBytes};
    uint32_t crc = CRC32(seed, block, 4);
    for (int i = 0; i < mMembers.GetSize(); ++i) {
        const MemberDesc& desc = mMembers[i];
        if (!desc.mName.empty()) crc = CRC32(crc, desc.mName.data(), desc.mName.size());
        uint8_t hash[8];
        for (int b = 0; b < 8; ++b) hash[b] = static_cast<uint8_t>(desc.mTypeNameSymbolCrc >> (8 * b));
        crc = CRC32(crc, hash, 8);
        const uint8_t blocked = desc.mbBlocked ? 1 : 0;
        crc = CRC32(crc, &blocked, 1);
    }
    return crc;
}

bool SerializedVersionInfo::AddKnownVersionInfo(std::unique_ptr<SerializedVersionInfo> record) {
    if (record == nullptr) return false;
    CriticalSectionGuard guard(GetVersionCritical());
    auto& versions = Store()[record->mTypeSymbolCrc];
    auto found = versions.find(record->mVersionCrc);
    if (found != versions.end() && found->second != nullptr) return false;
    const uint32_t versionCrc = record->mVersionCrc;
    versions[versionCrc] = std::move(record);
    return true;
}

SerializedVersionInfo* SerializedVersionInfo::RetrieveCompiledVersionInfo(const MetaClassDescription* type) {
    if (type == nullptr) return nullptr;
    // The record is published once and never changes: readers that find it need no lock.
    std::atomic_ref<SerializedVersionInfo*> slot(const_cast<MetaClassDescription*>(type)->mpVersionInfo);
    if (SerializedVersionInfo* built = slot.load(std::memory_order_acquire)) return built;
    CriticalSectionGuard guard(GetVersionCritical());
    if (SerializedVersionInfo* built = slot.load(std::memory_order_acquire)) return built;
    auto* info = new (std::nothrow) SerializedVersionInfo();
    if (info == nullptr) return nullptr;
    PerformMetaOperation(nullptr, type, nullptr, eMetaOpSerializedVersionInfo,
                         &Meta::MetaOperation_SerializedVersionInfo, info);
    MetaClassDescription::smpReleaseVersionInfo = &ReleaseCompiled;
    slot.store(info, std::memory_order_release);
    return info;
}

String SerializedVersionInfo::VersionCrcToBase36(uint32_t versionCrc) {
    return StringUtils::uint64_ToString(versionCrc, 36);
}

void SerializedVersionInfo::SetVersLocator(VersLocator locator) {
    CriticalSectionGuard guard(GetVersionCritical());
    gVersLocator = locator;
}

String SerializedVersionInfo::GetFileName(uint64_t typeSymbolCrc, uint32_t versionCrc, bool useTypeInfoName) {
    const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(typeSymbolCrc);
    if (type == nullptr) return String();
    const String typePart = useTypeInfoName ? String(type->mpTypeName) : type->GetToolDescriptionName();
    const String versionPart = VersionCrcToBase36(versionCrc);
    char name[512];
    const int n = std::snprintf(name, sizeof(name), "%s(%s).vers", typePart.c_str(), versionPart.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof(name)) return String();
    String result(name, static_cast<String::size_type>(n));
    result.ReplaceAllOccurrences("class ", "");
    result.FileSysLegalize();
    return result;
}

bool SerializedVersionInfo::ReadVers(const Ptr<DataStream>& stream) {
    MetaStream meta;
    if (!meta.Attach(stream, eMetaStream_Read, MetaStreamParams{})) return false;
    VersReader in(meta);

    int32_t first = 0;
    if (!in.Int(first)) return false;
    uint32_t format = 0;
    if (first == -1) {
        if (!in.UInt(format)) return false;
    } else if (first < 0 || !in.Skip(static_cast<uint32_t>(first))) {
        return false;  // a negative text length, or a text longer than the file
    }
    if (format > 1) return false;

    if (format == 1) {
        if (!in.UInt64(mTypeSymbolCrc)) return false;
    } else {
        String typeName;
        if (!in.Text(typeName)) return false;
        // A file whose own type is unknown cannot be matched to any class.
        mTypeSymbolCrc = ResolveTypeName(typeName);
        if (mTypeSymbolCrc == 0) return false;
    }
    int32_t count = 0;
    if (!in.UInt(mVersionCrc) || !in.Int(mSize) || !in.Bool(mbBlocked) || !in.Int(count)) return false;
    // Every member takes bytes: a count the rest of the file cannot hold is damage, refused before
    // anything is allocated.
    if (count < 0 || static_cast<uint64_t>(count) > in.Left() / kMinMemberBytes[format]) return false;
    mMembers.Clear();
    if (!mMembers.Reserve(count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        MemberDesc* member = mMembers.AddElement();
        if (member == nullptr || !in.Text(member->mName)) return false;
        if (format == 1) {
            if (!in.UInt64(member->mTypeNameSymbolCrc)) return false;
        } else {
            String typeName;
            if (!in.Text(typeName)) return false;
            member->mTypeNameSymbolCrc = ResolveTypeName(typeName);
        }
        if (!in.Int(member->mSize) || !in.Bool(member->mbBlocked) || !in.UInt(member->mReserved)) return false;
    }
    if (in.Left() > 0) {
        for (MemberDesc& member : mMembers) {
            if (!in.Text(member.mTypeName)) return false;
        }
    }
    meta.Close();
    return true;
}

bool SerializedVersionInfo::WriteVers(const Ptr<DataStream>& target) const {
    MetaStream meta;
    if (!meta.Attach(target, eMetaStream_Write, MetaStreamParams{})) return false;
    unsigned marker = 0xFFFFFFFFu;
    unsigned format = 1;
    unsigned long long typeCrc = mTypeSymbolCrc;
    unsigned versionCrc = mVersionCrc;
    int size = mSize;
    bool blocked = mbBlocked;
    int count = mMembers.GetSize();
    meta.serialize_uint32(marker);
    meta.serialize_uint32(format);
    meta.serialize_uint64(typeCrc);
    meta.serialize_uint32(versionCrc);
    meta.serialize_int32(size);
    meta.serialize_bool(blocked);
    meta.serialize_int32(count);
    for (const MemberDesc& m : mMembers) {
        String name = m.mName;
        unsigned long long hash = m.mTypeNameSymbolCrc;
        int memberSize = m.mSize;
        bool memberBlocked = m.mbBlocked;
        unsigned reserved = m.mReserved;
        meta.serialize_String(name);
        meta.serialize_uint64(hash);
        meta.serialize_int32(memberSize);
        meta.serialize_bool(memberBlocked);
        meta.serialize_uint32(reserved);
    }
    for (const MemberDesc& m : mMembers) {
        String typeName = m.mTypeName;
        meta.serialize_String(typeName);
    }
    meta.Close();
    return true;
}

SerializedVersionInfo* SerializedVersionInfo::RetrieveVersionInfo(uint64_t typeSymbolCrc, uint32_t versionCrc) {
    CriticalSectionGuard guard(GetVersionCritical());
    auto& versions = Store()[typeSymbolCrc];
    auto found = versions.find(versionCrc);
    if (found != versions.end()) return found->second.get();
    if (gVersLocator == nullptr) return nullptr;  // nothing can be found yet; ask again later

    String name = GetFileName(typeSymbolCrc, versionCrc, false);
    Ptr<DataStream> file = name.empty() ? Ptr<DataStream>() : gVersLocator(name);
    if (!file) {
        name = GetFileName(typeSymbolCrc, versionCrc, true);
        if (!name.empty()) file = gVersLocator(name);
    }
    std::unique_ptr<SerializedVersionInfo> record;
    if (file) {
        record.reset(new (std::nothrow) SerializedVersionInfo());
        if (record != nullptr) {
            record->mFileName = name;
            record->mTypeSymbolCrc = typeSymbolCrc;
            record->mVersionCrc = versionCrc;
            if (!record->ReadVers(file)) record.reset();
        }
    }
    SerializedVersionInfo* result = record.get();
    versions[versionCrc] = std::move(record);
    return result;
}
