// Path and text editing operations of String.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/text/String.h"

namespace {

inline bool IsIdentifierChar(char c, const char* extra) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') return true;
    return c != 0 && extra && std::strchr(extra, c) != nullptr;
}

inline bool IsWordSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Replaces every byte that is one of `from` by `to`.
String& MapBytes(String& s, const char* from, char to) {
    for (char& c : s)
        if (c != 0 && std::strchr(from, c)) c = to;
    return s;
}

// Inserts `prefix` before every occurrence of the byte c.
String& EscapeByte(String& s, char c, char prefix) {
    for (String::size_type pos = s.find(c); pos != String::npos; pos = s.find(c, pos + 2))
        s.insert(pos, 1, prefix);
    return s;
}

// True when p points into the storage of s (its text, its NUL or the room after them): an argument that
// views the string itself, which an edit of s may move or free.
inline bool ViewsStorage(const String& s, const void* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p), from = reinterpret_cast<uintptr_t>(s.data());
    return at >= from && at <= from + s.capacity();
}

// The text up to its first NUL: the extension functions read the string as NUL-terminated text.
inline std::string_view TextToNul(const String& s) {
    return std::string_view(s.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Path parts
// ---------------------------------------------------------------------------------------------------------

String String::FileName() const {
    for (char sep : {'!', '\\', '/'}) {
        const size_type pos = rfind(sep);
        if (pos != npos) return substr(pos + 1);
    }
    return *this;
}

String String::FileNameWithoutExtension() const {
    String name = FileName();
    const size_type dot = name.rfind('.');
    if (dot != npos) name.erase(dot);
    return name;
}

String String::PathName() const {
    size_type pos = rfind('\\');
    if (pos == npos) pos = rfind('/');
    return pos == npos ? String() : substr(0, pos + 1);
}

String String::DirName() const {
    size_type pos = rfind('\\');
    if (pos == npos) pos = rfind('/');
    return pos == npos ? *this : substr(0, pos).FileName();
}

String String::Extension() const {
    const std::string_view text = TextToNul(*this);
    const size_t dot = text.rfind('.');
    return dot == std::string_view::npos ? String() : String(text.substr(dot + 1));
}

String String::RemoveTopDirectory() const {
    String copy(*this);
    if (!copy.empty() && (copy.back() == '\\' || copy.back() == '/')) copy.pop_back();
    return copy.PathName();
}

bool String::HasFilePath() const {
    return find_first_of("\\/") != npos;
}

String String::WithFinalNCharactersRemoved(size_type n) const {
    return n >= mLength ? String() : substr(0, mLength - n);
}

// ---------------------------------------------------------------------------------------------------------
// Path edits
// ---------------------------------------------------------------------------------------------------------

String& String::RemoveExtension() {
    const size_t dot = TextToNul(*this).rfind('.');
    if (dot != std::string_view::npos) erase(size_type(dot));
    return *this;
}

String& String::SetExtension(const char* ext) {
    if (!ext) ext = "";
    if (*ext == '.') ++ext;
    const size_t dot = TextToNul(*this).rfind('.');
    if (dot != std::string_view::npos) return replace(size_type(dot + 1), npos, ext);
    // ext may point into this string, whose block the first append can replace: it is copied first.
    const String extension(ext);
    if (extension.size() != std::strlen(ext)) return *this;
    append(1, '.');
    return append(extension);
}

String& String::RemoveAdditionalExtensions() {
    const std::string_view text = TextToNul(*this);
    const size_t first = text.find('.');
    if (first == std::string_view::npos) return *this;
    const size_t second = text.find('.', first + 1);
    if (second != std::string_view::npos) erase(size_type(second));
    return *this;
}

String& String::ForwardToBackSlashes() {
    return MapBytes(*this, "/", '\\');
}
String& String::BackSlashesToForward() {
    return MapBytes(*this, "\\", '/');
}
String& String::SpacesToUnderscores() {
    return MapBytes(*this, " ", '_');
}
String& String::FileSysLegalize() {
    return MapBytes(*this, ":\"<> *?", '_');
}
String& String::EscapeSlashes() {
    return EscapeByte(*this, '\\', '\\');
}
String& String::EscapeQuotes() {
    return EscapeByte(*this, '"', '\\');
}
String& String::URLEncode() {
    return ReplaceAllOccurrences(" ", "%20");
}

// ---------------------------------------------------------------------------------------------------------
// Text edits
// ---------------------------------------------------------------------------------------------------------

String& String::Chomp() {
    size_type n = mLength;
    while (n > 0 && (Buf()[n - 1] == '\r' || Buf()[n - 1] == '\n')) --n;
    return erase(n);
}

String& String::RemoveWhitespace() {
    return RemoveAllOccurrences(" ");
}

String& String::RemoveSurroundingWhitespace() {
    static const char kSpace[] = " \t\r\n";
    const size_type last = find_last_not_of(kSpace);
    if (last == npos) {
        clear();
        return *this;
    }
    erase(last + 1);
    return erase(0, find_first_not_of(kSpace));
}

String& String::RemoveMayaNamespace() {
    size_type pos = rfind(':');
    if (pos != npos) erase(0, pos + 1);
    pos = rfind('|');
    if (pos != npos) erase(0, pos + 1);
    return *this;
}

String& String::RemoveAllOccurrences(std::string_view s) {
    if (s.empty()) return *this;
    if (ViewsStorage(*this, s.data())) {
        // The closing-up below rewrites the bytes s views: it works from a copy.
        const String copy(s);
        return copy.size() == s.size() ? RemoveAllOccurrences(copy) : *this;
    }
    // Close up in one pass, left to right, without overlap.
    char* buf = Buf();
    size_type out = 0, in = 0;
    while (in < mLength) {
        if (in + s.size() <= mLength && std::memcmp(buf + in, s.data(), s.size()) == 0) {
            in += size_type(s.size());
        } else {
            buf[out++] = buf[in++];
        }
    }
    mLength = out;
    buf[out] = 0;
    return *this;
}

String& String::ReplaceAllOccurrences(std::string_view find, std::string_view replace) {
    // An empty search text would match everywhere without end: nothing is replaced.
    if (find.empty() || find == replace || find.size() > mLength) return *this;
    // The result is built apart and taken over at the end, so find and replace may view this string:
    // both stay valid and unchanged until then. Searching the original text left to right is searching
    // the edited one past each inserted replacement. A result that cannot be stored leaves the string
    // as it was.
    const std::string_view text(*this);
    size_t pos = text.find(find);
    if (pos == std::string_view::npos) return *this;
    String result;
    size_t from = 0, length = 0;
    for (; pos != std::string_view::npos; pos = text.find(find, from)) {
        length += pos - from + replace.size();
        if (length > kMaxLength) return *this;
        result.append(text.substr(from, pos - from));
        result.append(replace);
        from = pos + find.size();
    }
    length += text.size() - from;
    if (length > kMaxLength) return *this;
    result.append(text.substr(from));
    if (result.size() != length) return *this;
    return *this = static_cast<String&&>(result);
}

String& String::ReplaceAllIdentifiers(std::string_view find, std::string_view replace, const char* extra) {
    if (find.empty()) return *this;
    const String needle(find), replacement(replace);  // either may view this string
    if (needle.size() != find.size() || replacement.size() != replace.size()) return *this;
    const bool needsBoundary = IsIdentifierChar(needle.back(), extra);
    size_type pos = this->find(needle);
    while (pos != npos) {
        const size_type after = pos + needle.size();
        if (!needsBoundary || after >= mLength || !IsIdentifierChar(Buf()[after], extra)) {
            this->replace(pos, needle.size(), replacement);
            pos += replacement.size();
        } else {
            pos = after;
            while (pos < mLength && IsIdentifierChar(Buf()[pos], extra)) ++pos;
        }
        pos = this->find(needle, pos);
    }
    return *this;
}

String& String::RemoveDelimited(const char* open, const char* close, bool trimSpaces) {
    // open and close may point into this string, whose bytes the erasures move: they are copied first.
    const String o(open), c(close);
    if (o.size() != std::strlen(open ? open : "") || c.size() != std::strlen(close ? close : ""))
        return *this;
    for (;;) {
        const size_type start = find(o);
        if (start == npos) break;
        const size_type closePos = find(c, start + 1);
        if (closePos == npos) break;
        size_type from = start, to = closePos + size_type(c.size());
        if (trimSpaces) {
            size_type before = 0, after = 0;
            while (before < start && Buf()[start - before - 1] == ' ') ++before;
            while (to + after < mLength && Buf()[to + after] == ' ') ++after;
            const bool fullStop = start > before && Buf()[start - before - 1] == '.';
            const int remove = int(before + after) - (fullStop ? 2 : 1);
            if (remove > 0) {
                const size_type lead = std::min<size_type>(before, size_type(remove));
                from -= lead;
                to += size_type(remove) - lead;
            }
        }
        erase(from, to - from);
    }
    return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------------------

bool String::ContainsIdentifiers(std::string_view find, const char* extra) const {
    if (find.empty()) return false;
    const bool needsBoundary = IsIdentifierChar(find.back(), extra);
    for (size_type pos = this->find(find); pos != npos;
         pos = this->find(find, pos + size_type(find.size()))) {
        const size_type after = pos + size_type(find.size());
        if (!needsBoundary || after >= mLength || !IsIdentifierChar(Buf()[after], extra)) return true;
    }
    return false;
}

int String::CountWords() const {
    int words = 0;
    bool inWord = false;
    for (char c : *this) {
        const bool space = IsWordSpace(c);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}
