#pragma once

// The window arithmetic that every windowed stream kind shares (sub-streams, file streams, cached,
// buffer and container streams). A window is (offset, size) inside the stream underneath; size 0 means
// "up to the end". A window that lies wholly past the end of the window it was cut from is empty: its
// offset is kEmptyWindowOffset, so every transfer through it moves 0 bytes and its size reads as 0.

#include <cstdint>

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

    // Marks `info` as a wrapper (type 4) over the source described by `inner`: its wrapped type is the
    // inner wrapped type when the inner record is itself a wrapper, else the inner type.
    static void SetWrapperSourceType(DataStreamInfo& info, const DataStreamInfo& inner);
};
