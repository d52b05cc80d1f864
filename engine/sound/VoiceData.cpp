#include "sound/VoiceData.h"

#include <speex/speex.h>

#include <cstring>
#include <memory>
#include <new>

#include "stream/Blowfish.h"

namespace {

// The sampling rate each codec mode is made for.
constexpr int32_t kModeSampleRates[SPEEX_NB_MODES] = {8000, 16000, 32000};
// Packets up to this size are read into a buffer on the stack.
constexpr int kStackPacketBytes = 240;

int ModeFrameSize(int32_t mode) {
    int frameSize = 0;
    if (mode < 0 || mode >= SPEEX_NB_MODES) return 0;
    const SpeexMode* codec = speex_lib_get_mode(mode);
    if (codec == nullptr || speex_mode_query(codec, SPEEX_MODE_FRAME_SIZE, &frameSize) != 0) return 0;
    return frameSize;
}

}  // namespace

bool VoiceData::IsValid() const {
    if (mMode < 0 || mMode >= SPEEX_NB_MODES || mSampleRate != kModeSampleRates[mMode]) return false;
    if (mPacketSamples <= 0 || mPacketSamples != ModeFrameSize(mMode)) return false;
    if (mAllPacketsSize < 0) return false;
    const int count = GetPacketCount();
    if (count < 0 || (count > 0 && mPacketPositions.GetData() == nullptr)) return false;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const int position = mPacketPositions[i];
        if (position < previous) return false;
        previous = position;
    }
    if (previous > mAllPacketsSize) return false;
    const uint64_t present = mpPacketData ? mpPacketData->GetSize() : 0;
    return static_cast<uint64_t>(mAllPacketsSize) <= present;
}

int VoiceData::PacketSize(int index) const {
    const int end = index + 1 < GetPacketCount() ? mPacketPositions[index + 1] : mAllPacketsSize;
    return end - mPacketPositions[index];
}

bool VoiceData::ReadPacketBytes(int64_t position, void* buffer, int size) const {
    if (size == 0) return true;
    if (!mpPacketData) return false;
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = static_cast<uint32_t>(size);
    op.mPosition = static_cast<uint64_t>(position);
    return mpPacketData->Read(op) && op.mProcessedBytes == static_cast<uint32_t>(size);
}

void VoiceData::DecodePacket(SpeexBits& bits, void* decoder, int index, char* data, int size,
                             char* out) const {
    const int frameBytes = mPacketSamples * 2;
    if (mbEncrypted && index % kEncipheredPacketInterval == 0 && size > 8) {
        if (Blowfish* cipher = Blowfish::Get())
            cipher->Decrypt(data, static_cast<uint32_t>(size) & ~(Blowfish::kBlockSize - 1));
    }
    speex_bits_read_from(&bits, data, size);
    if (speex_decode_int(decoder, &bits, reinterpret_cast<spx_int16_t*>(out)) != 0)
        std::memset(out, 0, frameBytes);
}

bool VoiceData::Initialize(SpeexBits& bits, void*& decoder) {
    decoder = nullptr;
    if (!IsValid()) return false;
    decoder = speex_decoder_init(speex_lib_get_mode(mMode));
    if (decoder == nullptr) return false;
    speex_bits_init(&bits);
    int enhance = 1;
    speex_decoder_ctl(decoder, SPEEX_SET_ENH, &enhance);
    int frameSize = 0;
    speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    int rate = mSampleRate;
    speex_decoder_ctl(decoder, SPEEX_SET_SAMPLING_RATE, &rate);
    // Checked when read; a decoder that disagrees with the header cannot fill its frames.
    if (frameSize != mPacketSamples) {
        Shutdown(bits, decoder);
        return false;
    }
    return true;
}

void VoiceData::Shutdown(SpeexBits& bits, void*& decoder) {
    if (decoder == nullptr) return;
    speex_bits_destroy(&bits);
    speex_decoder_destroy(decoder);
    decoder = nullptr;
}

int VoiceData::GetPCMPacket(SpeexBits& bits, void*& decoder, int index, char* out) {
    if (decoder == nullptr || out == nullptr || index < 0 || index >= GetPacketCount()) return 0;
    const int frameBytes = mPacketSamples * 2;
    const int size = PacketSize(index);
    alignas(8) char local[kStackPacketBytes] = {};
    std::unique_ptr<char[]> heap;
    char* data = local;
    if (size > kStackPacketBytes) {
        heap.reset(new (std::nothrow) char[(static_cast<size_t>(size) + 7) & ~size_t{7}]);
        data = heap.get();
    }
    if (data == nullptr || !ReadPacketBytes(mPacketPositions[index], data, size)) {
        std::memset(out, 0, frameBytes);
        return frameBytes;
    }
    DecodePacket(bits, decoder, index, data, size, out);
    return frameBytes;
}

bool VoiceData::GetPCMData(SpeexBits& bits, void*& decoder, char* out, int bytes) {
    if (out == nullptr || bytes < 0) return false;
    if (decoder == nullptr) {
        std::memset(out, 0, bytes);
        return false;
    }
    const int frameBytes = mPacketSamples * 2;
    const int count = GetPacketCount();
    // Every packet's bytes in one read; the packets are then decoded from memory.
    std::unique_ptr<char[]> all(
        new (std::nothrow) char[(static_cast<size_t>(mAllPacketsSize) + 7) & ~size_t{7}]);
    const bool haveBytes = all != nullptr && ReadPacketBytes(0, all.get(), mAllPacketsSize);
    int written = 0;
    int index = 0;
    for (; index < count && bytes - written >= frameBytes; ++index, written += frameBytes) {
        if (!haveBytes) {
            std::memset(out + written, 0, frameBytes);
            continue;
        }
        DecodePacket(bits, decoder, index, all.get() + mPacketPositions[index], PacketSize(index),
                     out + written);
    }
    std::memset(out + written, 0, bytes - written);
    return index == count && haveBytes;
}

bool VoiceData::GetPCMData(void* out, int bytes) {
    SpeexBits bits;
    void* decoder = nullptr;
    if (!Initialize(bits, decoder)) {
        if (out != nullptr && bytes > 0) std::memset(out, 0, bytes);
        return false;
    }
    const bool result = GetPCMData(bits, decoder, static_cast<char*>(out), bytes);
    Shutdown(bits, decoder);
    return result;
}
