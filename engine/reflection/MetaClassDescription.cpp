#include "reflection/MetaClassDescription.h"

#include <cstring>

#include "eventlog/EventLogger.h"
#include "foundation/text/CRC64.h"
#include "foundation/threads/CriticalLock.h"
#include "reflection/ReflectionHeap.h"
#include "reflection/TypeNames.h"

void (*MetaClassDescription::smpReleaseVersionInfo)(SerializedVersionInfo* info) = nullptr;

namespace {

// Head of the global list; guarded by the class-list critical section.
MetaClassDescription* gpFirstDescription = nullptr;

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char ca = CRCToLower[static_cast<unsigned char>(*a)];
        const unsigned char cb = CRCToLower[static_cast<unsigned char>(*b)];
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

uint64_t HashOfText(const char* text) {
    return CRC64_CaseInsensitive(0, text);
}

// Moves `found` (preceded by `previous`, null when it is the head) to the head of the list.
void MoveToFront(MetaClassDescription* previous, MetaClassDescription* found) {
    if (previous == nullptr) return;
    previous->mpNext = found->mpNext;
    found->mpNext = gpFirstDescription;
    gpFirstDescription = found;
}

// Walks the list under its lock until `matches` accepts a description, which is moved to the head.
// A second pointer runs two links per step; meeting it means the list is cyclic, and the walk gives up.
template <class Match>
MetaClassDescription* FindAndMoveToFront(Match matches) {
    CriticalSectionGuard guard(MetaClassDescription::GetClassListCritical());
    MetaClassDescription* previous = nullptr;
    MetaClassDescription* fast = gpFirstDescription;
    for (MetaClassDescription* d = gpFirstDescription; d != nullptr; previous = d, d = d->mpNext) {
        if (matches(d)) {
            MoveToFront(previous, d);
            return d;
        }
        if (fast != nullptr) fast = fast->mpNext;
        if (fast != nullptr) fast = fast->mpNext;
        if (fast != nullptr && fast == d->mpNext) return nullptr;
    }
    return nullptr;
}

void ReleaseValues(MetaMemberDescription* member) {
    MetaEnumDescription* value = member->mpValues;
    while (value != nullptr) {
        MetaEnumDescription* next = value->mpNext;
        if (value->mFlags & MetaEnumDescription::kFlagHeapDescription) {
            delete value;
        } else {
            *value = MetaEnumDescription{};
        }
        value = next;
    }
    member->mpValues = nullptr;
}

void ZeroFields(MetaClassDescription* d) {
    d->mpExtension = nullptr;
    d->mpTypeName = nullptr;
    d->mHash = 0;
    d->mClassFlags.store(0);
    d->mClassSize = 0;
    d->mpVersionInfo = nullptr;
    d->mpFirstMember = nullptr;
    d->mpOperations = nullptr;
    d->mpNext = nullptr;
    d->mpTypedOps = nullptr;
    d->mpSerializeAccel = nullptr;
    d->mSpinLock.store(0);
}

}  // namespace

CriticalSection* MetaClassDescription::GetClassListCritical() {
    static CriticalLock lock;
    return &lock.mCriticalSection;
}

void MetaClassDescription::Initialize(const char* typeName) {
    mpTypeName = typeName;
    char internal[kTypeNameBufferSize];
    GetInternalName(internal, sizeof(internal));
    mHash = HashOfText(internal);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(Symbol("Meta Class Initialized"), Symbol(mHash),
                              static_cast<eEventSeverity>(10), static_cast<EventDataUpdateType>(0));
    EventLogger::EndEvent();
}

String MetaClassDescription::GetToolDescriptionName() const {
    char internal[kTypeNameBufferSize];
    const size_t length = GetInternalName(internal, sizeof(internal));
    return String(internal, length);
}

void MetaClassDescription::GetDescriptionSymbol(Symbol& symbol) const {
    char internal[kTypeNameBufferSize];
    GetInternalName(internal, sizeof(internal));
    symbol = Symbol(internal);
}

size_t MetaClassDescription::GetInternalName(char* out, size_t outSize) const {
    return MakeInternalTypeName(mpTypeName, out, outSize);
}

void MetaClassDescription::Insert() {
    CriticalSectionGuard guard(GetClassListCritical());
    // A description already in the list (its flag is set, or it is linked to a successor) is not linked
    // again: relinking the last one would close the list into a ring.
    if (!IsInitialized() && mpNext == nullptr && gpFirstDescription != this) {
        mpNext = gpFirstDescription;
        gpFirstDescription = this;
    }
    mClassFlags.fetch_or(eClassFlagInitialized, std::memory_order_release);
}

MetaClassDescription* MetaClassDescription::FindMetaClassDescription(uint64_t hash) {
    return FindAndMoveToFront([hash](const MetaClassDescription* d) { return d->mHash == hash; });
}

MetaClassDescription* MetaClassDescription::FindMetaClassDescriptionByExtension(const char* ext) {
    if (ext == nullptr || *ext == '\0') return nullptr;
    MetaClassDescription* found = FindAndMoveToFront([ext](const MetaClassDescription* d) {
        return d->mpExtension != nullptr && EqualsIgnoringCase(d->mpExtension, ext);
    });
    if (found != nullptr) return found;
    static constexpr const char* kSoundExtensions[] = {"wav", "vox", "aud", "mp3", "ogg",
                                                       "aif", "wma", "wmv", "mid", "mod"};
    for (const char* sound : kSoundExtensions) {
        if (std::strcmp(sound, ext) == 0) return FindMetaClassDescription(HashOfText("SoundData"));
    }
    return nullptr;
}

MetaMemberDescription* MetaClassDescription::GetMemberDescription(const char* name) const {
    if (name == nullptr) return nullptr;
    for (MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (m->mpName != nullptr && std::strcmp(m->mpName, name) == 0) return m;
    }
    return nullptr;
}

void MetaClassDescription::AddMember(MetaMemberDescription* member) {
    member->mpHostClass = this;
    member->mpNextMember = nullptr;
    MetaMemberDescription** link = &mpFirstMember;
    while (*link != nullptr) link = &(*link)->mpNextMember;
    *link = member;
}

bool MetaClassDescription::IsDerivedFrom(const MetaClassDescription* base) const {
    if (base == this) return true;
    if (base == nullptr) return false;
    for (const MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if ((m->mFlags & eMemberFlagBaseClass) && m->mpMemberType != nullptr &&
            m->mpMemberType->IsDerivedFrom(base)) {
            return true;
        }
    }
    return false;
}

void* MetaClassDescription::CastToBase(const void* obj, const MetaClassDescription* base) const {
    if (base == this) return const_cast<void*>(obj);
    if (obj == nullptr || base == nullptr) return nullptr;
    for (const MetaMemberDescription* m = mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (!(m->mFlags & eMemberFlagBaseClass) || m->mpMemberType == nullptr) continue;
        void* found = m->mpMemberType->CastToBase(static_cast<const char*>(obj) + m->mOffset, base);
        if (found != nullptr) return found;
    }
    return nullptr;
}

void* MetaClassDescription::New() const {
    return mpTypedOps != nullptr && mpTypedOps->mpNew != nullptr ? mpTypedOps->mpNew() : nullptr;
}

void MetaClassDescription::Delete(void* obj) const {
    if (obj != nullptr && mpTypedOps != nullptr && mpTypedOps->mpDelete != nullptr) mpTypedOps->mpDelete(obj);
}

void MetaClassDescription::Construct(void* obj) const {
    if (obj != nullptr && mpTypedOps != nullptr && mpTypedOps->mpConstruct != nullptr)
        mpTypedOps->mpConstruct(obj);
}

void MetaClassDescription::CopyConstruct(void* dst, void* src) const {
    if (dst != nullptr && src != nullptr && mpTypedOps != nullptr && mpTypedOps->mpCopyConstruct != nullptr) {
        mpTypedOps->mpCopyConstruct(dst, src);
    }
}

void MetaClassDescription::Destroy(void* obj) const {
    if (obj != nullptr && mpTypedOps != nullptr && mpTypedOps->mpDestroy != nullptr)
        mpTypedOps->mpDestroy(obj);
}

void MetaClassDescription::CastToConcreteObject(void*& obj, const MetaClassDescription*& type) const {
    if (obj != nullptr && mpTypedOps != nullptr && mpTypedOps->mpCastToConcreteObject != nullptr) {
        mpTypedOps->mpCastToConcreteObject(obj, type);
    }
}

void MetaClassDescription::InstallSpecializedMetaOperation(MetaOperationDescription* op) {
    for (MetaOperationDescription* o = mpOperations; o != nullptr; o = o->mpNext) {
        if (o->mId == op->mId) return;
    }
    op->mpNext = mpOperations;
    mpOperations = op;
}

MetaOperation MetaClassDescription::GetOperationSpecialization(int id) const {
    for (const MetaOperationDescription* o = mpOperations; o != nullptr; o = o->mpNext) {
        if (o->mId == id) return o->mpOpFn;
    }
    return nullptr;
}

void MetaClassDescription::Destroy() {
    if (mpVersionInfo != nullptr && smpReleaseVersionInfo != nullptr) smpReleaseVersionInfo(mpVersionInfo);
    mpVersionInfo = nullptr;
    MetaMemberDescription* member = mpFirstMember;
    while (member != nullptr) {
        MetaMemberDescription* next = member->mpNextMember;
        ReleaseValues(member);
        if (member->mFlags & eMemberFlagHeapDescription) {
            delete member;
        } else {
            *member = MetaMemberDescription{};
        }
        member = next;
    }
    mpFirstMember = nullptr;
}

void MetaClassDescription::Shutdown() {
    {
        CriticalSectionGuard guard(GetClassListCritical());
        MetaClassDescription* d = gpFirstDescription;
        while (d != nullptr) {
            MetaClassDescription* next = d->mpNext;
            delete[] d->mpSerializeAccel;
            d->mpSerializeAccel = nullptr;
            if (d->mClassFlags & eClassFlagHeapDescription) {
                MetaOperationDescription* op = d->mpOperations;
                while (op != nullptr) {
                    MetaOperationDescription* nextOp = op->mpNext;
                    delete op;
                    op = nextOp;
                }
                d->Destroy();
                delete[] d->mpTypeName;
                delete d;
            } else {
                d->Destroy();
                ZeroFields(d);
            }
            d = next;
        }
        gpFirstDescription = nullptr;
    }
    Meta::GetGlobalHeap().Reset();
}

int MetaClassDescription::GetDescriptionCount() {
    CriticalSectionGuard guard(GetClassListCritical());
    int count = 0;
    for (MetaClassDescription* d = gpFirstDescription; d != nullptr; d = d->mpNext) ++count;
    return count;
}

MetaClassDescription* MetaClassDescription::GetDescriptionAt(int index) {
    CriticalSectionGuard guard(GetClassListCritical());
    MetaClassDescription* d = gpFirstDescription;
    for (; d != nullptr && index > 0; --index) d = d->mpNext;
    return index == 0 ? d : nullptr;
}
