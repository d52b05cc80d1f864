#include "reflection/MetaDefaultOperations.h"

#include <cstring>
#include <new>

#include "containers/ContainerInterface.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "foundation/text/CRC64.h"
#include "reflection/Console.h"
#include "reflection/MetaOperations.h"

namespace {

// The hash of a registered type name. The conversion table names types that are registered by other
// folders; it meets them by their stored hash so that it needs none of their headers.
uint64_t HashOf(const char* name) {
    return CRC64_CaseInsensitive(0, name);
}

bool Is(const MetaClassDescription* type, const char* name) {
    return type != nullptr && type->mHash == HashOf(name);
}

// The wrapped int32 of a description's member, or false when the type has no such member.
bool ReadInt32Member(const void* obj, const MetaClassDescription* type, const char* memberName,
                     int32_t& out) {
    const MetaMemberDescription* m = type->GetMemberDescription(memberName);
    if (m == nullptr) return false;
    std::memcpy(&out, static_cast<const char*>(obj) + m->mOffset, sizeof(out));
    return true;
}

bool IsContainer(const MetaClassDescription* type) {
    return type != nullptr &&
           type->IsDerivedFrom(MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription());
}

ContainerInterface* ContainerOf(const void* obj, const MetaClassDescription* type) {
    return static_cast<ContainerInterface*>(
        type->CastToBase(obj, MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription()));
}

// Converts `source` into the fresh object `dst` of `dstType`, through the destination type's own
// conversion or the default. The result is ignored by the container conversion.
void ConvertInto(void* dst, const MetaClassDescription* dstType, const void* source,
                 const MetaClassDescription* sourceType) {
    Meta::ConvertFromInfo info{source, sourceType};
    PerformMetaOperation(dst, dstType, nullptr, eMetaOpConvertFrom, &Meta::MetaOperation_ConvertFrom, &info);
}

MetaOpResult ConvertContainer(ContainerInterface* dst, ContainerInterface* src) {
    MetaClassDescription* dstValueType = dst->GetContainerDataClassDescription();
    MetaClassDescription* dstKeyType = dst->GetContainerKeyClassDescription();
    MetaClassDescription* srcValueType = src->GetContainerDataClassDescription();
    MetaClassDescription* srcKeyType = src->GetContainerKeyClassDescription();
    const bool srcKeyed = src->KeyedContainer();
    const bool dstKeyed = dst->KeyedContainer();
    for (int i = 0; i < src->GetNumberOfElements(); ++i) {
        const void* key = nullptr;
        void* createdKey = nullptr;
        if (srcKeyed) {
            key = src->GetKey(i);
            if (srcKeyType != dstKeyType && dstKeyType != nullptr) {
                createdKey = dstKeyType->New();
                if (createdKey != nullptr) ConvertInto(createdKey, dstKeyType, key, srcKeyType);
                key = createdKey;
            }
        } else if (dstKeyed && dstKeyType != nullptr) {
            createdKey = dstKeyType->New();
            int32_t index = i;
            if (createdKey != nullptr) {
                ConvertInto(createdKey, dstKeyType, &index, GetMetaClassDescription_int32());
            }
            key = createdKey;
        } else {
            key = src->GetKey(i);
        }

        void* value = src->GetElement(i);
        void* createdValue = nullptr;
        if (srcValueType != dstValueType && dstValueType != nullptr) {
            createdValue = dstValueType->New();
            if (createdValue != nullptr) ConvertInto(createdValue, dstValueType, value, srcValueType);
            value = createdValue;
        }
        // An element whose object could not even be made is skipped rather than added as garbage.
        if (value != nullptr || srcValueType == dstValueType) dst->AddElement(i, key, value, dstValueType);
        if (createdValue != nullptr) dstValueType->Delete(createdValue);
        if (createdKey != nullptr) dstKeyType->Delete(createdKey);
    }
    return eMetaOpResultSuccess;
}

}  // namespace

Meta::CollectTypedInfo::~CollectTypedInfo() {
    delete[] mpResults;
}

bool Meta::CollectTypedInfo::Append(void* obj) {
    if (mSize == mCapacity) {
        const int32_t capacity = mCapacity == 0 ? 8 : mCapacity * 2;
        void** grown = new (std::nothrow) void*[static_cast<size_t>(capacity)];
        if (grown == nullptr) return false;
        for (int32_t i = 0; i < mSize; ++i) grown[i] = mpResults[i];
        delete[] mpResults;
        mpResults = grown;
        mCapacity = capacity;
    }
    mpResults[mSize++] = obj;
    return true;
}

MetaOpResult Meta::MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData) {
    if (type == nullptr) return eMetaOpResultSuccess;
    if ((type->mClassFlags & eClassFlagNoObjectState) ||
        (member != nullptr && (member->mFlags & eMemberFlagNoObjectState))) {
        return eMetaOpResultSuccess;
    }
    auto* state = static_cast<ObjectState*>(userData);
    const bool verbose = state != nullptr && (state->mFlags & ObjectState::eVerbose) != 0;
    if (verbose) Console_Printf("ObjectState %s\n", type->GetToolDescriptionName().c_str());
    bool failed = false;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        // A member (or member type) kept out of the state is not visited, even when its type installs an
        // ObjectState of its own.
        if ((m->mFlags & eMemberFlagNoObjectState) ||
            (m->mpMemberType != nullptr && (m->mpMemberType->mClassFlags & eClassFlagNoObjectState))) {
            continue;
        }
        if (verbose) {
            Console_Printf("  %s::%s\n", type->GetToolDescriptionName().c_str(), m->mpName ? m->mpName : "");
        }
        void* memberObj = static_cast<char*>(obj) + m->mOffset;
        if (PerformMetaOperation(memberObj, m->mpMemberType, m, eMetaOpObjectState,
                                 &MetaOperation_ObjectState, userData) == eMetaOpResultFailure) {
            failed = true;
        }
    }
    return failed ? eMetaOpResultFailure : eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_PreloadDependantResources(void*, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}



MetaOpResult Meta::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<ConvertFromInfo*>(userData);
    if (obj == nullptr || type == nullptr || info == nullptr || info->mpSource == nullptr ||
        info->mpSourceDescription == nullptr) {
        return eMetaOpResultFailure;
    }
    const void* src = info->mpSource;
    const MetaClassDescription* srcType = info->mpSourceDescription;

    if (IsContainer(type) && IsContainer(srcType)) {
        return ConvertContainer(ContainerOf(obj, type), ContainerOf(src, srcType));
    }

    const MetaClassDescription* int32Type = GetMetaClassDescription_int32();
    if (type == GetMetaClassDescription_bool() && srcType == int32Type) {
        *static_cast<bool*>(obj) = *static_cast<const int32_t*>(src) != 0;
        return eMetaOpResultSuccess;
    }
    if (Is(type, "EnumHTextAlignmentType") && Is(srcType, "TextAlignmentType")) {
        int32_t alignment = 0;
        if (!ReadInt32Member(src, srcType, "mAlignmentType", alignment)) return eMetaOpResultFailure;
        const int32_t value = alignment == 1 ? 1 : alignment == 2 ? 2 : alignment == 4 ? 3 : 0;
        const MetaMemberDescription* m = type->GetMemberDescription("mVal");
        if (m == nullptr) return eMetaOpResultFailure;
        std::memcpy(static_cast<char*>(obj) + m->mOffset, &value, sizeof(value));
        return eMetaOpResultSuccess;
    }
    if (Is(type, "EnumVTextAlignmentType") && Is(srcType, "TextAlignmentType")) {
        int32_t alignment = 0;
        if (!ReadInt32Member(src, srcType, "mAlignmentType", alignment)) return eMetaOpResultFailure;
        const int32_t value = alignment == 8 ? 1 : alignment == 16 ? 2 : alignment == 32 ? 3 : 0;
        const MetaMemberDescription* m = type->GetMemberDescription("mVal");
        if (m == nullptr) return eMetaOpResultFailure;
        std::memcpy(static_cast<char*>(obj) + m->mOffset, &value, sizeof(value));
        return eMetaOpResultSuccess;
    }
    if (Is(type, "Vector2") && srcType == GetMetaClassDescription_float()) {
        const float f = *static_cast<const float*>(src);
        *static_cast<Vector2*>(obj) = Vector2(f, f);
        return eMetaOpResultSuccess;
    }
    if (Is(type, "ColorHDR") && Is(srcType, "Color")) {
        const Color& c = *static_cast<const Color*>(src);
        ColorHDR& d = *static_cast<ColorHDR*>(obj);
        d.r = c.r;
        d.g = c.g;
        d.b = c.b;
        d.intensity = 1.0f;
        return eMetaOpResultSuccess;
    }
    if (Is(type, "Color") && Is(srcType, "ColorHDR")) {
        const ColorHDR& c = *static_cast<const ColorHDR*>(src);
        *static_cast<Color*>(obj) = Color(c.r * c.intensity, c.g * c.intensity, c.b * c.intensity, 1.0f);
        return eMetaOpResultSuccess;
    }
    // Conversions the installed int32, uint32 and int16 conversions take first; they are reached only by
    // a caller that performs this default directly.
    if (type == int32Type) {
        if (srcType == int32Type) {
            *static_cast<int32_t*>(obj) = *static_cast<const int32_t*>(src);
            return eMetaOpResultSuccess;
        }
        const MetaClassDescription* enumBase =
            MetaClassDescription::FindMetaClassDescription(HashOf("EnumBase"));
        int32_t wrapped = 0;
        if (enumBase != nullptr && srcType->IsDerivedFrom(enumBase) &&
            ReadInt32Member(src, srcType, "mVal", wrapped)) {
            *static_cast<int32_t*>(obj) = wrapped;
            return eMetaOpResultSuccess;
        }
    }
    if (type == GetMetaClassDescription_uint32() && srcType == GetMetaClassDescription_uint64()) {
        *static_cast<uint32_t*>(obj) = static_cast<uint32_t>(*static_cast<const uint64_t*>(src));
        return eMetaOpResultSuccess;
    }
    if (type == GetMetaClassDescription_int16() && srcType == int32Type) {
        *static_cast<int16_t*>(obj) = static_cast<int16_t>(*static_cast<const int32_t*>(src));
        return eMetaOpResultSuccess;
    }
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_FromString(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                            void*) {
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_ToString(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                          void*) {
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_Interpolate(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                             void*) {
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_MouseWheel(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                            void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_SetObjectName(void*, const MetaClassDescription*,
                                               const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}

MetaOpResult Meta::MetaOperation_SetupPropertyValue(void*, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<EquivalenceInfo*>(userData);
    if (type->mpFirstMember == nullptr) {
        info->mbEqual = std::memcmp(obj, info->mpOther, type->mClassSize) == 0;
        return eMetaOpResultSuccess;
    }
    info->mbEqual = true;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        EquivalenceInfo memberInfo{false, static_cast<char*>(info->mpOther) + m->mOffset};
        PerformMetaOperation(static_cast<char*>(obj) + m->mOffset, m->mpMemberType, m, eMetaOpEquivalence,
                             &MetaOperation_Equivalence, &memberInfo);
        if (!memberInfo.mbEqual) {
            info->mbEqual = false;
            break;
        }
    }
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_Comparison(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                            void*) {
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_Arithmetic(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                            void*) {
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<CollectTypedInfo*>(userData);
    if (type == info->mpWantedType) {
        info->Append(obj);
        return eMetaOpResultSuccess;
    }
    if ((info->mFlags & CollectTypedInfo::eCollectDerived) && type->IsDerivedFrom(info->mpWantedType)) {
        info->Append(type->CastToBase(obj, info->mpWantedType));
        return eMetaOpResultSuccess;
    }
    return PerformMetaOperationOnMembers(obj, type, member, eMetaOpCollectTyped, &MetaOperation_CollectTyped,
                                         userData);
}

MetaOpResult Meta::MetaOperation_GenerateID(void* obj, const MetaClassDescription* type,
                                            const MetaMemberDescription* member, void* userData) {
    return PerformMetaOperationOnMembers(obj, type, member, eMetaOpGenerateID, &MetaOperation_GenerateID,
                                         userData);
}

MetaOpResult Meta::MetaOperation_GetObjectName(void*, const MetaClassDescription*,
                                               const MetaMemberDescription*, void* userData) {
    if (userData != nullptr) *static_cast<String*>(userData) = "Zq Object";
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_GetLength(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                           void* userData) {
    if (userData != nullptr) *static_cast<float*>(userData) = 0.0f;
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_GetDependentResourceHandles(void*, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_GetEstimatedVramUsage(void*, const MetaClassDescription*,
                                                       const MetaMemberDescription*, void* userData) {
    if (userData != nullptr) *static_cast<uint32_t*>(userData) = 0;
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_Destroy(void* obj, const MetaClassDescription* type,
                                         const MetaMemberDescription*, void*) {
    type->Delete(obj);
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_AddToChoreInst(void*, const MetaClassDescription*,
                                                const MetaMemberDescription*, void*) {
    return eMetaOpResultFailure;
}

MetaOpResult Meta::MetaOperation_CreateKeyFramedValue(void*, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void*) {
    return eMetaOpResultFailure;
}

// Delete, Copy and CopyFrom reach resource locations: they are defined with the resource system
// (resource/MetaLoadSave.cpp).

String Meta::EmbeddedResourceName(uint64_t ownerNameKey, const char* memberName) {
    String name("\"");
    name += String(static_cast<unsigned long long>(ownerNameKey));
    name += ":";
    name += memberName != nullptr ? memberName : "";
    name += "\" Embedded Resource";
    return name;
}
