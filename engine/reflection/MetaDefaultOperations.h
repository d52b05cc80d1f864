#pragma once

#include <cstdint>

#include "reflection/MetaClassDescription.h"

// The reflection defaults that callers fall back to when a type installs no function of its own.
//
// Some of them belong to subsystems that are not built yet (the serializer, the object cache). Until
// then they are stand-ins that do nothing and say so: they answer eMetaOpResultNotHandled and never
// report success for work they did not do.

namespace Meta {

// Argument record of ObjectState (15): the running 32-bit state value, then a flag word.
struct ObjectState {
    uint32_t mStateValue = 0;
    uint32_t mFlags = 0;
};

// Argument record of Equivalence (9): the verdict and the object compared with.
struct Equivalence {
    bool mbEqual = false;
    void* mpOther = nullptr;
};

// Argument record of ConvertFrom (6): the object converted from and its type's description. The object
// performed on is the destination; it exists already and is overwritten.
struct ConvertFromInfo {
    const void* mpSource = nullptr;
    const MetaClassDescription* mpSourceDescription = nullptr;
};

// ObjectState: 1 at once for a type or member flagged eClassFlagNoObjectState / eMemberFlagNoObjectState;
// otherwise ObjectState on every member (its type's function or this default); 1 when none returned 0.
MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);

// PreloadDependantResources: does nothing; not handled.
MetaOpResult MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);

// Stand-ins until the serializer exists: not handled.
MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                          const MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                         const MetaMemberDescription* member, void* userData);

// Stand-ins until the default equivalence and collection operations exist: not handled (an
// equivalence record keeps its verdict "not equal").
MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);
// Stand-in until the default conversions exist: not handled, the destination untouched.
MetaOpResult MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);
MetaOpResult MetaOperation_CollectTyped(void* obj, const MetaClassDescription* type,
                                        const MetaMemberDescription* member, void* userData);

}  // namespace Meta
