#pragma once

#include "foundation/text/String.h"
#include "resource/HandleBase.h"

class Font;

// A position in the bytes of a text that also knows where the text begins and ends, so that no walk of
// UTF8Utilities reads or steps outside it. Two iterators compare by position only. The text must outlive
// the iterator and not change while it is in use.
class UTF8Iterator {
public:
    UTF8Iterator() = default;
    // The first byte of the text.
    explicit UTF8Iterator(const String& text) : mpBegin(text.data()), mpEnd(text.data() + text.size()), mpPos(mpBegin) {}
    // The given byte offset of the text, clamped to its end.
    UTF8Iterator(const String& text, size_t offset) : UTF8Iterator(text) {
        mpPos = mpBegin + (offset < text.size() ? offset : text.size());
    }
    // Over the bytes [begin, end), at pos (which must lie within them).
    UTF8Iterator(const char* begin, const char* end, const char* pos) : mpBegin(begin), mpEnd(end), mpPos(pos) {}
    // The end of the text.
    static UTF8Iterator End(const String& text) { return UTF8Iterator(text, text.size()); }

    const char* Position() const { return mpPos; }
    const char* Begin() const { return mpBegin; }
    const char* End() const { return mpEnd; }
    bool AtEnd() const { return mpPos >= mpEnd; }
    bool AtBegin() const { return mpPos <= mpBegin; }
    // The number of bytes from the text's first byte to the position.
    int Offset() const { return static_cast<int>(mpPos - mpBegin); }

    bool operator==(const UTF8Iterator& other) const { return mpPos == other.mpPos; }
    bool operator!=(const UTF8Iterator& other) const { return mpPos != other.mpPos; }

private:
    friend struct UTF8Utilities;
    const char* mpBegin = nullptr;
    const char* mpEnd = nullptr;
    const char* mpPos = nullptr;
};

// Stateless walks over a text's bytes, yielding characters as code points. In UTF-8 mode (true) a sequence
// is one character whose length comes from its first byte alone (1, 2, 3 or 4; 1 for 0x80-0xBF and
// 0xF8-0xFF); nothing is validated: continuation bytes give their low six bits whatever their top bits,
// and overlong forms and surrogates decode as they stand. In byte mode (false) each byte is a character of
// value 0-255. The Handle<Font> forms take the mode from the font's mbUnicode (an empty or unloadable
// handle reads UTF-8).
//
// No walk leaves the text: a sequence cut short by the end is the bytes present (decoded as far as they go,
// the missing bytes counting as zero bits), and the walk stops at the end; at the end Next and Peek return 0
// and do not move. Previous stops at the first byte (returning 0 at the start).
struct UTF8Utilities {
    // The character at the iterator; the iterator moves past it.
    static int Next(UTF8Iterator& it, bool utf8) {
        if (it.mpPos >= it.mpEnd) return 0;
        const auto first = static_cast<unsigned char>(*it.mpPos);
        if (first < 0x80 || !utf8) {
            ++it.mpPos;
            return first;
        }
        // With a whole sequence's worth of bytes left no length needs clamping.
        if (it.mpEnd - it.mpPos >= 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(it.mpPos);
            if ((first & 0xE0) == 0xC0) {
                it.mpPos += 2;
                return static_cast<int>(((first & 0x1Fu) << 6) | (p[1] & 0x3Fu));
            }
            if ((first & 0xF0) == 0xE0) {
                it.mpPos += 3;
                return static_cast<int>(((first & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu));
            }
            if ((first & 0xF8) == 0xF0) {
                it.mpPos += 4;
                return static_cast<int>(((first & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                                        (p[3] & 0x3Fu));
            }
            ++it.mpPos;
            return first;
        }
        return DecodeAndStep(it.mpPos, it.mpEnd);
    }
    static int Next(UTF8Iterator& it, const Handle<Font>& font);
    // Moves the iterator to the start of the preceding character and returns that character.
    static int Previous(UTF8Iterator& it, bool utf8);
    static int Previous(UTF8Iterator& it, const Handle<Font>& font);
    // Moves forward by count characters. UTF-8 mode ignores a count of 0 or less; byte mode moves count
    // bytes either way (clamped to the text).
    static void Advance(UTF8Iterator& it, int count, bool utf8);
    static void Advance(UTF8Iterator& it, int count, const Handle<Font>& font);
    // The character at the iterator, which does not move.
    static int Peek(const UTF8Iterator& it, bool utf8);
    static int Peek(const UTF8Iterator& it, const Handle<Font>& font);
    // The character after the one at the iterator, which does not move.
    static int PeekNext(const UTF8Iterator& it, bool utf8);
    static int PeekNext(const UTF8Iterator& it, const Handle<Font>& font);
    // Characters from first up to second: UTF-8 mode 0 when second is not after first (a last sequence that
    // reaches past second counts as one); byte mode the byte difference, negative when second is earlier.
    static int Distance(const UTF8Iterator& first, const UTF8Iterator& second, bool utf8);
    static int Distance(const UTF8Iterator& first, const UTF8Iterator& second, const Handle<Font>& font);
    // The number of characters in the text.
    static int Length(const String& text, bool utf8);
    static int Length(const String& text, const Handle<Font>& font);

    // The length of the sequence a first byte begins: 1, 2, 3 or 4.
    static int SequenceLength(unsigned char first) {
        if (first < 0x80) return 1;
        if ((first & 0xE0) == 0xC0) return 2;
        if ((first & 0xF0) == 0xE0) return 3;
        if ((first & 0xF8) == 0xF0) return 4;
        return 1;
    }
    // Decodes the multi-byte-capable sequence at pos (pos < end) and moves pos past it, never beyond end.
    static int DecodeAndStep(const char*& pos, const char* end);
    // Appends the code point as standard UTF-8 (1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4).
    static void Append(String& text, int codePoint);
};
