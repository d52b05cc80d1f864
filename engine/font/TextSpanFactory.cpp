#include "font/TextSpanFactory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "font/TextStyleManager.h"
#include "render/ZqTexture.h"

namespace TextSpanConversion {

namespace {

// The bytes from pos up to the next terminator byte; pos moves past the terminator. False (pos at the end)
// when the text ends first. Tags are read byte by byte: nothing but the terminator is special in them.
bool CollectTagBytes(UTF8Iterator& pos, const UTF8Iterator& end, char terminator, String& out) {
    const char* start = pos.Position();
    const char* stop = end.Position();
    for (const char* at = start; at < stop; ++at) {
        if (*at == terminator) {
            out.assign(start, static_cast<String::size_type>(at - start));
            UTF8Utilities::Advance(pos, static_cast<int>(at + 1 - start), false);
            return true;
        }
    }
    UTF8Utilities::Advance(pos, static_cast<int>(stop - start), false);
    return false;
}

// An ASCII byte that is literal text as it is (not "\\", "^" or "<").
inline bool IsPlainByte(unsigned char byte) { return byte < 0x80 && byte != '\\' && byte != '^' && byte != '<'; }

// The first byte from `at` on (before `stop`) that is not plain: eight bytes tested at once while none of
// them is special (a byte of 0x80 and up, or one equal to one of the three: a byte of v ^ pattern is zero).
const char* SkipPlainBytes(const char* at, const char* stop) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const auto hasZero = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    while (stop - at >= 8) {
        uint64_t v;
        std::memcpy(&v, at, sizeof v);
        const uint64_t special =
            (v & kHighs) | hasZero(v ^ (kOnes * '\\')) | hasZero(v ^ (kOnes * '^')) | hasZero(v ^ (kOnes * '<'));
        if (special != 0) break;
        at += 8;
    }
    while (at < stop && IsPlainByte(static_cast<unsigned char>(*at))) ++at;
    return at;
}

// The text without the spaces, tabs and line ends around it (what String::RemoveSurroundingWhitespace
// leaves), without a copy.
std::string_view TrimSurroundingWhitespace(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t first = 0, end = text.size();
    while (first < end && blank(text[first])) ++first;
    while (end > first && blank(text[end - 1])) --end;
    return text.substr(first, end - first);
}

// Appends a new span, its pointer handed over rather than copied; no other thread knows the span yet, so its
// first count is written plainly.
void AppendElementSpan(std::vector<Ptr<IElementSpan>>& spans, IElementSpan* span) {
    span->mRefCount = 1;
    Ptr<IElementSpan> owned(span, Ptr<IElementSpan>::AdoptCount());
    AppendHandedOver(spans, owned);
}

}  // namespace

void Context::CreateTextSpan(const std::vector<int>& codePoints) {
    AppendElementSpan(mSpans, new TextElementSpan(codePoints, mCurrent));
}

void Context::CreateImageSpan(const String& imageName, float offset) {
    String name = imageName;
    if (!name.EndsWith(".d3dtx")) name += ".d3dtx";
    const ResourceAddress address = TextMarkupResourceAddress(name);
    if (address.IsEmpty()) return;
    Handle<ZqTexture> image;
    image = address;
    // The dereference stamps the record and loads the texture when it is not in memory.
    if (image.GetObject() == nullptr) return;
    AppendElementSpan(mSpans, new ImageElementSpan(image, offset, mCurrent));
}

bool TextChunk::Parse(UTF8Iterator& pos, const UTF8Iterator& end) {
    bool escaped = false;
    while (pos.Position() < end.Position()) {
        const int codePoint = UTF8Utilities::Next(pos, true);
        if (!escaped && codePoint == '\\') {
            escaped = true;
            continue;
        }
        if (!escaped && (codePoint == '<' || codePoint == '^')) break;
        escaped = false;
        mCodePoints.push_back(codePoint);
    }
    return true;
}

bool MarkupChunk::Parse(UTF8Iterator& pos, const UTF8Iterator& end) {
    // The tag's bytes are read where they are (the text outlives the parse).
    const char* start = pos.Position();
    const char* stop = end.Position();
    const void* at = start < stop ? std::memchr(start, '^', size_t(stop - start)) : nullptr;
    if (at == nullptr) {
        UTF8Utilities::Advance(pos, static_cast<int>(stop - start), false);
        return false;
    }
    const auto length = static_cast<const char*>(at) - start;
    UTF8Utilities::Advance(pos, static_cast<int>(length + 1), false);
    return ParseMarkupText(std::string_view(start, size_t(length)));
}

bool MarkupChunk::ParseMarkupText(std::string_view text) {
    std::string_view name, value;
    bool ok = true;
    if (!text.empty()) {
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            ok = false;
        } else {
            name = TrimSurroundingWhitespace(text.substr(0, colon));
            value = TrimSurroundingWhitespace(text.substr(colon + 1));
        }
    }
    mName = name;
    mValue = value;
    mpAttribute = mName.empty() ? nullptr : TheStyleManager().Find(mName);
    return ok;
}

void MarkupChunk::Apply(Context& context) const {
    // The attribute is the one TheStyleManager().ApplyStyle would find for mName.
    const IStyleAttribute* attribute = mpAttribute;
    if (attribute == nullptr && !mName.empty()) attribute = TheStyleManager().Find(mName);
    if (mName.empty() && mValue.empty()) {
        context.mCurrent = context.mBase;
    } else if (attribute == nullptr) {
        // an unknown name does nothing
    } else if (!mValue.empty()) {
        attribute->Apply(mValue, context.mCurrent);
    } else {
        attribute->Apply(context.mBase, context.mCurrent);
    }
}

bool ImageChunk::Parse(UTF8Iterator& pos, const UTF8Iterator& end) {
    String text;
    if (!CollectTagBytes(pos, end, '>', text)) return false;
    ParseImageSpecText(text);
    return true;
}

void ImageChunk::ParseImageSpecText(const String& text) {
    const String::size_type colon = text.find(':');
    if (colon == String::npos) {
        mImageName = text;
    } else {
        mImageName = text.substr(0, colon);
        const String offset = text.substr(colon + 1);
        if (!offset.empty()) mOffset = static_cast<float>(std::atof(offset.c_str()));
    }
    mImageName.RemoveSurroundingWhitespace();
}

IChunk* ChunkStream::GetNextChunk() {
    const IChunk* chunk = NextReusedChunk();
    if (chunk == &mTextChunk) return new TextChunk(mTextChunk);
    if (chunk == &mMarkup) return new MarkupChunk(mMarkup);
    if (chunk == &mImage) return new ImageChunk(mImage);
    return nullptr;
}

IChunk* ChunkStream::NextReusedChunk() { return Next(mTextChunk, mMarkup, mImage); }

IChunk* ChunkStream::Next(TextChunk& text, MarkupChunk& markup, ImageChunk& image) {
    // Literal text is decoded as it is scanned, with the escape rule: an unescaped "\" is dropped and makes the
    // next code point literal.
    text.mCodePoints.clear();
    int literals = 0;
    bool escaped = false;
    const char* const stop = mEnd.Position();
    for (;;) {
        const char* at = mPos.Position();
        if (at >= stop) {
            if (literals == 0) return nullptr;
            break;
        }
        // An ASCII byte is its own code point and one byte long; anything else is decoded (by its first byte,
        // so a longer form of "<", "^" or "\\" acts as that character too).
        const auto byte = static_cast<unsigned char>(*at);
        if (!escaped && IsPlainByte(byte)) {
            // A run of ASCII bytes other than the three special ones: each its own code point.
            const char* run = SkipPlainBytes(at + 1, stop);
            text.mCodePoints.insert(text.mCodePoints.end(), reinterpret_cast<const unsigned char*>(at),
                                    reinterpret_cast<const unsigned char*>(run));
            literals += int(run - at);
            mPos = UTF8Iterator(mPos.Begin(), mPos.End(), run);
            continue;
        }
        const int codePoint = byte < 0x80 ? int(byte) : UTF8Utilities::Peek(mPos, true);
        if (!escaped && (codePoint == '<' || codePoint == '^')) {
            if (literals > 0) break;
            IChunk* chunk = codePoint == '<' ? static_cast<IChunk*>(&image) : &markup;
            if (codePoint == '<') {
                image.mImageName.clear();
                image.mOffset = 0.0f;
            }
            UTF8Utilities::Next(mPos, true);
            return chunk->Parse(mPos, mEnd) ? chunk : nullptr;
        }
        if (byte < 0x80)
            mPos = UTF8Iterator(mPos.Begin(), mPos.End(), at + 1);
        else
            UTF8Utilities::Next(mPos, true);
        if (codePoint == '\\' && !escaped) {
            escaped = true;
            continue;
        }
        ++literals;
        escaped = false;
        text.mCodePoints.push_back(codePoint);
    }
    return &text;
}

}  // namespace TextSpanConversion

void TextSpanFactory::CreateTextSpans(const String& text, const TextStyleSet& baseStyle,
                                      std::vector<Ptr<IElementSpan>>& spans) {
    TextSpanConversion::Context context(baseStyle, spans);
    TextSpanConversion::ChunkStream stream(text);
    while (const TextSpanConversion::IChunk* chunk = stream.NextReusedChunk()) chunk->Apply(context);
}
