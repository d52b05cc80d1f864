#pragma once

#include <string_view>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "font/TextElementSpan.h"
#include "font/TextStyleSet.h"
#include "font/TextUTF8Utilities.h"

// Marked-up text into element spans (docs/text-rendering.md has the grammar). Only "\", "^" and "<" are
// special in text: "\" makes the next code point literal, "^name:value^" sets a style attribute for the text
// that follows ("^name:^" restores it from the base style, "^^" restores every attribute), "<image>" or
// "<image:offset>" places a texture inline. A tag without its terminator, or a non-empty style tag without
// ":", ends the conversion there; what came before it is kept. Nothing is reported.
struct TextSpanFactory {
    // Appends the spans of text, in text order, to spans (which is not cleared first).
    static void CreateTextSpans(const String& text, const TextStyleSet& baseStyle,
                                std::vector<Ptr<IElementSpan>>& spans);
};

class IStyleAttribute;

namespace TextSpanConversion {

// The state of one conversion: the current and the base style (both start as the base style given) and the
// output list.
class Context {
public:
    Context(const TextStyleSet& base, std::vector<Ptr<IElementSpan>>& spans)
        : mCurrent(base), mBase(base), mSpans(spans) {}
    // Appends a text span of the code points in the current style.
    void CreateTextSpan(const std::vector<int>& codePoints);
    // Appends an image span in the current style for the texture imageName (".d3dtx" appended unless it ends
    // with exactly that); nothing when the name is not a bare resource name or the texture cannot be loaded.
    void CreateImageSpan(const String& imageName, float offset);

    TextStyleSet mCurrent;
    TextStyleSet mBase;
    std::vector<Ptr<IElementSpan>>& mSpans;
};

// One piece of the text: a run of literal text, a style tag or an image tag.
class IChunk {
public:
    virtual ~IChunk() = default;
    // Parses the chunk from pos (just past its opening delimiter), moving pos past it; false when malformed.
    virtual bool Parse(UTF8Iterator& pos, const UTF8Iterator& end) = 0;
    virtual void Apply(Context& context) const = 0;
};

class TextChunk final : public IChunk {
public:
    // Reads code points with the escape rule until an unescaped "<" or "^" (consumed) or the end; true.
    bool Parse(UTF8Iterator& pos, const UTF8Iterator& end) override;
    void Apply(Context& context) const override { context.CreateTextSpan(mCodePoints); }

    std::vector<int> mCodePoints;
};

class MarkupChunk final : public IChunk {
public:
    // Collects the bytes up to the next "^" (consumed) and parses them; false when the text ends first.
    bool Parse(UTF8Iterator& pos, const UTF8Iterator& end) override;
    // Empty name and value: the base style entire; a value: set the attribute; a name alone: restore it.
    void Apply(Context& context) const override;
    // "" succeeds empty; otherwise split at the first ":" (false without one), both sides trimmed. The name
    // and the value are views into the text: it must outlive their use (a stream's text outlives its chunks).
    bool ParseMarkupText(std::string_view text);

    std::string_view mName;
    std::string_view mValue;
    // The style attribute mName names (null: none).
    const IStyleAttribute* mpAttribute = nullptr;
};

class ImageChunk final : public IChunk {
public:
    // Collects the bytes up to the next ">" (consumed) and parses them; false when the text ends first.
    bool Parse(UTF8Iterator& pos, const UTF8Iterator& end) override;
    void Apply(Context& context) const override { context.CreateImageSpan(mImageName, mOffset); }
    // Name = the text before the first ":" (all of it without one), trimmed; offset = atof of what follows.
    void ParseImageSpecText(const String& text);

    String mImageName;
    float mOffset = 0.0f;
};

// Cuts a text into chunks.
class ChunkStream {
public:
    explicit ChunkStream(const String& text) : mText(text), mPos(text), mEnd(UTF8Iterator::End(text)) {}
    // The next chunk (the caller owns it), or null when the conversion ends (at the end of the text or at a
    // malformed tag).
    IChunk* GetNextChunk();
    // The same, parsed into one of the stream's own chunks (one of each kind, reused from call to call, so a
    // conversion makes no chunk and keeps its buffers): valid until the next call; the stream owns it.
    IChunk* NextReusedChunk();

    const String& mText;
    UTF8Iterator mPos;
    UTF8Iterator mEnd;

private:
    // One of the stream's chunks, parsed; null when the conversion ends.
    IChunk* Next(TextChunk& text, MarkupChunk& markup, ImageChunk& image);

    TextChunk mTextChunk;
    MarkupChunk mMarkup;
    ImageChunk mImage;
};

}  // namespace TextSpanConversion
