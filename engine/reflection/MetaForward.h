#pragma once

#include <cstdint>

#include "reflection/MetaTypeName.h"

// What a reflected type's header needs to declare its stored name, its registration body and its
// operations without pulling in the reflection core.
class MetaClassDescription;
class MetaMemberDescription;
enum MetaOpResult : int32_t;

// Declares `static MetaOpResult MetaOperation_<Name>(...)` with the operation signature.
#define META_DECLARE_OPERATION(Name)                                                      \
    static MetaOpResult MetaOperation_##Name(void* obj, const MetaClassDescription* type, \
                                             const MetaMemberDescription* member, void* userData)
