#pragma once
// The sound system's side of the sound assets, which stand below it: how a sound file, an event or a
// snapshot plays in a chore instance (SoundAssetHooks::mpPlayForChoreInst), how a play reads a sound file's
// cached length and stream flag (SoundSystem::smSoundDataAccess and the game-thread context's length
// hooks), and the voice services localization asks for (LocalizationHooks: mpPlayVoice, mpBankLineLength,
// mpVoiceLength). Install fills them all; the engine core calls it while it is statically initialised
// (core/GameEnginePrefs.cpp). Main thread.

#include "sound/SoundAssetHooks.h"

class HandleObjectInfo;
namespace Meta {
struct AddToChoreInstInfo;
}
namespace SoundSystemInternal {
struct SoundPlaybackSchedulerData;
}

namespace SoundAssetPlay {

// The bus of a localized line's sound file while the event system runs.
inline constexpr char kVoiceBus[] = "/Voice";

void Install();

// Fills the chore record of an asset played for a chore instance: the chore resource's blocks, properties,
// agent and controller, then per kind: a sound file of a localized line plays on the voice bus ("/Voice"
// with the event system, the agent's name without) as a language line, streams above 10 seconds and is
// queued for preload; an event of a localized line carries the line's voice name and id as a language
// line; a snapshot stops at its block's end. False when there is nothing to play.
bool MakeChoreRecord(SoundAssetHooks::AssetKind kind, void* object, HandleObjectInfo* objectInfo,
                     const Meta::AddToChoreInstInfo& info,
                     SoundSystemInternal::SoundPlaybackSchedulerData& record);
// SoundAssetHooks::mpPlayForChoreInst: the record above, played through the sound system's chore entry.
void PlayForChoreInst(SoundAssetHooks::AssetKind kind, void* object, HandleObjectInfo* objectInfo,
                      void* addToChoreInstInfo);

}  // namespace SoundAssetPlay
