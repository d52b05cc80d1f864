#include "acting/Acting.h"

#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "acting/ActingPaletteClass.h"
#include "acting/Style.h"
#include "reflection/properties/PropertySet.h"

VH_DEFINE_ENGINE_TEXTS(Acting)

constinit PropertySet* Acting::spRuntimeProps = nullptr;

Handle<PropertySet> Acting::GetRuntimeProps() {
    if (spRuntimeProps == nullptr) spRuntimeProps = new PropertySet();
    return spRuntimeProps->GetHandle();
}

void Acting::ClearRuntimeProps() {
    if (spRuntimeProps == nullptr) return;
    spRuntimeProps->ClearParents();
    spRuntimeProps->ClearChildren();
    spRuntimeProps->ClearKeys(true);
}

void Acting::Shutdown() {
    delete spRuntimeProps;
    spRuntimeProps = nullptr;
    AgentMap::Shutdown();
    ActorAgentMapper::Shutdown();
    Style::ResetSwitches();
    ActingPaletteClass::ResetStatusMaps();
}
