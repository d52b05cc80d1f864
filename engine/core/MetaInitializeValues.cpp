#include "acting/PhonemeKeyAnimation.h"
#include "acting/PhonemeTable.h"
#include "acting/StyleGuideRef.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "animation/AnimOrChore.h"
#include "chore/AnimOrChoreValues.h"
#include "chore/Chore.h"
#include "containers/DCArray.h"
#include "containers/List.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "core/EngineSteps.h"
#include "core/MetaInitialize.h"
#include "dialog/Dlg.h"
#include "dialog/DlgObjID.h"
#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "gamelogic/Rules.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResource.h"
#include "reflection/MetaStartupRegistration.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleLockDescription.h"
#include "resource/preload/PreloadPackage.h"
#include "scene/LocationInfoAnimation.h"
#include "scene/PathBlockingValue.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"
#include "sound/AudioData.h"
#include "sound/SoundBankWaveMap.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/modules/FootSteps.h"
#include "sound/modules/Footsteps2.h"

// The tracks of the sound event names and the lists of bank file names stay with their types
// (sound/SoundEventName.cpp, sound/SoundEventBankDummyDescription.cpp).
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<SoundEventName<0>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<SoundEventName<0>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<SoundEventName<0>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<SoundEventName<2>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<SoundEventName<2>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<SoundEventName<2>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<SoundEventName<1>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<SoundEventName<1>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<SoundEventName<1>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DCArray<FileName<SoundEventBankDummy>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"Set<FileName<SoundEventBankDummy>,std::less<FileName<SoundEventBankDummy>>>"}>();
// The tracks of script enumerations stand above this folder (script/ScriptEnumKeyframedValue.cpp).
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<ScriptEnum>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<ScriptEnum>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<ScriptEnum>"}>();
// The dialog runtime stands above this folder (dialog/runtime/DlgNodeInstanceSequence.cpp and
// DlgNodeInstanceParallel.cpp).
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DCArray<DlgNodeInstanceSequence::ElemInstanceData>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DCArray<DlgNodeInstanceParallel::ElemInstanceData>"}>();

// The tracks whose instantiations stay with their value types (acting/PhonemeKeyCompressedValues.cpp,
// scene/PathBlockingValueTracks.cpp).
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<PhonemeKey>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<CompressedPathBlockingValue::CompressedPathInfoKey>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>"}>();
// The value tracks and containers of the handles of resource types that have only their descriptions so far:
// each is made and registered in its resource type's folder (mesh, font, acting, render, sound), which keeps
// their instantiations out of this list.
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<ZqVertexBufferSample<ZqPositionSampleData,ZqHeapAllocator>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<ZqVertexBufferSample<ZqPositionSampleData,ZqHeapAllocator>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<ZqVertexBufferSample<ZqPositionSampleData,ZqHeapAllocator>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<Handle<D3DMesh>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<Handle<D3DMesh>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<Handle<D3DMesh>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<Handle<Font>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<Handle<Font>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<Handle<Font>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"Map<unsigned long,Font::GlyphInfo,std::less<unsigned long>>"}>();
// The font configurations by language set, with their array and record (font/FontTool.cpp).
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"Map<FontTool::EnumLanguageSet,DCArray<FontConfig>,std::less<FontTool::EnumLanguageSet>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<Handle<PhonemeTable>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<Handle<PhonemeTable>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<Handle<PhonemeTable>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<Handle<SoundReverbDefinition>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<Handle<SoundReverbDefinition>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<Handle<SoundReverbDefinition>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<Handle<SoundBusSnapshot::Snapshot>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<Handle<SoundBusSnapshot::Snapshot>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<Handle<SoundBusSnapshot::Snapshot>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<Handle<SoundBusSnapshot::SnapshotSuite>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<Handle<SoundBusSnapshot::SnapshotSuite>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<Handle<SoundBusSnapshot::SnapshotSuite>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<Handle<SoundAmbience::AmbienceDefinition>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<Handle<SoundAmbience::AmbienceDefinition>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<Handle<SoundAmbience::AmbienceDefinition>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"KeyframedValue<Handle<ZqTexture>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedKeys<Handle<ZqTexture>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"SingleValue<Handle<ZqTexture>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DCArray<Handle<D3DMesh>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DCArray<Handle<ZqTexture>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DCArray<Handle<SoundData>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"List<Handle<SoundData>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"List<Handle<D3DMesh>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"List<Handle<ZqTexture>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DCArray<ZqToonGradientRegion>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"List<ZqToonGradientRegion>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,std::less<SoundFootsteps::EnumMaterial>>"}>();

namespace {

// For each animated value type, in order: its keyframed value, its compressed keys, its single value.
// The value track classes come with the animated values.
const MetaStartupRow kValueTracks[] = {
    {"KeyframedValue<AnimOrChore>", &MetaRegisterAtStartUp<KeyframedValue<AnimOrChore>>},
    {"CompressedKeys<AnimOrChore>", &MetaRegisterAtStartUp<CompressedKeys<AnimOrChore>>},
    {"SingleValue<AnimOrChore>", &MetaRegisterAtStartUp<SingleValue<AnimOrChore>>},
    {"KeyframedValue<LocationInfo>", &MetaRegisterAtStartUp<KeyframedValue<LocationInfo>>},
    {"CompressedKeys<LocationInfo>", &MetaRegisterAtStartUp<CompressedKeys<LocationInfo>>},
    {"SingleValue<LocationInfo>", &MetaRegisterAtStartUp<SingleValue<LocationInfo>>},
    {"KeyframedValue<bool>", &MetaRegisterAtStartUp<KeyframedValue<bool>>},
    {"CompressedKeys<bool>", &MetaRegisterAtStartUp<CompressedKeys<bool>>},
    {"SingleValue<bool>", &MetaRegisterAtStartUp<SingleValue<bool>>},
    {"KeyframedValue<Color>", &MetaRegisterAtStartUp<KeyframedValue<Color>>},
    {"CompressedKeys<Color>", &MetaRegisterAtStartUp<CompressedKeys<Color>>},
    {"SingleValue<Color>", &MetaRegisterAtStartUp<SingleValue<Color>>},
    {"KeyframedValue<float>", &MetaRegisterAtStartUp<KeyframedValue<float>>},
    {"CompressedKeys<float>", &MetaRegisterAtStartUp<CompressedKeys<float>>},
    {"SingleValue<float>", &MetaRegisterAtStartUp<SingleValue<float>>},
    {"KeyframedValue<Handle<D3DMesh>>", &MetaStartupRegistration<MetaName{"KeyframedValue<Handle<D3DMesh>>"}>},
    {"CompressedKeys<Handle<D3DMesh>>", &MetaStartupRegistration<MetaName{"CompressedKeys<Handle<D3DMesh>>"}>},
    {"SingleValue<Handle<D3DMesh>>", &MetaStartupRegistration<MetaName{"SingleValue<Handle<D3DMesh>>"}>},
    {"KeyframedValue<Handle<Dlg>>", &MetaRegisterAtStartUp<KeyframedValue<Handle<Dlg>>>},
    {"CompressedKeys<Handle<Dlg>>", &MetaRegisterAtStartUp<CompressedKeys<Handle<Dlg>>>},
    {"SingleValue<Handle<Dlg>>", &MetaRegisterAtStartUp<SingleValue<Handle<Dlg>>>},
    {"KeyframedValue<Handle<Font>>", &MetaStartupRegistration<MetaName{"KeyframedValue<Handle<Font>>"}>},
    {"CompressedKeys<Handle<Font>>", &MetaStartupRegistration<MetaName{"CompressedKeys<Handle<Font>>"}>},
    {"SingleValue<Handle<Font>>", &MetaStartupRegistration<MetaName{"SingleValue<Handle<Font>>"}>},
    {"KeyframedValue<Handle<PhonemeTable>>", &MetaStartupRegistration<MetaName{"KeyframedValue<Handle<PhonemeTable>>"}>},
    {"CompressedKeys<Handle<PhonemeTable>>", &MetaStartupRegistration<MetaName{"CompressedKeys<Handle<PhonemeTable>>"}>},
    {"SingleValue<Handle<PhonemeTable>>", &MetaStartupRegistration<MetaName{"SingleValue<Handle<PhonemeTable>>"}>},
    {"KeyframedValue<Handle<PropertySet>>", &MetaRegisterAtStartUp<KeyframedValue<Handle<PropertySet>>>},
    {"CompressedKeys<Handle<PropertySet>>", &MetaRegisterAtStartUp<CompressedKeys<Handle<PropertySet>>>},
    {"SingleValue<Handle<PropertySet>>", &MetaRegisterAtStartUp<SingleValue<Handle<PropertySet>>>},
    {"KeyframedValue<Handle<SoundData>>", &MetaRegisterAtStartUp<KeyframedValue<Handle<SoundData>>>},
    {"CompressedKeys<Handle<SoundData>>", &MetaRegisterAtStartUp<CompressedKeys<Handle<SoundData>>>},
    {"SingleValue<Handle<SoundData>>", &MetaRegisterAtStartUp<SingleValue<Handle<SoundData>>>},
    {"KeyframedValue<Handle<SoundEventData>>", &MetaRegisterAtStartUp<KeyframedValue<Handle<SoundEventData>>>},
    {"CompressedKeys<Handle<SoundEventData>>", &MetaRegisterAtStartUp<CompressedKeys<Handle<SoundEventData>>>},
    {"SingleValue<Handle<SoundEventData>>", &MetaRegisterAtStartUp<SingleValue<Handle<SoundEventData>>>},
    {"KeyframedValue<Handle<SoundEventSnapshotData>>", &MetaRegisterAtStartUp<KeyframedValue<Handle<SoundEventSnapshotData>>>},
    {"CompressedKeys<Handle<SoundEventSnapshotData>>", &MetaRegisterAtStartUp<CompressedKeys<Handle<SoundEventSnapshotData>>>},
    {"SingleValue<Handle<SoundEventSnapshotData>>", &MetaRegisterAtStartUp<SingleValue<Handle<SoundEventSnapshotData>>>},
    {"KeyframedValue<Handle<SoundReverbDefinition>>", &MetaStartupRegistration<MetaName{"KeyframedValue<Handle<SoundReverbDefinition>>"}>},
    {"CompressedKeys<Handle<SoundReverbDefinition>>", &MetaStartupRegistration<MetaName{"CompressedKeys<Handle<SoundReverbDefinition>>"}>},
    {"SingleValue<Handle<SoundReverbDefinition>>", &MetaStartupRegistration<MetaName{"SingleValue<Handle<SoundReverbDefinition>>"}>},
    {"KeyframedValue<Handle<SoundBusSnapshot::Snapshot>>", &MetaStartupRegistration<MetaName{"KeyframedValue<Handle<SoundBusSnapshot::Snapshot>>"}>},
    {"CompressedKeys<Handle<SoundBusSnapshot::Snapshot>>", &MetaStartupRegistration<MetaName{"CompressedKeys<Handle<SoundBusSnapshot::Snapshot>>"}>},
    {"SingleValue<Handle<SoundBusSnapshot::Snapshot>>", &MetaStartupRegistration<MetaName{"SingleValue<Handle<SoundBusSnapshot::Snapshot>>"}>},
    {"KeyframedValue<Handle<SoundBusSnapshot::SnapshotSuite>>", &MetaStartupRegistration<MetaName{"KeyframedValue<Handle<SoundBusSnapshot::SnapshotSuite>>"}>},
    {"CompressedKeys<Handle<SoundBusSnapshot::SnapshotSuite>>", &MetaStartupRegistration<MetaName{"CompressedKeys<Handle<SoundBusSnapshot::SnapshotSuite>>"}>},
    {"SingleValue<Handle<SoundBusSnapshot::SnapshotSuite>>", &MetaStartupRegistration<MetaName{"SingleValue<Handle<SoundBusSnapshot::SnapshotSuite>>"}>},
    {"KeyframedValue<Handle<SoundAmbience::AmbienceDefinition>>", &MetaStartupRegistration<MetaName{"KeyframedValue<Handle<SoundAmbience::AmbienceDefinition>>"}>},
    {"CompressedKeys<Handle<SoundAmbience::AmbienceDefinition>>", &MetaStartupRegistration<MetaName{"CompressedKeys<Handle<SoundAmbience::AmbienceDefinition>>"}>},
    {"SingleValue<Handle<SoundAmbience::AmbienceDefinition>>", &MetaStartupRegistration<MetaName{"SingleValue<Handle<SoundAmbience::AmbienceDefinition>>"}>},
    {"KeyframedValue<Handle<ZqTexture>>", &MetaStartupRegistration<MetaName{"KeyframedValue<Handle<ZqTexture>>"}>},
    {"CompressedKeys<Handle<ZqTexture>>", &MetaStartupRegistration<MetaName{"CompressedKeys<Handle<ZqTexture>>"}>},
    {"SingleValue<Handle<ZqTexture>>", &MetaStartupRegistration<MetaName{"SingleValue<Handle<ZqTexture>>"}>},
    {"KeyframedValue<Handle<WalkBoxes>>", &MetaRegisterAtStartUp<KeyframedValue<Handle<WalkBoxes>>>},
    {"CompressedKeys<Handle<WalkBoxes>>", &MetaRegisterAtStartUp<CompressedKeys<Handle<WalkBoxes>>>},
    {"SingleValue<Handle<WalkBoxes>>", &MetaRegisterAtStartUp<SingleValue<Handle<WalkBoxes>>>},
    {"KeyframedValue<int>", &MetaRegisterAtStartUp<KeyframedValue<int>>},
    {"CompressedKeys<int>", &MetaRegisterAtStartUp<CompressedKeys<int>>},
    {"SingleValue<int>", &MetaRegisterAtStartUp<SingleValue<int>>},
    {"KeyframedValue<PhonemeKey>", &MetaStartupRegistration<MetaName{"KeyframedValue<PhonemeKey>"}>},
    {"CompressedKeys<PhonemeKey>", &MetaRegisterAtStartUp<CompressedKeys<PhonemeKey>>},
    {"SingleValue<PhonemeKey>", &MetaRegisterAtStartUp<SingleValue<PhonemeKey>>},
    {"KeyframedValue<Quaternion>", &MetaRegisterAtStartUp<KeyframedValue<Quaternion>>},
    {"CompressedKeys<Quaternion>", &MetaRegisterAtStartUp<CompressedKeys<Quaternion>>},
    {"SingleValue<Quaternion>", &MetaRegisterAtStartUp<SingleValue<Quaternion>>},
    {"KeyframedValue<ScriptEnum>", &MetaStartupRegistration<MetaName{"KeyframedValue<ScriptEnum>"}>},
    {"CompressedKeys<ScriptEnum>", &MetaStartupRegistration<MetaName{"CompressedKeys<ScriptEnum>"}>},
    {"SingleValue<ScriptEnum>", &MetaStartupRegistration<MetaName{"SingleValue<ScriptEnum>"}>},
    {"KeyframedValue<SoundEventName<0>>", &MetaStartupRegistration<MetaName{"KeyframedValue<SoundEventName<0>>"}>},
    {"CompressedKeys<SoundEventName<0>>", &MetaStartupRegistration<MetaName{"CompressedKeys<SoundEventName<0>>"}>},
    {"SingleValue<SoundEventName<0>>", &MetaStartupRegistration<MetaName{"SingleValue<SoundEventName<0>>"}>},
    {"KeyframedValue<SoundEventName<2>>", &MetaStartupRegistration<MetaName{"KeyframedValue<SoundEventName<2>>"}>},
    {"CompressedKeys<SoundEventName<2>>", &MetaStartupRegistration<MetaName{"CompressedKeys<SoundEventName<2>>"}>},
    {"SingleValue<SoundEventName<2>>", &MetaStartupRegistration<MetaName{"SingleValue<SoundEventName<2>>"}>},
    {"KeyframedValue<SoundEventName<1>>", &MetaStartupRegistration<MetaName{"KeyframedValue<SoundEventName<1>>"}>},
    {"CompressedKeys<SoundEventName<1>>", &MetaStartupRegistration<MetaName{"CompressedKeys<SoundEventName<1>>"}>},
    {"SingleValue<SoundEventName<1>>", &MetaStartupRegistration<MetaName{"SingleValue<SoundEventName<1>>"}>},
    {"KeyframedValue<String>", &MetaRegisterAtStartUp<KeyframedValue<String>>},
    {"CompressedKeys<String>", &MetaRegisterAtStartUp<CompressedKeys<String>>},
    {"SingleValue<String>", &MetaRegisterAtStartUp<SingleValue<String>>},
    {"KeyframedValue<Symbol>", &MetaRegisterAtStartUp<KeyframedValue<Symbol>>},
    {"CompressedKeys<Symbol>", &MetaRegisterAtStartUp<CompressedKeys<Symbol>>},
    {"SingleValue<Symbol>", &MetaRegisterAtStartUp<SingleValue<Symbol>>},
    {"KeyframedValue<ZqVertexBufferSample<ZqPositionSampleData, ZqHeapAllocator>>",
     &MetaStartupRegistration<MetaName{"KeyframedValue<ZqVertexBufferSample<ZqPositionSampleData,ZqHeapAllocator>>"}>},
    {"CompressedKeys<ZqVertexBufferSample<ZqPositionSampleData, ZqHeapAllocator>>",
     &MetaStartupRegistration<MetaName{"CompressedKeys<ZqVertexBufferSample<ZqPositionSampleData,ZqHeapAllocator>>"}>},
    {"SingleValue<ZqVertexBufferSample<ZqPositionSampleData, ZqHeapAllocator>>",
     &MetaStartupRegistration<MetaName{"SingleValue<ZqVertexBufferSample<ZqPositionSampleData,ZqHeapAllocator>>"}>},
    {"KeyframedValue<ZqVertexBufferSample<ZqNormalSampleData, ZqHeapAllocator>>",
     &MetaStartupRegistration<MetaName{"KeyframedValue<ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>>"}>},
    {"CompressedKeys<ZqVertexBufferSample<ZqNormalSampleData, ZqHeapAllocator>>",
     &MetaStartupRegistration<MetaName{"CompressedKeys<ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>>"}>},
    {"SingleValue<ZqVertexBufferSample<ZqNormalSampleData, ZqHeapAllocator>>",
     &MetaStartupRegistration<MetaName{"SingleValue<ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>>"}>},
    {"KeyframedValue<Transform>", &MetaRegisterAtStartUp<KeyframedValue<Transform>>},
    {"CompressedKeys<Transform>", &MetaRegisterAtStartUp<CompressedKeys<Transform>>},
    {"SingleValue<Transform>", &MetaRegisterAtStartUp<SingleValue<Transform>>},
    {"KeyframedValue<unsigned long long>", &MetaRegisterAtStartUp<KeyframedValue<unsigned long long>>},
    {"CompressedKeys<unsigned long long>", &MetaRegisterAtStartUp<CompressedKeys<unsigned long long>>},
    {"SingleValue<unsigned long long>", &MetaRegisterAtStartUp<SingleValue<unsigned long long>>},
    {"KeyframedValue<Vector3>", &MetaRegisterAtStartUp<KeyframedValue<Vector3>>},
    {"CompressedKeys<Vector3>", &MetaRegisterAtStartUp<CompressedKeys<Vector3>>},
    {"SingleValue<Vector3>", &MetaRegisterAtStartUp<SingleValue<Vector3>>},
    {"KeyframedValue<Polar>", &MetaRegisterAtStartUp<KeyframedValue<Polar>>},
    {"CompressedKeys<Polar>", &MetaRegisterAtStartUp<CompressedKeys<Polar>>},
    {"SingleValue<Polar>", &MetaRegisterAtStartUp<SingleValue<Polar>>},
    {"KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>",
     &MetaRegisterAtStartUp<KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>>},
    {"CompressedKeys<CompressedPathBlockingValue::CompressedPathInfoKey>", &MetaStartupRegistration<MetaName{"CompressedKeys<CompressedPathBlockingValue::CompressedPathInfoKey>"}>},
    {"SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>", &MetaStartupRegistration<MetaName{"SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>"}>},
};

const MetaStartupRow kArrays[] = {
    {"DCArray<bool>", &MetaRegisterAtStartUp<DCArray<bool>>},
    {"DCArray<Color>", &MetaRegisterAtStartUp<DCArray<Color>>},
    {"DCArray<DCArray<PropertySet> >", &MetaRegisterAtStartUp<DCArray<DCArray<PropertySet> >>},
    {"DCArray<DCArray<String> >", &MetaRegisterAtStartUp<DCArray<DCArray<String> >>},
    {"DCArray<DlgNodeInstanceSequence::ElemInstanceData>", &MetaStartupRegistration<MetaName{"DCArray<DlgNodeInstanceSequence::ElemInstanceData>"}>},
    {"DCArray<DlgNodeInstanceParallel::ElemInstanceData>", &MetaStartupRegistration<MetaName{"DCArray<DlgNodeInstanceParallel::ElemInstanceData>"}>},
    {"DCArray<float>", &MetaRegisterAtStartUp<DCArray<float>>},
    {"DCArray<FileName<SoundEventBankDummy> >", &MetaStartupRegistration<MetaName{"DCArray<FileName<SoundEventBankDummy>>"}>},
    {"DCArray<Handle<AnimOrChore> >", &MetaRegisterAtStartUp<DCArray<Handle<AnimOrChore> >>},
    {"DCArray<Handle<AudioData> >", &MetaRegisterAtStartUp<DCArray<Handle<AudioData> >>},
    {"DCArray<Handle<SoundData> >", &MetaStartupRegistration<MetaName{"DCArray<Handle<SoundData>>"}>},
    {"DCArray<Handle<Chore> >", &MetaRegisterAtStartUp<DCArray<Handle<Chore> >>},
    {"DCArray<Handle<D3DMesh> >", &MetaStartupRegistration<MetaName{"DCArray<Handle<D3DMesh>>"}>},
    {"DCArray<Handle<PropertySet> >", &MetaRegisterAtStartUp<DCArray<Handle<PropertySet> >>},
    {"DCArray<Handle<Rules> >", &MetaRegisterAtStartUp<DCArray<Handle<Rules> >>},
    {"DCArray<Handle<Scene> >", &MetaRegisterAtStartUp<DCArray<Handle<Scene> >>},
    {"DCArray<Handle<ZqTexture> >", &MetaStartupRegistration<MetaName{"DCArray<Handle<ZqTexture>>"}>},
    {"DCArray<HandleLock<Scene> >", &MetaRegisterAtStartUp<DCArray<HandleLock<Scene>>>},
    {"DCArray<Map<String, String> >", &MetaRegisterAtStartUp<DCArray<Map<String, String> >>},
    {"DCArray<int>", &MetaRegisterAtStartUp<DCArray<int>>},
    {"DCArray<Procedural_LookAt::Constraint>", &MetaRegisterAtStartUp<DCArray<Procedural_LookAt::Constraint>>},
    {"DCArray<PropertySet>", &MetaRegisterAtStartUp<DCArray<PropertySet>>},
    {"DCArray<String>", &MetaRegisterAtStartUp<DCArray<String>>},
    {"DCArray<Symbol>", &MetaRegisterAtStartUp<DCArray<Symbol>>},
    {"DCArray<ZqToonGradientRegion>", &MetaStartupRegistration<MetaName{"DCArray<ZqToonGradientRegion>"}>},
    {"DCArray<unsigned char>", &MetaRegisterAtStartUp<DCArray<unsigned char>>},
    {"DCArray<Vector3>", &MetaRegisterAtStartUp<DCArray<Vector3>>},
    {"DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>", &MetaRegisterAtStartUp<DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>>},
};

const MetaStartupRow kLists[] = {
    {"List<bool>", &MetaRegisterAtStartUp<List<bool>>},
    {"List<Color>", &MetaRegisterAtStartUp<List<Color>>},
    {"List<DCArray<String> >", &MetaRegisterAtStartUp<List<DCArray<String> >>},
    {"List<List<Symbol> >", &MetaRegisterAtStartUp<List<List<Symbol> >>},
    {"List<float>", &MetaRegisterAtStartUp<List<float>>},
    {"List<Handle<AnimOrChore> >", &MetaRegisterAtStartUp<List<Handle<AnimOrChore> >>},
    {"List<Handle<AudioData> >", &MetaRegisterAtStartUp<List<Handle<AudioData> >>},
    {"List<Handle<SoundData> >", &MetaStartupRegistration<MetaName{"List<Handle<SoundData>>"}>},
    {"List<Handle<Chore> >", &MetaRegisterAtStartUp<List<Handle<Chore> >>},
    {"List<Handle<D3DMesh> >", &MetaStartupRegistration<MetaName{"List<Handle<D3DMesh>>"}>},
    {"List<Handle<PropertySet> >", &MetaRegisterAtStartUp<List<Handle<PropertySet> >>},
    {"List<Handle<Rules> >", &MetaRegisterAtStartUp<List<Handle<Rules> >>},
    {"List<Handle<Scene> >", &MetaRegisterAtStartUp<List<Handle<Scene> >>},
    {"List<Handle<ZqTexture> >", &MetaStartupRegistration<MetaName{"List<Handle<ZqTexture>>"}>},
    {"List<HandleLock<Scene> >", &MetaRegisterAtStartUp<List<HandleLock<Scene>>>},
    {"List<List<PropertySet> >", &MetaRegisterAtStartUp<List<List<PropertySet> >>},
    {"List<Map<String, String> >", &MetaRegisterAtStartUp<List<Map<String, String> >>},
    {"List<int>", &MetaRegisterAtStartUp<List<int>>},
    {"List<PropertySet>", &MetaRegisterAtStartUp<List<PropertySet>>},
    {"List<String>", &MetaRegisterAtStartUp<List<String>>},
    {"List<ZqToonGradientRegion>", &MetaStartupRegistration<MetaName{"List<ZqToonGradientRegion>"}>},
    {"List<unsigned int>", &MetaRegisterAtStartUp<List<unsigned int>>},
    {"List<Vector3>", &MetaRegisterAtStartUp<List<Vector3>>},
};

const MetaStartupRow kMaps[] = {
    {"Map<String, DCArray<unsigned char> >", &MetaRegisterAtStartUp<Map<String, DCArray<unsigned char> >>},
    {"Map<DlgObjID, int, DlgObjIDLess>", &MetaRegisterAtStartUp<Map<DlgObjID, int, DlgObjIDLess>>},
    {"Map<FontTool::EnumLanguageSet, DCArray<FontConfig> >",
     &MetaStartupRegistration<MetaName{"Map<FontTool::EnumLanguageSet,DCArray<FontConfig>,std::less<FontTool::EnumLanguageSet>>"}>},
    {"Map<int, int>", &MetaRegisterAtStartUp<Map<int, int>>},
    {"Map<int, LanguageResource>", &MetaRegisterAtStartUp<Map<int, LanguageResource>>},
    {"Map<int, String>", &MetaRegisterAtStartUp<Map<int, String>>},
    {"Map<int, Symbol>", &MetaRegisterAtStartUp<Map<int, Symbol>>},
    {"Map<int, String>", &MetaRegisterAtStartUp<Map<int, String>>},
    {"Map<int, PropertySet>", &MetaRegisterAtStartUp<Map<int, PropertySet>>},
    {"Map<String, AnimOrChore>", &MetaRegisterAtStartUp<Map<String, AnimOrChore>>},
    {"Map<String, bool>", &MetaRegisterAtStartUp<Map<String, bool>>},
    {"Map<String, float>", &MetaRegisterAtStartUp<Map<String, float>>},
    {"Map<String, int>", &MetaRegisterAtStartUp<Map<String, int>>},
    {"Map<String, Map<String, DCArray<String> > >", &MetaRegisterAtStartUp<Map<String, Map<String, DCArray<String> > >>},
    {"Map<String, PhonemeTable::PhonemeEntry>", &MetaRegisterAtStartUp<Map<String, PhonemeTable::PhonemeEntry>>},
    {"Map<String, PropertySet>", &MetaRegisterAtStartUp<Map<String, PropertySet>>},
    {"Map<String, Set<Symbol> >", &MetaRegisterAtStartUp<Map<String, Set<Symbol> >>},
    {"Map<String, String>", &MetaRegisterAtStartUp<Map<String, String>>},
    {"Map<String, StyleGuideRef>", &MetaRegisterAtStartUp<Map<String, StyleGuideRef>>},
    {"Map<Symbol, bool>", &MetaRegisterAtStartUp<Map<Symbol, bool>>},
    {"Map<Symbol, int>", &MetaRegisterAtStartUp<Map<Symbol, int>>},
    {"Map<Symbol, PhonemeTable::PhonemeEntry>", &MetaRegisterAtStartUp<Map<Symbol, PhonemeTable::PhonemeEntry>>},
    {"Map<Symbol, Symbol>", &MetaRegisterAtStartUp<Map<Symbol, Symbol>>},
    {"Map<Symbol, String>", &MetaRegisterAtStartUp<Map<Symbol, String>>},
    {"Map<String, DCArray<String> >", &MetaRegisterAtStartUp<Map<String, DCArray<String> >>},
    {"Map<String, Vector3>", &MetaRegisterAtStartUp<Map<String, Vector3>>},
    {"Map<String, PropertySet>", &MetaRegisterAtStartUp<Map<String, PropertySet>>},
    {"Map<String, Handle<PropertySet> >", &MetaRegisterAtStartUp<Map<String, Handle<PropertySet> >>},
    {"Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData> > >", &MetaStartupRegistration<MetaName{"Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,std::less<SoundFootsteps::EnumMaterial>>"}>},
    {"Map<Symbol, FootSteps::FootstepBank>", &MetaRegisterAtStartUp<Map<Symbol, FootSteps::FootstepBank>>},
    {"Map<Symbol, Footsteps2::FootstepBank>", &MetaRegisterAtStartUp<Map<Symbol, Footsteps2::FootstepBank>>},
    {"Map<Symbol, WalkPath>", &MetaRegisterAtStartUp<Map<Symbol, WalkPath>>},
    // Language resources keyed by id: an unsigned 32-bit key, as the language database holds them.
    {"Map<unsigned long, LanguageRes>", &MetaRegisterAtStartUp<Map<unsigned int, LanguageRes>>},
    // Glyphs by character code: an unsigned 32-bit key, under the name the stored data gives it.
    {"Map<unsigned long, Font::GlyphInfo>",
     &MetaStartupRegistration<MetaName{"Map<unsigned long,Font::GlyphInfo,std::less<unsigned long>>"}>},
    {"Map<unsigned int, Set<Symbol> >", &MetaRegisterAtStartUp<Map<unsigned int, Set<Symbol> >>},
    {"Map<Symbol, SoundBankWaveMapEntry>", &MetaRegisterAtStartUp<Map<Symbol, SoundBankWaveMapEntry>>},
    {"Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes>",
     &MetaRegisterAtStartUp<Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes>>},
    {"Map<Symbol, PreloadPackage::ResourceSeenTimes>", &MetaRegisterAtStartUp<Map<Symbol, PreloadPackage::ResourceSeenTimes>>},
    {"Map<String, Set<Symbol> >", &MetaRegisterAtStartUp<Map<String, Set<Symbol> >>},
    {"Map<String, Set<Symbol>, StringCompareCaseInsensitive>", &MetaRegisterAtStartUp<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>},
};

const MetaStartupRow kSets[] = {
    {"Set<Symbol>", &MetaRegisterAtStartUp<Set<Symbol>>},
    {"Set<FileName<SoundEventBankDummy> >", &MetaStartupRegistration<MetaName{"Set<FileName<SoundEventBankDummy>,std::less<FileName<SoundEventBankDummy>>>"}>},
    {"Set<int>", &MetaRegisterAtStartUp<Set<int>>},
    {"Set<String>", &MetaRegisterAtStartUp<Set<String>>},
    {"Set<Symbol>", &MetaRegisterAtStartUp<Set<Symbol>>},
    {"Set<Color>", &MetaRegisterAtStartUp<Set<Color>>},
};

}  // namespace

void Meta::Initialize3() { MetaStartup::Run("Meta::Initialize3", "1", kValueTracks); }

// The containers in four groups: arrays, lists, maps, sets. A container listed twice costs one flag test
// the second time.
void Meta::Initialize4() {
    MetaStartup::Run("Meta::Initialize4", "1", kArrays);
    MetaStartup::Run("Meta::Initialize4", "2", kLists);
    MetaStartup::Run("Meta::Initialize4", "3", kMaps);
    MetaStartup::Run("Meta::Initialize4", "4", kSets);
}

std::span<const MetaStartupRow> MetaStartup::ValueTracks() { return kValueTracks; }

std::span<const MetaStartupRow> MetaStartup::Containers(int group) {
    switch (group) {
        case 0: return kArrays;
        case 1: return kLists;
        case 2: return kMaps;
        case 3: return kSets;
        default: return {};
    }
}
