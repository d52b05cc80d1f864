// The whole-stream functions of DataStreamUtil: the independent clone and the checksums over stream
// ranges. The window arithmetic lives in DataStreamUtil.cpp.

#include <algorithm>

#include "foundation/memory/TempBuffer.h"
#include "foundation/text/CRC32.h"
#include "foundation/text/CRC64.h"
#include "stream/DataStream.h"
#include "stream/DataStreamMemory.h"
#include "stream/DataStreamUtil.h"

namespace {

// Largest piece the checksums read at once, taken from the calling thread's temporary buffer.
constexpr uint32_t kChecksumChunk = 0x80000;

// Reads `size` bytes at `position` into `buffer`; the bytes delivered, 0 when the read failed.
uint32_t ReadChunk(DataStream& stream, void* buffer, uint64_t position, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mPosition = position;
    return stream.Read(op) ? op.mProcessedBytes : 0;
}

// A memory stream's reads only copy its pages, so a checksum reads them where they lie: the same bytes
// in the same order, without the copy through scratch (which costs more than the folded CRC itself).
DataStreamMemory* InPlaceStream(const Ptr<DataStream>& stream) {
    return dynamic_cast<DataStreamMemory*>(stream.get());
}

void ContinueCRC64(void* context, const uint8_t* bytes, uint64_t count) {
    auto* crc = static_cast<uint64_t*>(context);
    *crc = CRC64(*crc, bytes, static_cast<uint32_t>(count));  // a piece is at most one page
}

void ContinueCRC32(void* context, const uint8_t* bytes, uint64_t count) {
    auto* crc = static_cast<uint32_t*>(context);
    *crc = CRC32(*crc, bytes, static_cast<uint32_t>(count));
}

}  // namespace

void DataStreamUtil::CreateClone(Ptr<DataStream>& stream) {
    if (!stream) return;
    DataStreamCloneOp op;
    op.mAddress = stream->GetResourceAddress();
    stream = stream->Clone(op);
}

uint64_t DataStreamUtil::ComputeCRC64(const Ptr<DataStream>& stream, uint64_t seed, uint64_t offset, uint64_t size) {
    if (!stream) return 0;
    const uint64_t streamSize = stream->GetSize();
    if (offset >= streamSize) return seed;
    const uint64_t left = streamSize - offset;
    const uint64_t end = offset + (size == 0 || size > left ? left : size);
    if (DataStreamMemory* memory = InPlaceStream(stream)) {
        uint64_t crc = seed;
        memory->VisitBytes(offset, end - offset, &ContinueCRC64, &crc);
        return crc;
    }
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(end - offset, kChecksumChunk));
    TempBuffer scratch;
    void* buffer = scratch.Allocate(static_cast<int>(chunk), 16);
    if (!buffer) return seed;
    uint64_t crc = seed;
    for (uint64_t position = offset; position < end;) {
        const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(chunk, end - position));
        const uint32_t got = ReadChunk(*stream, buffer, position, wanted);
        crc = CRC64(crc, buffer, got);
        position += got;
        if (got < wanted) break;
    }
    return crc;
}

uint32_t DataStreamUtil::ComputeCRC32(const Ptr<DataStream>& stream, uint32_t seed) {
    if (!stream) return 0;
    if (DataStreamMemory* memory = InPlaceStream(stream)) {
        uint32_t crc = seed;
        memory->VisitBytes(0, UINT64_MAX, &ContinueCRC32, &crc);
        return crc;
    }
    TempBuffer scratch;
    void* buffer = scratch.Allocate(static_cast<int>(kChecksumChunk), 16);
    if (!buffer) return seed;
    uint32_t crc = seed;
    for (uint64_t position = 0;;) {
        const uint32_t got = ReadChunk(*stream, buffer, position, kChecksumChunk);
        crc = CRC32(crc, buffer, got);
        position += got;
        if (got < kChecksumChunk) break;
    }
    return crc;
}
