// vhcontent voice: a line of text spoken by the distribution's espeak-ng in a language, written as the sound
// file a dialog line plays (a 16-bit mono PCM WAV at the synthesizer's rate). The file is read back by the
// engine's sound decoder (the audio runtime's) before it is put in place.
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../vhpack/TextureWriter.h"
#include "ContentTool.h"
#include "audio/runtime/Decode.h"

namespace vhcontent {

namespace {

using vhpack::Fail;
using vhpack::Printable;
using vhpack::Refuse;

constexpr size_t kMaxVoiceText = 4096;              // bytes of one line
constexpr size_t kMaxVoiceSamples = 22050u * 600u;  // ten minutes at the synthesizer's usual rate

struct Synthesis {
    std::vector<int16_t> mSamples;
    bool mbTooLong = false;
};

int Collect(short* samples, int count, espeak_EVENT* events) {
    auto* out = static_cast<Synthesis*>(events->user_data);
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
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    if (espeak_ng_Initialize(&context) != ENS_OK) {
        espeak_ng_ClearErrorContext(&context);
        return Fail("%s: espeak-ng could not start (is espeak-ng-data installed?)", Printable(out).c_str());
    }
    Synthesis synthesis;
    int result = kExitOk;
    if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) {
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
    if (!vhpack::WriteWholeFile(out, bytes, error)) return Fail("%s: %s", Printable(out).c_str(), error.c_str());
    std::printf("%s: %.2f s at %u Hz, loudness %.3f (RMS)\n", Printable(out).c_str(), double(decoded->frames) / rate, rate, rms);
    return kExitOk;
}

}  // namespace vhcontent
