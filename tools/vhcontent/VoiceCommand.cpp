// vhcontent voice: a line of text spoken by the distribution's espeak-ng in a language, written as the sound
// file a dialog line plays (a 16-bit mono PCM WAV at the synthesizer's rate). The file is read back by the
// engine's sound decoder (the audio runtime's) before it is put in place. With --phonemes the same synthesis
// reports its phonemes, and the line's mouth animation is written beside it: one phoneme key per sound, on
// the engine's twelve phonemes, as the "Phoneme" track lip sync follows.
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../vhpack/TextureWriter.h"
#include "ContentJson.h"
#include "ContentTool.h"
#include "acting/CompressedPhonemeKeys.h"
#include "acting/PhonemeKeyAnimation.h"
#include "acting/PhonemeTable.h"
#include "animation/Animation.h"
#include "animation/EnumeTangentModes.h"
#include "audio/runtime/Decode.h"
#include "foundation/EngineConstants.h"
#include "reflection/MetaClassDescription_Typed.h"

namespace vhcontent {

namespace {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

constexpr size_t kMaxVoiceText = 4096;              // bytes of one line
constexpr size_t kMaxVoiceSamples = 22050u * 600u;  // ten minutes at the synthesizer's usual rate
constexpr double kVoicePeak = 0.5;                   // of full scale: every line's loudest sample

// One phoneme the synthesizer reported: its name as espeak-ng writes it and the sample it starts at.
struct PhonemeEvent {
    std::string mName;
    int mSample;
};

struct Synthesis {
    std::vector<int16_t> mSamples;
    std::vector<PhonemeEvent> mPhonemes;
    bool mbTooLong = false;
};

int Collect(short* samples, int count, espeak_EVENT* events) {
    auto* out = static_cast<Synthesis*>(events->user_data);
    for (const espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_PHONEME) continue;
        char name[9] = {};
        std::memcpy(name, e->id.string, 8);
        out->mPhonemes.push_back({name, e->sample});
    }
    if (samples == nullptr || count <= 0) return 0;
    if (out->mSamples.size() + size_t(count) > kMaxVoiceSamples) {
        out->mbTooLong = true;
        return 1;  // stop
    }
    out->mSamples.insert(out->mSamples.end(), samples, samples + count);
    return 0;
}

// Valid UTF-8 without control characters other than tabs.
bool IsSpeakableText(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size() || (c < 0x20 && c != '\t') || c == 0x7F) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value)), out.push_back(uint8_t(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF), Put16(out, value >> 16);
}

std::vector<uint8_t> Wav(const std::vector<int16_t>& samples, uint32_t rate) {
    std::vector<uint8_t> out;
    const uint32_t data = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, rate);
    Put32(out, rate * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, data);
    for (const int16_t sample : samples) Put16(out, uint16_t(sample));
    return out;
}

// espeak-ng's phoneme names, English and German, on the engine's twelve phonemes; pauses on none.
struct PhonemeRow {
    const char* mpName;
    const char* mpPhoneme;  // null: a pause, no key
};
constexpr PhonemeRow kPhonemeRows[] = {
    {"_", nullptr}, {"_:", nullptr}, {"_|", nullptr}, {"_!", nullptr},
    // open vowels
    {"a", "AA"}, {"a#", "AA"}, {"aa", "AA"}, {"A@", "AA"}, {"A:", "AA"}, {"aI", "AA"}, {"aU", "AA"}, {"V", "AA"},
    {"3", "AA"},
    // spread vowels and the glide
    {"E", "EE"}, {"e@", "EE"}, {"eI", "EE"}, {"e:", "EE"}, {"i", "EE"}, {"i:", "EE"}, {"j", "EE"}, {";", "EE"},
    // small vowels
    {"I", "I"}, {"I2", "I"}, {"@", "I"}, {"y", "I"},
    // rounded vowels
    {"0", "O"}, {"O", "O"}, {"O:", "O"}, {"o@", "O"}, {"oU", "O"}, {"o:", "O"}, {"OY", "O"}, {"Y", "O"}, {"Y:", "O"},
    {"W", "O"},
    {"U", "U"}, {"u:", "U"}, {"UR", "U"}, {"y:", "U"}, {"w", "U"},
    // lips, teeth, tongue
    {"m", "MM"}, {"b", "MM"}, {"p", "MM"},
    {"f", "FV"}, {"v", "FV"},
    {"T", "TH"}, {"D", "TH"},
    {"l", "LL"}, {"@L", "LL"}, {"r", "LL"}, {"r-", "LL"}, {"R", "LL"},
    {"n", "NN"}, {"N", "NN"}, {"t", "NN"}, {"d", "NN"}, {"k", "NN"}, {"g", "NN"}, {"h", "NN"}, {"x", "NN"},
    {"s", "SH"}, {"z", "SH"}, {"S", "SH"}, {"dZ", "SH"}, {"ts", "SH"}, {"C", "SH"},
};

// The row of an espeak-ng phoneme name; null when the table has none.
const PhonemeRow* FindPhonemeRow(const std::string& name) {
    for (const PhonemeRow& row : kPhonemeRows)
        if (name == row.mpName) return &row;
    return nullptr;
}

// A key starts at its sound and holds to the next one, fading in and out over 0.05 s or a third of its time,
// whichever is shorter.
constexpr float kPhonemeFade = 0.05f;

// The latest a mouth may follow its voice (--phonemes-delay).
constexpr float kMaxPhonemeDelay = 1.0f;

// The mouth animation of the synthesis: its "Phoneme" track over the voice's length, every key `delay`
// seconds after its sound (a key that would start at or after the end is left out, one that would run past
// it ends there). Before the first sound a silent "Default" key (contribution 0) from 0 keeps the mouth at
// rest: a track answers its first key for every time before it, which would start that key with the line.
// False, with the name, when a phoneme is not in the table.
bool BuildMouth(const Synthesis& synthesis, uint32_t rate, const std::string& name, float delay,
                Animation& animation, std::string& unknown) {
    const float length = float(synthesis.mSamples.size()) / float(rate);
    animation.mName = Symbol(name.c_str());
    animation.mVersion = Animation::kCurrentVersion;
    animation.mLength = length;
    auto* track = new KeyframedValue<PhonemeKey>();
    track->mName = kPropKeyPhoneme;
    track->SetType(AnimationValueInterfaceBase::eTypeProperty);
    // The loader files a value that names neither as a runtime value: the file says so itself.
    track->mFlags |= AnimationValueInterfaceBase::eRuntimeProperty;
    animation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(track));
    const std::vector<PhonemeEvent>& events = synthesis.mPhonemes;
    std::vector<KeyframedValue<PhonemeKey>::Sample> keys;
    for (size_t i = 0; i < events.size(); ++i) {
        const PhonemeRow* row = FindPhonemeRow(events[i].mName);
        if (row == nullptr) {
            unknown = events[i].mName;
            return false;
        }
        if (row->mpPhoneme == nullptr) continue;
        const float start = std::min(float(events[i].mSample) / float(rate) + delay, length);
        const float next = i + 1 < events.size()
                               ? std::min(float(events[i + 1].mSample) / float(rate) + delay, length)
                               : length;
        const float span = next - start;
        if (!(span > 0.0f)) continue;
        const float fade = std::min(kPhonemeFade, span / 3.0f);
        KeyframedValue<PhonemeKey>::Sample& key = keys.emplace_back();
        key.mTime = start;
        key.mTangentMode = eTangentKnot;
        key.mValue.mPhoneme = Symbol(row->mpPhoneme);
        key.mValue.mFadeInTime = fade;
        key.mValue.mHoldTime = span - fade;
        key.mValue.mFadeOutTime = fade;
        key.mValue.mTargetContribution = 1.0f;
    }
    if (!keys.empty() && keys.front().mTime > 0.0f) {
        auto* rest = track->mSamples.Push_Back();
        rest->mTime = 0.0f;
        rest->mTangentMode = eTangentKnot;
        rest->mValue.mPhoneme =
            CompressedPhonemeKeys::smDefaultPhonemes[PhonemeTable::kNumDefaultPhonemes - 1];
        rest->mValue.mFadeInTime = 0.0f;
        rest->mValue.mHoldTime = keys.front().mTime;
        rest->mValue.mFadeOutTime = 0.0f;
        rest->mValue.mTargetContribution = 0.0f;
    }
    for (const auto& key : keys) *track->mSamples.Push_Back() = key;
    track->Update();
    return true;
}

}  // namespace

int RunVoice(const Arguments& arguments) {
    const std::string& out = arguments.mOperands[0];
    const std::string& text = arguments.mOperands[1];
    const size_t slash = out.find_last_of('/');
    if (!IsBareResourceName(out.substr(slash == std::string::npos ? 0 : slash + 1)))
        return Refuse("voice", "'%s' does not end in a resource name", Printable(out).c_str());
    if (text.empty() || text.size() > kMaxVoiceText || !IsSpeakableText(text))
        return Refuse("voice", "TEXT must be UTF-8 of 1 to %zu bytes without control characters", kMaxVoiceText);
    const std::string* language = arguments.Value("--language");
    const std::string voice = language ? *language : "en";
    for (const char c : voice)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '+')
            return Refuse("voice", "--language '%s' is not a language name such as \"en\" or \"de\"", Printable(voice).c_str());
    int speed = 160;
    if (const std::string* value = arguments.Value("--speed")) {
        char* end = nullptr;
        const long parsed = std::strtol(value->c_str(), &end, 10);
        if (*end != '\0' || parsed < 80 || parsed > 450)
            return Refuse("voice", "--speed '%s' is not a whole number of words a minute from 80 to 450", Printable(*value).c_str());
        speed = int(parsed);
    }

    // The synthesizer runs in this process, synchronously: the same text, voice and speed give the same
    // samples.
    const std::string* mouth = arguments.Value("--phonemes");
    std::string mouthName;
    if (mouth != nullptr) {
        const std::string base = mouth->substr(mouth->find_last_of('/') == std::string::npos ? 0 : mouth->find_last_of('/') + 1);
        if (base.size() <= 4 || base.compare(base.size() - 4, 4, ".anm") != 0 ||
            !IsBareResourceName(base.substr(0, base.size() - 4)))
            return Refuse("voice", "--phonemes '%s' does not end in an animation name (NAME.anm)", Printable(*mouth).c_str());
        mouthName = base.substr(0, base.size() - 4);
    }
    float mouthDelay = 0.0f;
    if (const std::string* value = arguments.Value("--phonemes-delay")) {
        char* end = nullptr;
        const float parsed = std::strtof(value->c_str(), &end);
        if (mouth == nullptr || value->empty() || *end != '\0' ||
            !(parsed >= 0.0f && parsed <= kMaxPhonemeDelay))
            return Refuse("voice",
                          "--phonemes-delay '%s' is not a number of seconds from 0 to %g with --phonemes",
                          Printable(*value).c_str(), double(kMaxPhonemeDelay));
        mouthDelay = parsed;
    }
    // Phoneme events are only given to a synthesizer started through the older entry, which starts its
    // output itself; the speech is the same.
    Synthesis synthesis;
    int result = kExitOk;
    bool outputStarted = false;
    if (mouth != nullptr) {
        if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                              espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT) <= 0)
            return Fail("%s: espeak-ng could not start (is espeak-ng-data installed?)", Printable(out).c_str());
        outputStarted = true;
    } else {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        if (espeak_ng_Initialize(&context) != ENS_OK) {
            espeak_ng_ClearErrorContext(&context);
            return Fail("%s: espeak-ng could not start (is espeak-ng-data installed?)", Printable(out).c_str());
        }
        outputStarted = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) == ENS_OK;
    }
    if (!outputStarted) {
        result = Fail("%s: espeak-ng's output could not start", Printable(out).c_str());
    } else if (espeak_ng_SetVoiceByName(voice.c_str()) != ENS_OK) {
        result = Fail("%s: espeak-ng has no voice for the language '%s'", Printable(out).c_str(), Printable(voice).c_str());
    } else {
        espeak_SetSynthCallback(&Collect);
        espeak_ng_SetParameter(espeakRATE, speed, 0);
        const espeak_ng_STATUS status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                                             espeakCHARS_UTF8, nullptr, &synthesis);
        espeak_ng_Synchronize();
        if (status != ENS_OK) result = Fail("%s: espeak-ng could not speak the text (status %d)", Printable(out).c_str(), int(status));
        else if (synthesis.mbTooLong) result = Fail("%s: the line is longer than ten minutes", Printable(out).c_str());
        else if (synthesis.mSamples.empty()) result = Fail("%s: espeak-ng made no sound of the text", Printable(out).c_str());
    }
    const uint32_t rate = uint32_t(espeak_ng_GetSampleRate());
    espeak_ng_Terminate();
    if (result != kExitOk) return result;

    // Every line peaks at the same level, half of full scale: a line over the music taken down for it (a
    // little under a fifth of full scale at its peak), or over a step, stays under full scale. The
    // synthesizer's own peaks ran from about a half to nine tenths, and its loudest lines went over full
    // scale with the music now and then.
    int peak = 0;
    for (const int16_t sample : synthesis.mSamples) peak = std::max(peak, std::abs(int(sample)));
    if (peak > 0) {
        const double scale = kVoicePeak * 32767.0 / double(peak);
        for (int16_t& sample : synthesis.mSamples)
            sample = int16_t(std::clamp(std::lround(double(sample) * scale), -32767L, 32767L));
    }
    const std::vector<uint8_t> bytes = Wav(synthesis.mSamples, rate);
    // Read back by the engine's decoder: the format, rate and length written, and sound in it.
    AudioRuntime::ByteSource source;
    source.memory = bytes.data();
    source.memorySize = bytes.size();
    std::unique_ptr<AudioRuntime::SoundData> decoded;
    double energy = 0;
    if (AudioRuntime::DecodeSound(source, size_t(1) << 30, false, decoded) != AudioRuntime::Ok || !decoded ||
        decoded->channels != 1 || decoded->rate != int(rate) || decoded->frames != synthesis.mSamples.size())
        return Fail("%s: the engine's sound decoder does not read back the line written", Printable(out).c_str());
    for (const float sample : decoded->samples) energy += double(sample) * sample;
    const double rms = std::sqrt(energy / double(decoded->frames));
    std::string error;
    std::string mouthBytes;
    size_t mouthKeys = 0;
    if (mouth != nullptr) {
        Animation animation;
        std::string unknown;
        if (!BuildMouth(synthesis, rate, mouthName, mouthDelay, animation, unknown))
            return Fail("%s: espeak-ng's phoneme '%s' has no mouth shape", Printable(*mouth).c_str(), Printable(unknown).c_str());
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        const auto* track = static_cast<KeyframedValue<PhonemeKey>*>(animation.mValues[0].get());
        mouthKeys = size_t(track->mSamples.GetSize());
        if (!StoreObject(type, &animation, mouthBytes, error)) return Fail("%s: %s", Printable(*mouth).c_str(), error.c_str());
        // Read back by the engine's loader: one "Phoneme" track of the keys written, in time order within
        // the voice.
        ObjectPtr loaded = LoadObject(type, mouthBytes, error);
        const auto* back = loaded ? static_cast<Animation*>(loaded.get()) : nullptr;
        bool same = back != nullptr && back->mValues.GetSize() == 1 && back->mLength == animation.mLength &&
                    back->mValues[0]->mName == kPropKeyPhoneme &&
                    back->mValues[0]->GetSampleValues(nullptr, nullptr, nullptr) == int(mouthKeys);
        if (same) {
            std::vector<float> times(mouthKeys);
            back->mValues[0]->GetSampleValues(times.data(), nullptr, nullptr);
            for (size_t i = 0; i < mouthKeys && same; ++i)
                same = times[i] >= 0.0f && times[i] <= animation.mLength && (i == 0 || times[i] > times[i - 1]);
        }
        if (!same) return Fail("%s: the engine's loader does not read back the mouth animation written", Printable(*mouth).c_str());
    }
    if (!vhpack::WriteWholeFile(out, bytes, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    std::printf("%s: %.2f s at %u Hz, loudness %.3f (RMS)\n", Printable(out).c_str(), double(decoded->frames) / rate, rate, rms);
    if (mouth != nullptr) {
        std::vector<uint8_t> raw(mouthBytes.begin(), mouthBytes.end());
        if (!vhpack::WriteWholeFile(*mouth, raw, error)) return Fail("%s: %s", Printable(*mouth).c_str(), error.c_str());
        std::printf("%s: %zu phoneme keys over %.2f s\n", Printable(*mouth).c_str(), mouthKeys, double(decoded->frames) / rate);
    }
    return kExitOk;
}

}  // namespace vhcontent
