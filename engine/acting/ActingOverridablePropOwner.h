#pragma once

#include <cstdint>

#include "animation/EnumeTangentModes.h"
#include "foundation/math/Vector.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/ResourceGroups.h"

// The base of every level of a character's acting vocabulary (style guide, palette class, palette, acting
// resource). It owns a small property set of acting tuning values (Acting::kPriorityKey ...) that inherits
// from the set of the level above, its runtime property parent, so a value written high up applies below
// until a lower level writes the key into its own set. The set is made on first need; typed reads never
// fail outward (a missing key gives the fall-back value), writes go to the own set only.
//
// Copies go through DuplicateSelf, which copies the values and chooses the target's parent; the stored form
// (inside the derived object's data) is a marker 0xBEEFF00D, the flags, and the own set unless flag bit 0
// says there is nothing to store.
class ActingOverridablePropOwner {
public:
    static constexpr char kMetaTypeName[] = "ActingOverridablePropOwner";
    // The stored form's marker; older data starts with the values set itself.
    static constexpr uint32_t kSerializationMarker = 0xBEEFF00Du;
    // Bit of mSerializationFlags: no own values to store.
    static constexpr int32_t eNoOverridableValues = 1;

    // Fall-back values of the typed reads.
    static constexpr int32_t kDefaultPriority = -9999;
    static constexpr float kDefaultFadeTime = 0.25f;
    static constexpr float kDefaultDelay = -9999.0f;

    Flags mSerializationFlags;
    PropertySet* mpOverridableValues = nullptr;
    Handle<PropertySet> mhRuntimePropertyParent;

    ActingOverridablePropOwner() = default;
    explicit ActingOverridablePropOwner(Handle<PropertySet>& runtimeParent);
    // Remembers the source's runtime parent; a source with a set gives this object a set (linked to that
    // parent) holding the source set's keys, values and parents.
    ActingOverridablePropOwner(const ActingOverridablePropOwner& other);
    // other.DuplicateSelf(*this, empty handle).
    ActingOverridablePropOwner& operator=(const ActingOverridablePropOwner& other);
    virtual ~ActingOverridablePropOwner();

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    // Makes the set when there is none; with true links the runtime parent to it. An existing set is left.
    void CreateOverridableValuesPropertySet(bool linkParent);
    // Drops every parent of the set, remembers `parent` and links it when the set exists.
    void SetRuntimePropertyParent(Handle<PropertySet> parent);
    // A handle naming the own set (made if needed): the runtime parent the level below takes.
    Handle<PropertySet> GetOverridableValuesHandle();
    // Makes the twelve acting keys in the own set with their types' defaults, then a validity range 0..2.
    void CreateKeys();

    int32_t GetPriority();
    float GetFadeInOut();
    float GetPreDelay();
    float GetPostDelay();
    EnumeTangentModes GetBlending();
    void SetPriority(int32_t priority);
    void SetFadeInOut(float seconds);
    void SetPreDelay(float seconds);
    void SetPostDelay(float seconds);
    void SetBlending(EnumeTangentModes blending);

    // The value where the chain holds it (own set first); a key held nowhere is made in the own set first
    // (ranges 0..0, the validity range 0..2, groups empty). Changing an ancestor's value through the
    // reference changes it for every object inheriting it.
    TRange<float>& GetScaleRange();
    TRange<float>& GetContributionRange();
    TRange<float>& GetIntensityTimeBetweenActionsMultiplierRange();
    TRange<float>& GetIntensityContributionMultiplierRange();
    TRange<float>& GetIntensityScaleMultiplierRange();
    TRange<float>& GetValidIntensityRange();
    ResourceGroups& GetResourceGroups();
    void SetValidIntensityRange(const TRange<float>& range);

    // Copies the values into `target` and chooses its runtime parent: `newParent` when it names a set that
    // loads, else the target set's one direct parent, else the target's remembered parent; with two or more
    // candidate parents the target keeps none. A source without a set leaves the target without one.
    void DuplicateSelf(ActingOverridablePropOwner& target, Handle<PropertySet> newParent) const;

    // Member mSerializationFlags; SerializeAsync (74), SerializeMain (75).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);
    // Reading: makes the set when there is none and links the runtime parent to it. Always success.
    META_DECLARE_OPERATION(SerializeMain);

private:
    // The typed reads (GetPriority ... GetBlending), one slot each in mReadCache.
    enum eCachedRead { eReadPriority, eReadFadeInOut, eReadPreDelay, eReadPostDelay, eReadBlending, eReadCount };
    // Where a typed read last found its key: the holder and its key record (null: no set of the chain holds
    // it), good while PropertySet::KeyLookupStamp reads mStamp (0: nothing remembered) and the own set is
    // mpReadCacheSet. A value changed in place keeps the stamp, so only the place is kept, never the value.
    struct CachedRead {
        uint64_t mStamp = 0;
        PropertySet::KeyInfo* mpInfo = nullptr;
        PropertySet* mpHolder = nullptr;
    };

    void LinkRuntimeParent();
    template <class T>
    T& RangeValue(const Symbol& key, const T& created);
    template <class T>
    T ReadOr(eCachedRead slot, const Symbol& key, const T& fallback);

    // Not copied: a copy starts with nothing remembered.
    CachedRead mReadCache[eReadCount];
    const PropertySet* mpReadCacheSet = nullptr;
};
