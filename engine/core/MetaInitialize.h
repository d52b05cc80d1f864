#pragma once

#include <span>

class MetaClassDescription;

// Start-up registration of reflected types. A description is built the first time code asks for it, but
// loading starts from data: a meta stream names a class by the hash of its type name, a file's extension
// selects its type, a property set names a value's type by hash. Meta::Initialize makes every type that
// stored data may name exist before anything is loaded; the engine start-up calls it once per start.
//
// Each list below is one table of rows in a fixed order. A row whose type has not been built yet keeps
// its place with a null registration: it is passed over and shows as a hook in the start-up steps
// (EngineSteps sections "Meta::Initialize", "Meta::Initialize2", "Meta::Initialize3",
// "Meta::Initialize4"). The registration itself stays with each type; a row only calls it.
namespace Meta {

// The intrinsic operation installers, the type list, then Initialize2, Initialize3 and Initialize4.
void Initialize();
// Every resource type with its handle type (and the handle's animation mixer operation).
void Initialize2();
// The keyframed, compressed and single value tracks of every animated value type.
void Initialize3();
// The container instantiations that stored data uses.
void Initialize4();

}  // namespace Meta

// One row of a start-up list: the type's name as the list gives it and the call that registers the type
// and answers its description (null: passed over and recorded as a hook; no row has one).
struct MetaStartupRow {
    const char* mpName;
    MetaClassDescription* (*mpRegister)();
};

// One row of the resource list: the type X, the step that installs the animation mixer operation on
// Handle<X> (its name and its call), and the call that registers X and Handle<X> and answers X's
// description. A null call would be passed over and recorded as a hook (no row has one).
struct MetaStartupResourceRow {
    const char* mpName;
    const char* mpMixerInstallName;
    MetaClassDescription* (*mpRegister)();
    void (*mpInstallMixer)();
};

// One intrinsic operation installer.
struct MetaStartupInstallerRow {
    const char* mpName;
    void (*mpInstall)();
};

// The lists, in their order (for the tests and tools that check what start-up registers).
namespace MetaStartup {
// Runs the rows in order, recording each as a step of `section` (a row without a call as a hook).
void Run(const char* section, const char* step, std::span<const MetaStartupRow> rows);
std::span<const MetaStartupInstallerRow> Installers();
// The mixer creation installers (core/MetaInitializeMixers.cpp): of the value kinds (the animation
// folder's installer, then the kinds of higher folders), and of Handle<X> for each built resource type X.
void InstallAnimMixerCreation();
// The same for the computed value creation (the animation folder's installer, then PhonemeKey's).
void InstallComputedValueCreation();
template <class X>
void InstallHandleAnimMixer();
std::span<const MetaStartupRow> TypeList();
std::span<const MetaStartupResourceRow> ResourceTypes();
std::span<const MetaStartupRow> ValueTracks();
// The four groups of containers, in order: DCArray, List, Map, Set.
std::span<const MetaStartupRow> Containers(int group);
}  // namespace MetaStartup

// Defines MetaStartup::InstallHandleAnimMixer<X>: installs the animation mixer creation of Handle<X>. The
// definition needs MetaOperations<Handle<X>> (animation/AnimationMixer.h) and X's own header; a resource type
// above this folder defines it beside its description.
#define VH_DEFINE_HANDLE_ANIM_MIXER(X)                \
    template <>                                       \
    void MetaStartup::InstallHandleAnimMixer<X>() {   \
        MetaOperations<Handle<X>>::Install();         \
    }
