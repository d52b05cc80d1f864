// Runs arbitrary bytes as a pre-shader program over a scalar array whose length the first byte gives. The
// interpreter must stay inside its stack, the scalars and the program, and always stop.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/ZqMaterialTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<float> scalars(data[0], 0.5f);
    ZqMaterialPreShaderContext context;
    context.mpScalars = scalars.data();
    context.mScalarCount = static_cast<uint32_t>(scalars.size());
    ZqMaterialPreShaderParams params;
    params.mTime = 1.0f;
    // Consecutive programs share the context, as an instance's update runs them.
    const uint8_t* program = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    for (uint32_t start = 0; start < length && start < 64; ++start) {
        Vector4 result;
        ZqMaterialUtil::EvaluatePreShader(result, context, params, program + start, length - start);
        if (context.mDepth < 0 || context.mDepth > ZqMaterialPreShaderContext::kMaxStackDepth) __builtin_trap();
    }
    return 0;
}
