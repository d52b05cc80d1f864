#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

// Objects held through an abstract base T (nodes, children, conditions) are stored as a record: the
// identity symbol of the concrete type, then the object in that type's own stored form. T provides the
// virtual GetMetaClassDescription() and GetMetaClassObjPointer() of the concrete object.

namespace DlgHeapObjPtrDetail {

inline MetaOpResult SerializeObject(void* object, const MetaClassDescription* type, MetaStream& stream) {
    return PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                &stream);
}

// A symbol's own serialize operation is the stream's symbol call, which reports trouble through the
// stream's errors; a failed identity read names no type.
inline MetaOpResult SerializeIdentity(Symbol& identity, MetaStream& stream) {
    stream.serialize_Symbol(identity);
    return eMetaOpResultSuccess;
}

}  // namespace DlgHeapObjPtrDetail

// Reads the int32 count in front of a run of records; false when the read failed (the failure recorded as
// ReadFailedSince records it, naming `what`). The common read, the count in the read buffer of this class's
// own binary reader, takes its four bytes at once.
inline bool ReadRecordCount(MetaStream& stream, int32_t& count, const char* what) {
    if (stream.IsPlainBinaryReader()) {
        if (const unsigned char* bytes = stream.TakeBuffered(sizeof(count))) {
            std::memcpy(&count, bytes, sizeof(count));
            return true;
        }
    }
    const MetaStream::ReadMark markBefore = stream.MarkRead();
    stream.serialize_int32(count);
    return !stream.ReadFailedSince(markBefore, what);
}

// Writes the record of `object` (writing streams only; nothing otherwise). The answer is the object's
// serialization result (success when nothing was to be written); a null object writes nothing and fails.
template <class T>
MetaOpResult WriteHeapObjPtrToBaseAsync(MetaStream& stream, T* object) {
    if (!stream.IsWrite()) return eMetaOpResultSuccess;
    if (object == nullptr) return eMetaOpResultFailure;
    const MetaClassDescription* type = object->GetMetaClassDescription();
    if (type == nullptr) return eMetaOpResultFailure;
    Symbol identity(type->mHash);
    const MetaOpResult result = DlgHeapObjPtrDetail::SerializeIdentity(identity, stream);
    if (result != eMetaOpResultSuccess) return result;
    return DlgHeapObjPtrDetail::SerializeObject(const_cast<void*>(static_cast<const void*>(object->GetMetaClassObjPointer())),
                                                type, stream);
}

// The concrete types the last records read through one base named, and where that base sits in each. The
// records of one graph repeat a few types: a reader that keeps one across its records finds a repeated
// type by its stored identity without the registry's lookup, and checks its derivation and base offset
// once.
struct DlgRecordTypeCache {
    static constexpr int kEntries = 4;
    struct Entry {
        const MetaClassDescription* mpType = nullptr;
        uint64_t mIdentity = 0;
        ptrdiff_t mBaseOffset = 0;
    };

    // The entry of the type with that identity, or null.
    const Entry* Find(uint64_t identity) const {
        for (const Entry& entry : mEntries)
            if (entry.mIdentity == identity && entry.mpType != nullptr) return &entry;
        return nullptr;
    }
    // Keeps the type, in place of the one kept longest.
    void Add(const MetaClassDescription* type, ptrdiff_t baseOffset) {
        mEntries[mNext] = Entry{type, type->mHash, baseOffset};
        mNext = (mNext + 1) % kEntries;
    }

    Entry mEntries[kEntries];
    int mNext = 0;
};

// Reads one record into a new object of the named type and hands it out as a T (reading streams only;
// otherwise success with `out` untouched). `cache`, when given, holds the last types read through T.
//  - an identity that names no registered type, or a type that does not derive from T: 0, nothing
//    created, `out` untouched;
//  - an object that cannot be made: 3, `out` null;
//  - an object that fails to read: its result, the object destroyed, `out` null.
template <class T>
MetaOpResult ReadHeapObjPtrToBaseAsync(MetaStream& stream, T** out, DlgRecordTypeCache* cache = nullptr) {
    if (!stream.IsRead()) return eMetaOpResultSuccess;
    if (out == nullptr) return eMetaOpResultFailure;
    Symbol identity;
    if (DlgHeapObjPtrDetail::SerializeIdentity(identity, stream) != eMetaOpResultSuccess) return eMetaOpResultFailure;
    const MetaClassDescription* base = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    const DlgRecordTypeCache::Entry* known = cache != nullptr ? cache->Find(identity.mCrc64) : nullptr;
    const MetaClassDescription* type =
        known != nullptr ? known->mpType : MetaClassDescription::FindMetaClassDescription(identity);
    if (type == nullptr) return eMetaOpResultFailure;
    if (known == nullptr && !type->IsDerivedFrom(base)) return eMetaOpResultFailure;
    void* object = type->New();
    if (object == nullptr) {
        *out = nullptr;
        return eMetaOpResultOutOfMemory;
    }
    const MetaOpResult result = DlgHeapObjPtrDetail::SerializeObject(object, type, stream);
    if (result != eMetaOpResultSuccess) {
        type->Delete(object);
        *out = nullptr;
        return result;
    }
    if (known != nullptr) {
        *out = reinterpret_cast<T*>(static_cast<char*>(object) + known->mBaseOffset);
        return eMetaOpResultSuccess;
    }
    *out = static_cast<T*>(type->CastToBase(object, base));
    if (cache != nullptr && *out != nullptr)
        cache->Add(type, reinterpret_cast<char*>(*out) - static_cast<char*>(object));
    return eMetaOpResultSuccess;
}
