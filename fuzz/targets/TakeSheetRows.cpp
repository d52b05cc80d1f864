// Feeds arbitrary lines to the take-sheet row converter, in the comma form (first byte even) or the tab
// form (odd). Lines are cut the way a line reader gives them (at a line feed, at most 4095 bytes). Every
// remapping line written must be one "MorvetFile\t..." line per row with a file name, every dialog line an
// "Exchange\t..." line, and nothing may be read outside a row.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/ScriptEngineFunctions.h"

namespace {

// Counts lines that start with `head` and checks that the text is made only of such lines.
size_t CountLines(const std::string& text, const char* head) {
    size_t lines = 0;
    size_t at = 0;
    const size_t headLength = std::strlen(head);
    while (at < text.size()) {
        if (text.compare(at, headLength, head) != 0) std::abort();
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) std::abort();
        at = end + 1;
        ++lines;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return 0;
    const bool comma = (data[0] & 1) == 0;
    ScriptEngineFunctions::TakeSheetConverter converter(comma);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && end - at < 4095 && text[end] != '\n') ++end;
        if (end < length && end - at < 4095) ++end;  // the line feed belongs to its line
        const std::string row(text + at, end - at);
        const size_t remapBefore = converter.mRemapOut.size();
        converter.ConvertRow(row.data(), row.size());
        // At most one remapping line per row.
        size_t added = 0;
        for (size_t i = remapBefore; i < converter.mRemapOut.size(); ++i) added += converter.mRemapOut[i] == '\n';
        if (added > 1) std::abort();
        at = end;
    }
    CountLines(converter.mRemapOut, "MorvetFile\t");
    CountLines(converter.mDialogOut, "Exchange\t");
    return 0;
}
