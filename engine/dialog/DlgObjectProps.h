#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "foundation/memory/Ptr.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class MetaStream;
namespace Meta {
struct ObjectState;
}

// Up to three authored property sets of a dialog object, one per props type, each made only when first
// asked for. The props own their sets: they come from the PropertySet class pool and are destroyed by
// ClearProps, Clear and the destructor; a copy gets sets of its own. A set is stored only when it holds
// own keys. Main thread (reading may run where the owner loads).
class DlgObjectProps {
public:
    static constexpr char kMetaTypeName[] = "DlgObjectProps";

    // Each type is also the bit of mFlags that marks its set as present. Any other value names no set.
    enum PropsTypeT : int32_t {
        eUserProps = 1,
        eProductionProps = 2,
        eExtraProps = 4,
    };

    DlgObjectProps() = default;
    // The copy owns copies of the source's sets (keys, values and parents).
    DlgObjectProps(const DlgObjectProps& other);
    DlgObjectProps& operator=(const DlgObjectProps& other);
    ~DlgObjectProps() { Clear(); }

    // 1, 2 or 4 for those types, else 0.
    static int32_t PropTypeToFlag(PropsTypeT type);
    bool HasProps(PropsTypeT type) const { return (mFlags.mFlags & PropTypeToFlag(type)) != 0; }
    // No set named by a flag and none held: nothing to keep, read beyond the flags or pass over.
    bool HoldsNoSets() const { return mFlags.mFlags == 0 && !mpUserProps && !mpProductionProps && !mpExtraProps; }
    // The type's set, made empty (and its bit set) when absent; null for a type that names no set or when
    // the pool is exhausted.
    PropertySet* GetProps(PropsTypeT type);
    // The existing set or null; never makes one.
    const PropertySet* GetProps(PropsTypeT type) const { return PropsByType(type); }
    const PropertySet* PropsByType(PropsTypeT type) const;
    // The slot of the type; for a type that names no set, one shared slot that is null whenever it is
    // handed out.
    Ptr<PropertySet>& PropsByType(PropsTypeT type);
    // Destroys the type's set, if any, and clears its bit.
    void ClearProps(PropsTypeT type);
    // Destroys the user, production and third set, in that order.
    void Clear();
    // When the type's set is present and holds no own keys: empties the slot and clears the bit, without
    // destroying the set (the caller keeps it).
    void TestAndClear(PropsTypeT type);
    // With clearFirst, Clear() first; then, for types 1, 2 and 4, imports every set of the source into this
    // object's set of that type (made when absent): keys, values and parents.
    void Duplicate(const DlgObjectProps& source, bool clearFirst);
    void Augment(const DlgObjectProps& source) { Duplicate(source, false); }

    // The PropertySet operation (74, 75, 15) on the type's set when its bit is set (made first when reading);
    // success for an absent type.
    MetaOpResult SerializeAsync(MetaStream& stream, PropsTypeT type);
    MetaOpResult SerializeMain(MetaStream& stream, PropsTypeT type);
    MetaOpResult ObjectState(Meta::ObjectState& state, PropsTypeT type);

    // Empty sets are dropped before the member pass (mFlags) and each present set follows; a writer puts the
    // dropped sets back afterwards. ObjectState puts them back in every case.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(ObjectState);
    // Class flag 8; member mFlags (member flag 0x20); SerializeAsync, SerializeMain, ObjectState.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    Ptr<PropertySet> mpUserProps;
    Ptr<PropertySet> mpProductionProps;
    Ptr<PropertySet> mpExtraProps;
    Flags mFlags;

private:
    // What the stream operations take away and put back.
    struct Saved {
        PropertySet* mpSets[3];
        int32_t mFlags;
    };
    Saved Save() const;
    void Restore(const Saved& saved);
};

// While one stream reads or writes a whole dialog graph, every props owner in it needs the dialog system
// settings handle: the scope takes that handle once for the stream instead of once per owner. Owners
// serialized by another stream, or outside any scope, take their own. Scopes nest; each belongs to the
// thread that opened it.
class DlgObjectPropsStreamScope {
public:
    explicit DlgObjectPropsStreamScope(const MetaStream* stream);
    ~DlgObjectPropsStreamScope();
    DlgObjectPropsStreamScope(const DlgObjectPropsStreamScope&) = delete;
    DlgObjectPropsStreamScope& operator=(const DlgObjectPropsStreamScope&) = delete;

    // The innermost scope of this thread when it belongs to `stream`, else null.
    static DlgObjectPropsStreamScope* For(const MetaStream* stream);
    // The settings handle, taken when first asked for (a graph without props owners takes none).
    const HandleBase& GetSettings();
    // Whether the settings handle has its object, asked once per scope: a pass over a graph runs on one
    // thread and loads no settings on its way.
    bool HasSettingsObject();
    // Loads the settings as a dependency of the scope's stream, once per scope: every owner the stream
    // holds asks, the first asking is enough.
    void LoadSettingsAsDependency();

private:
    const MetaStream* mpStream;
    HandleBase mSettings;
    bool mbSettingsTaken = false;
    bool mbSettingsLoadAsked = false;
    int8_t mHasSettingsObject = -1;
    DlgObjectPropsStreamScope* mpOuter;
};

// The base through which nodes, children and folders carry their props. It also keeps the user set's
// parents equal to the system parent sets that the dialog system settings assign to the object.
class DlgObjectPropsOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgObjectPropsOwner";

    DlgObjectPropsOwner() = default;
    DlgObjectPropsOwner(const DlgObjectPropsOwner&) = default;
    DlgObjectPropsOwner& operator=(const DlgObjectPropsOwner&) = default;
    virtual ~DlgObjectPropsOwner() = default;

    // Appends the handles of the system parent sets that apply to this object for the props type, in the
    // order the settings list them. Nodes, children and folders ask the dialog system settings.
    virtual void GetSystemParentMatches(DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) = 0;

    void Duplicate(const DlgObjectPropsOwner& source) { mDlgObjectProps.Duplicate(source.mDlgObjectProps, true); }
    void Augment(const DlgObjectPropsOwner& source) { mDlgObjectProps.Duplicate(source.mDlgObjectProps, false); }
    // Makes the user set's parents the system matches: parents that are no match go, kept ones stay in
    // front, missing matches follow in match order. Without matches every parent goes and no set is made;
    // the production and third sets are never touched.
    void UpdateSystemParents();

    // Whether a reader's main pass over the props would change nothing: `stream` reads a whole graph (its
    // scope is open), the dialog system settings are not loaded, and the props hold no set.
    bool ReadMainPassChangesNothing(const MetaStream* stream) const;

    // SerializeAsync: the member pass. SerializeMain: a reader updates the system parents first.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    // Class flag 8; member mDlgObjectProps; SerializeAsync, SerializeMain.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DlgObjectProps mDlgObjectProps;
};
