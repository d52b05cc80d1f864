// The registration and operations that every Handle<T> shares. The handle computed value and its
// CreateComputedValue operation belong to the animation system (animation/HandleComputedValue.cpp).

#include <new>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/MetaStream.h"

namespace {

constexpr uint32_t kTypedHandleClassFlags = eClassFlagHandle | 0x4u;

// Points the handle at the record of `address` under the target description and releases what it held.
void RepointAt(HandleBase* handle, const ResourceAddress& address, const MetaClassDescription* target) {
    HandleBase temporary;
    temporary.SetObject(address, target);
    handle->Clear();
    handle->SetObject(temporary.GetHandleObjectInfo());
}

// A text whose resource part carries another type's extension names an object of that other type.
bool NamesAnotherType(const String& text, const MetaClassDescription* target) {
    const MetaClassDescription* claimed = TypedHandle::TypeOfText(text);
    return claimed != nullptr && claimed != target;
}

}  // namespace

struct TypedHandle::Records {
    MetaMemberDescription mMembers[1];
    MetaOperationDescription mOps[9];
};

TypedHandle::Records* TypedHandle::NewRecords() {
    return new Records();
}

void TypedHandle::Describe(MetaClassDescription* d, Records* records, MetaOperation serializeAsync,
                           MetaOperation objectState, MetaOperation equivalence, MetaOperation convertFrom,
                           MetaOperation loadDependentResources, MetaOperation getObjectName,
                           MetaOperation createComputedValue, MetaOperation fromString) {
    using MetaDescribeDetail::Item;
    MetaDescribeDetail::Fill(
        d, {.mClassFlags = kTypedHandleClassFlags},
        {Item(MetaMemberSpec{"Baseclass_HandleBase", 0, static_cast<uint32_t>(eMemberFlagBaseClass),
                             &MetaClassDescription_Typed<HandleBase>::GetMetaClassDescription}),
         Item(MetaOp{eMetaOpSerializeAsync, serializeAsync}), Item(MetaOp{eMetaOpObjectState, objectState}),
         Item(MetaOp{eMetaOpEquivalence, equivalence}), Item(MetaOp{eMetaOpConvertFrom, convertFrom}),
         Item(MetaOp{eMetaOpLoadDependentResources, loadDependentResources}),
         Item(MetaOp{eMetaOpGetObjectName, getObjectName}),
         Item(MetaOp{eMetaOpCreateComputedValue, createComputedValue}),
         Item(MetaOp{eMetaOpFromString, fromString}),
         Item(MetaOp{eMetaOpPreloadDependantResources, &HandleBase::MetaOperation_PreloadDependantResources})},
        records->mMembers, records->mOps, nullptr);
}

void TypedHandle::Assign(HandleBase* handle, const ResourceAddress& address, const MetaClassDescription* target) {
    handle->SetObject(address, target);
}

const MetaClassDescription* TypedHandle::TypeOfText(const String& text) {
    const ResourceAddressString address(text);
    const String& resource = address.GetResource();
    const String extension = resource.empty() ? text.Extension() : resource.Extension();
    if (extension.empty()) return nullptr;
    return MetaClassDescription::FindMetaClassDescriptionByExtension(extension.c_str());
}

MetaOpResult TypedHandle::SerializeAsync(HandleBase* handle, const MetaClassDescription* target, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (handle == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->GetMode() != eMetaStream_Read) {
        Symbol name = handle->GetObjectName();
        stream->serialize_Symbol(name);
        return eMetaOpResultSuccess;
    }
    Symbol name;
    if (stream->mStreamVersion > 4 || stream->GetStreamType() == 1) {
        stream->serialize_Symbol(name);
    } else {
        String text;
        stream->serialize_String(text);
        if (text.empty()) return eMetaOpResultSuccess;
        // The handle stays as it was for a text that is no bare resource name (a scheme or a path) and for
        // the name of another type's resource: it never refers to an object of another type.
        const ResourceAddress address = ResourceAddress::FromDataName(text);
        if (address.IsEmpty()) {
            stream->Error(eMetaStreamError_Warning,
                          String("a typed handle refused a stored name that is no resource name: ") + text);
            return eMetaOpResultSuccess;
        }
        if (NamesAnotherType(text, target)) {
            stream->Error(eMetaStreamError_Warning, String("a typed handle refused the name of another type: ") + text);
            return eMetaOpResultSuccess;
        }
        name = address.mName;
    }
    if (name.mCrc64 != 0) {
        RepointAt(handle, ResourceAddress(name), target);
        // A stored name (a set's parent list among them) is a name from outside.
        handle->ForgetUnlessOutsideMayReach(nullptr);
    }
    return eMetaOpResultSuccess;
}

MetaOpResult TypedHandle::ConvertFrom(HandleBase* handle, const MetaClassDescription* target,
                                      const MetaClassDescription* type, const MetaMemberDescription* member,
                                      void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (handle == nullptr || info == nullptr) return eMetaOpResultFailure;
    const MetaClassDescription* source = info->mpSourceDescription;
    if (source != nullptr && info->mpSource != nullptr) {
        if (source == MetaClassDescription_Typed<String>::GetMetaClassDescription()) {
            // Text from outside names a bare resource, never a scheme or a path; the empty text names
            // nothing.
            const String& text = *static_cast<const String*>(info->mpSource);
            const ResourceAddress address = ResourceAddress::FromDataName(text);
            if ((address.IsEmpty() && !text.empty()) || NamesAnotherType(text, target))
                return eMetaOpResultFailure;
            RepointAt(handle, address, target);
            handle->ForgetUnlessOutsideMayReach(&text);
            return eMetaOpResultSuccess;
        }
        if (source->mClassFlags.load(std::memory_order_relaxed) & eClassFlagHandle) {
            // A handle to another type's resource is refused: this handle never names an object of another type.
            const HandleObjectInfo* sourceInfo = static_cast<const HandleBase*>(info->mpSource)->GetHandleObjectInfo();
            if (sourceInfo != nullptr && sourceInfo->mpClassDescription != nullptr && sourceInfo->mpClassDescription != target)
                return eMetaOpResultFailure;
            const Symbol name = static_cast<const HandleBase*>(info->mpSource)->GetObjectName();
            RepointAt(handle, ResourceAddress(name), target);
            return eMetaOpResultSuccess;
        }
    }
    return Meta::MetaOperation_ConvertFrom(handle, type, member, userData);
}

MetaOpResult TypedHandle::FromString(HandleBase* handle, const MetaClassDescription* target, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (handle == nullptr || text == nullptr) return eMetaOpResultFailure;
    const char* extension = target != nullptr ? target->mpExtension : nullptr;
    if (extension != nullptr && extension[0] != '\0' && !text->empty() && text->Extension().empty() &&
        *text != " (empty)")
        text->SetExtension(extension);
    if (*text != " (empty)") {
        // Text from outside names a bare resource: a scheme, a path or ".." is refused, the handle unchanged.
        if (!text->empty() && ResourceAddress::FromDataName(*text).IsEmpty()) return eMetaOpResultFailure;
        if (NamesAnotherType(*text, target)) return eMetaOpResultFailure;
    }
    return HandleBase::MetaOperation_FromString(
        handle, MetaClassDescription_Typed<HandleBase>::GetMetaClassDescription(), nullptr, text);
}

MetaOpResult TypedHandle::Equivalence(void* obj, void* userData) {
    return HandleBase::MetaOperation_Equivalence(obj, nullptr, nullptr, userData);
}

MetaOpResult TypedHandle::GetObjectName(void* obj, void* userData) {
    auto* handle = static_cast<HandleBase*>(obj);
    if (handle == nullptr || userData == nullptr) return eMetaOpResultSuccess;
    // A copy holds the record while its name is read.
    const HandleBase held(*handle);
    if (!held.IsEmpty())
        *static_cast<String*>(userData) = String(static_cast<unsigned long long>(held.GetObjectName().mCrc64));
    return eMetaOpResultSuccess;
}
