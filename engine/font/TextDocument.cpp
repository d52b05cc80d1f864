#include "font/TextDocument.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <typeinfo>

#include "dialog/Dlg.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/runtime/DlgContext.h"
#include "dialog/runtime/DlgManager.h"
#include "font/Font.h"
#include "font/TextBreakRules.h"
#include "font/TextElementSpan.h"
#include "font/TextSpanFactory.h"
#include "render/RenderDevice.h"

namespace {

// One element of the walk with its span's style and its advance in that style.
struct WalkItem {
    // Left unset: the walk writes every item it keeps (the list is sized up front without being cleared).
    WalkItem() {}
    WalkItem(const IElement* element, const TextStyleSet* style, float advance, int codePoint, int textCodePoint,
             bool text, bool whiteSpace, bool lineFeed)
        : mpElement(element), mpStyle(style), mAdvance(advance), mCodePoint(codePoint), mTextCodePoint(textCodePoint),
          mbText(text), mbWhiteSpace(whiteSpace), mbLineFeed(lineFeed) {}
    const IElement* mpElement;
    const TextStyleSet* mpStyle;
    float mAdvance;
    int mCodePoint;  // what the break rule reads; -1: not a character (an image)
    // What the element answers, kept: a character's own code point and its kind.
    int mTextCodePoint;
    bool mbText;  // the element is a character (a TextElement); false for an image
    bool mbWhiteSpace;
    bool mbLineFeed;
};

// A run of consecutive walk items (a word).
struct WordSpan {
    const WalkItem* mpData = nullptr;
    size_t mSize = 0;
    size_t size() const { return mSize; }
    const WalkItem& operator[](size_t i) const { return mpData[i]; }
};

WalkItem CharacterItem(const TextElement& text, const TextStyleSet* style, float advance) {
    const int c = text.mCodePoint;
    return WalkItem{&text, style, advance, c < 0 ? 0x7FFFFFFF : c,  // a negative code point never joins
                    c,     true,  c == 9 || c == 32,          c == 10 || c == 13};
}

inline bool IsBlankCodePoint(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// The break rule over code points, -1 standing for an element that is not a character.
inline bool BreakBetween(int c, int n) {
    // Two non-blank characters of the first alphabetic range (all of ASCII and Latin) never break.
    if (unsigned(c) <= 0x24Fu && unsigned(n) <= 0x24Fu && !IsBlankCodePoint(c) && !IsBlankCodePoint(n)) return false;
    if (c < 0 || n < 0) return true;
    if (IsBlankCodePoint(c) || IsBlankCodePoint(n)) return true;
    if (TextDocument::IsAlphabetic(n) && TextDocument::IsAlphabetic(c)) return false;
    if (TextBreakRules::IsNoBreakBefore(uint32_t(n))) return false;
    if (TextBreakRules::IsNoBreakAfter(uint32_t(c))) return false;
    return true;
}

// The end of the word that starts at walk[start] (the next break opportunity, at most `count`), and its width:
// the advances added in order. Kept out of line, so that the sum stays in a register.
[[gnu::noinline]] size_t ScanWord(const WalkItem* walk, size_t start, size_t count, float& width) {
    float sum = walk[start].mAdvance;
    size_t pos = start + 1;
    for (int c = walk[start].mCodePoint; pos < count && !BreakBetween(c, walk[pos].mCodePoint); ++pos) {
        c = walk[pos].mCodePoint;
        sum += walk[pos].mAdvance;
    }
    width = sum;
    return pos;
}

// Places words into the builder and keeps the width already placed on the current line.
class WordPlacer {
public:
    WordPlacer(InlineBoxBuilder& builder, float width, bool aligned)
        : mBuilder(builder), mW(width), mbAligned(aligned) {}

    void Place(const WordSpan& word, float w) {
        if (mW > 0.0f && w + mLineX >= mW) {
            if (w >= mW) {
                Split(word);
                return;
            }
            mBuilder.AddLineBreak();
            float skipped = 0.0f;
            const size_t start = mbAligned ? LeadingBlanks(word, 0, word.size(), skipped) : 0;
            Output(word, start, word.size());
            mLineX = w - skipped;
            return;
        }
        if (!mbAligned || mLineX > 0.0f) {
            Output(word, 0, word.size());
            mLineX += w;
            return;
        }
        float skipped = 0.0f;
        const size_t start = LeadingBlanks(word, 0, word.size(), skipped);
        Output(word, start, word.size());
        mLineX += w - skipped;
    }

    float mLineX = 0.0f;

private:
    static size_t LeadingBlanks(const WordSpan& word, size_t from, size_t to, float& skipped) {
        size_t i = from;
        for (; i < to && word[i].mbWhiteSpace; ++i) skipped += word[i].mAdvance;
        return i;
    }
    // A character goes to the builder with the advance it was measured with (its span's font was loaded for
    // the measuring, in this layout); an image outputs itself.
    void Output(const WordSpan& word, size_t from, size_t to) {
        for (size_t i = from; i < to;) {
            const WalkItem& item = word[i++];
            if (!item.mbText) {
                item.mpElement->Output(mBuilder, *item.mpStyle);
                continue;
            }
            mBuilder.AddMeasuredCodePoint(item.mTextCodePoint, *item.mpStyle, item.mAdvance);
            // The characters after it in the same style join the same run (what AddMeasuredCodePoint
            // does for a style it has just taken), written at once and added up in the same order.
            size_t run = i;
            while (run < to && word[run].mbText && word[run].mpStyle == item.mpStyle) ++run;
            if (run == i) continue;
            InlineBoxBuilder::PendingRun pending = mBuilder.ExtendMeasuredRun(run - i);
            float width = *pending.mpWidth;
            for (; i < run; ++i) {
                *pending.mpCodePoints++ = word[i].mTextCodePoint;
                width += word[i].mAdvance;
            }
            *pending.mpWidth = width;
        }
    }
    // A word at least as wide as the wrap width, run by run over as many lines as it takes.
    void Split(const WordSpan& word) {
        size_t i = 0;
        while (i < word.size()) {
            float acc = 0.0f;
            size_t j = i;
            while (j < word.size() && acc + mLineX + word[j].mAdvance < mW) acc += word[j++].mAdvance;
            if (j == i) {
                // Nothing fits: an element wider than the line (or one that fits nowhere, such as a NaN
                // advance at the start of a line) is left out; any other waits for the next line.
                if (word[i].mAdvance >= mW || !(mLineX > 0.0f)) ++i;
            } else {
                float skipped = 0.0f;
                const size_t start = mbAligned && mLineX <= 0.0f ? LeadingBlanks(word, i, j, skipped) : i;
                Output(word, start, j);
                mLineX += acc - skipped;
                i = j;
            }
            if (i < word.size()) {
                mBuilder.SetStyles(*word[i].mpStyle);
                mBuilder.AddLineBreak();
                mLineX = 0.0f;
            }
        }
    }

    InlineBoxBuilder& mBuilder;
    float mW;
    bool mbAligned;
};

}  // namespace

// --- Setters ------------------------------------------------------------------------------------------------

bool TextDocument::SetText(const String& text) {
    if (text.size() == mText.size() && std::string_view(text) == std::string_view(mText)) return false;
    mText = text;
    mbValid = false;
    return true;
}

bool TextDocument::SetDlgNodeName(const String& name) {
    if (name.size() == mDlgNodeName.size() && std::string_view(name) == std::string_view(mDlgNodeName)) return false;
    mDlgNodeName = name;
    mbDlgTextDirty = true;
    mbValid = false;
    return true;
}

bool TextDocument::SetDlg(const Handle<Dlg>& dlg) {
    if (dlg.EqualTo(mhDlg)) return false;
    mhDlg = dlg;
    mbDlgTextDirty = true;
    mbValid = false;
    return true;
}

const String& TextDocument::GetRawText() {
    if (mbDlgTextDirty) {
        mbDlgTextDirty = false;
        mDlgText = String();
        DlgManager* manager = DlgManager::GetManager();
        if (!mhDlg.IsEmpty() && mhDlg.GetObject() != nullptr && !mDlgNodeName.empty() && manager != nullptr) {
            HandleLock<Dlg> locked;
            locked = mhDlg;
            Ptr<DlgContext> context(new DlgContext(locked, DlgContext::eModeEvaluateCounted, nullptr, nullptr));
            DlgNodeCriteria criteria;
            criteria.AddClassID(DlgConstants::eNodeText);
            DlgStructs::NodeAndDlg found =
                manager->EvaluateDlg(context, Handle<Dlg>(), criteria, Symbol(mDlgNodeName), true);
            if (found.mpNode && found.mpNode->GetClassID() == DlgConstants::eNodeText)
                mDlgText = static_cast<const DlgNodeText*>(found.mpNode.get())->mLangResProxy.GetText(true, false);
        }
    }
    return mDlgText.empty() ? mText : mDlgText;
}

// --- The break rule -----------------------------------------------------------------------------------------

bool TextDocument::IsAlphabetic(int c) {
    return (c >= 0 && c <= 0x024F) || (c >= 0x0370 && c <= 0x03FF) || (c >= 0x0400 && c <= 0x052F) ||
           (c >= 0x1E00 && c <= 0x1FFF) || c == 0x2019;
}

bool TextDocument::IsBreakOpportunity(const IElement& current, const IElement& next) {
    const auto* c = dynamic_cast<const TextElement*>(&current);
    const auto* n = dynamic_cast<const TextElement*>(&next);
    if (c == nullptr || n == nullptr) return true;
    // A negative code point (which no text decodes to) never joins.
    if (c->mCodePoint < 0 || n->mCodePoint < 0) return true;
    return BreakBetween(c->mCodePoint, n->mCodePoint);
}

// --- Regeneration -------------------------------------------------------------------------------------------

void TextDocument::RegenerateIfNeeded() {
    if (!mbValid) Regenerate();
}

void TextDocument::Regenerate() {
    const bool leadingFix = RenderDevice::mRenderPrefs.mbTextLeadingFix;
    mPages.clear();
    mPageStarts.Clear(0);
    mTotalElements = 0;
    mbValid = true;
    if (mhFont.IsEmpty() || mhFont.GetObject() == nullptr) return;

    TextStyleSet base;
    base.mhFont = mhFont;
    base.mColor = mColor;
    base.mImageColor = mImageColor;
    base.mShadowColor = mShadowColor;
    base.mKerning = mKerning;
    base.mLeading = mLeading;
    base.mSkew = mSkew;
    base.mShadowHeight = mShadowHeight;
    base.mGlyphScale = mGlyphScale;
    base.mImageScale = mImageScale;

    // The working lists keep their storage from one layout to the next (no layout runs inside another); the
    // spans are let go at the end.
    thread_local std::vector<Ptr<IElementSpan>> spans;
    thread_local std::vector<WalkItem> items;
    thread_local std::vector<Ptr<IInlineBox>> boxes;
    struct Release {
        ~Release() {
            spans.clear();
            items.clear();
            boxes.clear();
        }
    } release;
    spans.clear();
    items.clear();
    boxes.clear();
    TextSpanFactory::CreateTextSpans(GetRawText(), base, spans);
    if (spans.empty()) return;

    // The elements of all spans as one sequence, each with its span's style (written in place: `n` taken).
    size_t total = 0;
    for (const Ptr<IElementSpan>& span : spans) total += size_t(std::max(span->GetElementCount(), 0));
    items.resize(total);
    WalkItem* const out = items.data();
    size_t n = 0;
    // The glyph advances (mXAdvance) of the codes below 128 in the font last met, each looked up once.
    struct {
        const Font* mpFont = nullptr;
        float mAdvance[128];
        bool mbKnown[128];
    } ascii;
    for (const Ptr<IElementSpan>& span : spans) {
        const TextStyleSet* style = span->GetStyleSet();
        const int count = span->GetElementCount();
        bool delivered = style != nullptr;
        // Characters are measured here with the span's font resolved once (what TextElement::GetAdvance
        // answers); anything else measures itself.
        const Font* font = style != nullptr ? style->mhFont.GetObject() : nullptr;
        // A text span holds characters only: its elements need no type test each.
        // (TextElementSpan is final: its exact type is the test.)
        const IElementSpan& held = *span;
        if (delivered && typeid(held) == typeid(TextElementSpan)) {
            const auto* textSpan = static_cast<const TextElementSpan*>(&held);
            // TextInlineBox::Advance, written out: kerning x the glyph's advance x glyph scale, 0 without a font.
            const float kerning = style->mKerning, glyphScale = style->mGlyphScale;
            if (font != ascii.mpFont) {
                ascii.mpFont = font;
                std::fill(std::begin(ascii.mbKnown), std::end(ascii.mbKnown), false);
            }
            for (const TextElement& text : textSpan->mElements) {
                float advance = 0.0f;
                if (font != nullptr) {
                    const int c = text.mCodePoint;
                    float glyphAdvance;
                    if (unsigned(c) < 128u) {
                        if (!ascii.mbKnown[c]) {
                            ascii.mAdvance[c] = font->GetGlyphInfo(unsigned(c)).mXAdvance;
                            ascii.mbKnown[c] = true;
                        }
                        glyphAdvance = ascii.mAdvance[c];
                    } else {
                        glyphAdvance = font->GetGlyphInfo(unsigned(c)).mXAdvance;
                    }
                    advance = kerning * glyphAdvance * glyphScale;
                }
                out[n++] = CharacterItem(text, style, advance);
            }
            continue;
        }
        for (int i = 0; delivered && i < count; ++i) {
            const IElement* element = span->GetElement(i);
            if (element == nullptr) {
                delivered = false;
            } else if (const auto* text = dynamic_cast<const TextElement*>(element)) {
                out[n++] = CharacterItem(*text, style, TextInlineBox::Advance(font, text->mCodePoint, *style));
            } else {
                out[n++] = WalkItem{element, style, element->GetAdvance(*style), -1, -1, false, element->IsWhiteSpace(),
                                    element->IsLineFeed()};
            }
        }
        if (!delivered) break;  // what was collected before is laid out
    }
    items.resize(n);

    InlineBoxBuilder builder(boxes, &base);
    const bool aligned = mHAlign == eLeft || mHAlign == eCentered || mHAlign == eRight;
    WordPlacer placer(builder, mWidth, aligned);
    const WalkItem* const walk = items.data();
    const size_t count = items.size();
    size_t pos = 0;
    while (pos < count) {
        // Blanks are dropped only before a word's first item (a blank always ends a word): taken, never
        // output.
        if (aligned && placer.mLineX <= 0.0f) {
            while (pos < count && walk[pos].mbWhiteSpace) ++pos;
            if (pos == count) break;
        }
        // A line feed, a blank and anything but a character break before and after themselves, so a line
        // feed is always where a word would start.
        const WalkItem& first = walk[pos++];
        if (first.mbLineFeed) {
            builder.SetStyles(*first.mpStyle);
            builder.AddLineBreak();
            placer.mLineX = 0.0f;
            continue;
        }
        // The word: the run of items up to the next break opportunity.
        const size_t start = pos - 1;
        float wordWidth = 0.0f;
        pos = ScanWord(walk, start, count, wordWidth);
        placer.Place(WordSpan{walk + start, pos - start}, wordWidth);
    }
    builder.CloseTextInlineBox();

    std::vector<LineDef> lines;
    BuildLines(boxes, leadingFix, lines);
    BuildPages(lines, leadingFix);
}

void TextDocument::BuildLines(std::vector<Ptr<IInlineBox>>& boxes, bool leadingFix,
                              std::vector<LineDef>& lines) const {
    // A text box is read directly (TextInlineBox is final), its font resolved once for its base line, top
    // and bottom; any other box is asked. The base lines of a line's boxes, each asked once:
    thread_local std::vector<float> baseLines;
    size_t i = 0;
    while (i < boxes.size()) {
        LineDef line;
        float width = 0.0f;
        size_t end = i;
        while (end < boxes.size() && (boxes[end]->mbText || !boxes[end]->IsLineBreak())) ++end;
        line.mBoxes.reserve(end - i + 1);
        // The boxes move into their lines (the list is let go after the layout).
        const auto take = [&line](Ptr<IInlineBox>& box) { AppendHandedOver(line.mBoxes, box); };
        while (i < boxes.size()) {
            Ptr<IInlineBox>& box = boxes[i++];
            if (box->mbText) {
                width += static_cast<const TextInlineBox&>(*box).GetWidth();
                take(box);
                continue;
            }
            width += box->GetWidth();
            if (box->IsLineBreak()) {
                if (line.mBoxes.empty()) take(box);
                break;
            }
            take(box);
        }
        if ((mHAlign == eCentered || mHAlign == eRight) && !line.mBoxes.empty())
            width -= line.mBoxes.back()->RemoveTrailingSpace();

        // The reference base line: the box whose base line has the smallest integer part (the first such).
        bool found = false;
        float base = 0.0f, baseKey = 0.0f;
        baseLines.resize(line.mBoxes.size());
        for (size_t k = 0; k < line.mBoxes.size(); ++k) {
            const IInlineBox& box = *line.mBoxes[k];
            const float b =
                box.mbText ? static_cast<const TextInlineBox&>(box).GetBaseLine() : box.GetBaseLine();
            baseLines[k] = b;
            if (!(b >= 0.0f)) continue;
            const float key = std::trunc(b);
            if (!found || key < baseKey) {
                found = true;
                base = b;
                baseKey = key;
            }
        }
        float top = 0.0f, bottom = 0.0f;
        int elements = 0;
        for (size_t k = 0; k < line.mBoxes.size(); ++k) {
            const IInlineBox& box = *line.mBoxes[k];
            float t, b;
            if (box.mbText) {
                const auto& text = static_cast<const TextInlineBox&>(box);
                t = text.TopAt(baseLines[k], base);
                b = TextInlineBox::BottomAt(baseLines[k], base);
                elements += text.GetElementCount();
            } else {
                t = box.GetTop(base);
                b = box.GetBottom(base);
                elements += box.GetElementCount();
            }
            if (t > top) top = t;
            if (b < bottom) bottom = b;
        }
        line.mWidth = width;
        line.mHeight = leadingFix ? top - bottom : (top - bottom) * mLeading;
        line.mDescent = std::fabs(bottom);
        line.mBaseLine = base;
        line.mElementCount = elements;
        lines.push_back(std::move(line));
    }
}

void TextDocument::BuildPages(std::vector<LineDef>& lines, bool leadingFix) {
    size_t i = 0;
    while (i < lines.size()) {
        PageDef page;
        const size_t take = mMaxLines > 0 ? size_t(mMaxLines) : lines.size();
        float y = 0.0f, height = 0.0f;
        while (i < lines.size() && page.mLines.size() < take) {
            LineDef& line = lines[i++];
            if (leadingFix) {
                if (y + line.mHeight > height) height = y + line.mHeight;
                y += line.mHeight * mLeading;
            } else {
                height += line.mHeight * mLeading;
            }
            page.mElementCount += line.mElementCount;
            page.mLines.push_back(std::move(line));
        }
        page.mHeight = height;
        mPageStarts.Push_Back(mTotalElements);
        mTotalElements += page.mElementCount;
        mPages.push_back(std::move(page));
    }
    if (!mPages.empty()) mPageStarts.Push_Back(mTotalElements);
}

// --- Queries ------------------------------------------------------------------------------------------------

void TextDocument::GetLines(std::vector<String>& out) {
    RegenerateIfNeeded();
    for (const PageDef& page : mPages) {
        for (const LineDef& line : page.mLines) {
            String text;
            for (const Ptr<IInlineBox>& box : line.mBoxes) text += box->AsString();
            out.push_back(text);
        }
    }
}

int TextDocument::GetPageNumber(float fraction) {
    RegenerateIfNeeded();
    const int n = mPageStarts.GetSize();
    // Without elements every share is 0 / 0, which no fraction is below: the last page (-2 without pages).
    if (mTotalElements == 0) return n - 2;
    int i = n;
    for (int k = 0; k < n; ++k) {
        if (fraction < float(mPageStarts[k]) / float(mTotalElements)) {
            i = k;
            break;
        }
    }
    int page = i - 1;
    if (page < 0) page = 0;
    if (page > n - 2) page = n - 2;
    return page;
}

float TextDocument::GetInterval(int page) {
    RegenerateIfNeeded();
    const int n = mPageStarts.GetSize();
    if (page >= n - 1) return 1.0f;
    if (page < 0 || mTotalElements == 0) return 0.0f;
    return float(mPageStarts[page]) / float(mTotalElements);
}

TextDocument::TextBackup TextDocument::TemporarySetText(const String& text) {
    TextBackup backup{mhDlg, mText};
    if (!mhDlg.IsEmpty()) {
        mhDlg.Clear();
        mbDlgTextDirty = true;
        mbValid = false;
    }
    SetText(text);
    return backup;
}

void TextDocument::RestoreText(const TextBackup& backup) {
    SetDlg(backup.mhDlg);
    SetText(backup.mText);
}

int TextDocument::GetNumLines(const String& text) {
    const TextBackup backup = TemporarySetText(text);
    RegenerateIfNeeded();
    int count = 0;
    for (const PageDef& page : mPages) count += int(page.mLines.size());
    RestoreText(backup);
    return count;
}

void TextDocument::GetLines(const String& text, std::vector<String>& lines) {
    const TextBackup backup = TemporarySetText(text);
    GetLines(lines);
    RestoreText(backup);
}
