#include "audio/SoundSystemSharedData.h"

#include <cstdio>

namespace SoundSystemInternal::Shared {

namespace {

const SoundBankWaveMapEntry* FindWaveInLoadedMaps(const std::set<Context::LoadedSoundBankWaveMap>& maps,
                                                  const Symbol& waveKey) {
    for (const Context::LoadedSoundBankWaveMap& loaded : maps) {
        if (!loaded.mpWaveMap) continue;
        auto at = loaded.mpWaveMap->mWaveMap.find(waveKey);
        if (at != loaded.mpWaveMap->mWaveMap.end()) return &at->second;
    }
    return nullptr;
}

}  // namespace

const SoundBankWaveMapEntry* Context::FindSoundBankEntry(const Symbol& bank, const Symbol& waveKey) const {
    if (bank != Symbol()) {
        auto at = mLoadedSoundBankWaveMaps.find(bank);
        if (at != mLoadedSoundBankWaveMaps.end())
            if (const SoundBankWaveMapEntry* entry = FindWaveInLoadedMaps(at->second, waveKey)) return entry;
    }
    for (const auto& [owner, maps] : mLoadedSoundBankWaveMaps)
        if (const SoundBankWaveMapEntry* entry = FindWaveInLoadedMaps(maps, waveKey)) return entry;
    return nullptr;
}

Symbol Context::GetWaveBankMapKey(uint32_t id) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", id);
    return Symbol(digits).AsConcat(".wav");
}

}  // namespace SoundSystemInternal::Shared
