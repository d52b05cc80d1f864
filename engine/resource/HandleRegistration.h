#pragma once

#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleBase.h"

// The start-up registration of a resource type together with its handle: the description of T, then that
// of Handle<T>. Each resource type defines its own in its description file, beside its other
// registrations, with VH_DEFINE_HANDLE_REGISTRATION(T); a start-up list forces them in its fixed order by
// declaring the specialisations it calls (`template <> void RegisterTypeAndHandle<T>();`), so the list
// needs no header of the types it names.
template <class T>
void RegisterTypeAndHandle();

#define VH_DEFINE_HANDLE_REGISTRATION(T)                                 \
    template <>                                                          \
    void RegisterTypeAndHandle<T>() {                                    \
        MetaClassDescription_Typed<T>::GetMetaClassDescription();         \
        MetaClassDescription_Typed<Handle<T>>::GetMetaClassDescription(); \
    }
