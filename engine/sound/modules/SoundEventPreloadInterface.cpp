#include "sound/modules/SoundEventPreloadInterface.h"

#include <new>

#include "foundation/math/Node.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "resource/address/ResourceAddress.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "sound/modules/SoundModuleBinding.h"
#include "sound/system/SoundSystem.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

namespace {

void PreloadFoldersChanged() {
    if (SoundSystem* system = SoundSystem::Get()) system->EventPreloadBanksUpdated();
}

}  // namespace

void SoundEventPreloadInterface::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<DCArray<String>>(kCommonFolders, DCArray<String>());
    d.SetKeyValue<DCArray<String>>(kSceneFolders, DCArray<String>());
    AgentModules::GenerateProps(location, kSoundEventPreloadInterfacePropName, d);

    Handle<PropertySet> common;
    common = ResourceAddress(Symbol(kSoundEventPreloadInterfaceCommonPropName));
    if (common.GetObject() != nullptr || !location) return;
    // A file the location holds is kept too, even where no search for the name reaches the location.
    if (location->HasResource(Symbol(kSoundEventPreloadInterfaceCommonPropName))) return;
    PropertySet defaults;
    Handle<PropertySet> parent;
    parent = ResourceAddress(Symbol(kSoundEventPreloadInterfacePropName));
    defaults.AddParent(parent);
    // The whole file is made in memory first; the location puts it in place only once every byte arrived
    // (in a folder: a temporary file renamed after a checked close), so a failed write leaves no file that
    // a later generation would take for a written one.
    MetaStream stream;
    const ResourceAddress address =
        location->GetResourceAddress().CreateChildAddress(Symbol(kSoundEventPreloadInterfaceCommonPropName));
    if (!stream.AttachToTempStream(address, MetaStreamParams())) return;
    MetaOpResult result = PerformMetaOperation(&defaults, eMetaOpSerializeAsync, nullptr, &stream);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(&defaults, eMetaOpSerializeMain, nullptr, &stream);
    Ptr<DataStream> contents = stream.CloseAndDetachStream();
    if (result != eMetaOpResultSuccess || !contents) return;
    (void)spWriteResource(location, kSoundEventPreloadInterfaceCommonPropName, *contents,
                          contents->GetSize());
}

void SoundEventPreloadInterface::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps))
        return;
    auto* preload = new (std::nothrow) SoundEventPreloadInterface(agent);
    if (preload != nullptr) agent->GetNode()->AddObjData(preload, Symbol());
}

SoundEventPreloadInterface::SoundEventPreloadInterface(const Ptr<Agent>& agent) : mpAgent(agent) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    using P = SoundEventPreloadInterface;
    SoundModuleBind<const DCArray<String>&>(props, this, kCommonFolders, &P::SetCommonFolders);
    SoundModuleBind<const DCArray<String>&>(props, this, kSceneFolders, &P::SetSceneFolders);
    props->CallAllCallbacks(this);
}

SoundEventPreloadInterface::~SoundEventPreloadInterface() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    PreloadFoldersChanged();
    mpAgent = nullptr;
}

void SoundEventPreloadInterface::SetCommonFolders(const DCArray<String>& folders) {
    mCommonFolders = folders;
    PreloadFoldersChanged();
}

void SoundEventPreloadInterface::SetSceneFolders(const DCArray<String>& folders) {
    mSceneFolders = folders;
    PreloadFoldersChanged();
}
