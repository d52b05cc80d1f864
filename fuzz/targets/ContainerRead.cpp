// Reads arbitrary bytes as a container file and reads its payload through the container stream: a
// partial read through the page cache, the payload from the start in pieces, then a piece through an
// append stream, which decodes without jobs. A damaged header or page must give a refused container or
// a failed read, never a crash, a hang or an allocation sized by an unchecked field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"

namespace {

// The services container reads use; jobs run on the calling thread (no scheduler).
struct Services {
    Services() {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        Blowfish::Initialize();
        DataStreamContainer::InitializeCache();
    }
};

// Payload bytes read per input at most: payloads may be about a thousand times their stored size.
constexpr uint64_t kMaxPayloadRead = 8u << 20;
constexpr uint32_t kPiece = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Services services;
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol("fuzz"), const_cast<uint8_t*>(data), size);
    uint64_t reported = 0;
    Ptr<DataStream> container = DataStreamContainer::Read(input, 0, &reported);
    if (!container) return 0;
    if (reported > size) __builtin_trap();

    const uint64_t payload = container->GetSize();
    std::vector<uint8_t> buffer(kPiece);
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mPosition = 7;
    op.mSize = 100;
    container->Read(op);
    if (op.mProcessedBytes > 100) __builtin_trap();

    const uint64_t end = std::min(payload, kMaxPayloadRead);
    for (uint64_t position = 0; position < end; position += kPiece) {
        op.mPosition = position;
        op.mSize = static_cast<uint32_t>(std::min<uint64_t>(kPiece, end - position));
        const bool ok = container->Read(op);
        if (op.mProcessedBytes > op.mSize || (ok && op.mProcessedBytes != op.mSize)) __builtin_trap();
        if (!ok) break;
    }
    // The same bytes decoded without jobs, as a window or append stream over a container reads them.
    if (Ptr<DataStream> both = container->Append(input)) {
        op.mPosition = 3;
        op.mSize = static_cast<uint32_t>(std::min<uint64_t>(kPiece, end));
        both->Read(op);
        if (op.mProcessedBytes > op.mSize) __builtin_trap();
    }
    DataStreamContainer::IsCompressed(container);
    DataStreamContainer::GetCompressedSize(container, 3, end);
    return 0;
}
