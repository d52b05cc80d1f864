#pragma once
// The game thread's path for plain sound files: the per-frame values of a sound-file channel from its
// playback properties and chore animation (pitch, pan or surround, reverb send, filters, bus, legacy
// snapshot, looping, 3D), the play and parameter messages that carry them to the audio thread, the legacy
// reverb and bus steps, and the scheduler set-up of a sound file. Installed into the context's step hooks.

#include <cstdint>

#include "audio/AudioMainThread.h"

namespace SoundSystemInternal {
namespace MainThread {

// Puts the path into `Context::smHooks`; Uninstall takes out what Install put there.
void InstallLegacySoundDataPath();
void UninstallLegacySoundDataPath();

void UpdateSoundData(Channel& channel, Context& context, bool initial);
float GetSoundDataVolumeAdjustment(const Channel& channel);
float UpdateSoundDataLegacyReverb(const Channel& channel, const Scene* scene);
Symbol UpdateSoundDataBus(const Channel& channel, const Context& context);
Symbol UpdateSoundDataLegacySnapshot(const Channel& channel);
Symbol UpdateSoundDataLegacyBus(const Channel& channel);
bool HasSurroundPanInformation(const Channel& channel);
void UpdateReverbLegacy(Context& context, ContextUpdateContext& ctx);
void UpdateBuses(Context& context, ContextUpdateContext& ctx);
int MapDirtyFlagToLegacyParameterType(uint32_t flag);
float GetParameterLegacyValue(const ChannelData& data, uint32_t flag);
// The snapshot message that follows a play message: when the channel's legacy snapshot name loads.
void PushPlaySnapshot(Context& context, ContextUpdateContext& ctx, MainThreadChannelId id,
                      const Channel& channel);
bool UpdateDirtyChannelPlaySoundData(Context& context, ContextUpdateContext& ctx, MainThreadChannelId id,
                                     Channel& channel);
bool SendChangedParametersLegacy(Context& context, ContextUpdateContext& ctx, MainThreadChannelId id,
                                 const ChannelData& data);
void ReadLoadAsStreamState(Context& context, ChannelContents& contents);
void SetupPlaybackSchedulerLegacy(Context& context, PlaybackScheduler& scheduler);

}  // namespace MainThread
}  // namespace SoundSystemInternal
