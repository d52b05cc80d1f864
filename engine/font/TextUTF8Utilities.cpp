#include "font/TextUTF8Utilities.h"

#include "font/Font.h"

namespace {

// The mode a font reads its text in; UTF-8 when the handle leads to no font.
bool Utf8ModeOfFont(const Handle<Font>& font) {
    const Font* object = font.GetObject();
    return object == nullptr || object->mbUnicode;
}

// The end of the character that starts at pos, never beyond end.
const char* StepOne(const char* pos, const char* end, bool utf8) {
    if (pos >= end) return pos;
    const int length = utf8 ? UTF8Utilities::SequenceLength(static_cast<unsigned char>(*pos)) : 1;
    return end - pos < length ? end : pos + length;
}

}  // namespace

int UTF8Utilities::DecodeAndStep(const char*& pos, const char* end) {
    const auto first = static_cast<unsigned char>(*pos);
    const int length = SequenceLength(first);
    const int present = end - pos < length ? static_cast<int>(end - pos) : length;
    // Missing bytes of a sequence cut short by the end count as zero bits.
    unsigned int tail[3] = {0, 0, 0};
    for (int i = 1; i < present; ++i) tail[i - 1] = static_cast<unsigned char>(pos[i]) & 0x3Fu;
    pos += present;
    switch (length) {
        case 2: return static_cast<int>(((first & 0x1Fu) << 6) | tail[0]);
        case 3: return static_cast<int>(((first & 0x0Fu) << 12) | (tail[0] << 6) | tail[1]);
        case 4: return static_cast<int>(((first & 0x07u) << 18) | (tail[0] << 12) | (tail[1] << 6) | tail[2]);
        default: return first;
    }
}

int UTF8Utilities::Next(UTF8Iterator& it, const Handle<Font>& font) { return Next(it, Utf8ModeOfFont(font)); }

int UTF8Utilities::Previous(UTF8Iterator& it, bool utf8) {
    if (it.mpPos <= it.mpBegin) return 0;
    --it.mpPos;
    if (utf8) {
        while (it.mpPos > it.mpBegin && (static_cast<unsigned char>(*it.mpPos) & 0xC0) == 0x80) --it.mpPos;
    }
    return Peek(it, utf8);
}

int UTF8Utilities::Previous(UTF8Iterator& it, const Handle<Font>& font) {
    return Previous(it, Utf8ModeOfFont(font));
}

void UTF8Utilities::Advance(UTF8Iterator& it, int count, bool utf8) {
    if (!utf8) {
        const long long target = static_cast<long long>(it.mpPos - it.mpBegin) + count;
        const long long size = it.mpEnd - it.mpBegin;
        it.mpPos = it.mpBegin + (target < 0 ? 0 : (target > size ? size : target));
        return;
    }
    for (int i = 0; i < count && it.mpPos < it.mpEnd; ++i) it.mpPos = StepOne(it.mpPos, it.mpEnd, true);
}

void UTF8Utilities::Advance(UTF8Iterator& it, int count, const Handle<Font>& font) {
    Advance(it, count, Utf8ModeOfFont(font));
}

int UTF8Utilities::Peek(const UTF8Iterator& it, bool utf8) {
    UTF8Iterator copy = it;
    return Next(copy, utf8);
}

int UTF8Utilities::Peek(const UTF8Iterator& it, const Handle<Font>& font) { return Peek(it, Utf8ModeOfFont(font)); }

int UTF8Utilities::PeekNext(const UTF8Iterator& it, bool utf8) {
    UTF8Iterator copy = it;
    Next(copy, utf8);
    return Peek(copy, utf8);
}

int UTF8Utilities::PeekNext(const UTF8Iterator& it, const Handle<Font>& font) {
    return PeekNext(it, Utf8ModeOfFont(font));
}

int UTF8Utilities::Distance(const UTF8Iterator& first, const UTF8Iterator& second, bool utf8) {
    if (!utf8) return static_cast<int>(second.mpPos - first.mpPos);
    // Bounded by the first iterator's text, so a second position from another text cannot run the walk away.
    const char* stop = second.mpPos < first.mpEnd ? second.mpPos : first.mpEnd;
    int count = 0;
    for (const char* pos = first.mpPos; pos < stop; ++count) pos = StepOne(pos, first.mpEnd, true);
    return count;
}

int UTF8Utilities::Distance(const UTF8Iterator& first, const UTF8Iterator& second, const Handle<Font>& font) {
    return Distance(first, second, Utf8ModeOfFont(font));
}

int UTF8Utilities::Length(const String& text, bool utf8) {
    if (!utf8) return static_cast<int>(text.size());
    return Distance(UTF8Iterator(text), UTF8Iterator::End(text), true);
}

int UTF8Utilities::Length(const String& text, const Handle<Font>& font) { return Length(text, Utf8ModeOfFont(font)); }

void UTF8Utilities::Append(String& text, int codePoint) {
    const auto c = static_cast<unsigned int>(codePoint);
    char bytes[4];
    size_t n;
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    text.append(bytes, static_cast<String::size_type>(n));
}
