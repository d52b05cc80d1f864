#pragma once
// The text document: the text of one Text2 object with every parameter of its layout, and the layout itself
// (pages of lines of inline boxes), computed lazily and kept until a parameter changes. All lengths are layout
// units: glyph metric units after the style's glyph scale, image scale and kerning. docs/text-rendering.md.
#include <vector>

#include "containers/DCArray.h"
#include "font/InlineBox.h"
#include "foundation/math/Color.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "resource/HandleBase.h"

class Dlg;
class Font;
class IElement;

class TextDocument {
public:
    struct LineDef {
        float mWidth = 0.0f;     // sum of the box widths (trailing blanks removed for centred and right lines)
        float mHeight = 0.0f;    // includes the leading factor when the leading fix is off
        float mDescent = 0.0f;   // how far the lowest box reaches below the reference base line (>= 0)
        float mBaseLine = 0.0f;  // the reference base line handed to every box of the line
        TextPoolVector<Ptr<IInlineBox>> mBoxes;  // a line-break box only as a line's sole box
        int32_t mElementCount = 0;
    };
    struct PageDef {
        float mHeight = 0.0f;
        std::vector<LineDef> mLines;
        int32_t mElementCount = 0;
    };
    struct TextBackup {
        Handle<Dlg> mhDlg;
        String mText;
    };

    enum HAlign : int32_t { eLeft = 0, eCentered = 1, eRight = 2, eNone = 3 };

    TextDocument() = default;
    TextDocument(const TextDocument&) = delete;
    TextDocument& operator=(const TextDocument&) = delete;

    // False when unchanged; otherwise stores and invalidates.
    bool SetText(const String& text);
    bool SetDlgNodeName(const String& name);
    // The dialog whose text node supplies the text; false when equal to the current one.
    bool SetDlg(const Handle<Dlg>& dlg);
    void Invalidate() { mbValid = false; }

    // The dialog node's localized text once fetched (once per change of dialog or node name), else mText.
    const String& GetRawText();
    void RegenerateIfNeeded();
    // One string per line of every page: the concatenated AsString of its boxes.
    void GetLines(std::vector<String>& lines);
    // The page on which the fraction of all elements falls; -2 without pages.
    int GetPageNumber(float fraction);
    // The fraction of all elements before the page; 1 from the last page start on.
    float GetInterval(int page);
    TextBackup TemporarySetText(const String& text);
    void RestoreText(const TextBackup& backup);
    // The layout of a text in the current parameters; the document's own text is put back afterwards.
    int GetNumLines(const String& text);
    void GetLines(const String& text, std::vector<String>& lines);

    // The break rule between an element and the one after it: true at a break opportunity.
    static bool IsBreakOpportunity(const IElement& current, const IElement& next);
    // Latin, Greek and Cyrillic letters (with their extensions) and U+2019: words run on across them.
    static bool IsAlphabetic(int codePoint);

    float mLeading = 1.0f;
    float mWidth = 0.0f;     // wrap width; 0 or less: no wrapping
    int32_t mMaxLines = 0;   // lines per page; 0 or less: one page
    int32_t mHAlign = eNone;
    Handle<Font> mhFont;
    float mKerning = 1.0f;
    float mSkew = 0.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mShadowHeight = 0.0f;
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;
    String mText;
    bool mbValid = false;
    std::vector<PageDef> mPages;
    DCArray<int> mPageStarts;
    int32_t mTotalElements = 0;
    Handle<Dlg> mhDlg;
    String mDlgNodeName;
    String mDlgText;
    bool mbDlgTextDirty = false;

private:
    void Regenerate();
    // Moves the boxes into lines: the boxes a line takes are left empty in `boxes`.
    void BuildLines(std::vector<Ptr<IInlineBox>>& boxes, bool leadingFix, std::vector<LineDef>& lines) const;
    void BuildPages(std::vector<LineDef>& lines, bool leadingFix);
};
