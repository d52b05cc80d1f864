#include "resource/TypedHandleRegistrations.h"

#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "animation/ResourceGroupInfo.h"
#include "chore/AnimOrChore.h"
#include "core/input/InputMapper.h"
#include "eventlog/EventStorage.h"
#include "gamelogic/Rule.h"
#include "gamelogic/Rules.h"
#include "localization/LanguageDatabase.h"
#include "particles/BlendMode.h"
#include "reflection/LocomotionDB.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/PreloadPackage.h"
#include "resource/ResourceBundle.h"
#include "resource/SaveGame.h"
#include "sound/AudioData.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventSnapshotData.h"

namespace {

template <class... T>
void RegisterEach() {
    ((MetaClassDescription_Typed<T>::GetMetaClassDescription(),
      MetaClassDescription_Typed<Handle<T>>::GetMetaClassDescription()),
     ...);
}

}  // namespace

void RegisterTypedHandleTypes() {
    RegisterEach<ActorAgentMapper, AgentMap, AnimOrChore, AudioData, BlendMode, SoundEventData, SoundEventSnapshotData,
                 EventStorage, InputMapper, LanguageDatabase, LocomotionDB, PreloadPackage::RuntimeDataDialog,
                 PreloadPackage::RuntimeDataScene, PropertySet, ResourceBundle, ResourceGroupInfo, Rule, Rules, SaveGame,
                 SoundEventBankDummy>();
}
