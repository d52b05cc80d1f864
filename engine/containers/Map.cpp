#include "containers/Map.h"

#include <cstring>

#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

namespace {

using ContainerSupport::CallElement;
using ContainerSupport::ElementOperation;

MapBase* AsMap(void* obj) {
    return static_cast<MapBase*>(AsContainerInterface(obj));
}

// Whether a key (or value) of one entry is equivalent to the one of another entry, through the type's
// Equivalence, else the default.
bool Equivalent(const DCArrayElementOps& ops, const void* a, const void* b) {
    const MetaClassDescription* type = ops.mpGetDescription();
    return ContainerSupport::Equivalent(
        ElementOperation(type, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence), const_cast<void*>(a),
        const_cast<void*>(b), type);
}

}  // namespace

String MapBase::NameOfKey(const void* key) const {
    String name;
    const MapOps& ops = GetMapOps();
    void* object = ops.mpKeyNameObject(key);
    if (object != nullptr) ContainerSupport::PerformToString(&name, object, ops.mpKeyNameDescription());
    return name;
}

String MapBase::GetElementName(int index) {
    ContainerCursor cursor;
    return Seek(index, cursor) ? NameOfKey(CursorKey(cursor)) : String();
}

void* MapBase::GetKey(int index) {
    ContainerCursor cursor;
    return Seek(index, cursor) ? const_cast<void*>(CursorKey(cursor)) : nullptr;
}

String MapBase::GetIteratedElementName(Iterator* it) {
    const ContainerCursor* cell = Cell(it);
    return cell != nullptr ? NameOfKey(CursorKey(*cell)) : String();
}

void* MapBase::GetIteratedKey(Iterator* it) {
    const ContainerCursor* cell = Cell(it);
    return cell != nullptr ? const_cast<void*>(CursorKey(*cell)) : nullptr;
}

void MapBase::DoSetElement(int, const void* key, void* value, const MetaClassDescription* valueType) {
    if (key == nullptr || !AcceptsValue(value, valueType)) return;
    void* stored = FindOrInsert(key);
    if (stored != nullptr) ContainerSupport::AssignValueOrDefault(*GetMapOps().mpValue, stored, value);
}

MetaOpResult MapBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    MapBase* map = AsMap(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    int count = map->GetNumberOfElements();
    const MetaStream::ReadMark mark = stream->MarkRead();
    if (!ContainerSupport::SerializeStoredCount(*stream, count)) return eMetaOpResultFailure;
    if (count <= 0) return eMetaOpResultSuccess;

    const MapOps& ops = map->GetMapOps();
    const MetaClassDescription* keyType = ops.mpKey->mpGetDescription();
    const MetaClassDescription* valueType = ops.mpValue->mpGetDescription();
    const MetaOperation keyFn =
        ElementOperation(keyType, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync);
    const MetaOperation valueFn =
        ElementOperation(valueType, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync);
    bool ok = true;
    if (stream->IsWrite()) {
        for (ContainerCursor c = map->CursorBegin(); !map->CursorAtEnd(c); c = map->CursorNext(c)) {
            const void* key = map->CursorKey(c);
            if (CallElement(keyFn, const_cast<void*>(key), keyType, stream) != eMetaOpResultSuccess)
                ok = false;
            const int token = ops.mpBeginMarker(stream, key);
            if (CallElement(valueFn, map->CursorElement(c), valueType, stream) != eMetaOpResultSuccess)
                ok = false;
            ops.mpEndMarker(stream, key, token);
        }
        return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }

    // Every stored entry takes at least one byte: a count beyond what is left is damage, and nothing is
    // inserted for it.
    if (!ContainerSupport::StoredCountFits(*stream, count)) {
        Console_Printf("%s: a map of %d entries with %llu bytes left; not read\n", stream->GetName().CRCAsCstr(), count,
                       static_cast<unsigned long long>(stream->GetBytesLeftToRead()));
        return eMetaOpResultFailure;
    }
    ContainerSupport::ElementScratch scratch(ops.mpKey->mSize);
    if (scratch.Get() == nullptr) return eMetaOpResultOutOfMemory;
    // A value whose key could not be read is read into scratch, so that the stream stays in step with
    // the entries after it, and dropped: no entry is made under a key that was never read.
    ContainerSupport::ElementScratch lost(ops.mpValue->mSize);
    if (lost.Get() == nullptr) return eMetaOpResultOutOfMemory;
    // A key stored as its memory image takes exactly its size: with fewer bytes left it is cut short, and
    // its reader (which delivers what remains and answers success) cannot tell.
    const bool fixedSizeKey = Meta::IsMemoryImageSerializeAsync(keyFn);
    for (int i = 0; i < count; ++i) {
        void* key = scratch.Get();
        std::memset(key, 0, ops.mpKey->mSize);
        ops.mpKey->mpConstruct(key);
        const bool keyWhole = !fixedSizeKey || stream->GetBytesLeftToRead() >= ops.mpKey->mSize;
        const bool keyRead = CallElement(keyFn, key, keyType, stream) == eMetaOpResultSuccess && keyWhole;
        void* value = lost.Get();
        if (keyRead) {
            value = map->FindOrInsert(key);
        } else {
            ok = false;
            std::memset(value, 0, ops.mpValue->mSize);
            ops.mpValue->mpConstruct(value);
        }
        const int token = ops.mpBeginMarker(stream, key);
        if (CallElement(valueFn, value, valueType, stream) != eMetaOpResultSuccess) ok = false;
        ops.mpEndMarker(stream, key, token);
        if (!keyRead) ops.mpValue->mpDestroy(value);
        ops.mpKey->mpDestroy(key);
    }
    // Entries read past the end of the data hold nothing of it.
    if (stream->GetShortReadCount() != mark.mShortReads) {
        stream->ReadFailedSince(mark, "a map's entries");
        ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult MapBase::MetaOperation_SerializeMain(void* obj, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    MapBase* map = AsMap(obj);
    if (map->GetNumberOfElements() <= 0) return eMetaOpResultSuccess;
    const MapOps& ops = map->GetMapOps();
    const MetaClassDescription* keyType = ops.mpKey->mpGetDescription();
    const MetaClassDescription* valueType = ops.mpValue->mpGetDescription();
    const MetaOperation keyFn =
        ElementOperation(keyType, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain);
    const MetaOperation valueFn =
        ElementOperation(valueType, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain);
    bool ok = true;
    for (ContainerCursor c = map->CursorBegin(); !map->CursorAtEnd(c); c = map->CursorNext(c)) {
        if (CallElement(keyFn, const_cast<void*>(map->CursorKey(c)), keyType, userData) !=
            eMetaOpResultSuccess)
            ok = false;
        if (CallElement(valueFn, map->CursorElement(c), valueType, userData) != eMetaOpResultSuccess)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult MapBase::MetaOperation_ObjectState(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    MapBase* map = AsMap(obj);
    const MapOps& ops = map->GetMapOps();
    bool ok = true;
    for (ContainerCursor c = map->CursorBegin(); !map->CursorAtEnd(c); c = map->CursorNext(c)) {
        const MetaClassDescription* keyType = ops.mpKey->mpGetDescription();
        const MetaClassDescription* valueType = ops.mpValue->mpGetDescription();
        const MetaOperation keyFn =
            ElementOperation(keyType, eMetaOpObjectState, &Meta::MetaOperation_ObjectState);
        const MetaOperation valueFn =
            ElementOperation(valueType, eMetaOpObjectState, &Meta::MetaOperation_ObjectState);
        if (CallElement(keyFn, const_cast<void*>(map->CursorKey(c)), keyType, userData) ==
            eMetaOpResultFailure)
            ok = false;
        if (CallElement(valueFn, map->CursorElement(c), valueType, userData) == eMetaOpResultFailure)
            ok = false;
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult MapBase::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    MapBase* map = AsMap(obj);
    auto* equivalence = static_cast<Meta::EquivalenceInfo*>(userData);
    MapBase* other = AsMap(equivalence->mpOther);
    equivalence->mbEqual = false;
    if (other == nullptr || map->GetNumberOfElements() != other->GetNumberOfElements())
        return eMetaOpResultSuccess;
    equivalence->mbEqual = true;
    const MapOps& ops = map->GetMapOps();
    ContainerCursor o = other->CursorBegin();
    for (ContainerCursor c = map->CursorBegin(); !map->CursorAtEnd(c) && !other->CursorAtEnd(o);
         c = map->CursorNext(c), o = other->CursorNext(o)) {
        if (!Equivalent(*ops.mpKey, map->CursorKey(c), other->CursorKey(o)) ||
            !Equivalent(*ops.mpValue, map->CursorElement(c), other->CursorElement(o))) {
            equivalence->mbEqual = false;
            return eMetaOpResultSuccess;
        }
    }
    return eMetaOpResultSuccess;
}

void MapBase::RegisterMapDescription(MetaClassDescription* d, Registration& records) {
    ContainerSupport::RegisterContainer(d, records.mBase, records.mOps,
                                        {
                                            {eMetaOpSerializeAsync, &MetaOperation_SerializeAsync, nullptr},
                                            {eMetaOpSerializeMain, &MetaOperation_SerializeMain, nullptr},
                                            {eMetaOpObjectState, &MetaOperation_ObjectState, nullptr},
                                            {eMetaOpEquivalence, &MetaOperation_Equivalence, nullptr},
                                        });
}
