#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "foundation/text/CRC64.h"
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
// The same with the type hash given: InternalNameHash of `typeName`'s text.
MetaClassDescription* RegisterLazily(MetaClassDescription* desc, const char* typeName, uint64_t typeHash,
                                     uint32_t classSize, const MetaTypedFunctionTable* table,
                                     void (*body)(MetaClassDescription*));

// The type hash of a stored name, as MetaClassDescription::Initialize takes it from the name at run time
// (the CRC of the internal name, MakeInternalTypeName): computed while compiling, so that registering a type
// neither reads its name nor hashes it.
template <size_t N>
constexpr uint64_t InternalNameHash(const MetaName<N>& name) {
    // The run-time form keeps at most 2047 characters; no stored name comes near that.
    static_assert(N < 2047, "a type name longer than the run-time name buffer");
    char text[N + 1] = {};
    size_t length = 0;
    for (; length < N && name.mText[length] != '\0'; ++length) text[length] = name.mText[length];
    // Each word is removed in a pass of its own over the whole text, then every space.
    constexpr const char* kRemoved[] = {"class ", "struct ", "enum ", "std::"};
    for (const char* removed : kRemoved) {
        size_t removedLength = 0;
        while (removed[removedLength] != '\0') ++removedLength;
        size_t write = 0;
        for (size_t read = 0; read < length;) {
            bool match = read + removedLength <= length;
            for (size_t k = 0; match && k < removedLength; ++k) match = text[read + k] == removed[k];
            if (match) {
                read += removedLength;
            } else {
                text[write++] = text[read++];
            }
        }
        length = write;
    }
    uint64_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == ' ') continue;
        crc = CRC64_Table[((crc >> 56) ^ CRCToLower[static_cast<uint8_t>(text[i])]) & 0xFF] ^ (crc << 8);
    }
    return crc;
}

// Whether a fixed name is one plain word (no space, no scope), which is then its own internal name.
constexpr bool IsPlainTypeName(const char* name) {
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == ' ' || *c == ':') return false;
    return true;
}

// Registers an intrinsic description (fixed name and its hash, class flags, size, table) unless it is
// initialised. Takes no spin lock.
MetaClassDescription* RegisterIntrinsic(MetaClassDescription* desc, const char* typeName, uint64_t typeHash,
                                        uint32_t classFlags, uint32_t classSize,
                                        const MetaTypedFunctionTable* table);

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
                // The hash of the name, taken while compiling as InternalNameHash takes it.
                static_assert(MetaRegistration::IsPlainTypeName(MetaIntrinsic<T>::kName));
                constexpr uint64_t kHash = CRC64_CaseInsensitiveConstexpr(0, MetaIntrinsic<T>::kName);
                return MetaRegistration::RegisterIntrinsic(&smDescription, MetaIntrinsic<T>::kName, kHash,
                                                           MetaIntrinsic<T>::kClassFlags, sizeof(T),
                                                           GetVTable());
            }
        } else {
            if (smDescription.IsInitialized()) return &smDescription;
            void (*body)(MetaClassDescription*) = nullptr;
            if constexpr (HasInternalMetaClassRegistration<T>) body = &T::InternalGetMetaClassDescription;
            constexpr uint64_t kHash = MetaRegistration::InternalNameHash(MetaTypeName<T>::value);
            return MetaRegistration::RegisterLazily(&smDescription, GetMetaTypeName<T>(), kHash, sizeof(T),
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

    // Aligned as the class needs and no more: GCC gives a static object of 32 bytes or more 32-byte
    // alignment of its own accord, which spaces the descriptions (104 bytes each, about a thousand of them
    // written at every start) a quarter wider over the pages a start dirties.
    alignas(alignof(MetaClassDescription)) static constinit inline MetaClassDescription smDescription{};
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
