#include "dialog/text/DialogUtils.h"

#include <strings.h>

#include <climits>
#include <cstring>

#include "reflection/Console.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceFinder.h"

namespace {

constexpr char kDialogSystemCategory[] = "Dialog System";

// The value of an atoi-style number (optional sign, then decimal digits up to the first other character);
// false when it does not fit an int.
bool ReadLeadingInt(const String& text, int& value) {
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN) return false;
    value = static_cast<int>(signedValue);
    return true;
}

}  // namespace

void DialogUtils::FindMarkerPairs(const char* text, DCArray<Range>& pairs, const char* begin, const char* end) {
    pairs.Clear(0);
    if (text == nullptr || begin == nullptr || end == nullptr) return;
    const size_t beginLength = std::strlen(begin);
    const size_t endLength = std::strlen(end);
    if (beginLength == 0 || endLength == 0) return;
    const size_t n = std::strlen(text);
    bool inside = false;
    int32_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        // strncasecmp stops at the text's terminator, so a marker running past the end never matches.
        if (!inside) {
            if (strncasecmp(text + i, begin, beginLength) == 0) {
                start = static_cast<int32_t>(i);
                inside = true;
            }
        } else if (strncasecmp(text + i, end, endLength) == 0) {
            pairs.Push_Back(Range{start, static_cast<int32_t>(i + endLength - 1)});
            inside = false;
        }
    }
}

void DialogUtils::RetrieveMarkedText(const String& text, DCArray<String>& out, const char* begin, const char* end,
                                     DCArray<Range>* pairs) {
    DCArray<Range> local;
    DCArray<Range>& found = pairs != nullptr ? *pairs : local;
    FindMarkerPairs(text.c_str(), found, begin, end);
    out.Clear(0);
    if (found.GetSize() == 0) return;
    const int32_t beginLength = static_cast<int32_t>(std::strlen(begin));
    const int32_t endLength = static_cast<int32_t>(std::strlen(end));
    for (int i = 0; i < found.GetSize(); ++i) {
        const Range& pair = found[i];
        const int32_t length = pair.max + 1 - pair.min - beginLength - endLength;
        // An end marker that overlaps its begin marker ("aba" for "ab" ... "ba") encloses nothing.
        if (length <= 0) {
            out.Push_Back(String());
            continue;
        }
        out.Push_Back(text.substr(static_cast<String::size_type>(pair.min + beginLength),
                                  static_cast<String::size_type>(length)));
    }
}

String DialogUtils::RemoveMarkedText(const String& text, const char* begin, const char* end) {
    if (begin == nullptr || end == nullptr) return text;
    DCArray<Range> pairs;
    FindMarkerPairs(text.c_str(), pairs, begin, end);
    return RemoveTextRanges(text, pairs);
}

String DialogUtils::RemoveTextRanges(const String& text, const DCArray<Range>& ranges) {
    String result(text);
    const int64_t size = text.size();
    int64_t erased = 0;
    int64_t nextFree = 0;  // the first position a later span may start at
    for (int i = 0; i < ranges.GetSize(); ++i) {
        const Range& range = ranges[i];
        if (range.min < nextFree || range.max < range.min || range.max >= size) continue;
        const int64_t count = static_cast<int64_t>(range.max) - range.min + 1;
        result.erase(static_cast<String::size_type>(range.min - erased), static_cast<String::size_type>(count));
        erased += count;
        nextFree = static_cast<int64_t>(range.max) + 1;
    }
    return result;
}

bool DialogUtils::ParseDataTag(const String& tag, String& name, String& value) {
    name.clear();
    value.clear();
    const String::size_type colon = tag.find(kTagDelimiter[0]);
    if (colon == String::npos) return false;
    bool hasName = false;
    bool hasValue = false;
    if (colon != 0) {
        name = tag.substr(0, colon);
        hasName = true;
    }
    if (colon + 1 < tag.size()) {
        value = tag.substr(colon + 1);
        hasValue = true;
    }
    name.RemoveSurroundingWhitespace();
    value.RemoveSurroundingWhitespace();
    return hasName && hasValue;
}

String DialogUtils::CreateDataTag(const String& name, const String& value) {
    String tag(name);
    tag += kTagDelimiter;
    tag += value;
    return tag;
}

int DialogUtils::FindLineID(const String& text, const String& key, const char* begin, const char* end) {
    if (begin == nullptr || end == nullptr || key.empty()) return -1;
    DCArray<String> tags;
    RetrieveMarkedText(text, tags, begin, end, nullptr);
    int found = -1;
    bool matched = false;
    for (int i = 0; i < tags.GetSize(); ++i) {
        String name;
        String value;
        ParseDataTag(tags[i], name, value);
        if (!name.IsEquivalentTo(key)) continue;
        if (matched) {
            ConsoleBase::SetTags(0, kDialogSystemCategory);
            return -1;
        }
        matched = true;
        value.RemoveSurroundingWhitespace();
        int number = 0;
        if (!ReadLeadingInt(value, number) || (number == 0 && value != "0")) {
            ConsoleBase::SetTags(0, kDialogSystemCategory);
            return -1;
        }
        found = number;
    }
    return found;
}

void DialogUtils::RemoveDirectorsComments(String& text) {
    text.RemoveDelimited(kDirectorCommentBegin, kDirectorCommentEnd, true);
    text.RemoveSurroundingWhitespace();
}

void DialogUtils::RemoveActingCommands(String& text) {
    text.RemoveDelimited(kActingCommandBegin, kActingCommandEnd, true);
    text.RemoveSurroundingWhitespace();
}

void DialogUtils::RemoveAllComments(String& text) {
    text.RemoveDelimited(kDirectorCommentBegin, kDirectorCommentEnd, true);
    text.RemoveDelimited(kActingCommandBegin, kActingCommandEnd, true);
    text.RemoveSurroundingWhitespace();
}

bool DialogUtils::CheckForChoreNameConflict(const String& name) {
    PropertySet* runtime = spActingRuntimeProps != nullptr ? spActingRuntimeProps() : nullptr;
    const Symbol applyToAllKey(kApplyConflictToAllKey);
    bool applyToAll = false;
    if (runtime != nullptr) runtime->GetKeyValue(applyToAllKey, applyToAll);
    const bool exists = ResourceFinder::LocateResource(Symbol(name)) != nullptr;
    if (exists && !applyToAll && runtime != nullptr) {
        runtime->SetKeyValue(applyToAllKey, false);
        runtime->SetKeyValue(Symbol(kConflictActionKey), int32_t{-1});
    }
    return exists;
}

void DialogUtils::CreateChore(Handle<Chore>&, const String&, bool&) {}
