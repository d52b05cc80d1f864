#pragma once

// The operations and registration of HandleLock<T>: they keep one lock count on the record the handle refers
// to. Included only by the description file of each locked type T, which instantiates the class there
// (`template class HandleLock<T>;`), so that this folder names no type above it.

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "stream/MetaStream.h"

template <class T>
MetaOpResult HandleLock<T>::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                         const MetaMemberDescription* member, void* userData) {
    auto* handle = static_cast<HandleLock<T>*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (handle == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->GetMode() != eMetaStream_Read) {
        HandleBase::MetaOperation_SerializeAsync(obj, type, member, userData);
        return eMetaOpResultSuccess;
    }
    // The untyped read moves the record without its lock: the lock is released before and taken after.
    handle->Release();
    HandleBase::MetaOperation_SerializeAsync(obj, type, member, userData);
    handle->Lock();
    return eMetaOpResultSuccess;
}

template <class T>
MetaOpResult HandleLock<T>::MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    return HandleBase::MetaOperation_ObjectState(obj, type, member, userData);
}

template <class T>
MetaOpResult HandleLock<T>::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void* userData) {
    auto* handle = static_cast<HandleLock<T>*>(obj);
    auto* text = static_cast<String*>(userData);
    if (handle == nullptr || text == nullptr) return eMetaOpResultFailure;
    // Text from outside names a bare resource, never a scheme or a path; the empty text names nothing.
    const ResourceAddress address = ResourceAddress::FromDataName(*text);
    if (address.IsEmpty() && !text->empty()) return eMetaOpResultFailure;
    // The temporary holds its own lock and count, so a record named again stays alive and locked.
    const HandleLock<T> named(address);
    handle->SetObject(named.GetHandleObjectInfo());
    return eMetaOpResultSuccess;
}

template <class T>
MetaOpResult HandleLock<T>::MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    return HandleBase::MetaOperation_Equivalence(obj, type, member, userData);
}

template <class T>
MetaOpResult HandleLock<T>::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (obj == nullptr || info == nullptr) return eMetaOpResultFailure;
    if (info->mpSource != nullptr) {
        if (info->mpSourceDescription == MetaClassDescription_Typed<String>::GetMetaClassDescription()) {
            String text = *static_cast<const String*>(info->mpSource);
            return MetaOperation_FromString(obj, type, member, &text);
        }
        if (info->mpSourceDescription == MetaClassDescription_Typed<Handle<T>>::GetMetaClassDescription()) {
            static_cast<HandleLock<T>*>(obj)->SetObject(
                static_cast<const HandleBase*>(info->mpSource)->GetHandleObjectInfo());
            return eMetaOpResultSuccess;
        }
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}

template <class T>
void HandleLock<T>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<HandleLock<T>>(d, {.mClassFlags = 0x4u}, MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                                MetaOp{eMetaOpObjectState, &MetaOperation_ObjectState},
                                MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                                MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence},
                                MetaOp{eMetaOpConvertFrom, &MetaOperation_ConvertFrom});
}
