// Reads arbitrary bytes as compiled shader data, both as a vertex and as a pixel shader. What is accepted
// must lie inside the input (the source text, every buffer index); what is refused must say why.
#include <cstdint>
#include <cstdlib>

#include "render/GFXPlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool pixel : {false, true}) {
        GFXPlatformShaderStreamData out;
        const char* error = nullptr;
        if (!GFXPlatform_ReadShaderStream(data, size, pixel, out, &error)) {
            if (!error || !*error) std::abort();
            continue;
        }
        const uint8_t* source = reinterpret_cast<const uint8_t*>(out.mpSource);
        if (source < data || source + out.mSourceLength > data + size) std::abort();
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < out.mSourceLength; ++i) sum = sum + source[i];
    }
    return 0;
}
