#pragma once

#include <vector>

#include "foundation/text/Symbol.h"

// Holds named, typed objects attached to an owner (a scene-graph node) and destroys them with it.
// An object is found by its name and its type; until type descriptions exist the type is a key
// private to each C++ type.
class ObjOwner {
public:
    ObjOwner() = default;
    ObjOwner(const ObjOwner&) = delete;
    ObjOwner& operator=(const ObjOwner&) = delete;
    ~ObjOwner() { FreeOwnedObjects(); }

    // Takes ownership of obj under name; an object of the same name and type is destroyed first.
    template <class T>
    void AddObjData(const Symbol& name, T* obj) {
        AddEntry(name, TypeKey<T>(), obj, [](void* p) { delete static_cast<T*>(p); });
    }
    template <class T>
    T* GetObjData(const Symbol& name) const {
        return static_cast<T*>(FindEntry(name, TypeKey<T>()));
    }
    // Destroys the object of that name and type, if any.
    template <class T>
    void RemoveObjData(const Symbol& name) {
        RemoveEntry(name, TypeKey<T>());
    }

    // Destroys every owned object.
    void FreeOwnedObjects();
    int GetNumOwnedObjects() const { return static_cast<int>(mEntries.size()); }

private:
    using Deleter = void (*)(void*);
    struct Entry {
        Symbol mName;
        const void* mType;
        void* mpObj;
        Deleter mDelete;
    };

    template <class T>
    static const void* TypeKey() {
        static const char key = 0;
        return &key;
    }

    void AddEntry(const Symbol& name, const void* type, void* obj, Deleter del);
    void* FindEntry(const Symbol& name, const void* type) const;
    void RemoveEntry(const Symbol& name, const void* type);

    std::vector<Entry> mEntries;
};
