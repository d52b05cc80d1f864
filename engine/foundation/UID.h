#pragma once

#include <cstdint>

#include "foundation/text/String.h"

// Reflection names, declared only: the registration is in UIDDescription.cpp.
class MetaClassDescription;
class MetaMemberDescription;
enum MetaOpResult : int32_t;

namespace UID {

// Hands out positive 32-bit ids in increasing order, starting at 1.
class Generator {
public:
    static constexpr char kMetaTypeName[] = "UID::Generator";

    int32_t miNextUniqueID = 1;

    Generator() = default;
    virtual ~Generator() = default;

    void Reset() { miNextUniqueID = 1; }
    // The next id (wrapping to 1 first once it has reached 2147483647); consume advances past it.
    int32_t GetNextUniqueID(bool consume);
    // True when 0 < id < the next id.
    bool ValidID(int32_t id) const { return id > 0 && id < miNextUniqueID; }
    static constexpr int32_t UninitUID() { return -1; }

    virtual void* GetMetaClassObjPointer() { return this; }

    // Member miNextUniqueID (int32).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// The base of objects that carry an id from a generator; -1 means no id.
class Owner {
public:
    static constexpr char kMetaTypeName[] = "UID::Owner";

    int32_t miUniqueID = Generator::UninitUID();

    Owner() = default;
    explicit Owner(Generator& generator) : miUniqueID(generator.GetNextUniqueID(true)) {}
    virtual ~Owner() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    // Member miUniqueID (int32); the six-slot table (reached through a base-class view).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

}  // namespace UID

// A fresh random GUID (version 4) as braced upper-case text, "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", from the
// kernel's random source; "" only when that source fails.
String GetSystemGUIDString();
