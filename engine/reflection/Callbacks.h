#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <typeinfo>

#include "reflection/MetaClassDescription_Typed.h"

class MetaClassDescription;
class PropertySet;
class String;
class Symbol;
struct lua_State;
template <class T, class Compare>
class Set;

// Type description of a callback argument type: its registered description (registered on first use).
template <class T>
const MetaClassDescription* CallbackArgMetaClassDescription() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

// A call that needs no function object: a plain function of the bound object, the two words of a member
// function and the value (its type unused). A list of one such entry can keep this beside it and call it
// without reading the entry.
struct DirectCall {
    void (*mpThunk)(void* object, const uintptr_t* words, void* value) = nullptr;
    void* mpObject = nullptr;
    uintptr_t mWords[2] = {};
};

// A function object with at most one argument, kept in the ring of one CallbacksBase.
class FunctionBase {
public:
    FunctionBase() = default;
    FunctionBase(const FunctionBase&) = delete;
    FunctionBase& operator=(const FunctionBase&) = delete;
    virtual ~FunctionBase() = default;

    // Function objects come from the shared fixed-size pools, found by the object's size; null
    // when no block is available.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    virtual bool Equals(const FunctionBase& other) const = 0;
    virtual void* GetMethodObj() const { return nullptr; }
    // Fills `out` and answers true when Call(value, type) is exactly out.mpThunk(out.mpObject, out.mWords,
    // value); false for a call that needs the object itself.
    virtual bool GetDirectCall(DirectCall& out) const {
        (void)out;
        return false;
    }
    virtual const MetaClassDescription* GetArg1MetaClassDescription() const { return nullptr; }
    virtual const MetaClassDescription* GetArg2MetaClassDescription() const { return nullptr; }
    virtual const MetaClassDescription* GetArg3MetaClassDescription() const { return nullptr; }
    virtual const MetaClassDescription* GetArg4MetaClassDescription() const { return nullptr; }
    virtual void Call(void* value, const MetaClassDescription* type) = 0;
    virtual void Call(void*, const MetaClassDescription*, void*, const MetaClassDescription*) {}
    virtual void Call(void*, const MetaClassDescription*, void*, const MetaClassDescription*, void*,
                      const MetaClassDescription*) {}
    virtual void Call(void*, const MetaClassDescription*, void*, const MetaClassDescription*, void*,
                      const MetaClassDescription*, void*, const MetaClassDescription*) {}

    // Next function object in the owning list's ring.
    FunctionBase* mpNext = nullptr;
    // Set when the object was removed while its list was being called; the list deletes it
    // once the outermost call has finished.
    bool mbRemoved = false;
};

namespace FunctionDetail {

// Reads the first value of a call as the parameter type: reference parameters bind to the
// pointed-to object, value parameters copy it.
template <class Arg>
Arg ReadArg(void* value) {
    using Plain = std::remove_cv_t<std::remove_reference_t<Arg>>;
    return static_cast<Arg>(*static_cast<Plain*>(value));
}

template <class Sig>
struct Signature;

template <>
struct Signature<void()> {
    static const MetaClassDescription* Arg1() { return nullptr; }
    template <class F>
    static void Invoke(F&& f, void*) {
        f();
    }
};

template <class A>
struct Signature<void(A)> {
    static const MetaClassDescription* Arg1() {
        return CallbackArgMetaClassDescription<std::remove_cv_t<std::remove_reference_t<A>>>();
    }
    template <class F>
    static void Invoke(F&& f, void* value) {
        f(ReadArg<A>(value));
    }
};

}  // namespace FunctionDetail

// A free function. Two are equal when they hold the same function of the same signature.
template <class Sig, class Fn = Sig*>
class FunctionImpl : public FunctionBase {
public:
    explicit FunctionImpl(Fn fn) : mFunction(fn) {}

    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const FunctionImpl*>(&other);
        return o && o->mFunction == mFunction;
    }
    const MetaClassDescription* GetArg1MetaClassDescription() const override {
        return FunctionDetail::Signature<Sig>::Arg1();
    }
    void Call(void* value, const MetaClassDescription*) override {
        FunctionDetail::Signature<Sig>::Invoke(mFunction, value);
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*) override {
        Call(v1, t1);
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*, void*,
              const MetaClassDescription*) override {
        Call(v1, t1);
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*, void*,
              const MetaClassDescription*, void*, const MetaClassDescription*) override {
        Call(v1, t1);
    }

    Fn mFunction;
};

namespace FunctionDetail {
template <class Class, class Sig>
struct MemberPointer;
template <class Class>
struct MemberPointer<Class, void()> {
    using Type = void (Class::*)();
};
template <class Class, class A>
struct MemberPointer<Class, void(A)> {
    using Type = void (Class::*)(A);
};
}  // namespace FunctionDetail

// A member function bound to an object, independent of the class: the object and the two words
// of the member-function pointer.
template <class Sig>
class MethodImplBase : public FunctionBase {
public:
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const MethodImplBase*>(&other);
        if (!o || o->mpObject != mpObject || o->mMethodWords[0] != mMethodWords[0]) return false;
        return mMethodWords[0] == 0 || o->mMethodWords[1] == mMethodWords[1];
    }
    void* GetMethodObj() const override { return mpObject; }
    const MetaClassDescription* GetArg1MetaClassDescription() const override {
        return FunctionDetail::Signature<Sig>::Arg1();
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*) override {
        Call(v1, t1);
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*, void*,
              const MetaClassDescription*) override {
        Call(v1, t1);
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*, void*,
              const MetaClassDescription*, void*, const MetaClassDescription*) override {
        Call(v1, t1);
    }
    using FunctionBase::Call;

protected:
    template <class MemFn>
    MethodImplBase(void* object, MemFn method) : mpObject(object) {
        static_assert(sizeof(MemFn) == sizeof(mMethodWords), "member-function pointers are two words");
        std::memcpy(mMethodWords, &method, sizeof(mMethodWords));
    }

    // Calls the member function of Class held in `words` on `object`.
    template <class Class>
    static void InvokeOn(void* object, const uintptr_t* words, void* value) {
        using MemFn = typename FunctionDetail::MemberPointer<Class, Sig>::Type;
        MemFn method;
        std::memcpy(&method, words, sizeof(method));
        Class* target = static_cast<Class*>(object);
        FunctionDetail::Signature<Sig>::Invoke(
            [target, method](auto&&... a) { (target->*method)(static_cast<decltype(a)>(a)...); }, value);
    }
    // Calls the stored member function of Class on the stored object.
    template <class Class>
    void Invoke(void* value) {
        InvokeOn<Class>(mpObject, mMethodWords, value);
    }
    template <class Class>
    void FillDirectCall(DirectCall& out) const {
        out.mpThunk = &InvokeOn<Class>;
        out.mpObject = mpObject;
        out.mWords[0] = mMethodWords[0];
        out.mWords[1] = mMethodWords[1];
    }

    void* mpObject;
    uintptr_t mMethodWords[2];
};

// A member function of Class bound to an object of Class.
template <class Class, class Sig>
class MethodOptimizedImpl : public MethodImplBase<Sig> {
public:
    using MemFn = typename FunctionDetail::MemberPointer<Class, Sig>::Type;

    MethodOptimizedImpl(Class* object, MemFn method) : MethodImplBase<Sig>(object, method) {}
    void Call(void* value, const MetaClassDescription*) override { this->template Invoke<Class>(value); }
    // Only for this class itself: a derived class may do more in Call.
    bool GetDirectCall(DirectCall& out) const override {
        if (typeid(*this) != typeid(MethodOptimizedImpl)) return false;
        this->template FillDirectCall<Class>(out);
        return true;
    }
    using MethodImplBase<Sig>::Call;
};

// As MethodOptimizedImpl, but reports the object pointer that the caller passed as its bound object
// (for objects reached through another base than the one that declares the method).
template <class Class, class Sig>
class MethodComplexImpl : public MethodImplBase<Sig> {
public:
    using MemFn = typename FunctionDetail::MemberPointer<Class, Sig>::Type;

    MethodComplexImpl(Class* object, void* passedObject, MemFn method)
        : MethodImplBase<Sig>(object, method), mpPassedObject(passedObject) {}
    void* GetMethodObj() const override { return mpPassedObject; }
    void Call(void* value, const MetaClassDescription*) override { this->template Invoke<Class>(value); }
    bool GetDirectCall(DirectCall& out) const override {
        if (typeid(*this) != typeid(MethodComplexImpl)) return false;
        this->template FillDirectCall<Class>(out);
        return true;
    }
    using MethodImplBase<Sig>::Call;

private:
    void* mpPassedObject;
};

// A multicast list of function objects, called in the order they were added. The list owns its
// function objects. A callback may add, remove (itself or any other entry) or clear while the list
// is being called: entries removed during a call are skipped and deleted after the outermost call.
class CallbacksBase {
public:
    CallbacksBase() = default;
    CallbacksBase(const CallbacksBase&) = delete;
    CallbacksBase& operator=(const CallbacksBase&) = delete;
    ~CallbacksBase();

    bool AddCallbackBase(FunctionBase* function);
    // Appends a script function object made from a global function's name, from the value at a stack
    // index of L, or from a stack index of the engine's Lua state. False while no script runtime has
    // installed its maker (below) or when no object can be had.
    bool AddLuaCallback(const String& functionName);
    bool AddLuaCallback(lua_State* L, int index);
    bool AddLuaCallback(int index);
    // The script runtime's makers of script function objects (this layer cannot name them).
    struct LuaFunctionMakers {
        FunctionBase* (*mpByName)(const String& name);
        FunctionBase* (*mpByStack)(lua_State* L, int index);
        FunctionBase* (*mpByIndex)(int index);
    };
    static inline LuaFunctionMakers smLuaFunctionMakers{nullptr, nullptr, nullptr};
    int Call(void* value, const MetaClassDescription* type);
    int Call(void* value1, const MetaClassDescription* type1, void* value2,
             const MetaClassDescription* type2);
    // Calls every function object with the value `source` supplies, read again before each call: a
    // callback that replaces the value (or its type) leaves the next one the new value, not a stale
    // pointer. The pass ends when `source` answers false (no value any more). Returns the number of calls.
    using ValueSource = bool (*)(const void* context, void*& value, const MetaClassDescription*& type);
    int CallWithValueFrom(ValueSource source, const void* context);
    // CallWithValueFrom with a source the caller's code inlines: `source(value, type)` answers the same.
    template <class Source>
    int CallWithValue(Source&& source) {
        return CallEach([&](FunctionBase* f) {
            void* value = nullptr;
            const MetaClassDescription* type = nullptr;
            if (!source(value, type)) return -1;
            f->Call(value, type);
            return 1;
        });
    }
    // Calls, with the value of `key` as `set` sees it (its own or an inherited one), each function object
    // bound to `object`; returns the number of calls: 0 when the set neither holds nor inherits the key,
    // or when a generated set holds it. `others` tells whether the list also holds function objects bound
    // to other objects (or to none).
    int CallForObject(void* object, const PropertySet* set, const Symbol& key, bool& others);
    // The same for the function objects bound to any object of `objects`; a null set calls nothing.
    int CallForObjects(const Set<void*, std::less<void*>>* objects, const PropertySet* set, const Symbol& key,
                       bool& others);
    bool RemoveCallbackBase(FunctionBase* like);
    int RemoveCallbacks(void* object);
    bool HasCallback(FunctionBase* like) const;
    int GetNumCallbacks() const { return static_cast<int>(mNumCallbacks); }
    // The one entry not marked removed when the list has exactly one, else null.
    FunctionBase* GetSoleCallback() const {
        if (mNumCallbacks != 1) return nullptr;
        FunctionBase* f = mpLast;
        while (f->mbRemoved) f = f->mpNext;
        return f;
    }
    // The entry added last (called last), or null; for callers that fetch its memory ahead of a call.
    const FunctionBase* PeekLast() const { return mpLast; }
    void Clear();
    void ClearNoDelete();
    int GetCombinedArgumentConstness() const { return 2; }

private:
    // Calls `invoke` for each live entry; `invoke` answers 1 when it called the entry, 0 when it passed
    // it over, and -1 to end the pass.
    // Walks the ring once. The successor of each entry is read before the entry is called, and the
    // pass ends after the entry that was last when it was about to be called, so entries appended by
    // any callback but the last one are called in the same pass.
    template <class Invoke>
    int CallEach(Invoke&& invoke) {
        if (!mpLast) return 0;
        ++mCallDepth;
        int calls = 0;
        FunctionBase* current = mpLast->mpNext;
        for (;;) {
            FunctionBase* next = current->mpNext;
            FunctionBase* last = mpLast;
            if (!current->mbRemoved) {
                const int called = invoke(current);
                if (called < 0) break;
                calls += called;
            }
            if (current == last || !mpLast) break;
            current = next;
        }
        if (--mCallDepth == 0 && mbHasRemoved) Sweep();
        return calls;
    }
    using ObjectFilter = bool (*)(const void* filterContext, void* object);
    int CallForMatching(ObjectFilter matches, const void* filterContext, const PropertySet* set, const Symbol& key,
                        bool& others);
    void Remove(FunctionBase* function);
    void Unlink(FunctionBase* function);
    void Sweep();

    FunctionBase* mpLast = nullptr;
    int mCallDepth = 0;
    // The entries not marked removed (GetNumCallbacks), kept so that asking walks nothing.
    uint32_t mNumCallbacks : 31 = 0;
    uint32_t mbHasRemoved : 1 = 0;
};

// The value of `key` as `set` sees it, for calls made for particular objects: false when the set neither
// holds nor inherits the key, or when a generated set holds it; a key without a value yields null and null.
// The property sets sit above this folder and install their lookup (PropertySetCallbacks.cpp, during its
// static initialisation); without it no value is found.
using PropertySetValueLookup = bool (*)(const PropertySet* set, const Symbol& key, void*& value,
                                        const MetaClassDescription*& type);
void SetPropertySetValueLookup(PropertySetValueLookup lookup);
