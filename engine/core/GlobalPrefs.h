#pragma once

#include <cstdint>

#include "foundation/text/Symbol.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqOverlayData.h"
#include "resource/HandleBase.h"

// A global preference object: a static variable that mirrors one key of the master preference set. It is
// declared at file scope with its key and registers itself at program start; engine start-up gives it the
// key's value and subscribes it to the key's changes, shutdown lets go of both. Code that needs the
// setting reads the variable. Main thread only.
using GlobalPrefCategory = int32_t;

class GlobalPrefsObjectBase {
public:
    using CreateFunction = void (*)(GlobalPrefsObjectBase* object, PropertySet* set);
    using InitializeFunction = void (*)(GlobalPrefsObjectBase* object, PropertySet* set);
    using ShutdownFunction = void (*)(GlobalPrefsObjectBase* object);
    static constexpr int kNumCategories = 3;

    // One list of objects, in registration order.
    struct List {
        int32_t mCount = 0;
        GlobalPrefsObjectBase* mpHead = nullptr;
        GlobalPrefsObjectBase* mpTail = nullptr;
    };

    // Appends the object to the list of all objects and to its category's list (0, 1 or 2).
    GlobalPrefsObjectBase(GlobalPrefCategory category, const Symbol& key, CreateFunction create,
                          InitializeFunction initialize, ShutdownFunction shutdown);
    // Unlinks the object from the lists that still hold it.
    ~GlobalPrefsObjectBase();
    GlobalPrefsObjectBase(const GlobalPrefsObjectBase&) = delete;
    GlobalPrefsObjectBase& operator=(const GlobalPrefsObjectBase&) = delete;

    // The lists, made on first use (objects register during static initialization).
    static List& AllObjects();
    static List& Category(GlobalPrefCategory category);
    // Empties every list: links cleared, counts 0.
    static void ClearLists();

    GlobalPrefsObjectBase* mpPrev = nullptr;
    GlobalPrefsObjectBase* mpNext = nullptr;
    GlobalPrefsObjectBase* mpCategoryPrev = nullptr;
    GlobalPrefsObjectBase* mpCategoryNext = nullptr;
    GlobalPrefCategory mCategory;
    Symbol mKey;
    CreateFunction mpCreate;
    InitializeFunction mpInitialize;
    ShutdownFunction mpShutdown;

private:
    static bool Contains(const List& list, const GlobalPrefsObjectBase* object, bool category);
};

// The object of one value type T.
template <class T>
class GlobalPrefsObject : public GlobalPrefsObjectBase {
public:
    GlobalPrefsObject(GlobalPrefCategory category, const Symbol& key)
        : GlobalPrefsObjectBase(category, key, &_InternalCreate, &_InternalInitialize, &_InternalShutdown) {}

    const T& GetValue() const { return mValue; }

    // Stores the value in `set` under the key, replacing what is there.
    static void _InternalCreate(GlobalPrefsObjectBase* object, PropertySet* set) {
        auto* self = static_cast<GlobalPrefsObject*>(object);
        set->SetKeyValue<T>(self->mKey, self->mValue, true);
    }
    // Takes the key's value when it holds a T (parents searched) and subscribes to the key's changes, also
    // when it does not: a later value of the right type is picked up.
    static void _InternalInitialize(GlobalPrefsObjectBase* object, PropertySet* set) {
        auto* self = static_cast<GlobalPrefsObject*>(object);
        set->GetKeyValue<T>(self->mKey, self->mValue);
        if (FunctionBase* callback = new Closure(self)) set->AddCallbackBase(self->mKey, callback, true);
    }
    static void _InternalShutdown(GlobalPrefsObjectBase* object) {
        static_cast<GlobalPrefsObject*>(object)->mValue = T();
    }
    void _InternalSetValue(const T& value) { mValue = value; }

    // The change callback: _InternalSetValue on this object. A value of another type is passed over.
    class Closure : public MethodOptimizedImpl<GlobalPrefsObject, void(const T&)> {
    public:
        explicit Closure(GlobalPrefsObject* object)
            : MethodOptimizedImpl<GlobalPrefsObject, void(const T&)>(object, &GlobalPrefsObject::_InternalSetValue) {}
        void Call(void* value, const MetaClassDescription* type) override {
            if (value == nullptr || type != MetaClassDescription_Typed<T>::GetMetaClassDescription()) return;
            MethodOptimizedImpl<GlobalPrefsObject, void(const T&)>::Call(value, type);
        }
        using MethodOptimizedImpl<GlobalPrefsObject, void(const T&)>::Call;
    };

    T mValue{};
};

namespace GlobalPrefs {
// Engine start-up, once the preference sets exist: every object, in registration order, takes its value
// from the master set and subscribes to its key. Nothing when the master set cannot be had.
void Initialize();
// Engine shutdown: every object drops its subscriptions and its value. A final shutdown (reset false) also
// empties the lists, so a later Initialize reaches nothing; a reset keeps them for the restart. Nothing
// when the master set cannot be had.
void Shutdown(bool reset);

// The overlay shown while a scene loads ("Loading Screen Overlay") and while a game is saved ("Save
// Overlay").
extern GlobalPrefsObject<Handle<ZqOverlayData>> sLoadingScreenOverlay;
extern GlobalPrefsObject<Handle<ZqOverlayData>> sPrefSavingOverlay;
}  // namespace GlobalPrefs
