#pragma once

#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleBase.h"

// The start-up registration of a resource type together with its handle: the description of T, then that
// of Handle<T>; answers T's description. Each resource type defines its own in its description file,
// beside its other registrations, with VH_DEFINE_HANDLE_REGISTRATION(T); a start-up list forces them in
// its fixed order by declaring the specialisations it calls
// (`template <> MetaClassDescription* RegisterTypeAndHandle<T>();`), so the list needs no header of the
// types it names.
template <class T>
MetaClassDescription* RegisterTypeAndHandle();

#define VH_DEFINE_HANDLE_REGISTRATION(T)                                                            \
    template <>                                                                                     \
    MetaClassDescription* RegisterTypeAndHandle<T>() {                                              \
        MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();      \
        MetaClassDescription_Typed<Handle<T>>::GetMetaClassDescription();                           \
        return type;                                                                                \
    }
