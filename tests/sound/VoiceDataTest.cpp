#include <gtest/gtest.h>
#include <speex/speex.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "sound/VoiceData.h"
#include "stream/Blowfish.h"
#include "stream/MetaStream.h"

namespace {

using Packet = std::string;

// Narrowband packets of a voice-like signal (a gliding tone with a syllable envelope), 160 samples each.
std::vector<Packet> Encode(int count, int quality) {
    void* encoder = speex_encoder_init(&speex_nb_mode);
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<Packet> packets;
    spx_int16_t frame[160];
    for (int p = 0; p < count; ++p) {
        for (int i = 0; i < 160; ++i) {
            const double t = (p * 160 + i) / 8000.0;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
            frame[i] =
                static_cast<spx_int16_t>(8000 * envelope * std::sin(2 * M_PI * (180 + 60 * std::sin(t)) * t));
        }
        speex_bits_reset(&bits);
        speex_encode_int(encoder, frame, &bits);
        char out[200];
        const int n = speex_bits_write(&bits, out, sizeof out);
        packets.emplace_back(out, n);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    return packets;
}

// What the codec alone makes of the packets, one frame each, with perceptual enhancement.
std::vector<spx_int16_t> DecodeAlone(const std::vector<Packet>& packets) {
    void* decoder = speex_decoder_init(&speex_nb_mode);
    int on = 1;
    speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<spx_int16_t> pcm(packets.size() * 160);
    for (size_t i = 0; i < packets.size(); ++i) {
        speex_bits_read_from(&bits, packets[i].data(), static_cast<int>(packets[i].size()));
        speex_decode_int(decoder, &bits, pcm.data() + i * 160);
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(decoder);
    return pcm;
}

class VoiceDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
    }
    void TearDown() override { Blowfish::Shutdown(); }

    // A narrowband header over the packets, each stored as given.
    static VoiceData Header(const std::vector<Packet>& packets) {
        VoiceData voice;
        voice.mPacketSamples = 160;
        voice.mSampleRate = 8000;
        voice.mMode = 0;
        voice.mLength = packets.size() * 0.02f;
        for (const Packet& p : packets) {
            voice.mPacketPositions.Push_Back(voice.mAllPacketsSize);
            voice.mAllPacketsSize += static_cast<int32_t>(p.size());
        }
        return voice;
    }
    // The stored form: the header's members, then `tail` (the packets) in the same section. Read back into
    // `out`; answers what the read answered.
    static MetaOpResult Load(VoiceData& header, const std::string& tail, VoiceData& out) {
        MetaStream writer;
        EXPECT_TRUE(writer.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        EXPECT_EQ(PerformMetaOperation(&header, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                       &writer),
                  eMetaOpResultSuccess);
        writer.WriteData(tail.data(), static_cast<unsigned>(tail.size()));
        MetaStream reader;
        EXPECT_TRUE(reader.Attach(writer.CloseAndDetachStream(), eMetaStream_Read, MetaStreamParams()));
        return PerformMetaOperation(&out, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                    &reader);
    }
    static std::string Joined(const std::vector<Packet>& packets) {
        std::string all;
        for (const Packet& p : packets) all += p;
        return all;
    }
};

TEST_F(VoiceDataTest, DecodesAsTheCodecAloneAndZeroFillsTheRest) {
    const std::vector<Packet> packets = Encode(130, 8);
    const std::vector<spx_int16_t> expected = DecodeAlone(packets);
    VoiceData header = Header(packets), voice;
    ASSERT_EQ(Load(header, Joined(packets), voice), eMetaOpResultSuccess);
    ASSERT_EQ(voice.GetPacketCount(), 130);

    // Room for three more frames than the packets fill, and odd bytes.
    std::vector<spx_int16_t> out(expected.size() + 3 * 160 + 1, 0x5555);
    const int bytes = static_cast<int>(out.size() * 2 - 1);
    ASSERT_TRUE(voice.GetPCMData(out.data(), bytes));
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), expected.size() * 2), 0);
    for (size_t i = expected.size(); i + 1 < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out.back() & 0xff, 0);  // the odd last byte: zero (little-endian low byte)

    // The step-by-step form answers the same frames.
    SpeexBits bits;
    void* decoder = nullptr;
    ASSERT_TRUE(voice.Initialize(bits, decoder));
    std::vector<spx_int16_t> frame(160);
    EXPECT_EQ(voice.GetPCMPacket(bits, decoder, 129, reinterpret_cast<char*>(frame.data())), 320);
    EXPECT_EQ(voice.GetPCMPacket(bits, decoder, 130, reinterpret_cast<char*>(frame.data())), 0);
    voice.Shutdown(bits, decoder);
    EXPECT_EQ(decoder, nullptr);
}

TEST_F(VoiceDataTest, EncipheredPacketsDecodeTheSame) {
    std::vector<Packet> packets = Encode(70, 8);
    // Packet 1 is 8 bytes: a 6-byte frame (quality 0) padded; it is never deciphered.
    packets[1] = Encode(1, 0)[0] + std::string(2, '\0');
    ASSERT_EQ(packets[1].size(), 8u);
    const std::vector<spx_int16_t> expected = DecodeAlone(packets);
    Blowfish::Initialize();
    std::vector<Packet> stored = packets;
    for (int index : {0, 64}) {
        ASSERT_GT(stored[index].size(), 8u);
        Blowfish::Get()->Encrypt(stored[index].data(),
                                 static_cast<uint32_t>(stored[index].size() & ~size_t{7}));
        ASSERT_NE(stored[index], packets[index]);
    }
    VoiceData header = Header(stored), voice;
    header.mbEncrypted = true;
    ASSERT_EQ(Load(header, Joined(stored), voice), eMetaOpResultSuccess);
    std::vector<spx_int16_t> out(expected.size());
    ASSERT_TRUE(voice.GetPCMData(out.data(), static_cast<int>(out.size() * 2)));
    EXPECT_EQ(out, expected);

    // Deciphering moves packet 1 only when it is the one enciphered every 64 packets: not at index 1.
    std::vector<Packet> eight(packets.begin(), packets.begin() + 2);
    std::swap(eight[0], eight[1]);  // the 8-byte packet at index 0
    VoiceData header8 = Header(eight), voice8;
    header8.mbEncrypted = true;
    ASSERT_EQ(Load(header8, Joined(eight), voice8), eMetaOpResultSuccess);
    std::vector<spx_int16_t> out8(2 * 160);
    ASSERT_TRUE(voice8.GetPCMData(out8.data(), 2 * 320));
    const std::vector<spx_int16_t> expected8 = DecodeAlone(eight);
    EXPECT_EQ(out8, expected8);
}

TEST_F(VoiceDataTest, BadHeadersAndShortOutputsFailWithinTheirBuffers) {
    const std::vector<Packet> packets = Encode(4, 8);
    const std::string tail = Joined(packets);
    struct Case {
        const char* mWhat;
        void (*mBreak)(VoiceData&);
    };
    const Case cases[] = {
        {"mode 3", [](VoiceData& v) { v.mMode = 3; }},
        {"negative mode", [](VoiceData& v) { v.mMode = -1; }},
        {"a rate of another mode", [](VoiceData& v) { v.mSampleRate = 16000; }},
        {"a frame size the codec does not make", [](VoiceData& v) { v.mPacketSamples = 200; }},
        {"positions going back", [](VoiceData& v) { v.mPacketPositions[2] = v.mPacketPositions[1] - 1; }},
        {"a negative position", [](VoiceData& v) { v.mPacketPositions[0] = -4; }},
        {"a position past the end", [](VoiceData& v) { v.mPacketPositions[3] = v.mAllPacketsSize + 1; }},
        {"more packet bytes than stored", [](VoiceData& v) { v.mAllPacketsSize += 1; }},
    };
    for (const Case& c : cases) {
        VoiceData header = Header(packets), voice;
        c.mBreak(header);
        EXPECT_EQ(Load(header, tail, voice), eMetaOpResultFailure) << c.mWhat;
        // Decoding such a header writes zeros, and only within the buffer.
        std::vector<char> out(4 * 320 + 3, 'x');
        EXPECT_FALSE(header.GetPCMData(out.data(), static_cast<int>(out.size()))) << c.mWhat;
        EXPECT_EQ(out, std::vector<char>(out.size(), '\0')) << c.mWhat;
    }

    VoiceData header = Header(packets), voice;
    ASSERT_EQ(Load(header, tail, voice), eMetaOpResultSuccess);
    // Room for two and a half frames: two are written, the rest zeroed, and the call fails.
    const std::vector<spx_int16_t> expected = DecodeAlone(packets);
    std::vector<spx_int16_t> shortOut(400, 0x5555);
    EXPECT_FALSE(voice.GetPCMData(shortOut.data(), 800));
    EXPECT_EQ(std::memcmp(shortOut.data(), expected.data(), 640), 0);
    for (int i = 320; i < 400; ++i) ASSERT_EQ(shortOut[i], 0) << i;

    // No packets: all zeros, and a success.
    VoiceData none = Header({}), noneRead;
    ASSERT_EQ(Load(none, std::string(), noneRead), eMetaOpResultSuccess);
    std::vector<char> zeros(100, 'x');
    EXPECT_TRUE(noneRead.GetPCMData(zeros.data(), 100));
    EXPECT_EQ(zeros, std::vector<char>(100, '\0'));

    // A packet the codec refuses (a terminator where a frame should start) decodes as silence.
    std::vector<Packet> refused = packets;
    refused[1] = std::string("\x78\x00\x00", 3);
    VoiceData refusedHeader = Header(refused), refusedVoice;
    ASSERT_EQ(Load(refusedHeader, Joined(refused), refusedVoice), eMetaOpResultSuccess);
    std::vector<spx_int16_t> refusedOut(4 * 160, 0x5555);
    EXPECT_TRUE(refusedVoice.GetPCMData(refusedOut.data(), 4 * 320));
    for (int i = 160; i < 320; ++i) ASSERT_EQ(refusedOut[i], 0) << i;
}

}  // namespace
