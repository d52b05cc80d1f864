// Reads arbitrary bytes as an effect preload file, both as bytes and through the replay over a stream. A
// file is either refused with a reason or gives entries that fit the bytes, with types inside the table, and
// the replay submits exactly those entries.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "render/ZqEffectPreload.h"
#include "stream/DataStreamFactory.h"

namespace {

size_t sPreloadSubmissions = 0;

void CountPreloadSubmission(ZqEffectType type, const ZqEffectFeatures& features, float, ZqEffectQuality quality) {
    if (type < 0 || type >= eEffectType_Count || quality != eEffectQuality_None || (features.mWords[1] >> 17) != 0)
        std::abort();
    ++sPreloadSubmissions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<ZqEffectPreloadEntry> entries;
    String error;
    const bool read = ZqEffectPreload::ReadEntries(data, size, entries, &error);
    if (read != error.empty()) std::abort();
    if (read && (size < 8 || entries.size() > (size - 8) / 20)) std::abort();
    for (const ZqEffectPreloadEntry& entry : entries)
        if (entry.mEffectType >= uint32_t(eEffectType_Count)) std::abort();

    std::vector<uint8_t> copy(data, data + size);
    Ptr<DataStream> stream =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz.zqfxpreloadpack"), copy.data(), copy.size());
    sPreloadSubmissions = 0;
    const bool replayed = ZqEffectPreload::Preload(stream, 0.0f, &CountPreloadSubmission);
    if (replayed != read || sPreloadSubmissions != entries.size()) std::abort();
    return 0;
}
