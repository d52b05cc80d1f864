#pragma once

#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaTypeName.h"

// What the start-up lists call to force a type's registration. The registration itself stays with the
// type (its description file); a list only calls the type's description accessor, in its fixed order.

// For a list that can include the type's header.
template <class T>
MetaClassDescription* MetaRegisterAtStartUp() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

// For a type whose folder stands above the list's: the list declares the specialisation for the type's
// stored name (`template <> MetaClassDescription* MetaStartupRegistration<MetaName{"LightType"}>();`), and
// the type's description file defines it with VH_DEFINE_STARTUP_REGISTRATION(T), so the list needs no
// header of the type.
template <MetaName Name>
MetaClassDescription* MetaStartupRegistration();

#define VH_DEFINE_STARTUP_REGISTRATION(T)                                             \
    template <>                                                                       \
    MetaClassDescription* MetaStartupRegistration<MetaTypeName<T>::value>() {         \
        return MetaClassDescription_Typed<T>::GetMetaClassDescription();              \
    }
