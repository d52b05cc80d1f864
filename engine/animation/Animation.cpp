#include "animation/Animation.h"

#include <cstring>
#include <memory>
#include <new>

#include "animation/AnimatedValueInterface.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "stream/MetaStream.h"

constinit const Symbol Animation::kAbsoluteNode("absoluteNode");
constinit const Symbol Animation::kRealtiveNode("relativeNode");
constinit const Symbol Animation::kPathDistanceNode("pathDistanceNode");

namespace {

// A value marked shared is left alone when the animation destroys its values. A value the reader made is
// the animation's alone whatever its stored flags say, so the reader never keeps the mark: a stored mark
// would leave the value to nobody.
constexpr int32_t kFlagShared = 0x20000;
// Who owns a value read from a file is decided by the reader, never by the file: the animation does.
constexpr int32_t kOwnershipFlags = kFlagShared | AnimationValueInterfaceBase::eOwnedByEntry;
constexpr int32_t kFlagAdditive = 0x10000;
constexpr int32_t kFlagRuntimeProperty = 0x80000;
constexpr int32_t kFlagTransientProperty = 0x100000;
constexpr size_t kBufferAlignment = 32;
// Value objects are built one after another in the value buffer; each takes its class size raised to this
// alignment, so that every object starts where its type may live.
constexpr uint64_t kValueAlignment = alignof(std::max_align_t);
// The fewest stored bytes a value can take in each layout, and a type entry: the bounds against which
// stored counts are checked before anything is allocated for them.
constexpr uint64_t kMinValueBytesWithFlags = 4;
constexpr uint64_t kMinValueBytes = 1;
constexpr uint64_t kMinTypeEntryBytes = 8;
constexpr uint16_t kMaxTypeEntryValues = 0xFFFF;

uint64_t RoundUp(uint64_t n, uint64_t to) { return (n + to - 1) / to * to; }

uint8_t* AllocateBuffer(uint64_t bytes) {
    return static_cast<uint8_t*>(::operator new(bytes, std::align_val_t{kBufferAlignment}, std::nothrow));
}

void FreeBuffer(uint8_t* buffer) {
    if (buffer != nullptr) ::operator delete(buffer, std::align_val_t{kBufferAlignment});
}

MetaClassDescription* ValueBaseDescription() {
    return MetaClassDescription_Typed<AnimationValueInterfaceBase>::GetMetaClassDescription();
}

// The value type a stored type name names: registered, derived from the value base and constructible.
// Null (with the reason on the stream) otherwise.
MetaClassDescription* FindValueType(MetaStream& stream, const Symbol& name, bool inPlace) {
    MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(name);
    if (type == nullptr) {
        stream.Error(eMetaStreamError_Error, String("Animation: unknown animated value type ") + name.CRCAsCstr());
        return nullptr;
    }
    const MetaTypedFunctionTable* ops = type->mpTypedOps;
    if (!type->IsDerivedFrom(ValueBaseDescription()) || ops == nullptr ||
        (inPlace ? ops->mpConstruct == nullptr : ops->mpNew == nullptr) || type->mClassSize == 0) {
        stream.Error(eMetaStreamError_Error,
                     String("Animation: stored type ") + type->mpTypeName + " is not an animated value");
        return nullptr;
    }
    return type;
}

MetaOpResult Fail(MetaStream& stream, const char* reason, MetaOpResult result = eMetaOpResultFailure) {
    stream.Error(eMetaStreamError_Error, String("Animation: ") + reason);
    stream.EndBlock();
    return result;
}

// The registered writers of value types with a stored form of their own.
struct WriterEntry {
    const MetaClassDescription* mpType;
    Animation::ValueWriter mWriter;
};
constexpr int kMaxWriters = 64;
WriterEntry sWriters[kMaxWriters];
int sWriterCount = 0;

const Animation::ValueWriter* FindWriter(const MetaClassDescription* type) {
    for (int i = 0; i < sWriterCount; ++i)
        if (sWriters[i].mpType == type) return &sWriters[i].mWriter;
    return nullptr;
}

}  // namespace

void Animation::RegisterValueWriter(const MetaClassDescription* type, const ValueWriter& writer) {
    if (type == nullptr) return;
    for (int i = 0; i < sWriterCount; ++i) {
        if (sWriters[i].mpType == type) {
            sWriters[i].mWriter = writer;
            return;
        }
    }
    if (sWriterCount == kMaxWriters) {
        Console_Printf("Animation: no room to register the writer of %s\n", type->mpTypeName);
        return;
    }
    sWriters[sWriterCount++] = {type, writer};
}

void Animation::UnregisterValueWriter(const MetaClassDescription* type) {
    for (int i = 0; i < sWriterCount; ++i) {
        if (sWriters[i].mpType == type) {
            sWriters[i] = sWriters[--sWriterCount];
            return;
        }
    }
}

// ---- Life cycle ---------------------------------------------------------------------------------------------

Animation::Animation(const Animation& source) { TakeFrom(const_cast<Animation&>(source)); }

Animation& Animation::operator=(const Animation& source) {
    if (this == &source) return *this;
    Clear();
    TakeFrom(const_cast<Animation&>(source));
    return *this;
}

Animation::~Animation() {
    Clear();
    SetResourceInfo(nullptr);
}

void Animation::TakeFrom(Animation& source) {
    mName = source.mName;
    mLength = source.mLength;
    for (int i = 0; i < source.mValues.GetSize(); ++i) {
        if (!mValues.Push_Back(source.mValues[i])) {
            // The values not taken stay with the source, which keeps owning them.
            Console_Printf("Animation: out of memory while moving the values of an animation\n");
            for (int j = mValues.GetSize() - 1; j >= 0; --j) mValues.DoRemoveElement(j);
            return;
        }
    }
    source.mValues.Clear(0);
    mpValueBuffer = source.mpValueBuffer;
    mValueBufferSize = source.mValueBufferSize;
    mpDataBuffer = source.mpDataBuffer;
    source.mpValueBuffer = nullptr;
    source.mValueBufferSize = 0;
    source.mpDataBuffer = nullptr;
}

void Animation::SetResourceInfo(HandleObjectInfo* info) {
    if (info == mpResourceInfo) return;
    if (info != nullptr) info->ModifyHandleCount(1);
    HandleObjectInfo* old = mpResourceInfo;
    mpResourceInfo = info;
    if (old != nullptr) old->ModifyHandleCount(-1);
}

bool Animation::IsInValueBuffer(const void* address) const {
    if (mpValueBuffer == nullptr) return false;
    const auto at = reinterpret_cast<uintptr_t>(address);
    const auto begin = reinterpret_cast<uintptr_t>(mpValueBuffer);
    return at >= begin && at < begin + static_cast<uint32_t>(mValueBufferSize);
}

void Animation::DestroyAnimatedValue(AnimationValueInterfaceBase* value) {
    if (value == nullptr || (value->mFlags & kFlagShared) != 0) return;
    if (IsInValueBuffer(value))
        value->~AnimationValueInterfaceBase();
    else
        delete value;
}

void Animation::ReleaseBuffers() {
    FreeBuffer(mpValueBuffer);
    FreeBuffer(mpDataBuffer);
    mpValueBuffer = nullptr;
    mpDataBuffer = nullptr;
    mValueBufferSize = 0;
}

void Animation::Clear() {
    for (int i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].get();
        mValues[i] = nullptr;
        DestroyAnimatedValue(value);
    }
    mValues.Clear(0);
    ReleaseBuffers();
    mLength = 0.0f;
}

void Animation::RemoveAnimatedValue(Ptr<AnimationValueInterfaceBase>& value) {
    for (int i = 0; i < mValues.GetSize(); ++i) {
        if (mValues[i] == value) {
            AnimationValueInterfaceBase* removed = value.get();
            mValues.DoRemoveElement(i);
            value = nullptr;
            DestroyAnimatedValue(removed);
            return;
        }
    }
}

// ---- Queries ------------------------------------------------------------------------------------------------

Ptr<AnimationValueInterfaceBase> Animation::FindAnimatedValue(const Symbol& name,
                                                              const MetaClassDescription* valueType, int typeCode,
                                                              int flagMask) const {
    for (int i = 0; i < mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = mValues[i].get();
        if (value == nullptr || value->mName != name) continue;
        if (valueType != nullptr && value->GetValueClassDescription() != valueType) continue;
        if (typeCode != 0 && value->GetType() != typeCode) continue;
        if ((value->mFlags & flagMask) != flagMask) continue;
        return value;
    }
    return nullptr;
}

bool Animation::IsAdditiveAnimation() const {
    for (int i = 0; i < mValues.GetSize(); ++i)
        if (mValues[i] && (mValues[i]->GetFlags() & kFlagAdditive) != 0) return true;
    return false;
}

bool Animation::HasAnimationType(int typeCode) const {
    for (int i = 0; i < mValues.GetSize(); ++i)
        if (mValues[i] && mValues[i]->GetType() == typeCode) return true;
    return false;
}

bool Animation::HasAnimationMatchingFlags(int mask) const {
    for (int i = 0; i < mValues.GetSize(); ++i)
        if (mValues[i] && (mValues[i]->mFlags & mask) == mask) return true;
    return false;
}

bool Animation::IsPoseAnimation() const {
    for (int i = 0; i < mValues.GetSize(); ++i)
        if (mValues[i] && !mValues[i]->IsPoseValue()) return false;
    return true;
}

bool Animation::IsEmptyAnimation() const {
    for (int i = 0; i < mValues.GetSize(); ++i)
        if (mValues[i] && !mValues[i]->IsEmptyValue()) return false;
    return true;
}

// ---- Reading ------------------------------------------------------------------------------------------------

MetaOpResult Animation::ReadValueSection(MetaStream& stream) {
    stream.BeginBlock();
    if (mVersion < 0 || mVersion > kCurrentVersion) return Fail(stream, "unknown layout version of the values");
    int32_t valueCount = 0;
    stream.serialize_int32(valueCount);
    const uint64_t perValue = mVersion >= 3 ? kMinValueBytesWithFlags : kMinValueBytes;
    if (valueCount < 0 || static_cast<uint64_t>(valueCount) * perValue > stream.GetBytesLeftToRead())
        return Fail(stream, "the value count passes the end of the file");
    if (mValues.mCapacity < valueCount && !mValues.Resize(valueCount - mValues.mCapacity))
        return Fail(stream, "out of memory for the value list", eMetaOpResultOutOfMemory);

    const MetaOpResult result =
        mVersion < 4 ? ReadOlderValues(stream, valueCount) : ReadCurrentValues(stream, valueCount);
    if (result != eMetaOpResultSuccess) return result;  // the block is ended already
    return ReadValueTrailer(stream);
}

MetaOpResult Animation::ReadOlderValues(MetaStream& stream, int32_t valueCount) {
    int32_t typeCount = 0;
    stream.serialize_int32(typeCount);
    if (typeCount < 0 || static_cast<uint64_t>(typeCount) * kMinTypeEntryBytes > stream.GetBytesLeftToRead())
        return Fail(stream, "the type count passes the end of the file");
    AnimationValueSerializeContext context;
    context.mpStream = &stream;
    int64_t total = 0;
    for (int32_t t = 0; t < typeCount; ++t) {
        Symbol typeName;
        if (mVersion == 0) {
            String text;
            stream.serialize_String(text);
            typeName = Symbol(text);
        } else {
            stream.serialize_Symbol(typeName);
        }
        MetaClassDescription* type = FindValueType(stream, typeName, false);
        if (type == nullptr) {
            stream.EndBlock();
            return eMetaOpResultFailure;
        }
        int32_t count = 0;
        stream.serialize_int32(count);
        if (count < 0 || total + count > valueCount) return Fail(stream, "the type counts pass the value count");
        total += count;
        for (int32_t i = 0; i < count; ++i) {
            void* object = type->New();
            if (object == nullptr) return Fail(stream, "out of memory for a value", eMetaOpResultOutOfMemory);
            auto* value = static_cast<AnimationValueInterfaceBase*>(type->CastToBase(object, ValueBaseDescription()));
            mValues.Push_Back(value);  // room was made for every value
            const MetaOpResult result = value->SerializeIn(context, 0);
            value->mFlags &= ~kOwnershipFlags;
            if (result != eMetaOpResultSuccess) {
                stream.EndBlock();
                return result;
            }
        }
    }
    if (total != valueCount) return Fail(stream, "the type counts do not add up to the value count");
    return eMetaOpResultSuccess;
}

MetaOpResult Animation::ReadCurrentValues(MetaStream& stream, int32_t valueCount) {
    int32_t dataSize = 0;
    int32_t typeCount = 0;
    stream.serialize_int32(dataSize);
    stream.serialize_int32(typeCount);
    if (dataSize < 0 || static_cast<uint64_t>(dataSize) > stream.GetBytesLeftToRead())
        return Fail(stream, "the data size passes the end of the file");
    if (typeCount < 0 || static_cast<uint64_t>(typeCount) * (kMinTypeEntryBytes + 4) > stream.GetBytesLeftToRead())
        return Fail(stream, "the type count passes the end of the file");

    struct TypeEntry {
        MetaClassDescription* mpType;
        uint16_t mCount;
        uint16_t mFormat;
    };
    std::unique_ptr<TypeEntry[]> entries(new (std::nothrow) TypeEntry[typeCount > 0 ? typeCount : 1]);
    if (!entries) return Fail(stream, "out of memory for the type table", eMetaOpResultOutOfMemory);
    int64_t total = 0;
    uint64_t valueBytes = 0;
    for (int32_t t = 0; t < typeCount; ++t) {
        Symbol typeName;
        stream.serialize_Symbol(typeName);
        TypeEntry& entry = entries[t];
        entry.mpType = FindValueType(stream, typeName, true);
        if (entry.mpType == nullptr) {
            stream.EndBlock();
            return eMetaOpResultFailure;
        }
        stream.serialize_uint16(entry.mCount);
        stream.serialize_uint16(entry.mFormat);
        total += entry.mCount;
        valueBytes += RoundUp(entry.mpType->mClassSize, kValueAlignment) * entry.mCount;
    }
    if (total != valueCount) return Fail(stream, "the type counts do not add up to the value count");
    // The value buffer's size is a 32-bit count: a larger total cannot be held.
    if (valueBytes > 0x7FFFFFFF) return Fail(stream, "the values do not fit one buffer", eMetaOpResultOutOfMemory);

    if (valueBytes > 0) {
        mpValueBuffer = AllocateBuffer(valueBytes);
        if (mpValueBuffer == nullptr) return Fail(stream, "out of memory for the values", eMetaOpResultOutOfMemory);
        mValueBufferSize = static_cast<int32_t>(valueBytes);
    }
    if (dataSize > 0) {
        mpDataBuffer = AllocateBuffer(static_cast<uint64_t>(dataSize));
        if (mpDataBuffer == nullptr)
            return Fail(stream, "out of memory for the key data", eMetaOpResultOutOfMemory);
        std::memset(mpDataBuffer, 0, static_cast<size_t>(dataSize));
    }

    AnimationValueSerializeContext context;
    context.mpStream = &stream;
    context.mpBuffer = mpDataBuffer;
    context.mBufferSize = dataSize;
    uint64_t position = 0;
    for (int32_t t = 0; t < typeCount; ++t) {
        const TypeEntry& entry = entries[t];
        const uint64_t stride = RoundUp(entry.mpType->mClassSize, kValueAlignment);
        for (uint32_t i = 0; i < entry.mCount; ++i) {
            context.BeginValue();
            void* object = mpValueBuffer + position;
            entry.mpType->Construct(object);
            auto* value =
                static_cast<AnimationValueInterfaceBase*>(entry.mpType->CastToBase(object, ValueBaseDescription()));
            mValues.Push_Back(value);  // room was made for every value
            position += stride;
            const MetaOpResult result = value->SerializeIn(context, entry.mFormat);
            value->mFlags &= ~kOwnershipFlags;
            if (result != eMetaOpResultSuccess) {
                stream.EndBlock();
                return result;
            }
        }
    }
    return eMetaOpResultSuccess;
}

MetaOpResult Animation::ReadValueTrailer(MetaStream& stream) {
    const int count = mValues.GetSize();
    if (mVersion >= 3 && count > 0) {
        if (static_cast<uint64_t>(count) * 4 > stream.GetBytesLeftToRead())
            return Fail(stream, "the value flags pass the end of the file");
        for (int i = 0; i < count; ++i) {
            int32_t flags = 0;
            stream.serialize_int32(flags);
            if ((flags & (kFlagRuntimeProperty | kFlagTransientProperty)) == 0) {
                flags |= kFlagRuntimeProperty;
                stream.mRuntimeFlags |= MetaStream::eStreamFlag_MembersConverted;
            }
            mValues[i]->mFlags = flags & ~kOwnershipFlags;
        }
    }
    if (mVersion >= 2) {
        uint16_t namesOmitted = 1;
        stream.serialize_uint16(namesOmitted);
        if (namesOmitted == 0) {
            if (static_cast<uint64_t>(count) * 8 > stream.GetBytesLeftToRead())
                return Fail(stream, "the value names pass the end of the file");
            for (int i = 0; i < count; ++i) stream.serialize_Symbol(mValues[i]->mName);
        }
    }
    stream.EndBlock();
    return eMetaOpResultSuccess;
}

// ---- Writing ------------------------------------------------------------------------------------------------

namespace {

// What the writer needs of one value: its own class and object, and the writer of its type if it has one.
struct ValueToWrite {
    MetaClassDescription* mpType;
    const void* mpObject;
    const Animation::ValueWriter* mpWriter;
};

bool DescribeValueToWrite(AnimationValueInterfaceBase* value, ValueToWrite& out) {
    if (value == nullptr) return false;
    MetaClassDescription* type = value->GetMetaClassDescription();
    const void* object = value->GetMetaClassObjPointer();
    if (type == nullptr || object == nullptr || !type->IsDerivedFrom(ValueBaseDescription()) ||
        type->mpTypedOps == nullptr || type->mpTypedOps->mpConstruct == nullptr ||
        type->CastToBase(object, ValueBaseDescription()) != value)
        return false;
    const Animation::ValueWriter* writer = FindWriter(type);
    if (writer != nullptr && writer->mpWrite == nullptr) return false;
    out = {type, object, writer};
    return true;
}

}  // namespace

MetaOpResult Animation::WriteValueSection(MetaStream& stream) {
    const int count = mValues.GetSize();
    std::unique_ptr<ValueToWrite[]> values(new (std::nothrow) ValueToWrite[count > 0 ? count : 1]);
    if (!values) return eMetaOpResultOutOfMemory;
    // Everything is checked before the first byte of the section: a value that cannot be written leaves
    // no section that only holds a count.
    uint64_t dataSize = 0;
    for (int i = 0; i < count; ++i) {
        if (!DescribeValueToWrite(mValues[i].get(), values[i])) {
            Console_Printf("Animation %s: value %d cannot be written\n", mName.CRCAsCstr(), i);
            return eMetaOpResultFailure;
        }
        const int32_t bytes = values[i].mpWriter && values[i].mpWriter->mpDataBytes
                                  ? values[i].mpWriter->mpDataBytes(mValues[i].get())
                                  : 0;
        if (bytes < 0) return eMetaOpResultFailure;
        dataSize = RoundUp(RoundUp(dataSize, 32) + static_cast<uint64_t>(bytes), 4);
    }
    if (dataSize > 0x7FFFFFFF) return eMetaOpResultFailure;

    // One type entry per run of values of one type (at most 65535 values each).
    int32_t entryCount = 0;
    for (int i = 0; i < count;) {
        int j = i;
        while (j < count && j - i < kMaxTypeEntryValues && values[j].mpType == values[i].mpType) ++j;
        ++entryCount;
        i = j;
    }

    stream.BeginBlock();
    int32_t valueCount = count;
    int32_t storedDataSize = static_cast<int32_t>(dataSize);
    stream.serialize_int32(valueCount);
    stream.serialize_int32(storedDataSize);
    stream.serialize_int32(entryCount);
    for (int i = 0; i < count;) {
        int j = i;
        while (j < count && j - i < kMaxTypeEntryValues && values[j].mpType == values[i].mpType) ++j;
        Symbol typeName(static_cast<unsigned long long>(values[i].mpType->mHash));
        uint16_t entryValues = static_cast<uint16_t>(j - i);
        uint16_t format = 0;
        stream.serialize_Symbol(typeName);
        stream.serialize_uint16(entryValues);
        stream.serialize_uint16(format);
        i = j;
    }
    for (int i = 0; i < count; ++i) {
        const ValueToWrite& v = values[i];
        const MetaOpResult result =
            v.mpWriter ? v.mpWriter->mpWrite(mValues[i].get(), &stream)
                       : PerformMetaOperation(const_cast<void*>(v.mpObject), v.mpType, nullptr, eMetaOpSerializeAsync,
                                              &Meta::MetaOperation_SerializeAsync, &stream);
        if (result != eMetaOpResultSuccess) {
            stream.EndBlock();
            return result;
        }
    }
    for (int i = 0; i < count; ++i) {
        int32_t flags = mValues[i]->mFlags;
        stream.serialize_int32(flags);
    }
    uint16_t namesOmitted = 0;
    stream.serialize_uint16(namesOmitted);
    for (int i = 0; i < count; ++i) {
        Symbol name = mValues[i]->mName;
        stream.serialize_Symbol(name);
    }
    stream.EndBlock();
    return eMetaOpResultSuccess;
}

// ---- Stored form --------------------------------------------------------------------------------------------

MetaOpResult Animation::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    auto* animation = static_cast<Animation*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (animation == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsWrite()) {
        // The values are checked before anything is written (WriteValueSection checks again, cheaply).
        for (int i = 0; i < animation->mValues.GetSize(); ++i) {
            ValueToWrite probe;
            if (!DescribeValueToWrite(animation->mValues[i].get(), probe)) {
                Console_Printf("Animation %s: value %d cannot be written\n",
                                              animation->mName.CRCAsCstr(), i);
                return eMetaOpResultFailure;
            }
        }
        animation->mVersion = kCurrentVersion;
        const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
        if (result != eMetaOpResultSuccess) return result;
        return animation->WriteValueSection(*stream);
    }
    // A read replaces whatever the animation held.
    animation->Clear();
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    return animation->ReadValueSection(*stream);
}
