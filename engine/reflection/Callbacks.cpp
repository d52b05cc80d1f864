#include "reflection/Callbacks.h"

#include <new>

#include "containers/Set.h"
#include "foundation/memory/GPool.h"

void* FunctionBase::operator new(std::size_t size) noexcept {
    if (GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size)))
        return pool->Alloc(size, "FunctionBase");
    return ::operator new(size, std::nothrow);
}

void FunctionBase::operator delete(void* block, std::size_t size) noexcept {
    if (!block) return;
    GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size));
    if (pool && pool->Free(block)) return;
    ::operator delete(block);
}

CallbacksBase::~CallbacksBase() {
    mCallDepth = 0;
    Clear();
}

bool CallbacksBase::AddLuaCallback(const String& functionName) {
    if (!smLuaFunctionMakers.mpByName) return false;
    return AddCallbackBase(smLuaFunctionMakers.mpByName(functionName));
}

bool CallbacksBase::AddLuaCallback(lua_State* L, int index) {
    if (!smLuaFunctionMakers.mpByStack) return false;
    return AddCallbackBase(smLuaFunctionMakers.mpByStack(L, index));
}

bool CallbacksBase::AddLuaCallback(int index) {
    if (!smLuaFunctionMakers.mpByIndex) return false;
    return AddCallbackBase(smLuaFunctionMakers.mpByIndex(index));
}

bool CallbacksBase::AddCallbackBase(FunctionBase* function) {
    if (!function) return false;
    function->mbRemoved = false;
    if (!mpLast) {
        function->mpNext = function;
    } else {
        function->mpNext = mpLast->mpNext;
        mpLast->mpNext = function;
    }
    mpLast = function;
    ++mNumCallbacks;
    return true;
}

int CallbacksBase::Call(void* value, const MetaClassDescription* type) {
    return CallEach([&](FunctionBase* f) {
        f->Call(value, type);
        return 1;
    });
}

int CallbacksBase::Call(void* value1, const MetaClassDescription* type1, void* value2,
                        const MetaClassDescription* type2) {
    return CallEach([&](FunctionBase* f) {
        f->Call(value1, type1, value2, type2);
        return 1;
    });
}

int CallbacksBase::CallWithValueFrom(ValueSource source, const void* context) {
    return CallEach([&](FunctionBase* f) {
        void* value = nullptr;
        const MetaClassDescription* type = nullptr;
        if (!source(context, value, type)) return -1;
        f->Call(value, type);
        return 1;
    });
}

namespace {
constinit PropertySetValueLookup spPropertySetValueLookup = nullptr;
}  // namespace

void SetPropertySetValueLookup(PropertySetValueLookup lookup) {
    spPropertySetValueLookup = lookup;
}

int CallbacksBase::CallForMatching(ObjectFilter matches, const void* filterContext, const PropertySet* set,
                                   const Symbol& key, bool& others) {
    // The flag covers the whole list, whether or not anything is called.
    others = false;
    bool any = false;
    if (mpLast) {
        const FunctionBase* f = mpLast;
        do {
            f = f->mpNext;
            if (f->mbRemoved) continue;
            if (matches(filterContext, f->GetMethodObj())) {
                any = true;
            } else {
                others = true;
            }
        } while (f != mpLast);
    }
    if (!any) return 0;
    struct Lookup {
        const PropertySet* set;
        const Symbol* key;
    } lookup{set, &key};
    ValueSource source = [](const void* context, void*& value, const MetaClassDescription*& type) {
        const auto* l = static_cast<const Lookup*>(context);
        return spPropertySetValueLookup != nullptr && spPropertySetValueLookup(l->set, *l->key, value, type);
    };
    return CallEach([&](FunctionBase* f) {
        if (!matches(filterContext, f->GetMethodObj())) return 0;
        void* value = nullptr;
        const MetaClassDescription* type = nullptr;
        if (!source(&lookup, value, type)) return -1;
        f->Call(value, type);
        return 1;
    });
}

int CallbacksBase::CallForObject(void* object, const PropertySet* set, const Symbol& key, bool& others) {
    return CallForMatching([](const void* wanted, void* bound) { return bound == wanted; }, object, set, key, others);
}

int CallbacksBase::CallForObjects(const Set<void*, std::less<void*>>* objects, const PropertySet* set,
                                  const Symbol& key, bool& others) {
    if (objects == nullptr) {
        others = false;
        return 0;
    }
    return CallForMatching(
        [](const void* wanted, void* bound) {
            const auto* in = static_cast<const Set<void*, std::less<void*>>*>(wanted);
            return in->find(bound) != in->end();
        },
        objects, set, key, others);
}

void CallbacksBase::Unlink(FunctionBase* function) {
    FunctionBase* prev = mpLast;
    while (prev->mpNext != function) prev = prev->mpNext;
    if (prev == function) {
        mpLast = nullptr;
    } else {
        prev->mpNext = function->mpNext;
        if (mpLast == function) mpLast = prev;
    }
    function->mpNext = nullptr;
}

void CallbacksBase::Remove(FunctionBase* function) {
    --mNumCallbacks;
    if (mCallDepth > 0) {
        function->mbRemoved = true;
        mbHasRemoved = true;
        return;
    }
    Unlink(function);
    delete function;
}

void CallbacksBase::Sweep() {
    mbHasRemoved = false;
    while (mpLast) {
        FunctionBase* found = nullptr;
        FunctionBase* f = mpLast;
        do {
            f = f->mpNext;
            if (f->mbRemoved) {
                found = f;
                break;
            }
        } while (f != mpLast);
        if (!found) break;
        Unlink(found);
        delete found;
    }
}

bool CallbacksBase::RemoveCallbackBase(FunctionBase* like) {
    if (!mpLast) return false;
    FunctionBase* f = mpLast;
    do {
        f = f->mpNext;
        if (!f->mbRemoved && f->Equals(*like)) {
            Remove(f);
            return true;
        }
    } while (f != mpLast);
    return false;
}

int CallbacksBase::RemoveCallbacks(void* object) {
    int removed = 0;
    while (mpLast) {
        FunctionBase* found = nullptr;
        FunctionBase* f = mpLast;
        do {
            f = f->mpNext;
            if (!f->mbRemoved && f->GetMethodObj() == object) {
                found = f;
                break;
            }
        } while (f != mpLast);
        if (!found) break;
        Remove(found);
        ++removed;
    }
    return removed;
}

bool CallbacksBase::HasCallback(FunctionBase* like) const {
    if (!mpLast) return false;
    const FunctionBase* f = mpLast;
    do {
        f = f->mpNext;
        if (!f->mbRemoved && f->Equals(*like)) return true;
    } while (f != mpLast);
    return false;
}

void CallbacksBase::Clear() {
    mNumCallbacks = 0;
    if (mCallDepth > 0) {
        if (!mpLast) return;
        FunctionBase* f = mpLast;
        do {
            f = f->mpNext;
            f->mbRemoved = true;
        } while (f != mpLast);
        mbHasRemoved = true;
        return;
    }
    while (mpLast) {
        FunctionBase* first = mpLast->mpNext;
        Unlink(first);
        delete first;
    }
    mbHasRemoved = false;
}

void CallbacksBase::ClearNoDelete() {
    mpLast = nullptr;
    mNumCallbacks = 0;
    mbHasRemoved = false;
}
