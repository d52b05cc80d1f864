// Reads arbitrary bytes as the file of data shared between the maker's games (other programs write it).
// Bad bytes are refused; what is read is a map of texts that writes back and reads again unchanged.
#include "platform/linux/LinuxSystem.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> values;
    if (!LinuxSystem::ParseTextObject(text, values)) return 0;
    std::map<std::string, std::string> again;
    if (!LinuxSystem::ParseTextObject(LinuxSystem::WriteTextObject(values), again)) std::abort();
    if (again != values) std::abort();
    return 0;
}
