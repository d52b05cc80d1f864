#include "core/TypedHandleRegistrations.h"

#include "resource/HandleRegistration.h"
#include "resource/preload/PreloadPackage.h"

// The types this list names; each registers itself and its handle in its own description file. (The
// nested preload types need their class, whose header is included above.)
class ActorAgentMapper;
class AgentMap;
class AnimOrChore;
class AudioData;
class BlendMode;
class EventStorage;
class InputMapper;
class LanguageDatabase;
class LocomotionDB;
class PropertySet;
class ResourceBundle;
class ResourceGroupInfo;
class Rule;
class Rules;
class SaveGame;
class Scene;
class SoundEventBankDummy;
class SoundEventData;
class SoundEventSnapshotData;

template <> void RegisterTypeAndHandle<ActorAgentMapper>();
template <> void RegisterTypeAndHandle<AgentMap>();
template <> void RegisterTypeAndHandle<AnimOrChore>();
template <> void RegisterTypeAndHandle<AudioData>();
template <> void RegisterTypeAndHandle<BlendMode>();
template <> void RegisterTypeAndHandle<SoundEventData>();
template <> void RegisterTypeAndHandle<SoundEventSnapshotData>();
template <> void RegisterTypeAndHandle<EventStorage>();
template <> void RegisterTypeAndHandle<InputMapper>();
template <> void RegisterTypeAndHandle<LanguageDatabase>();
template <> void RegisterTypeAndHandle<LocomotionDB>();
template <> void RegisterTypeAndHandle<PreloadPackage::RuntimeDataDialog>();
template <> void RegisterTypeAndHandle<PreloadPackage::RuntimeDataScene>();
template <> void RegisterTypeAndHandle<PropertySet>();
template <> void RegisterTypeAndHandle<ResourceBundle>();
template <> void RegisterTypeAndHandle<ResourceGroupInfo>();
template <> void RegisterTypeAndHandle<Rule>();
template <> void RegisterTypeAndHandle<Rules>();
template <> void RegisterTypeAndHandle<SaveGame>();
template <> void RegisterTypeAndHandle<Scene>();
template <> void RegisterTypeAndHandle<SoundEventBankDummy>();

void RegisterTypedHandleTypes() {
    RegisterTypeAndHandle<ActorAgentMapper>();
    RegisterTypeAndHandle<AgentMap>();
    RegisterTypeAndHandle<AnimOrChore>();
    RegisterTypeAndHandle<AudioData>();
    RegisterTypeAndHandle<BlendMode>();
    RegisterTypeAndHandle<SoundEventData>();
    RegisterTypeAndHandle<SoundEventSnapshotData>();
    RegisterTypeAndHandle<EventStorage>();
    RegisterTypeAndHandle<InputMapper>();
    RegisterTypeAndHandle<LanguageDatabase>();
    RegisterTypeAndHandle<LocomotionDB>();
    RegisterTypeAndHandle<PreloadPackage::RuntimeDataDialog>();
    RegisterTypeAndHandle<PreloadPackage::RuntimeDataScene>();
    RegisterTypeAndHandle<PropertySet>();
    RegisterTypeAndHandle<ResourceBundle>();
    RegisterTypeAndHandle<ResourceGroupInfo>();
    RegisterTypeAndHandle<Rule>();
    RegisterTypeAndHandle<Rules>();
    RegisterTypeAndHandle<SaveGame>();
    RegisterTypeAndHandle<Scene>();
    RegisterTypeAndHandle<SoundEventBankDummy>();
}
