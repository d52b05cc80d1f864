#include "localization/LocalizationRegistry.h"

#include "localization/LocalizeInfo.h"

const String LocalizationRegistry::sMasterRegistryName("MasterLocalizationRegistry.locreg");

void LocalizationRegistry::Clear() {
    mFlagIndexMap.clear();
    mFlagIndexMapReverse.clear();
}

Handle<LocalizationRegistry> LocalizationRegistry::GetMasterLocReg() {
    Handle<LocalizationRegistry> handle;
    handle = Symbol(sMasterRegistryName);
    return handle;
}

int LocalizationRegistry::LocalizationToFlagIndex(const Symbol& name) const {
    const auto found = mFlagIndexMap.find(name);
    return found != mFlagIndexMap.end() ? found->second : -1;
}

Symbol LocalizationRegistry::FlagIndexToLocalization(int index) const {
    const auto found = mFlagIndexMapReverse.find(index);
    return found != mFlagIndexMapReverse.end() ? found->second : Symbol();
}

int LocalizationRegistry::Register(const Symbol& name) {
    bool used[LocalizeInfo::msLocalizationIndexRange.max + 1] = {};
    for (const auto& [key, index] : mFlagIndexMap) {
        if (index >= LocalizeInfo::msLocalizationIndexRange.min && index <= LocalizeInfo::msLocalizationIndexRange.max)
            used[index] = true;
    }
    for (int j = LocalizeInfo::msLocalizationIndexRange.min; j <= LocalizeInfo::msLocalizationIndexRange.max; ++j) {
        if (used[j]) continue;
        mFlagIndexMap[name] = j;
        mFlagIndexMapReverse[j] = name;
        return j;
    }
    return -1;
}

void LocalizationRegistry::RemoveIndex(int index) {
    for (auto it = mFlagIndexMap.begin(); it != mFlagIndexMap.end(); ++it) {
        if (it->second == index) {
            mFlagIndexMap.erase(it);
            break;
        }
    }
    mFlagIndexMapReverse.erase(index);
}

bool LocalizationRegistry::EnsureSuperset(const LocalizationRegistry& other, bool& changed) {
    bool all = true;
    for (const auto& [name, index] : other.mFlagIndexMap) {
        if (IsRegistered(name)) continue;
        if (Register(name) == -1)
            all = false;
        else
            changed = true;
    }
    return all;
}

void LocalizationRegistry::GetRegistryNames(Set<Symbol>& names) const {
    for (const auto& [name, index] : mFlagIndexMap) names.insert(name);
}

bool LocalizationRegistry::IsConsistent() const {
    if (mFlagIndexMap.size() != mFlagIndexMapReverse.size()) return false;
    for (const auto& [name, index] : mFlagIndexMap) {
        if (index < LocalizeInfo::msLocalizationIndexRange.min || index > LocalizeInfo::msLocalizationIndexRange.max)
            return false;
        const auto back = mFlagIndexMapReverse.find(index);
        if (back == mFlagIndexMapReverse.end() || back->second != name) return false;
    }
    return true;
}
