#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"

// A sound file (".wav", and the other sound extensions no type claims: MetaClassDescription's lookup by
// extension falls back to this type). The game thread never reads the file: the object only names it and
// the location it was found in, and the audio thread loads it when it plays. Objects are made by Load (never
// from a stream) and are never serialized. Main thread.
//
// What a sound file asks of the sound system goes through SoundSystemInternalInterface (lengths, preloads,
// unloads) and SoundAssetHooks (chore play, module files), which the sound system above this folder fills.
//
// A SoundData without a location (one made by the type's default construction) names no file: its length
// is 0, and it does not preload, unload or play in chores.
class SoundData {
public:
    static constexpr char kMetaTypeName[] = "SoundData";

    // Animated parameter names of a chore track that plays a sound file.
    static constexpr Symbol sPan{"pan"};
    static constexpr Symbol sLangResVolume{"LangRes Volume"};
    static constexpr Symbol sPitch{"pitch"};
    static constexpr Symbol sSurroundDirection{"Surround Direction"};
    static constexpr Symbol sSurroundExtent{"Surround Extent"};
    static constexpr Symbol sLfeSend{"LFE Send"};
    static constexpr Symbol sReverbWetLevel{"Reverb Wet Level"};
    static constexpr Symbol sLowPassFilterCutoff{"Low Pass Filter Cutoff"};
    static constexpr Symbol sHighPassFilterCutoff{"High Pass Filter Cutoff"};
    // Playback property keys (the default set "module_sound_data.prop" and each file's own "<name>.prop").
    static constexpr Symbol sVolumedB{"Sound Data: Volume dB"};
    static constexpr Symbol sPlayAsStream{"Sound Data: Play as Stream"};
    static constexpr Symbol sReverbWetMixdB{"Sound Data: Reverb Wet Mix dB"};
    static constexpr Symbol sPitchCents{"Sound Data: Pitch Cents"};
    // The 3D sound module's distances (its parameter set); the legacy path reads them from the playback
    // properties for a channel whose own distances are unset.
    static constexpr Symbol s3dMinDistance{"Sound3d: Min distance"};
    static constexpr Symbol s3dMaxDistance{"Sound3d: Max distance"};
    static constexpr Symbol sBus{"Sound Data: Bus Override"};
    // Also read from a chore resource's properties to choose a speaker's 3D dialog event.
    static constexpr Symbol sIs3d{"Sound Data: Play in 3d On Chore Agent"};
    static constexpr Symbol sEnableLowPassFilter{"Sound Data: Enable Low Pass Filter"};
    static constexpr Symbol sEnableHighPassFilter{"Sound Data: Enable High Pass Filter"};
    // (The key texts keep their historical spelling.)
    static constexpr Symbol sLowPassFilterCutoffFrequency{"Sound Data: Low Pass Filter Cutoff Frequence"};
    static constexpr Symbol sHighPassFilterCutoffFrequency{"Sound Data: High Pass Filter Cutoff Frequence"};
    static constexpr Symbol sSnapshotOverride{"Sound Data: Snapshot Override"};
    // The default playback property set, and the text a file's own set name adds to the file's name.
    static constexpr char kSoundDataPropName[] = "module_sound_data.prop";
    static constexpr char kPlaybackPropsSuffix[] = ".prop";
    // A chore resource longer than this (seconds) streams its sound file.
    static constexpr float kStreamAboveLength = 10.0f;

    SoundData() = default;
    SoundData(const Symbol& name, const Ptr<ResourceConcreteLocation>& location)
        : mName(name), mpLocation(location) {}

    void SetData(const Ptr<ResourceConcreteLocation>& location, const Symbol& name) {
        mpLocation = location;
        mName = name;
    }
    const Symbol& GetName() const { return mName; }
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }
    // The location's name; empty without a location.
    Symbol GetLocationName() const;

    // The cached length when it is above 0 and `force` is false; otherwise the sound system's answer (a
    // blocking question to the audio thread), which is cached. 0 without a location or a sound system.
    float GetLength(bool force) const;
    float GetCachedLength() const { return mCachedLength; }
    // The back end stores here what an asynchronous length question answered.
    void _SetCachedLength(float seconds) { mCachedLength = seconds; }

    bool GetLoadAsStream() const { return mbLoadAsStream; }
    void SetLoadAsStream(bool stream) { mbLoadAsStream = stream; }

    // Both queue the file in the current preload batch (times 0 and -1).
    void PreloadAsSample();
    void PreloadAsStream();
    // Lets the audio thread drop the loaded file.
    void Unload();
    // What playing under a chore resource's controller of `controllerLength` seconds asks of the file: a
    // stream above kStreamAboveLength, loaded whole otherwise; queued for preload in the batch before the
    // current one at the object cache's preload time. False (nothing done) without a location.
    bool PrepareForChorePlay(float controllerLength);

    // The playback properties of the sound file `name`: its own set "<name>.prop" when a location holds it,
    // it loads and it inherits the default set (searching parents of parents); otherwise the default set.
    static Handle<PropertySet> GetPlaybackProperties(const Symbol& name);
    // The default playback properties, eleven keys at their defaults.
    static void FillDefaultPlaybackProperties(PropertySet& set);
    // Writes the default set as "module_sound_data.prop" into the location
    // (SoundAssetHooks::mpGenerateProps).
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);

    // The record that holds this object, once the object is in the cache.
    const Ptr<HandleObjectInfo>& GetObjectInfo() const { return mpObjectInfo; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(Load);
    META_DECLARE_OPERATION(GetLength);
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(AddToChoreInst);
    META_DECLARE_OPERATION(GetDefaultFadeTime);
    META_DECLARE_OPERATION(LoadDependentResources);
    META_DECLARE_OPERATION(GetVersion);

private:
    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    // Seconds; 0 or less: not known yet.
    mutable float mCachedLength = -1.0f;
    bool mbLoadAsStream = false;
    Ptr<HandleObjectInfo> mpObjectInfo;
};
