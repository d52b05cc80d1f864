#pragma once

#include <memory>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaForward.h"

// A set of name patterns (".acol"): include and exclude masks and a pre-filter. The change callbacks are
// not stored; a copy starts with none of its own.
class AssetCollection {
public:
    static constexpr char kMetaTypeName[] = "AssetCollection";

    AssetCollection() = default;
    AssetCollection(const AssetCollection& other)
        : mIncludeMasks(other.mIncludeMasks),
          mExcludeMasks(other.mExcludeMasks),
          mPreFilter(other.mPreFilter) {}
    AssetCollection& operator=(const AssetCollection& other) {
        mIncludeMasks = other.mIncludeMasks;
        mExcludeMasks = other.mExcludeMasks;
        mPreFilter = other.mPreFilter;
        return *this;
    }

    DCArray<String> mIncludeMasks;
    DCArray<String> mExcludeMasks;
    String mPreFilter;
    CallbacksBase mCallbacks;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The bus tree of the low-level mix: "master.audiobus" holds the master bus, whose children are the named
// buses, and a map from sound names to the bus each plays on.
namespace SoundBusSystem {

class BusDescription {
public:
    static constexpr char kMetaTypeName[] = "SoundBusSystem::BusDescription";

    float fVolumedB = 0.0f;
    float fReverbWetLeveldB = 0.0f;
    float fLowPassFrequencyCutoff = 22000.0f;
    float fHighPassFrequencyCutoff = 0.0f;
    bool bEnableLowPass = false;
    bool bEnableHighPass = false;
    Map<String, BusDescription> children;
    AssetCollection autoAssignPatternCollection;

    // The asset collection takes no part.
    bool operator==(const BusDescription& other) const;
    bool operator!=(const BusDescription& other) const { return !(*this == other); }
    // The depth of the deepest bus below (0 without children).
    int GetDepth() const;

    // The shared stand-in for a missing description; made by the sound system's start-up.
    static inline BusDescription* spEmptyBusDescription = nullptr;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

class BusHolder : public RefCountObj_DebugPtr {
public:
    static constexpr char kMetaTypeName[] = "SoundBusSystem::BusHolder";
    // Deeper trees are refused when read: every user of the tree walks it recursively.
    static constexpr int kMaxDepth = 32;

    BusDescription masterBus;
    Map<Symbol, Symbol> assetMap;

    bool operator==(const BusHolder& other) const;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SetObjectName);
    META_DECLARE_OPERATION(SerializedVersionInfo);
    META_DECLARE_OPERATION(SerializeAsync);
};

// Counted: the last release deletes the holder.
void PtrModifyRefCount(BusHolder* holder, int delta);

// Bus names compare without regard to case.
bool SameName(const String& a, const char* b);

}  // namespace SoundBusSystem
