#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaTypeName.h"

// Lazy registration of type descriptions.
//
// Every reflected type T has one static description, reached only through
// MetaClassDescription_Typed<T>::GetMetaClassDescription(). The first call builds it: name and hash,
// size, the typed function table, then the type's own registration body
// (T::InternalGetMetaClassDescription(MetaClassDescription*), when T has one) and the insertion into the
// global list. Later calls are one flag test.
//
// Building takes the process-wide registration lock (recursive) and then the description's spin lock.
// A thread that asks for a description it is building itself (a type that contains itself through a
// container) gets that description back at once, still being filled. The registration lock keeps two
// threads that start from different ends of such a cycle from waiting on each other forever.
// Lock order: registration lock, then a description's spin lock, then the class-list lock.

namespace MetaRegistration {

// The spin lock of a description: exchanges 1 into the word until the old value was 0. The first 1001
// retries follow at once; every later retry is preceded by sleepFn(1). Returns the number of retries.
int AcquireSpinLock(std::atomic<int32_t>& word, void (*sleepFn)(int milliseconds));
void ReleaseSpinLock(std::atomic<int32_t>& word);

// Builds `desc` unless it is initialised: see above. `body` may be null.
MetaClassDescription* RegisterLazily(MetaClassDescription* desc, const char* typeName, uint32_t classSize,
                                     const MetaTypedFunctionTable* table,
                                     void (*body)(MetaClassDescription*));

// Registers an intrinsic description (fixed name, class flags, size, table) unless it is initialised.
// Takes no spin lock.
MetaClassDescription* RegisterIntrinsic(MetaClassDescription* desc, const char* typeName, uint32_t classFlags,
                                        uint32_t classSize, const MetaTypedFunctionTable* table);

// True when the calling thread is building `desc` right now.
bool IsBeingBuiltByThisThread(const MetaClassDescription* desc);

}  // namespace MetaRegistration

// The fixed names of the intrinsic types. `Canonical` is the one C++ type that owns the description, so
// that `long` and `long long` (both 64 bits here) share the description "int64".
template <class T>
struct MetaIntrinsic {
    static constexpr bool kIsIntrinsic = false;
};

#define META_INTRINSIC(Type, CanonicalType, Name)                  \
    template <>                                                    \
    struct MetaIntrinsic<Type> {                                   \
        static constexpr bool kIsIntrinsic = true;                 \
        using Canonical = CanonicalType;                           \
        static constexpr const char* kName = Name;                 \
        static constexpr uint32_t kClassFlags = eClassFlagNoBlock; \
    }

META_INTRINSIC(bool, bool, "bool");
META_INTRINSIC(signed char, signed char, "int8");
META_INTRINSIC(char, signed char, "int8");  // char is a signed 8-bit number where stored data comes from
META_INTRINSIC(unsigned char, unsigned char, "uint8");
META_INTRINSIC(short, short, "int16");
META_INTRINSIC(unsigned short, unsigned short, "uint16");
META_INTRINSIC(int, int, "int32");
META_INTRINSIC(unsigned int, unsigned int, "uint32");
META_INTRINSIC(long, long, "int64");
META_INTRINSIC(long long, long, "int64");
META_INTRINSIC(unsigned long, unsigned long, "uint64");
META_INTRINSIC(unsigned long long, unsigned long, "uint64");
META_INTRINSIC(float, float, "float");
META_INTRINSIC(double, double, "double");
#undef META_INTRINSIC

// String registers the same lock-free way under its own name, written in a block (no eClassFlagNoBlock).
class String;
template <>
struct MetaIntrinsic<String> {
    static constexpr bool kIsIntrinsic = true;
    using Canonical = String;
    static constexpr const char* kName = "String";
    static constexpr uint32_t kClassFlags = 0;
};
template <>
struct MetaTypeName<String> {
    static constexpr MetaName value{"String"};
};

template <class T>
concept HasInternalMetaClassRegistration = requires(MetaClassDescription* d) {
    T::InternalGetMetaClassDescription(d);
};

template <class T>
class MetaClassDescription_Typed {
public:
    static MetaClassDescription* GetMetaClassDescription() {
        if constexpr (MetaIntrinsic<T>::kIsIntrinsic) {
            using Canonical = typename MetaIntrinsic<T>::Canonical;
            if constexpr (!std::is_same_v<Canonical, T>) {
                return MetaClassDescription_Typed<Canonical>::GetMetaClassDescription();
            } else {
                if (smDescription.IsInitialized()) return &smDescription;
                return MetaRegistration::RegisterIntrinsic(&smDescription, MetaIntrinsic<T>::kName,
                                                           MetaIntrinsic<T>::kClassFlags, sizeof(T),
                                                           GetVTable());
            }
        } else {
            if (smDescription.IsInitialized()) return &smDescription;
            void (*body)(MetaClassDescription*) = nullptr;
            if constexpr (HasInternalMetaClassRegistration<T>) body = &T::InternalGetMetaClassDescription;
            return MetaRegistration::RegisterLazily(&smDescription, GetMetaTypeName<T>(), sizeof(T),
                                                    GetVTable(), body);
        }
    }

    // The address of T's description, registered or not: enough to compare a record's type with T
    // (a record can only carry a registered description), without the registration test.
    static const MetaClassDescription* GetDescriptionAddress() { return &smDescription; }

    // The five-slot table: New, Delete, Construct, CopyConstruct, Destroy.
    static const MetaTypedFunctionTable* GetVTable() {
        static constexpr MetaTypedFunctionTable kTable{NewSlot(),           DeleteSlot(),  ConstructSlot(),
                                                       CopyConstructSlot(), DestroySlot(), nullptr};
        return &kTable;
    }

    // The six-slot table, for types reached through a base-class view; T provides
    // GetMetaClassDescription() const and GetMetaClassObjPointer() const.
    static const MetaTypedFunctionTable* GetVirtualVTable() {
        static constexpr MetaTypedFunctionTable kTable{NewSlot(),       DeleteSlot(),
                                                       ConstructSlot(), CopyConstructSlot(),
                                                       DestroySlot(),   &CastToConcreteObject};
        return &kTable;
    }

    static void* New() { return new (std::nothrow) T(); }
    static void Delete(void* obj) { delete static_cast<T*>(obj); }
    static void Construct(void* obj) { new (obj) T(); }
    static void CopyConstruct(void* dst, void* src) { new (dst) T(*static_cast<const T*>(src)); }
    static void Destroy(void* obj) {
        if (obj != nullptr) static_cast<T*>(obj)->~T();
    }
    static void CastToConcreteObject(void*& obj, const MetaClassDescription*& type) {
        const T* object = static_cast<const T*>(obj);
        type = object->GetMetaClassDescription();
        obj = const_cast<void*>(static_cast<const void*>(object->GetMetaClassObjPointer()));
    }

private:
    static constexpr bool kCanMake = std::is_default_constructible_v<T> && !std::is_abstract_v<T>;

    static constexpr void* (*NewSlot())() {
        if constexpr (kCanMake)
            return &New;
        else
            return nullptr;
    }
    static constexpr void (*DeleteSlot())(void*) {
        if constexpr (std::is_destructible_v<T>)
            return &Delete;
        else
            return nullptr;
    }
    static constexpr void (*ConstructSlot())(void*) {
        if constexpr (kCanMake)
            return &Construct;
        else
            return nullptr;
    }
    static constexpr void (*CopyConstructSlot())(void*, void*) {
        if constexpr (std::is_copy_constructible_v<T> && !std::is_abstract_v<T>)
            return &CopyConstruct;
        else
            return nullptr;
    }
    static constexpr void (*DestroySlot())(void*) {
        if constexpr (std::is_destructible_v<T>)
            return &Destroy;
        else
            return nullptr;
    }

    static constinit inline MetaClassDescription smDescription{};
};

// The intrinsic descriptions by their fixed names.
MetaClassDescription* GetMetaClassDescription_bool();
MetaClassDescription* GetMetaClassDescription_int8();
MetaClassDescription* GetMetaClassDescription_uint8();
MetaClassDescription* GetMetaClassDescription_int16();
MetaClassDescription* GetMetaClassDescription_uint16();
MetaClassDescription* GetMetaClassDescription_int32();
MetaClassDescription* GetMetaClassDescription_uint32();
MetaClassDescription* GetMetaClassDescription_int64();
MetaClassDescription* GetMetaClassDescription_uint64();
MetaClassDescription* GetMetaClassDescription_float();
MetaClassDescription* GetMetaClassDescription_double();
