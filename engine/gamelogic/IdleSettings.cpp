#include "gamelogic/IdleSettings.h"

#include "foundation/text/String.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"

void IdleSlotDefaults::SetToUninit() {
    for (IdleTransitionSettings* settings : {&mTransitionInDefault, &mTransitionDefault, &mTransitionOutDefault}) {
        settings->mTransitionTime = IdleConstants::kTransitionTimeUnspecified;
        settings->mTransitionStyle = IdleConstants::eTransitionUnspecified;
    }
    mBasePriority = IdleConstants::kPriorityUnspecified;
}

Symbol IdleSlotDefaults::GetSlotKey(IdleConstants::SlotT slot) {
    if (slot == IdleConstants::eSlotBackground) return Symbol("Idle Defaults: Background Slot");
    if (slot < IdleConstants::eSlotIdle1 || slot > IdleConstants::eSlotIdle10) return Symbol();
    String key("Idle Defaults: Idle Slot ");
    key += String(static_cast<int>(slot - IdleConstants::eSlotIdle1 + 1));
    return Symbol(key);
}

IdleSlotDefaults* IdleSlotDefaults::FindDefaults(IdleConstants::SlotT slot) {
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return nullptr;
    const Symbol key = GetSlotKey(slot);
    if (key == Symbol()) return nullptr;
    return prefs->GetKeyValuePtr<IdleSlotDefaults>(key);
}
