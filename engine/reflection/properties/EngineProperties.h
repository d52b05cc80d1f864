#pragma once

#include <atomic>

#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

// The engine core's property sets as the folders below the core reach them: the master preferences and
// the runtime sets that saves keep. The core installs both getters during static initialisation of the
// files that own those sets (GameEnginePrefs.cpp, SaveLoadManager.cpp), so they are present in every
// program that has that code; without it there are no preferences (null) and no runtime sets (an empty
// handle), as in an engine that has not started.
class EngineProperties {
public:
    using PreferencesGetter = PropertySet* (*)();
    using RuntimePropertiesGetter = Handle<PropertySet> (*)(const Symbol& name);

    // The master preferences (GameEngine::GetPreferences); null when there are none.
    static PropertySet* GetPreferences() {
        const PreferencesGetter getter = sPreferences.load(std::memory_order_acquire);
        return getter != nullptr ? getter() : nullptr;
    }
    // The runtime property set of that name, made when missing (SaveLoadManager::GetRuntimeProperties).
    static Handle<PropertySet> GetRuntimeProperties(const Symbol& name) {
        const RuntimePropertiesGetter getter = sRuntimeProperties.load(std::memory_order_acquire);
        return getter != nullptr ? getter(name) : Handle<PropertySet>();
    }

    static void InstallPreferencesGetter(PreferencesGetter getter) {
        sPreferences.store(getter, std::memory_order_release);
    }
    static void InstallRuntimePropertiesGetter(RuntimePropertiesGetter getter) {
        sRuntimeProperties.store(getter, std::memory_order_release);
    }

private:
    static constinit inline std::atomic<PreferencesGetter> sPreferences{nullptr};
    static constinit inline std::atomic<RuntimePropertiesGetter> sRuntimeProperties{nullptr};
};
