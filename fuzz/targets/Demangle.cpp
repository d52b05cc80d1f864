// Decodes arbitrary text as a compiler type name: it must succeed or give null, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reflection/ReflectionHeap.h"
#include "reflection/TypeNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* decoded = Demangle(text.c_str());
    if (decoded != nullptr) {
        char internal[kTypeNameBufferSize];
        MakeInternalTypeName(decoded, internal, sizeof(internal));
    }
    Meta::GetGlobalHeap().Reset();
    return 0;
}
