#pragma once
// Typed functions for a type whose New and Construct clear the object's bytes before its constructor runs,
// so that nothing of an object (padding included) is left as the heap handed it out.
#include <cstring>
#include <new>

#include "reflection/MetaClassDescription.h"

template <class T>
struct ZeroedTypedOps {
    static void* New() {
        void* memory = ::operator new(sizeof(T), std::nothrow);
        if (memory == nullptr) return nullptr;
        Construct(memory);
        return memory;
    }
    static void Delete(void* obj) {
        if (obj != nullptr) delete static_cast<T*>(obj);
    }
    static void Construct(void* obj) {
        std::memset(obj, 0, sizeof(T));
        new (obj) T();
    }
    static void CopyConstruct(void* dst, void* src) { new (dst) T(*static_cast<const T*>(src)); }
    static void Destroy(void* obj) {
        if (obj != nullptr) static_cast<T*>(obj)->~T();
    }
    static constexpr MetaTypedFunctionTable kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};
