// Reads arbitrary bytes as the save-folder file. A name that is taken must be one folder name from the
// first line: not empty, no "/", no line end or zero byte, not "." or "..", within the line limit.
#include "platform/sdl/Platform_Linux.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    String name("unchanged");
    if (!Platform_Linux::ParseSaveFolderLine(text, size, name)) {
        if (name != "unchanged") std::abort();
        return 0;
    }
    const size_t length = name.length();
    if (length == 0 || length > Platform_Linux::kSaveFolderLineMax || length > size) std::abort();
    if (std::memcmp(name.c_str(), text, length) != 0) std::abort();
    for (size_t i = 0; i < length; ++i) {
        const char c = name.c_str()[i];
        if (c == '/' || c == '\n' || c == '\0') std::abort();
    }
    if (name == "." || name == "..") std::abort();
    return 0;
}
