#pragma once

#include <cstdint>

#include "containers/DArray.h"
#include "foundation/memory/Ptr.h"
#include "reflection/MetaForward.h"
#include "resource/HandleObjectInfo.h"
#include "stream/DataStream.h"

struct SpeexBits;

// Speech compressed with the Speex codec: a small header (the codec's mode and rate, the frame size, the
// packet positions) followed by the packets, decoded on request to 16-bit PCM, one frame per packet.
// Packets whose index is a multiple of 64 may be enciphered with the engine's cipher (their leading whole
// 8-byte blocks, when the packet is longer than 8 bytes).
//
// What a read accepts (anything else fails the read): positions that never go back, start at 0 or later and
// end at or before mAllPacketsSize, which lies within the bytes that follow the header; a mode of the codec
// (0 narrow, 1 wide, 2 ultra-wide band) with its own sampling rate (8000, 16000, 32000 Hz) and its frame
// size as mPacketSamples. A packet the codec refuses decodes as silence.
class VoiceData {
public:
    static constexpr char kMetaTypeName[] = "VoiceData";
    static constexpr int kEncipheredPacketInterval = 64;

    bool mbEncrypted = false;
    float mLength = 0.0f;         // seconds
    int32_t mAllPacketsSize = 0;  // bytes of all packets: the end of the last one
    int32_t mPacketSamples = 0;   // samples per packet (the codec's frame size)
    int32_t mSampleRate = 0;
    int32_t mMode = 0;             // 0 narrow, 1 wide, 2 ultra-wide band
    DArray<int> mPacketPositions;  // byte offset of each packet in the packet data

    Ptr<DataStream> mpPacketData;  // not stored: the bytes after the header
    Ptr<HandleObjectInfo> mpObjectInfo;

    int GetPacketCount() const { return mPacketPositions.GetSize(); }
    // Bytes of the decoded PCM of every packet.
    int64_t GetPCMSize() const { return int64_t(GetPacketCount()) * mPacketSamples * 2; }
    // The header is one the decoder can work with (see above); the packet data is not read.
    bool IsValid() const;

    // Decodes every packet into `out` (16-bit samples), one whole frame per packet, and zero-fills the rest
    // of the `bytes`. False when the header is not valid (nothing decoded, the output zeroed) or the output
    // is too short for every frame (the frames that fit are written, the rest zeroed).
    bool GetPCMData(void* out, int bytes);

    // The same in steps, with the bit reader and decoder kept by the caller. Initialize is false (and makes
    // nothing) when the header is not valid; Shutdown releases what Initialize made and may run either way.
    bool Initialize(SpeexBits& bits, void*& decoder);
    bool GetPCMData(SpeexBits& bits, void*& decoder, char* out, int bytes);
    // Decodes packet `index` into `out`, which holds mPacketSamples samples; answers the bytes written
    // (mPacketSamples * 2), or 0 for an index outside the packets or without a decoder.
    int GetPCMPacket(SpeexBits& bits, void*& decoder, int index, char* out);
    void Shutdown(SpeexBits& bits, void*& decoder);

    // Members in the order above; SerializeAsync keeps the rest of the section as the packet data.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(Writeback);

private:
    // Decodes one packet from `data`, deciphering it first when it is due; silence for a packet the codec
    // refuses.
    void DecodePacket(SpeexBits& bits, void* decoder, int index, char* data, int size, char* out) const;
    // Size of packet `index` from the positions.
    int PacketSize(int index) const;
    // Reads `size` bytes at `position` of the packet data.
    bool ReadPacketBytes(int64_t position, void* buffer, int size) const;
};
