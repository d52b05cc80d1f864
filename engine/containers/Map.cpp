#include "containers/Map.h"

#include <new>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

namespace {

using ContainerSupport::CallElement;
using ContainerSupport::ElementOperation;

MapBase* AsMap(void* obj) {
    return static_cast<MapBase*>(AsContainerInterface(obj));
}

}  // namespace

bool MapBase::Seek(int index, ContainerCursor& cursor) const {
    cursor = CursorBegin();
    while (!CursorAtEnd(cursor) && index > 0) {
        cursor = CursorNext(cursor);
        --index;
    }
    return !CursorAtEnd(cursor);
}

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

void* MapBase::GetElement(int index) {
    ContainerCursor cursor;
    return Seek(index, cursor) ? CursorValue(cursor) : nullptr;
}

void* MapBase::GetKey(int index) {
    ContainerCursor cursor;
    return Seek(index, cursor) ? const_cast<void*>(CursorKey(cursor)) : nullptr;
}

ContainerCursor* MapBase::Cell(Iterator* it) const {
    if (it == nullptr || it->mpState == nullptr) return nullptr;
    auto* cell = static_cast<ContainerCursor*>(it->mpState);
    return CursorAtEnd(*cell) ? nullptr : cell;
}

ContainerInterface::Iterator MapBase::BeginIteration() {
    Iterator it;
    it.mpState = new (std::nothrow) ContainerCursor(CursorBegin());
    it.mpDestroyFn = &MapBase::DestroyIterator;
    return it;
}

void MapBase::ResetIteration(Iterator* it) {
    if (it->mpDestroyFn != nullptr) it->mpDestroyFn(it->mpState);
    *it = BeginIteration();
}

bool MapBase::IsIterationFinished(Iterator* it) {
    return Cell(it) == nullptr;
}

bool MapBase::AdvanceIteration(Iterator* it) {
    ContainerCursor* cell = Cell(it);
    if (cell == nullptr) return false;
    *cell = CursorNext(*cell);
    return !CursorAtEnd(*cell);
}

String MapBase::GetIteratedElementName(Iterator* it) {
    const ContainerCursor* cell = Cell(it);
    return cell != nullptr ? NameOfKey(CursorKey(*cell)) : String();
}

void* MapBase::GetIteratedElement(Iterator* it) {
    const ContainerCursor* cell = Cell(it);
    return cell != nullptr ? CursorValue(*cell) : nullptr;
}

void* MapBase::GetIteratedKey(Iterator* it) {
    const ContainerCursor* cell = Cell(it);
    return cell != nullptr ? const_cast<void*>(CursorKey(*cell)) : nullptr;
}

void MapBase::DestroyIterator(void* cell) {
    delete static_cast<ContainerCursor*>(cell);
}

void MapBase::DoRemoveElement(int index) {
    if (index < 0) return;
    ContainerCursor cursor;
    if (Seek(index, cursor)) EraseAt(cursor);
}

void MapBase::DoSetElement(int, const void* key, void* value, const MetaClassDescription*) {
    if (key == nullptr) return;
    void* stored = FindOrInsert(key);
    if (stored == nullptr) return;
    const DCArrayElementOps& valueOps = *GetMapOps().mpValue;
    if (value != nullptr) {
        if (value != stored) valueOps.mpAssign(stored, value);
        return;
    }
    ContainerSupport::ElementScratch scratch(valueOps.mSize);
    if (scratch.Get() != nullptr) valueOps.mpAssignDefault(stored, scratch.Get());
}

MetaOpResult MapBase::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    MapBase* map = AsMap(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    int count = map->GetNumberOfElements();
    stream->serialize_int(count);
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
            if (CallElement(valueFn, map->CursorValue(c), valueType, stream) != eMetaOpResultSuccess)
                ok = false;
            ops.mpEndMarker(stream, key, token);
        }
        return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }

    // Every stored entry takes at least one byte: a count beyond what is left is damage, and nothing is
    // inserted for it.
    if (!ContainerSupport::StoredCountFits(*stream, count)) return eMetaOpResultFailure;
    ContainerSupport::ElementScratch scratch(ops.mpKey->mSize);
    if (scratch.Get() == nullptr) return eMetaOpResultOutOfMemory;
    for (int i = 0; i < count; ++i) {
        // The temporary key starts from zeroed storage, so a key whose read fails is the zero key.
        void* key = scratch.Get();
        std::memset(key, 0, ops.mpKey->mSize);
        ops.mpKey->mpConstruct(key);
        if (CallElement(keyFn, key, keyType, stream) != eMetaOpResultSuccess) ok = false;
        void* value = map->FindOrInsert(key);
        const int token = ops.mpBeginMarker(stream, key);
        if (CallElement(valueFn, value, valueType, stream) != eMetaOpResultSuccess) ok = false;
        ops.mpEndMarker(stream, key, token);
        ops.mpKey->mpDestroy(key);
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
        if (CallElement(valueFn, map->CursorValue(c), valueType, userData) != eMetaOpResultSuccess)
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
        if (CallElement(valueFn, map->CursorValue(c), valueType, userData) == eMetaOpResultFailure)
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
        const MetaClassDescription* keyType = ops.mpKey->mpGetDescription();
        Meta::EquivalenceInfo keys{false, const_cast<void*>(other->CursorKey(o))};
        CallElement(ElementOperation(keyType, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence),
                    const_cast<void*>(map->CursorKey(c)), keyType, &keys);
        if (!keys.mbEqual) {
            equivalence->mbEqual = false;
            return eMetaOpResultSuccess;
        }
        const MetaClassDescription* valueType = ops.mpValue->mpGetDescription();
        Meta::EquivalenceInfo values{false, other->CursorValue(o)};
        CallElement(ElementOperation(valueType, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence),
                    map->CursorValue(c), valueType, &values);
        if (!values.mbEqual) {
            equivalence->mbEqual = false;
            return eMetaOpResultSuccess;
        }
    }
    return eMetaOpResultSuccess;
}

void MapBase::RegisterMapDescription(MetaClassDescription* d, Registration& records) {
    d->mClassFlags |= eClassFlagContainer;
    records.mBase = MetaMemberDescription{};
    records.mBase.mpName = "Baseclass_ContainerInterface";
    records.mBase.mOffset = 0;
    records.mBase.mFlags = eMemberFlagBaseClass;
    records.mBase.mpMemberType = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    d->AddMember(&records.mBase);
    const MetaOperationDescription ops[4] = {
        {eMetaOpSerializeAsync, &MetaOperation_SerializeAsync, nullptr},
        {eMetaOpSerializeMain, &MetaOperation_SerializeMain, nullptr},
        {eMetaOpObjectState, &MetaOperation_ObjectState, nullptr},
        {eMetaOpEquivalence, &MetaOperation_Equivalence, nullptr},
    };
    for (int i = 0; i < 4; ++i) {
        records.mOps[i] = ops[i];
        d->InstallSpecializedMetaOperation(&records.mOps[i]);
    }
}
