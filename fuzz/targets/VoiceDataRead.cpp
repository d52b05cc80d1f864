// Reads arbitrary bytes as a voice data stream (the header, then the packets), then decodes it into a
// buffer of the size its header asks for (capped) and into a short one. Damaged input must fail the read or
// decode within the buffer, never crash, hang or write outside it.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example voices there.
#include <speex/speex.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "sound/VoiceData.h"
#include "stream/Blowfish.h"

namespace {

constexpr int64_t kMaxOutputBytes = 1 << 20;

bool StartVoiceReading() {
    StartStoredForms();
    Blowfish::Initialize();
    return true;
}

// `count` packets of a tone in `mode` at `quality`.
std::vector<std::string> EncodeTone(int mode, int count, int quality) {
    void* encoder = speex_encoder_init(speex_lib_get_mode(mode));
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    int frameSize = 0;
    speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<spx_int16_t> frame(static_cast<size_t>(frameSize));
    std::vector<std::string> packets;
    for (int p = 0; p < count; ++p) {
        for (int i = 0; i < frameSize; ++i)
            frame[i] = static_cast<spx_int16_t>(6000 * std::sin(0.05 * (p * frameSize + i)));
        speex_bits_reset(&bits);
        speex_encode_int(encoder, frame.data(), &bits);
        char out[400];
        packets.emplace_back(out, speex_bits_write(&bits, out, sizeof out));
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    return packets;
}

void WriteVoice(const char* folder, const char* name, int mode, int count, bool encrypted, size_t cut) {
    static const int kRates[] = {8000, 16000, 32000};
    std::vector<std::string> packets = EncodeTone(mode, count, 8);
    VoiceData voice;
    voice.mbEncrypted = encrypted;
    voice.mMode = mode;
    voice.mSampleRate = kRates[mode];
    voice.mPacketSamples = 160 << mode;
    std::string tail;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (encrypted && i % VoiceData::kEncipheredPacketInterval == 0 && packets[i].size() > 8)
            Blowfish::Get()->Encrypt(packets[i].data(),
                                     static_cast<uint32_t>(packets[i].size() & ~size_t{7}));
        voice.mPacketPositions.Push_Back(static_cast<int>(tail.size()));
        tail += packets[i];
    }
    voice.mAllPacketsSize = static_cast<int32_t>(tail.size());
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return;
    SerializeObject(voice, out);
    out.WriteData(tail.data(), static_cast<unsigned>(tail.size()));
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file) return;
    std::string bytes = StreamBytes(file);
    if (bytes.empty()) return;
    if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
}

void WriteVoiceDataReadSeeds(const char* folder) {
    WriteVoice(folder, "narrow", 0, 6, false, 0);
    WriteVoice(folder, "narrow_enciphered", 0, 66, true, 0);
    WriteVoice(folder, "wide", 1, 3, false, 0);
    WriteVoice(folder, "ultra_wide", 2, 2, false, 0);
    WriteVoice(folder, "narrow_cut", 0, 6, false, 100);
    WriteVoice(folder, "no_packets", 0, 0, false, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartVoiceReading, WriteVoiceDataReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.voice", data, size)) return 0;
    VoiceData voice;
    if (SerializeObject(voice, in) != eMetaOpResultSuccess) {
        // Whatever was read, decoding stays within the buffer.
        std::vector<char> out(64, 'x');
        voice.GetPCMData(out.data(), static_cast<int>(out.size()));
        return 0;
    }
    Check(voice.IsValid());
    const int64_t wanted = voice.GetPCMSize();
    const bool fits = wanted + 3 <= kMaxOutputBytes;
    std::vector<char> out(static_cast<size_t>(fits ? wanted + 3 : kMaxOutputBytes), 'x');
    Check(voice.GetPCMData(out.data(), static_cast<int>(out.size())) == fits || !fits);
    for (size_t i = static_cast<size_t>(fits ? wanted : out.size()); i < out.size(); ++i) Check(out[i] == 0);
    if (wanted >= 2) {
        std::vector<char> shortOut(
            static_cast<size_t>(wanted - 1 > kMaxOutputBytes ? kMaxOutputBytes : wanted - 1));
        Check(!voice.GetPCMData(shortOut.data(), static_cast<int>(shortOut.size())));
    }
    return 0;
}
