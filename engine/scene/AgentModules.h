#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Agent;
class ResourceConcreteLocation;

// The fixed table of agent modules. Every module has a module property set ("module_<name>.prop"); an agent
// gets the module when that set is among the ancestors of its agent property set. The engine holds one
// handle per module set, named at start-up and cleared at shutdown. A module whose floor is absent from
// the program (its hook left empty) is skipped, reported once on the console. Main thread only.

// Names the 36 module sets, in table order (they load when first used).
void InitializeAgentModules();
// Clears the 36 handles, in table order.
void ShutdownAgentModules();
// Calls each module's set-up for the agent, in the fixed order of the set-up table.
void SetupAgentModules(Ptr<Agent>& agent);
// Writes "module_null.prop" (empty) and every module's file with its defaults into the location.
void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);

namespace AgentModules {

constexpr int kNumModuleProps = 36;
constexpr int kNumSetupRows = 36;
constexpr int kNumModulePropsWriters = 44;

// Row `index` (0-based) of the handle table, and its file name.
Handle<PropertySet>& GetModuleProps(int index);
const String& GetModulePropsName(int index);
// The module names of the set-up order and of the file writers, for reports.
const char* GetSetupRowName(int index);

// Writes a module file: GameEngine::GenerateProps, filled by the engine core while it is statically
// initialised (core/GameEnginePrefs.cpp). Without it nothing is written.
using GeneratePropsFunction = void (*)(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                                       const PropertySet& defaults);
constinit inline GeneratePropsFunction spGenerateProps = nullptr;
void GenerateProps(const Ptr<ResourceConcreteLocation>& location, const String& fileName, const PropertySet& defaults);

// The stored types of the texture and mesh handles that the cursor's "Cursor Texture" and the rollover's
// "Rollover Mesh" hold, installed while render/ZqTexture.cpp and mesh/D3DMesh.cpp are statically
// initialised; a program without those floors writes the two files without the key.
using HandleTypeFunction = MetaClassDescription* (*)();
constinit inline HandleTypeFunction spTextureHandleType = nullptr;
constinit inline HandleTypeFunction spMeshHandleType = nullptr;
// Sets `key` in `defaults` to an empty handle of the type `type` gives; nothing without one.
void SetEmptyHandleKey(PropertySet& defaults, const Symbol& key, HandleTypeFunction type);

// Module file writers of folders above this one, installed while those folders are statically initialised;
// null writes nothing (reported once). The logic-group writer: gamelogic/LogicGroup.cpp; the walk animator's:
// walking/WalkAnimator.cpp.
using ModulePropsWriter = void (*)(const Ptr<ResourceConcreteLocation>& location);
constinit inline ModulePropsWriter spLogicGroupPropsWriter = nullptr;
constinit inline ModulePropsWriter spWalkAnimatorPropsWriter = nullptr;
// The IK objects' files: gamelogic/choreplay/InverseKinematicsDescription.cpp.
constinit inline ModulePropsWriter spInverseKinematicsPropsWriter = nullptr;
constinit inline ModulePropsWriter spInverseKinematicsAttachPropsWriter = nullptr;
// The navigation camera's (gamelogic/NavCam.cpp), the movie player's (gamelogic/MoviePlayer.cpp) and the
// path-to module's (walking/PathMover.cpp).
constinit inline ModulePropsWriter spNavCamPropsWriter = nullptr;
constinit inline ModulePropsWriter spMoviePlayerPropsWriter = nullptr;
constinit inline ModulePropsWriter spPathToPropsWriter = nullptr;
// The agents' sound modules (sound/modules/SoundModules.cpp).
constinit inline ModulePropsWriter spFootStepsPropsWriter = nullptr;
constinit inline ModulePropsWriter spFootsteps2PropsWriter = nullptr;
constinit inline ModulePropsWriter spSound3dPropsWriter = nullptr;
constinit inline ModulePropsWriter spSoundSnapshotPropsWriter = nullptr;
constinit inline ModulePropsWriter spSoundEventEmitterPropsWriter = nullptr;
constinit inline ModulePropsWriter spSoundAmbienceInterfacePropsWriter = nullptr;
constinit inline ModulePropsWriter spSoundListenerInterfacePropsWriter = nullptr;
constinit inline ModulePropsWriter spSoundMusicInterfacePropsWriter = nullptr;
constinit inline ModulePropsWriter spSoundReverbInterfacePropsWriter = nullptr;
constinit inline ModulePropsWriter spSoundSfxInterfacePropsWriter = nullptr;
constinit inline ModulePropsWriter spSoundEventPreloadInterfacePropsWriter = nullptr;
constinit inline ModulePropsWriter spVoiceSpeakerPropsWriter = nullptr;
// The viewport module's (render/RenderObject_Viewport.cpp).
constinit inline ModulePropsWriter spViewportPropsWriter = nullptr;
// The light and light-probe modules' (mesh/Light.cpp, mesh/LightProbe.cpp).
constinit inline ModulePropsWriter spLightPropsWriter = nullptr;
constinit inline ModulePropsWriter spLightProbePropsWriter = nullptr;
// The legacy text module's (font/RenderObject_Text.cpp).
constinit inline ModulePropsWriter spTextPropsWriter = nullptr;
// The Text2 module's (font/RenderObject_Text2.cpp).
constinit inline ModulePropsWriter spText2PropsWriter = nullptr;
// The Renderable module's (mesh/Renderable.cpp).
constinit inline ModulePropsWriter spRenderablePropsWriter = nullptr;
// The particle affector module's (particles/runtime/ParticleAffector.cpp).
constinit inline ModulePropsWriter spParticleAffectorPropsWriter = nullptr;
// The particle emitter module's (particles/runtime/ParticleEmitter.cpp).
constinit inline ModulePropsWriter spParticleEmitterPropsWriter = nullptr;
// The visual-effect group module's (particles/runtime/VfxGroup.cpp).
constinit inline ModulePropsWriter spVfxGroupPropsWriter = nullptr;

// The dialog choice user interface's and the dialog module's files (legacydialog/DialogUI.cpp).
constinit inline ModulePropsWriter spDialogUIPropsWriter = nullptr;
constinit inline ModulePropsWriter spDialogPropsWriter = nullptr;

// The lip-sync modules' files: "module_lipsync.prop" and "project_lipsync2.prop" (acting/LipSync2.cpp).
constinit inline ModulePropsWriter spLipSyncPropsWriter = nullptr;
constinit inline ModulePropsWriter spLipSync2PropsWriter = nullptr;
// The style module's file "module_style.prop" (acting/Style.cpp).
constinit inline ModulePropsWriter spStylePropsWriter = nullptr;

// A module's set-up for one agent: creates its object when the agent property set has the module set
// among its ancestors. Tests may stand a module in for an unbuilt row (null restores the row).
using OnSetupAgentFunction = void (*)(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
void SetSetupFunction(int index, OnSetupAgentFunction function);
// Set-ups of folders above this one, installed while those folders are statically initialised; null: the row
// creates nothing (reported once). The walk animator's (row 17): walking/WalkAnimator.cpp.
constinit inline OnSetupAgentFunction spWalkAnimatorSetup = nullptr;
// The navigation camera's (row 8), the movie player's (row 20) and the path-to module's (row 6), installed
// by the files named with their writers above.
constinit inline OnSetupAgentFunction spNavCamSetup = nullptr;
constinit inline OnSetupAgentFunction spMoviePlayerSetup = nullptr;
constinit inline OnSetupAgentFunction spPathToSetup = nullptr;
// The agents' sound modules, installed with their writers above.
constinit inline OnSetupAgentFunction spFootStepsSetup = nullptr;
constinit inline OnSetupAgentFunction spFootsteps2Setup = nullptr;
constinit inline OnSetupAgentFunction spSound3dSetup = nullptr;
constinit inline OnSetupAgentFunction spSoundSnapshotSetup = nullptr;
constinit inline OnSetupAgentFunction spSoundEventEmitterSetup = nullptr;
constinit inline OnSetupAgentFunction spSoundAmbienceInterfaceSetup = nullptr;
constinit inline OnSetupAgentFunction spSoundListenerInterfaceSetup = nullptr;
constinit inline OnSetupAgentFunction spSoundMusicInterfaceSetup = nullptr;
constinit inline OnSetupAgentFunction spSoundReverbInterfaceSetup = nullptr;
constinit inline OnSetupAgentFunction spSoundSfxInterfaceSetup = nullptr;
constinit inline OnSetupAgentFunction spSoundEventPreloadInterfaceSetup = nullptr;
constinit inline OnSetupAgentFunction spVoiceSpeakerSetup = nullptr;
// The viewport module's (row 33), installed with its writer above.
constinit inline OnSetupAgentFunction spViewportSetup = nullptr;
// The light module's (row 1) and the light-probe module's (row 35), installed with their writers above.
constinit inline OnSetupAgentFunction spLightSetup = nullptr;
constinit inline OnSetupAgentFunction spLightProbeSetup = nullptr;
// The legacy text module's (row 9), installed with its writer above.
constinit inline OnSetupAgentFunction spTextSetup = nullptr;
// The Text2 module's (row 10, right after the legacy text module's), installed with its writer above.
constinit inline OnSetupAgentFunction spText2Setup = nullptr;
// The Renderable module's (row 5), installed with its writer above.
constinit inline OnSetupAgentFunction spRenderableSetup = nullptr;
// The particle affector module's (row 23), installed with its writer above.
constinit inline OnSetupAgentFunction spParticleAffectorSetup = nullptr;
// The particle emitter module's (row 22), installed with its writer above.
constinit inline OnSetupAgentFunction spParticleEmitterSetup = nullptr;
// The visual-effect group module's (row 7, before the emitter's), installed with its writer above.
constinit inline OnSetupAgentFunction spVfxGroupSetup = nullptr;

// The dialog module's (row 13), installed with its writer above; it gives an agent nothing.
constinit inline OnSetupAgentFunction spDialogSetup = nullptr;

// Both lip-sync modules' set-ups (rows 18 and 19), installed with their writers above, and the lip-sync 2.0
// switch's start-up, which InitializeAgentModules calls last (null: nothing).
constinit inline OnSetupAgentFunction spLipSyncSetup = nullptr;
constinit inline OnSetupAgentFunction spLipSync2Setup = nullptr;
// The style module's set-up (row 17, after the walk animator's), installed with its writer above.
constinit inline OnSetupAgentFunction spStyleSetup = nullptr;
using InitializeStep = void (*)();
constinit inline InitializeStep spLipSync2Initialize = nullptr;

// The module protocol's first step: whether the agent property set has `moduleProps` among its
// ancestors (loading them on demand).
bool AgentWantsModule(Agent* agent, const Handle<PropertySet>& moduleProps);

}  // namespace AgentModules
