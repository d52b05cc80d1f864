#pragma once

#include "foundation/text/String.h"
#include "resource/HandleBase.h"
#include "sound/SoundData.h"
#include "sound/modules/SoundGenericPlaybackModuleInstance.h"

class ResourceConcreteLocation;

// The older 3D sound agent module: one sound file played in 3D at its agent, with its own distances and
// pitch. Its defaults are two sets: "module_sound_3d.prop", which inherits "module_sound_3d_params.prop"
// (the distances and the sphere display).
class Sound3d {
public:
    static constexpr Symbol k3dSoundFilename{"Sound3d: Filename"};
    static constexpr Symbol k3dSoundPlay{"Sound3d: Play"};
    static constexpr Symbol k3dSoundMinDistance = SoundData::s3dMinDistance;
    static constexpr Symbol k3dSoundMaxDistance = SoundData::s3dMaxDistance;
    static constexpr Symbol k3dSoundLoop{"Sound3d: Loop"};
    static constexpr Symbol k3dSoundVolume{"Sound3d: Volume"};
    static constexpr Symbol k3dSoundPitch{"Sound3d: Pitch"};
    static constexpr Symbol k3dSoundStream{"Sound3d: Stream"};
    static constexpr Symbol k3dSoundDrawSpheres{"Sound3d: Draw Min/Max Spheres"};
    static constexpr char k3dSoundParametersPropName[] = "module_sound_3d_params.prop";

    // Writes the parameter set, then the module set with the parameter set as its parent.
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
};

class Sound3dInstance : public SoundGenericPlaybackModuleInstance<Sound3dInstance> {
public:
    static constexpr char kMetaTypeName[] = "Sound3dInstance";

    explicit Sound3dInstance(const Ptr<Agent>& agent);
    ~Sound3dInstance();

    // Another object: level 3.
    void SetSoundData(const Handle<SoundData>& sound);
    // A change: level 2.
    void SetStream(bool stream);
    // A change (neither value NaN): level 1.
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetPitchPercent(float pitch);

    PlayableHandle GetPlayableHandle() const;
    void FixupPlayParameters(SoundSystem::PlayParameters& parameters) const { parameters.mb3d = true; }
    void UpdateParameters(PlayingSound& sound);

    float GetMinDistance() const { return mfMinDistance; }
    float GetMaxDistance() const { return mfMaxDistance; }
    float GetPitch() const { return mfPitch; }
    bool IsStream() const { return mbStream; }

private:
    Handle<SoundData> mhSound;
    bool mbStream = false;
    float mfMinDistance = 5.0f;
    float mfMaxDistance = 30.0f;
    float mfPitch = 1.0f;
};
