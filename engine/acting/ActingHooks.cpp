// The lower floors' hooks that acting fills: the dialog text's acting runtime set and the line chore
// instance's mumble mouth from an agent's style guide.
#include "acting/Acting.h"
#include "acting/AgentMap.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideMapper.h"
#include "dialog/text/DialogUtils.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"

namespace {

PropertySet* ActingRuntimeSet() {
    return Acting::GetRuntimeProps().GetObject();
}

// The mumble mouth of `paletteClass` in the face guide the agent map gives the agent (the override mapper's
// replacement when it loads): false when no guide loads; true otherwise, with `mouth` set from the class's
// default group when the class exists and that group has one.
bool StyleGuideMumbleMouth(Agent* agent, const String& paletteClass, AnimOrChore& mouth) {
    if (agent == nullptr) return false;
    Handle<AgentMap> mapHandle = AgentMap::GetInstance();
    const AgentMap* map = mapHandle.IsEmpty() ? nullptr : mapHandle.GetObject();
    if (map == nullptr) return false;
    Handle<StyleGuide> guide = map->AgentToFaceOldStyleGuide(agent->GetName());
    Handle<StyleGuide> replaced = StyleGuideMapper::GetOverriddenStyle(guide);
    if (!replaced.IsEmpty() && replaced.GetObject() != nullptr) guide = replaced;
    const StyleGuide* loaded = guide.IsEmpty() ? nullptr : guide.GetObject();
    if (loaded == nullptr) return false;
    const ActingPaletteClass* found = loaded->FindPaletteClass(paletteClass);
    const ActingPaletteGroup* group = found != nullptr ? found->GetDefaultActingPaletteGroup() : nullptr;
    if (group != nullptr && (!group->mMumbleMouth.mhAnim.IsEmpty() || !group->mMumbleMouth.mhChore.IsEmpty()))
        mouth = group->mMumbleMouth;
    return true;
}

[[maybe_unused]] const bool sActingHooksInstalled =
    (DialogUtils::SetActingRuntimePropsGetter(&ActingRuntimeSet),
     LineChoreInst::spStyleGuideMumbleMouth = &StyleGuideMumbleMouth, true);

}  // namespace
