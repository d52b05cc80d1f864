#pragma once

// The window arithmetic that every windowed stream kind shares (sub-streams, file streams, cached,
// buffer and container streams). A window is (offset, size) inside the stream underneath; size 0 means
// "up to the end". A window that lies wholly past the end of the window it was cut from is empty: its
// offset is kEmptyWindowOffset, so every transfer through it moves 0 bytes and its size reads as 0.

#include <cstdint>

#include "foundation/memory/Ptr.h"

class DataStream;
struct DataStreamInfo;

class DataStreamUtil {
public:
    // The offset of an empty window (see above).
    static constexpr uint64_t kEmptyWindowOffset = UINT64_MAX;

    // The base size less the offset (0 when the base size does not exceed the offset), no more than
    // the window size when that is not 0.
    static uint64_t ClampSizeToSubStream(uint64_t baseSize, uint64_t offset, uint64_t windowSize);

    // Combines an outer window (baseOffset, baseSize) with a window (offset, size) inside it. The result
    // starts at baseOffset + offset and never reaches past the outer window: with an outer size, its size
    // is the part of the outer window left after `offset` (the inner size when that is smaller), and an
    // inner window starting at or past the outer end is empty (kEmptyWindowOffset, size 0). With outer
    // size 0 the inner size is taken as it is.
    static void GetSubStreamParam(uint64_t& outOffset, uint64_t& outSize, uint64_t baseOffset,
                                  uint64_t baseSize, uint64_t offset, uint64_t size);

    // Translates a transfer of `requested` bytes at `position` in the window (windowOffset, windowSize)
    // into the stream underneath: answers the bytes that may move (0 when the position lies at or past
    // the window's end, or the source position would not fit in 64 bits) and sets outSourcePosition to
    // windowOffset + position.
    static uint32_t GetWindowTransfer(uint64_t windowOffset, uint64_t windowSize, uint64_t position,
                                      uint32_t requested, uint64_t& outSourcePosition);

    // The same for a copy of `size` bytes from `sourceOffset` of the window: answers the bytes of the
    // copy that lie in the window (all of them for window size 0) and sets outSourceOffset to
    // windowOffset + sourceOffset; an empty window or a source offset that would not fit in 64 bits gives
    // 0 bytes at kEmptyWindowOffset.
    static uint64_t GetWindowCopy(uint64_t windowOffset, uint64_t windowSize, uint64_t sourceOffset, uint64_t size,
                                  uint64_t& outSourceOffset);

    // Marks `info` as a wrapper (type 4) over the source described by `inner`: its wrapped type is the
    // inner wrapped type when the inner record is itself a wrapper, else the inner type.
    static void SetWrapperSourceType(DataStreamInfo& info, const DataStreamInfo& inner);

    // Whole-stream functions.

    // Replaces `stream` with its clone for its own address and the whole stream; nothing when null. Kinds
    // that stand for a window or a copy of other bytes give a new object over the same bytes; other kinds
    // give themselves back. Null when no memory was left.
    static void CreateClone(Ptr<DataStream>& stream);
    // The CRC-64 (ECMA-182, most significant bit first, no final inversion) continued from `seed` over
    // `size` bytes from `offset` (size 0: to the end), read in pieces of at most 512 KiB through the
    // calling thread's temporary buffer (a memory stream's pages are read where they lie, the same bytes).
    // Stops at the end of the stream or after the first read that delivers less than asked. The seed when
    // nothing was read; 0 for a null stream.
    static uint64_t ComputeCRC64(const Ptr<DataStream>& stream, uint64_t seed, uint64_t offset, uint64_t size);
    // The standard CRC-32 continued from `seed` over the whole stream, read in 512 KiB pieces from 0 until
    // a read delivers less than asked (a memory stream's pages where they lie). 0 for a null stream.
    static uint32_t ComputeCRC32(const Ptr<DataStream>& stream, uint32_t seed);
};
