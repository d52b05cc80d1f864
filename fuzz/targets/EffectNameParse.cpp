// Reads arbitrary text as a shader program name and as a shader parameter name. Every answer must lie inside
// its table, and building a name back from what was read must stay inside the buffer it is given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/text/String.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqEffectTypes.h"

namespace {

const bool sEffectNameTablesReady = [] {
    ZqEffectUtil::Initialize();
    return true;
}();

void CheckEffectName(const String& name, size_t size) {
    const ZqEffectType type = ZqEffectUtil::GetTypeFromNameStr(name);
    const ZqEffectQuality quality = ZqEffectUtil::GetQualityFromNameStr(name);
    const ZqEffectFeature feature = ZqEffectUtil::GetFeatureFromNameStr(name);
    if (type < -1 || type >= eEffectType_Count || quality < -1 || quality > 1 || feature < -1 ||
        feature >= eEffectFeature_Count)
        std::abort();
    ZqEffectFeatures features;
    const bool found = ZqEffectUtil::GetFeaturesFromNameStr(name, features);
    if (found == features.IsEmpty() || (features.mWords[1] >> 17) != 0) std::abort();
    const uint64_t crc = ZqEffectUtil::GetMaterialCRCFromNameStr(name);

    // Build the name back into a buffer of a size taken from the input, guarded on both sides.
    const int bufferSize = static_cast<int>(size % 48);
    char guarded[64];
    std::memset(guarded, 0x5A, sizeof guarded);
    const int written =
        ZqEffectUtil::BuildName(guarded + 8, bufferSize, type, features, quality, crc, found, nullptr);
    if (written < 0 || (bufferSize > 0 && written >= bufferSize) || (bufferSize == 0 && written != 0))
        std::abort();
    if (bufferSize > 0 && std::strlen(guarded + 8) != static_cast<size_t>(written)) std::abort();
    for (int i = 0; i < 8; ++i)
        if (guarded[i] != 0x5A) std::abort();
    for (int i = 8 + bufferSize; i < 64; ++i)
        if (guarded[i] != 0x5A) std::abort();
    // Valid-feature reduction accepts whatever was read.
    (void)ZqEffectUtil::GetValidDynamicFeatures(type, ZqEffectUtil::GetStaticFeatures(features),
                                                ZqEffectUtil::GetDynamicFeatures(features), quality,
                                                static_cast<int32_t>(crc & 0xFF));
}

void CheckParameterName(const char* text) {
    const ZqEffectParameterType type = ZqEffectParameterUtil::GetTypeByName(text);
    if (type < -1 || type >= eEffectParameter_Count) std::abort();
    if (type >= 0 && ZqEffectParameterUtil::GetDesc(type) == nullptr) std::abort();
    uint32_t length = 0;
    const char* reduced = ZqEffectParameterUtil::GetParameterTypeName(text, length);
    if (reduced == nullptr || length > std::strlen(reduced)) std::abort();
    const ZqEffectParameterField field = ZqEffectParameterUtil::GetFieldByName(text);
    if (field < -1 || field >= kEffectParameterFieldCount) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const String name(reinterpret_cast<const char*>(data), static_cast<String::size_type>(size));
    CheckEffectName(name, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckParameterName(text.c_str());
    return 0;
}
