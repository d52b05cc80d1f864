// Reads arbitrary bytes as one of the sound setting resources (the first byte picks the type, the rest is
// its meta stream), then writes what was read and reads that back. Damaged input must fail the read, never
// crash, hang or allocate without bound; what the engine writes must read back equal.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes one example of each type there.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "sound/AudioData.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundBankWaveMap.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundEventName.h"
#include "sound/SoundReverbDefinition.h"

namespace {

// Reads T from the stream, writes it again and reads the copy; `same` compares the two.
template <class T, class Same>
void ReadWriteRead(MetaStream& in, Same same) {
    T value;
    if (SerializeObject(value, in) != eMetaOpResultSuccess) return;
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(value, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    T copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(same(value, copy));
}

bool SameFloat(float a, float b) {
    return !(a < b) && !(a > b);
}

// One example per type, behind its type byte.
template <class T>
void WriteSeed(const char* folder, const char* name, uint8_t type, T& value) {
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(value, result);
    if (!file) return;
    const std::string bytes = StreamBytes(file);
    if (bytes.empty()) return;
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << static_cast<char>(type) << bytes;
}

void WriteSoundSettingReadSeeds(const char* folder) {
    SoundBusSnapshot::Snapshot snapshot;
    snapshot.mBusVolumes[Symbol("music")] = 0.5f;
    snapshot.mBusVolumes[Symbol("voice")] = 1.0f;
    WriteSeed(folder, "bussnapshot", 0, snapshot);
    SoundBusSnapshot::SnapshotSuite suite;
    suite.mSnapshotMap[Symbol("combat")] = Symbol("combat.bussnapshot");
    WriteSeed(folder, "snapshotsuite", 1, suite);
    SoundReverbDefinition reverb(7);
    WriteSeed(folder, "reverb", 2, reverb);
    SoundAmbience::AmbienceDefinition ambience;
    ambience.mEvents.Push_Back(SoundAmbience::EventContext());
    ambience.mEvents[0].mEventname.mEventGuid = Symbol("{wind}");
    WriteSeed(folder, "ambience", 3, ambience);
    SoundEventBankMap banks;
    banks.mBankMap[String("Level")].Push_Back(String("Music"));
    banks.mbLoadAllBanksGlobally = true;
    WriteSeed(folder, "soundeventbankmap", 4, banks);
    DCArray<FileName<SoundEventBankDummy>> files;
    files.Push_Back(FileName<SoundEventBankDummy>(Symbol("Music.bank")));
    WriteSeed(folder, "bank_names", 5, files);
    SoundReverbPreset preset(9);
    WriteSeed(folder, "preset", 6, preset);
    AudioData audio;
    audio.mFilename = "line.aud";
    WriteSeed(folder, "audiodata", 7, audio);
    SoundEventName<2> name(Symbol("{dialog}"));
    WriteSeed(folder, "event_name", 8, name);
    SoundBankWaveMap waves;
    waves.mWaveMap[Symbol("42.wav")].fLengthSeconds = 2.5f;
    waves.mWaveMap[Symbol("42.wav")].strFileName = "42.wav";
    WriteSeed(folder, "bankwavemap", 9, waves);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartPropertySetReading, WriteSoundSettingReadSeeds);
    if (size == 0) return 0;
    MetaStream in;
    if (!AttachInput(in, "fuzz.sound", data + 1, size - 1)) return 0;
    switch (data[0] % 10) {
        case 0:
            ReadWriteRead<SoundBusSnapshot::Snapshot>(in, [](const auto& a, const auto& b) {
                return SameFloat(a.mfFadeTime, b.mfFadeTime) && a.mBusVolumes.size() == b.mBusVolumes.size();
            });
            break;
        case 1:
            ReadWriteRead<SoundBusSnapshot::SnapshotSuite>(in, [](const auto& a, const auto& b) {
                return a.mSnapshotMap.size() == b.mSnapshotMap.size();
            });
            break;
        case 2:
            ReadWriteRead<SoundReverbDefinition>(in, [](const auto& a, const auto& b) {
                // Not-a-number fields compare equal to themselves here; the runtime record of any values is
                // built.
                a.GetRuntimeProperties();
                SoundReverbDefinition::Lerp(a, b, 0.5f);
                return a == b;
            });
            break;
        case 3:
            ReadWriteRead<SoundAmbience::AmbienceDefinition>(
                in, [](const auto& a, const auto& b) { return a == b; });
            break;
        case 4:
            ReadWriteRead<SoundEventBankMap>(in, [](const auto& a, const auto& b) {
                return a.mbLoadAllBanksGlobally == b.mbLoadAllBanksGlobally &&
                       a.mBankMap.size() == b.mBankMap.size();
            });
            break;
        case 5:
            ReadWriteRead<DCArray<FileName<SoundEventBankDummy>>>(in, [](const auto& a, const auto& b) {
                if (a.GetSize() != b.GetSize()) return false;
                for (int i = 0; i < a.GetSize(); ++i)
                    if (!(a[i] == b[i])) return false;
                return true;
            });
            break;
        case 6:
            ReadWriteRead<SoundReverbPreset>(in, [](const auto& a, const auto& b) {
                SoundReverbDefinition{a};  // any number, in the table or not
                return a.mPreset == b.mPreset;
            });
            break;
        case 7:
            ReadWriteRead<AudioData>(in,
                                     [](const auto& a, const auto& b) { return a.mFilename == b.mFilename; });
            break;
        case 9:
            ReadWriteRead<SoundBankWaveMap>(in, [](const auto& a, const auto& b) {
                if (a.mWaveMap.size() != b.mWaveMap.size()) return false;
                for (auto i = a.mWaveMap.begin(), j = b.mWaveMap.begin(); i != a.mWaveMap.end(); ++i, ++j)
                    if (!(i->first == j->first) || !SameFloat(i->second.fLengthSeconds, j->second.fLengthSeconds) ||
                        !(i->second.strFileName == j->second.strFileName))
                        return false;
                return true;
            });
            break;
        default:
            ReadWriteRead<SoundEventName<2>>(in,
                                             [](const auto& a, const auto& b) { return a.Equivalent(b); });
            break;
    }
    return 0;
}
