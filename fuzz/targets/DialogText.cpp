// Runs the dialog line text functions over arbitrary text: the first bytes choose the begin and end markers
// (up to the first two NUL bytes), the rest is the line. Pairs must lie inside the text and in order, marked
// texts must be no longer than the text, removals must only shorten it, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dialog/text/DialogUtils.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t firstNul = input.find('\0');
    const size_t secondNul = firstNul == std::string::npos ? std::string::npos : input.find('\0', firstNul + 1);
    std::string begin = "[";
    std::string end = "]";
    std::string body = input;
    if (secondNul != std::string::npos) {
        begin = input.substr(0, firstNul);
        end = input.substr(firstNul + 1, secondNul - firstNul - 1);
        body = input.substr(secondNul + 1);
    }
    const String text(body.c_str());  // the functions read up to the first NUL, as C text
    DCArray<Range> pairs;
    DialogUtils::FindMarkerPairs(text.c_str(), pairs, begin.c_str(), end.c_str());
    // Pairs start in increasing order inside the text; with markers longer than one character a pair may
    // begin inside the end marker of the one before it.
    int32_t previousStart = -1;
    for (int i = 0; i < pairs.GetSize(); ++i) {
        Check(pairs[i].min > previousStart);
        Check(pairs[i].min < pairs[i].max);
        Check(pairs[i].max < static_cast<int32_t>(text.size()));
        previousStart = pairs[i].min;
    }
    DCArray<String> marked;
    DialogUtils::RetrieveMarkedText(text, marked, begin.c_str(), end.c_str(), nullptr);
    for (int i = 0; i < marked.GetSize(); ++i) Check(marked[i].size() <= text.size());
    Check(DialogUtils::RemoveMarkedText(text, begin.c_str(), end.c_str()).size() <= text.size());
    Check(DialogUtils::RemoveTextRanges(text, pairs).size() <= text.size());
    String name, value;
    DialogUtils::ParseDataTag(text, name, value);
    Check(name.size() + value.size() <= text.size());
    DialogUtils::FindLineID(text, "id", begin.c_str(), end.c_str());
    DialogUtils::FindLineID(text, "id", DialogUtils::kTagBegin, DialogUtils::kTagEnd);
    String stripped(text);
    DialogUtils::RemoveAllComments(stripped);
    Check(stripped.size() <= text.size());
    return 0;
}
