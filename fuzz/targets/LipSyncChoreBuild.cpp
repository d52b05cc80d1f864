// Bakes a fuzzed phoneme track into a lip-sync chore. The input: the line's length (a float), then records of
// 21 bytes: a key's time, fade-in, hold, fade-out and target (floats) and its phoneme (a byte, an index into
// the twelve phonemes and a few the table lacks). Whatever the numbers (negative, huge, NaN, out of order),
// the chore's contribution keys are finite and in time order, and no key at or after the line's end adds a
// resource.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example inputs there.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "acting/CompressedPhonemeKeys.h"
#include "acting/LipSync2.h"
#include "acting/PhonemeKeyAnimation.h"
#include "animation/Animation.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "foundation/EngineConstants.h"
#include "scene/Agent.h"

namespace {

constexpr size_t kRecordBytes = 21;
constexpr int kMaxKeys = 512;

const MetaClassDescription* ClipType() { return MetaClassDescription_Typed<Animation>::GetMetaClassDescription(); }
const MetaClassDescription* TableType() { return MetaClassDescription_Typed<PhonemeTable>::GetMetaClassDescription(); }

float ReadFloat(const uint8_t* p) {
    float value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

Symbol PhonemeOf(uint8_t index) {
    if (index < CompressedPhonemeKeys::kNumDefaultPhonemes) return CompressedPhonemeKeys::smDefaultPhonemes[index];
    return Symbol(index % 2 == 0 ? "QQ" : "ZZ");
}

// A table in the cache with a clip for every phoneme but "I", so that some keys name a phoneme without
// anything to show.
Handle<PhonemeTable> MakeTable() {
    auto* table = static_cast<PhonemeTable*>(TableType()->New());
    HandleBase handle =
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("fuzz.ptable")), table, TableType());
    for (int i = 0; i < PhonemeTable::kNumDefaultPhonemes; ++i) {
        if (i == 2) continue;
        const String name = String(CompressedPhonemeKeys::smDefaultPhonemes[i].CRCAsCstr()) + ".anm";
        auto* clip = static_cast<Animation*>(ClipType()->New());
        clip->mName = Symbol(name);
        clip->mLength = 1.0f;
        HandleBase clipHandle =
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), clip, ClipType());
        table->AddPhonemeAnimation(CompressedPhonemeKeys::smDefaultPhonemes[i], Handle<Animation>(clipHandle));
    }
    return Handle<PhonemeTable>(handle);
}

void PutFloat(std::string& bytes, float value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
}

void WriteLipSyncSeeds(const char* folder) {
    struct Seed {
        const char* mpName;
        float mLength;
        std::vector<std::vector<float>> mKeys;  // time, fade-in, hold, fade-out, target, phoneme
    } seeds[] = {
        {"line_plain", 3.0f, {{0.0f, 0.1f, 0.2f, 0.1f, 1.0f, 0}, {0.5f, 0.05f, 0.1f, 0.05f, 0.8f, 5}, {1.0f, 0.1f, 0.3f, 0.1f, 2.0f, 11}}},
        {"line_past_end", 1.2f, {{1.0f, 0.1f, 0.2f, 0.1f, 0.5f, 1}, {1.3f, 0.1f, 0.1f, 0.1f, 1.0f, 3}}},
        {"line_zero_span", 1.0f, {{2.0f, 0.0f, 0.0f, 0.0f, 1.0f, 4}, {0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 13}}},
        {"line_unordered", 4.0f, {{2.0f, 0.1f, 0.1f, 0.1f, 1.0f, 6}, {0.5f, -0.3f, 0.2f, 5.0f, -1.0f, 2}}},
    };
    for (const Seed& seed : seeds) {
        std::string bytes;
        PutFloat(bytes, seed.mLength);
        for (const auto& key : seed.mKeys) {
            for (int i = 0; i < 5; ++i) PutFloat(bytes, key[static_cast<size_t>(i)]);
            bytes.push_back(static_cast<char>(key[5]));
        }
        std::ofstream(std::string(folder) + "/" + seed.mpName, std::ios::binary) << bytes;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        },
        WriteLipSyncSeeds);
    if (size < 4) return 0;
    Handle<PhonemeTable> table = MakeTable();
    const float length = ReadFloat(data);
    auto* track = new KeyframedValue<PhonemeKey>();
    track->mName = kPropKeyPhoneme;
    track->mFlags = AnimationValueInterfaceBase::eTypeProperty << 24;
    for (size_t at = 4; at + kRecordBytes <= size && track->mSamples.GetSize() < kMaxKeys; at += kRecordBytes) {
        auto* sample = track->mSamples.Push_Back();
        sample->mTime = ReadFloat(data + at);
        sample->mValue.mPhoneme = PhonemeOf(data[at + 20]);
        sample->mValue.mFadeInTime = ReadFloat(data + at + 4);
        sample->mValue.mHoldTime = ReadFloat(data + at + 8);
        sample->mValue.mFadeOutTime = ReadFloat(data + at + 12);
        sample->mValue.mTargetContribution = ReadFloat(data + at + 16);
    }
    auto* line = static_cast<Animation*>(ClipType()->New());
    line->mName = Symbol("fuzz_line.anm");
    line->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(track));
    HandleBase lineHandle =
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("fuzz_line.anm")), line, ClipType());

    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(length);
    LipSync2::PhonemeAnimationData lineData;
    lineData.Setup(Ptr<Agent>(), controller, Handle<Animation>(lineHandle));
    Map<String, String> remap;
    Handle<Chore> built = lineData.CreateLipSyncChore(table, remap);
    if (Chore* chore = built.GetObject()) {
        int keys = 0;
        for (int i = 0; i < track->mSamples.GetSize(); ++i) {
            const float t = track->mSamples[i].mTime;
            const bool inLine = std::isfinite(t) && !(length > 0.0f && t >= length);
            if (inLine && track->mSamples[i].mValue.mPhoneme != CompressedPhonemeKeys::smDefaultPhonemes[11]) ++keys;
        }
        Check(chore->GetNumResources() == keys + 1);
        for (int r = 0; r < chore->GetNumResources(); ++r) {
            Ptr<AnimationValueInterfaceBase> value =
                chore->GetResource(r)->GetControlValue(ChoreResource::kValueContribution, 0);
            if (!value) continue;
            auto* curve = static_cast<KeyframedValue<float>*>(value.get());
            for (int k = 0; k < curve->mSamples.GetSize(); ++k) {
                const auto& sample = curve->mSamples[k];
                Check(std::isfinite(sample.mTime) && std::isfinite(sample.mValue));
                if (k > 0) Check(sample.mTime >= curve->mSamples[k - 1].mTime);
                Check(!(sample.mValue > 1.0f));
            }
        }
    }
    // Every run starts from an empty cache: the chore, the line, the table and its clips go.
    lineData.CleanUp();
    built.Clear();
    lineHandle.Clear();
    table.Clear();
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemoveCached, nullptr);
    return 0;
}
