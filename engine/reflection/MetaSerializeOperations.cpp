// The default SerializeAsync and SerializeMain, the per-class serialize accelerator and the intrinsic
// SerializeAsync functions.

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/text/String.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

// Nesting of default serializations on this thread. A stored layout may name the class itself as the
// type of a member the class no longer has; without a bound such a file would recurse until the stack
// runs out.
constexpr int kMaxSerializeDepth = 256;
thread_local int tSerializeDepth = 0;

struct DepthGuard {
    DepthGuard() { ++tSerializeDepth; }
    ~DepthGuard() { --tSerializeDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

bool HasClassFlag(const MetaClassDescription* type, uint32_t flag) {
    return (type->mClassFlags.load(std::memory_order_relaxed) & flag) != 0;
}

MetaOperation SerializeAsyncOf(const MetaClassDescription* type) {
    MetaOperation fn = type->GetOperationSpecialization(eMetaOpSerializeAsync);
    return fn != nullptr ? fn : &Meta::MetaOperation_SerializeAsync;
}

MetaOperation SerializeMainOf(const MetaClassDescription* type) {
    MetaOperation fn = type->GetOperationSpecialization(eMetaOpSerializeMain);
    return fn != nullptr ? fn : &Meta::MetaOperation_SerializeMain;
}

MetaSerializeAccel* AccelOf(const MetaClassDescription* type) {
    MetaSerializeAccel* accel = std::atomic_ref<MetaSerializeAccel*>(
                                    const_cast<MetaClassDescription*>(type)->mpSerializeAccel)
                                    .load(std::memory_order_acquire);
    return accel != nullptr ? accel : Meta::MetaSerialize_GenerateAccel(type);
}

const char* StreamNameOf(MetaStream* stream) {
    static thread_local char text[24];
    const Symbol name = stream->GetName();
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(name.mCrc64));
    return text;
}

MetaOpResult MemberWalk(void* obj, const MetaClassDescription* type, MetaStream* stream);

// The member walk for this class's own binary reader (no object markers, the memory image of a plain value is
// its stored form, the stream's block functions are MetaStream's): blocks are read inline, and a member of a
// type without its own serialization is walked here while the stream's versions match.
MetaOpResult PlainReadWalk(char* obj, const MetaSerializeAccel* accel, MetaStream* stream) {
    while (accel->mpMember != nullptr) {
        if (accel->mImageRunMembers != 0) {
            stream->serialize_bytes(obj + accel->mpMember->mOffset, accel->mImageRunBytes);
            accel += accel->mImageRunMembers;
            continue;
        }
        const MetaSerializeAccel& entry = *accel++;
        const MetaMemberDescription* m = entry.mpMember;
        const MetaClassDescription* memberType = m->mpMemberType;
        const bool blocked = IsMemberBlocked(m);
        char* const target = obj + m->mOffset;
        if (blocked) stream->ReadBlockBegin();
        MetaOpResult r;
        if (entry.mImageBytes != 0) {
            // A plain value: its bytes, straight from the read buffer when it holds them.
            if (const unsigned char* bytes = stream->TakeBuffered(entry.mImageBytes))
                std::memcpy(target, bytes, entry.mImageBytes);
            else
                stream->serialize_bytes(target, entry.mImageBytes);
            r = eMetaOpResultSuccess;
        } else if (entry.mpSerializeAsync == &Meta::MetaOperation_SerializeAsync &&
            (stream->mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch) != 0) {
            // What the default SerializeAsync does here, minus the checks made already.
            if (HasClassFlag(memberType, eClassFlagNotSerialized)) {
                r = eMetaOpResultNotHandled;
            } else if (tSerializeDepth >= kMaxSerializeDepth) {
                stream->Error(eMetaStreamError_Error, String("objects nested too deeply"));
                r = eMetaOpResultFailure;
            } else {
                const MetaSerializeAccel* nested = AccelOf(memberType);
                DepthGuard depth;
                r = nested != nullptr ? PlainReadWalk(target, nested, stream) : eMetaOpResultSuccess;
            }
        } else {
            r = entry.mpSerializeAsync(target, memberType, m, stream);
        }
        if (blocked) stream->ReadBlockEnd();
        if (r != eMetaOpResultSuccess) return r;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult MemberWalk(void* obj, const MetaClassDescription* type, MetaStream* stream) {
    const MetaSerializeAccel* accel = AccelOf(type);
    if (accel == nullptr) return eMetaOpResultSuccess;
    const bool markers = !stream->SkipsObjectMarkers();
    // The binary stream stores a memory-image value as its bytes, so a run of them goes in one transfer.
    const bool imageRuns = !markers && stream->GetStreamType() == 0;
    if (imageRuns && stream->IsRead()) return PlainReadWalk(static_cast<char*>(obj), accel, stream);
    while (accel->mpMember != nullptr) {
        if (imageRuns && accel->mImageRunMembers != 0) {
            stream->serialize_bytes(static_cast<char*>(obj) + accel->mpMember->mOffset, accel->mImageRunBytes);
            accel += accel->mImageRunMembers;
            continue;
        }
        const MetaSerializeAccel& entry = *accel++;
        const MetaMemberDescription* m = entry.mpMember;
        const bool blocked = IsMemberBlocked(m);
        if (blocked) stream->BeginBlock();
        if (markers) stream->BeginObject(m->mpName, nullptr);
        const MetaOpResult r = entry.mpSerializeAsync(static_cast<char*>(obj) + m->mOffset, m->mpMemberType, m, stream);
        if (markers) stream->EndObject(m->mpName);
        if (blocked) stream->EndBlock();
        if (r != eMetaOpResultSuccess) return r;
    }
    return eMetaOpResultSuccess;
}

// Reads one value of `type` into a temporary and drops it; false when no temporary could be made.
bool ReadAndDrop(const MetaClassDescription* type, MetaStream* stream, MetaOpResult* result) {
    void* temporary = type->New();
    if (temporary == nullptr) return false;
    const MetaOpResult r = SerializeAsyncOf(type)(temporary, type, nullptr, stream);
    if (result != nullptr) *result = r;
    type->Delete(temporary);
    return true;
}

void SkipMissingMember(SerializedVersionInfo::MemberDesc& stored, MetaStream* stream) {
    if (stored.mbBlocked) stream->BeginBlock();
    if (stream->DoMissingMemberCallback(&stored)) {
        if (stored.mbBlocked) stream->EndBlock();
        return;
    }
    if (stored.mbBlocked) {
        stream->SkipToEndOfCurrentBlock();
        stream->EndBlock();
        return;
    }
    const MetaClassDescription* storedType = MetaClassDescription::FindMetaClassDescription(stored.mTypeNameSymbolCrc);
    if (storedType != nullptr && ReadAndDrop(storedType, stream, nullptr)) return;
    // A damaged record may hold a negative size: skipping never moves backwards.
    if (stored.mSize > 0) stream->Advance(stored.mSize);
}

MetaOpResult LayoutWalk(void* obj, const MetaClassDescription* type, const MetaVersionInfo& entry,
                        MetaStream* stream) {
    SerializedVersionInfo* layout = SerializedVersionInfo::RetrieveVersionInfo(entry.mTypeSymbolCrc, entry.mVersionCrc);
    if (layout == nullptr) {
        Console_Printf("%s: no stored layout of %s version %u\n", StreamNameOf(stream),
                       type->GetToolDescriptionName().c_str(), entry.mVersionCrc);
        return eMetaOpResultFailure;
    }
    bool ok = true;
    for (SerializedVersionInfo::MemberDesc& stored : layout->mMembers) {
        const MetaMemberDescription* m = type->GetMemberDescription(stored.mName);
        if (m != nullptr && IsMemberSerialized(m)) {
            void* target = static_cast<char*>(obj) + m->mOffset;
            if (m->mpMemberType->MatchesHash(stored.mTypeNameSymbolCrc)) {
                if (stored.mbBlocked) stream->BeginBlock();
                const MetaOpResult r = SerializeAsyncOf(m->mpMemberType)(target, m->mpMemberType, m, stream);
                if (stored.mbBlocked) stream->EndBlock();
                ok = ok && r == eMetaOpResultSuccess;
                continue;
            }
            Console_Printf("%s: %s::%s changed its type; converting\n", StreamNameOf(stream),
                           type->GetToolDescriptionName().c_str(), m->mpName);
            const MetaClassDescription* storedType =
                MetaClassDescription::FindMetaClassDescription(stored.mTypeNameSymbolCrc);
            if (storedType != nullptr) {
                if (stored.mbBlocked) stream->BeginBlock();
                MetaOpResult r = eMetaOpResultFailure;
                MetaOpResult c = eMetaOpResultFailure;
                void* temporary = storedType->New();
                if (temporary != nullptr) {
                    r = SerializeAsyncOf(storedType)(temporary, storedType, nullptr, stream);
                    Meta::ConvertFromInfo info{temporary, storedType};
                    c = PerformMetaOperation(target, m->mpMemberType, nullptr, eMetaOpConvertFrom,
                                             &Meta::MetaOperation_ConvertFrom, &info);
                    storedType->Delete(temporary);
                } else if (stored.mbBlocked) {
                    stream->SkipToEndOfCurrentBlock();
                } else if (stored.mSize > 0) {
                    stream->Advance(stored.mSize);
                }
                if (stored.mbBlocked) stream->EndBlock();
                ok = ok && r == eMetaOpResultSuccess && c == eMetaOpResultSuccess;
                stream->mRuntimeFlags |= MetaStream::eStreamFlag_MembersConverted;
                continue;
            }
            ok = false;
        }
        SkipMissingMember(stored, stream);
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

}  // namespace

MetaSerializeAccel* Meta::MetaSerialize_GenerateAccel(const MetaClassDescription* type) {
    if (type == nullptr || type->mpFirstMember == nullptr) return nullptr;
    int count = 0;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (IsMemberSerialized(m)) ++count;
    }
    if (count == 0) return nullptr;
    auto* table = new (std::nothrow) MetaSerializeAccel[static_cast<size_t>(count) + 1];
    if (table == nullptr) return nullptr;
    int i = 0;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (!IsMemberSerialized(m)) continue;
        const MetaOperation async = SerializeAsyncOf(m->mpMemberType);
        const uint64_t size = m->mpMemberType->mClassSize;
        const uint32_t imageBytes = Meta::IsMemoryImageSerializeAsync(async) && size <= 8 ? uint32_t(size) : 0;
        table[i++] = MetaSerializeAccel{async, SerializeMainOf(m->mpMemberType), m, 0, 0, imageBytes};
    }
    table[count] = MetaSerializeAccel{nullptr, nullptr, nullptr, 0, 0, 0};
    // Runs of memory-image members, back to back in the object, in stored order.
    auto image = [](const MetaSerializeAccel& e) {
        return Meta::IsMemoryImageSerializeAsync(e.mpSerializeAsync) && !IsMemberBlocked(e.mpMember);
    };
    for (int first = 0; first < count;) {
        if (!image(table[first])) {
            ++first;
            continue;
        }
        int end = first + 1;
        uint64_t bytes = table[first].mpMember->mpMemberType->mClassSize;
        while (end < count && image(table[end]) &&
               int64_t(table[end].mpMember->mOffset) == int64_t(table[first].mpMember->mOffset) + int64_t(bytes)) {
            bytes += table[end].mpMember->mpMemberType->mClassSize;
            ++end;
        }
        if (end - first >= 2 && bytes <= UINT32_MAX) {
            table[first].mImageRunBytes = static_cast<uint32_t>(bytes);
            table[first].mImageRunMembers = static_cast<uint32_t>(end - first);
        }
        first = end;
    }
    MetaSerializeAccel* expected = nullptr;
    std::atomic_ref<MetaSerializeAccel*> slot(const_cast<MetaClassDescription*>(type)->mpSerializeAccel);
    if (!slot.compare_exchange_strong(expected, table, std::memory_order_acq_rel, std::memory_order_acquire)) {
        delete[] table;
        return expected;
    }
    return table;
}

MetaOpResult Meta::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (type == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (HasClassFlag(type, eClassFlagNotSerialized)) return eMetaOpResultNotHandled;
    if (member != nullptr && (member->mFlags & eMemberFlagNotSerialized) != 0) return eMetaOpResultNotHandled;
    if (tSerializeDepth >= kMaxSerializeDepth) {
        stream->Error(eMetaStreamError_Error, String("objects nested too deeply"));
        return eMetaOpResultFailure;
    }
    DepthGuard depth;

    const bool markers = !stream->SkipsObjectMarkers();
    const bool named = member != nullptr && member->mpName != nullptr;
    int anonId = 0;
    if (markers && named) {
        stream->BeginObject(member->mpName, nullptr);
    } else if (markers) {
        anonId = stream->BeginAnonObject(nullptr);
    }

    MetaOpResult result = eMetaOpResultSuccess;
    if (stream->IsWrite()) {
        stream->AddVersion(SerializedVersionInfo::RetrieveCompiledVersionInfo(type));
        result = MemberWalk(obj, type, stream);
    } else if ((stream->mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch) != 0) {
        result = MemberWalk(obj, type, stream);
    } else {
        const MetaVersionInfo* entry = stream->GetStreamVersion(type);
        const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
        if (entry == nullptr) {
            Console_Printf("%s: %s is not in the stream's version table\n", StreamNameOf(stream),
                           type->GetToolDescriptionName().c_str());
            result = eMetaOpResultFailure;
        } else if (compiled != nullptr && entry->mVersionCrc == compiled->mVersionCrc) {
            result = MemberWalk(obj, type, stream);
        } else {
            const MetaVersionInfo copy = *entry;  // the table may grow while the members are read
            result = LayoutWalk(obj, type, copy, stream);
        }
    }

    if (markers && named) {
        stream->EndObject(member->mpName);
    } else if (markers) {
        stream->EndAnonObject(anonId);
    }
    return result;
}

MetaOpResult Meta::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                               const MetaMemberDescription*, void* userData) {
    if (type == nullptr) return eMetaOpResultFailure;
    const MetaSerializeAccel* accel = AccelOf(type);
    if (accel == nullptr) return eMetaOpResultSuccess;
    for (; accel->mpMember != nullptr; ++accel) {
        const MetaMemberDescription* m = accel->mpMember;
        const MetaOpResult r = accel->mpSerializeMain(static_cast<char*>(obj) + m->mOffset, m->mpMemberType, m, userData);
        if (r != eMetaOpResultSuccess) return r;
    }
    return eMetaOpResultSuccess;
}

// ---- Intrinsic SerializeAsync ----

namespace {

template <class Stored, class Passed, void (MetaStream::*kFn)(Passed&)>
MetaOpResult SerializeIntrinsic(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    static_assert(sizeof(Stored) == sizeof(Passed));
    auto* stream = static_cast<MetaStream*>(userData);
    if constexpr (std::is_same_v<Stored, Passed> || std::is_same_v<Passed, char>) {
        (stream->*kFn)(*reinterpret_cast<Passed*>(obj));
    } else {
        // Same size and representation, different type (long vs long long): go through a copy.
        Passed value;
        std::memcpy(&value, obj, sizeof(value));
        (stream->*kFn)(value);
        std::memcpy(obj, &value, sizeof(value));
    }
    return eMetaOpResultSuccess;
}

}  // namespace

bool Meta::IsMemoryImageSerializeAsync(MetaOperation fn) {
    // Stored values are little-endian, as this host's memory is.
    static_assert(std::endian::native == std::endian::little);
    return fn == &SerializeIntrinsic<float, float, &MetaStream::serialize_float> ||
           fn == &SerializeIntrinsic<double, double, &MetaStream::serialize_double> ||
           fn == &SerializeIntrinsic<signed char, char, &MetaStream::serialize_int8> ||
           fn == &SerializeIntrinsic<unsigned char, unsigned char, &MetaStream::serialize_uint8> ||
           fn == &SerializeIntrinsic<short, short, &MetaStream::serialize_int16> ||
           fn == &SerializeIntrinsic<unsigned short, unsigned short, &MetaStream::serialize_uint16> ||
           fn == &SerializeIntrinsic<int, int, &MetaStream::serialize_int32> ||
           fn == &SerializeIntrinsic<unsigned int, unsigned int, &MetaStream::serialize_uint32> ||
           fn == &SerializeIntrinsic<long, long long, &MetaStream::serialize_int64> ||
           fn == &SerializeIntrinsic<unsigned long, unsigned long long, &MetaStream::serialize_uint64>;
}

void Meta::MetaSerialize_InitializeIntrinsicsAsync() {
    static MetaOperationDescription floatOp{eMetaOpSerializeAsync,
                                            &SerializeIntrinsic<float, float, &MetaStream::serialize_float>, nullptr};
    static MetaOperationDescription doubleOp{
        eMetaOpSerializeAsync, &SerializeIntrinsic<double, double, &MetaStream::serialize_double>, nullptr};
    static MetaOperationDescription boolOp{eMetaOpSerializeAsync,
                                           &SerializeIntrinsic<bool, bool, &MetaStream::serialize_bool>, nullptr};
    static MetaOperationDescription int8Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<signed char, char, &MetaStream::serialize_int8>, nullptr};
    static MetaOperationDescription uint8Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<unsigned char, unsigned char, &MetaStream::serialize_uint8>,
        nullptr};
    static MetaOperationDescription int16Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<short, short, &MetaStream::serialize_int16>, nullptr};
    static MetaOperationDescription uint16Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<unsigned short, unsigned short, &MetaStream::serialize_uint16>,
        nullptr};
    static MetaOperationDescription int32Op{eMetaOpSerializeAsync,
                                            &SerializeIntrinsic<int, int, &MetaStream::serialize_int32>, nullptr};
    static MetaOperationDescription uint32Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<unsigned int, unsigned int, &MetaStream::serialize_uint32>,
        nullptr};
    static MetaOperationDescription int64Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<long, long long, &MetaStream::serialize_int64>, nullptr};
    static MetaOperationDescription uint64Op{
        eMetaOpSerializeAsync,
        &SerializeIntrinsic<unsigned long, unsigned long long, &MetaStream::serialize_uint64>, nullptr};
    static MetaOperationDescription stringOp{
        eMetaOpSerializeAsync, &SerializeIntrinsic<String, String, &MetaStream::serialize_String>, nullptr};
    GetMetaClassDescription_float()->InstallSpecializedMetaOperation(&floatOp);
    GetMetaClassDescription_double()->InstallSpecializedMetaOperation(&doubleOp);
    GetMetaClassDescription_bool()->InstallSpecializedMetaOperation(&boolOp);
    GetMetaClassDescription_int8()->InstallSpecializedMetaOperation(&int8Op);
    GetMetaClassDescription_uint8()->InstallSpecializedMetaOperation(&uint8Op);
    GetMetaClassDescription_int16()->InstallSpecializedMetaOperation(&int16Op);
    GetMetaClassDescription_uint16()->InstallSpecializedMetaOperation(&uint16Op);
    GetMetaClassDescription_int32()->InstallSpecializedMetaOperation(&int32Op);
    GetMetaClassDescription_uint32()->InstallSpecializedMetaOperation(&uint32Op);
    GetMetaClassDescription_int64()->InstallSpecializedMetaOperation(&int64Op);
    GetMetaClassDescription_uint64()->InstallSpecializedMetaOperation(&uint64Op);
    MetaClassDescription_Typed<String>::GetMetaClassDescription()->InstallSpecializedMetaOperation(&stringOp);
}
