#pragma once

#include "foundation/math/ObjOwner.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"

// The typed attachments of ObjOwner (foundation/math/ObjOwner.h), defined where type descriptions are
// known. Each use registers T's description on first use.

template <class T>
T* ObjOwner::AddObjData(T* object, const Symbol& name) {
    return static_cast<T*>(AddObjDataBlind(object, name, MetaClassDescription_Typed<T>::GetMetaClassDescription()));
}

template <class T>
T* ObjOwner::GetObjData(const Symbol& name, bool create) {
    const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    if (void* found = FindObjDataBlind(name, type)) return static_cast<T*>(found);
    if (!create) return nullptr;
    void* made = type->New();
    if (made == nullptr) return nullptr;
    return static_cast<T*>(AddObjDataBlind(made, name, type));
}
