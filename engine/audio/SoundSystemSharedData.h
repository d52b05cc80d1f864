#pragma once
// The sound data both threads read: the wave maps of the loaded dialog banks, and the rules that turn a
// dialog line into a wave-bank key. The game thread changes the tables only while the audio thread is
// parked by a Synchronize; both threads read them without a lock at any other time.

#include <cstdint>
#include <map>
#include <set>

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "sound/SoundBankWaveMap.h"

namespace SoundSystemInternal::Shared {

class Context {
public:
    // One loaded wave map and the bank it belongs to; a set keeps one per bank. Copies share the map.
    struct LoadedSoundBankWaveMap {
        Ptr<SoundBankWaveMap> mpWaveMap;  // may be null
        Symbol mBank;

        bool operator<(const LoadedSoundBankWaveMap& other) const { return mBank < other.mBank; }
    };

    void Initialize() {}

    // The entry of `waveKey`: first in the wave maps listed under `bank` (when not empty), then in every
    // list in key order. Null when no map holds the key. Valid until the tables next change.
    const SoundBankWaveMapEntry* FindSoundBankEntry(const Symbol& bank, const Symbol& waveKey) const;

    static Symbol GetWaveBankMapKey(const Symbol& name) { return name; }
    // The symbol of the id in decimal followed by ".wav".
    static Symbol GetWaveBankMapKey(uint32_t id);
    // `name` when it is not empty, else the key of the id.
    static Symbol GetWaveBankMapKey(const Symbol& name, uint32_t id) {
        return name == Symbol() ? GetWaveBankMapKey(id) : name;
    }

    std::map<Symbol, std::set<LoadedSoundBankWaveMap>> mLoadedSoundBankWaveMaps;
};

}  // namespace SoundSystemInternal::Shared
