#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "font/Font.h"
#include "font/TextAlignment.h"
#include "reflection/Flags.h"
#include "render/ZqMeshBuffer.h"
#include "resource/HandleBase.h"
#include "scene/RenderObjectInterface.h"

class Agent;
class Dlg;
class PlaybackController;
class PropertySet;
class RenderFrameUpdateList;
class ResourceConcreteLocation;
class Scene;
void PtrModifyRefCount(Agent* agent, int delta);
void PtrModifyRefCount(PlaybackController* controller, int delta);

class RenderObject_Text;

// The legacy dialog resource as a text source ("Text Dialog File"). Its type lives above this folder; the
// legacy dialog code fills this hook when it is built. Until then the key is neither written to the module
// defaults nor bound, and the source yields no text.
struct LegacyDialogTextHooks {
    // Adds "Text Dialog File" with its empty default to the module defaults.
    void (*mpAddDefault)(PropertySet& defaults) = nullptr;
    // Registers the "Text Dialog File" callback on the agent's set; it calls text->SetDialogFile(handle).
    void (*mpBind)(PropertySet& props, RenderObject_Text* text) = nullptr;
    // The text named `name` in the resource behind `file`, comments removed; false when there is none.
    bool (*mpGetText)(const HandleBase& file, const String& name, String& out) = nullptr;
};

// A block of text attached to an agent, drawn in a 2-D overlay at the agent's projected position: one font,
// one colour, an optional shadow and background, word wrap, pages of a fixed number of lines and a
// typewriter reveal that follows a playback controller. Settings arrive through the agent's property set,
// one callback per key; setters only record values and dirty state, the draw path rebuilds lazily.
// Positions of the layout are in font units. Main thread only.
class RenderObject_Text : public RenderObjectInterface {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Text";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // mFlags bits.
    enum : uint32_t {
        eLeft = 0x1,
        eCentered = 0x2,
        eRight = 0x4,
        eTop = 0x8,
        eMiddle = 0x10,
        eBottom = 0x20,
        eShadow = 0x40,
        eBackground = 0x80,
        eWrap = 0x100,
        eConfine = 0x200,
    };
    // A page draws at most this many characters: six 16-bit indices per character.
    static constexpr int kMaxPageCharacters = 65535 / 6;

    // Frame number a script raises to rebuild every text whose last build is older.
    static int32_t msForceCreateTextFrame;
    // Glyphs without width still take part in the layout.
    static bool msbRenderEmptyChars;
    // Legacy dialog resources as a text source; null until that code is built.
    static constinit inline const LegacyDialogTextHooks* spDialogHooks = nullptr;

    explicit RenderObject_Text(Ptr<Scene> scene);
    ~RenderObject_Text() override;

    void SetAgent(Ptr<Agent> agent);

    // Setters (one per agent key).
    void SetColor(const Color& color);
    void SetFont(Handle<Font> font);
    void SetScale(float scale);
    void SetScaleNonProportional(Vector3& scale);
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetSkew(float skew);
    void SetText(const String& text);
    void SetHorizontalAlignment(EnumHTextAlignmentType alignment);
    void SetVerticalAlignment(EnumVTextAlignmentType alignment);
    void EnableBackground(bool on);
    void SetBackgroundColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetWidth(float width);
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float extrude);
    void SetExtrudeY(float extrude);
    void SetOffset(Vector3& offset);
    void EnableConfine(bool on);
    void SetRefScreenSize(const Vector2& size);
    void SetMaxLinesToDisplay(int lines);
    void SetPlaybackSpeed(const float& speed);
    void SetPercentToDisplay(const float& percent);
    void SetDialogFile(const HandleBase& file);
    void SetDialogTextResource(const String& name);
    void SetDlgFile(Handle<Dlg> dlg);
    void SetDlgNodeName(const String& name);
    void SetWorldSpaceZ(bool on);
    void SetTextAlphaScale(float scale);
    void SetBackgroundAlphaScale(float scale);
    void SetPlaybackController(Ptr<PlaybackController> controller);

    // mWidth over the font's scale (0 without a font).
    float GetWidth();
    // The dialog source's text when it yields one, else "Text String".
    const String& GetDisplayText();

    // --- Layout (font units). A character is a decoded code point of a Unicode font, else one byte. ---
    using Iterator = const char*;
    Iterator Begin(const String& text) const { return text.data(); }
    Iterator End(const String& text);
    // Decodes one character and moves past it; a malformed sequence is code point 0 and one byte.
    uint32_t Next(Iterator& it, Iterator end);
    uint32_t Peek(Iterator it, Iterator end);
    void Advance(Iterator& it, Iterator end, int count);
    int Distance(Iterator from, Iterator to);
    int Length(const String& text);
    float GetNextWordWidth(const String& text, Iterator it);
    void ComputePages(const String& text);
    int GetNumPages();
    int GetNumPages(const String& text);
    // The reveal fraction R in [0, 1].
    float GetPercentToDisplay() const;
    int ComputeCurPage(const String& text);
    int ComputeCurPage();
    int GetNumCharactersToDrawForPage(const String& text, int texturePage);
    void SetCurDisplayPage(int page);
    bool AdvanceDisplayPage();
    float GetTextXDimInternal(const String& text, Iterator it);
    float GetTextXDim(const String& text);
    float GetTextXDim();
    float GetXOffset(const String& text, Iterator it);
    float GetTextYDimInternal(const String& text);
    float GetTextYDim(const String& text) { return GetTextYDimInternal(text); }
    float GetTextYDim();
    float GetYOffset(const String& text);
    float GetLineHeight();
    int GetLines(DCArray<String>* lines, const String& text);
    int GetLines(DCArray<String>* lines);
    int GetNumLines(const String& text) { return GetLines(nullptr, text); }
    int GetNumLines() { return GetLines(nullptr); }

    // --- Drawing ---
    void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters) override;
    // Draws into one view; an object without an agent anchors at its offset from the origin.
    void RenderView(RenderSceneView& view);
    // The overlay's width for a game resolution: the reference height keeps, the width follows the aspect.
    static float GetOverlayWidth(int gameWidth, int gameHeight, const Vector2& reference);
    // Builds the glyph quads of the shown page and the background into the update list.
    void CreateText(RenderFrameUpdateList& list, const String& text);
    // The same, writing the glyph vertices (4 per character, 20 bytes each) to `glyphs` and the 12
    // background vertices to `background` (either may be null when not needed) instead of an update list.
    void CreateTextInto(float* glyphs, float* background, const String& text);

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Fields, in declaration order.
    Ptr<Agent> mpAgent;
    Handle<Font> mhFont;
    Ptr<ZqMeshVertexState> mpGlyphVertexState;
    Ptr<ZqMeshVertexState> mpBackgroundVertexState;
    float mLocalMinX = 0.0f, mLocalMinY = 0.0f, mLocalMaxX = 0.0f, mLocalMaxY = 0.0f;
    int32_t mGlyphVertexCount = 0;
    HandleBase mhDialogFile;
    String mDialogTextResource;
    Handle<Dlg> mhDlgFile;
    String mDlgNodeName;
    String mDisplayText;
    String mTextValue;
    bool mbTextSourceDirty = false;
    bool mbGeometryDirty = false;
    Flags mFlags;
    bool mbDraw = true;
    float mScale = 1.0f;
    Vector3 mScaleNonProportional{1.0f, 1.0f, 1.0f};
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    Color mColor = Color::White;
    float mShadowHeight = 2.0f;
    int32_t mGeometryFrame = -1;
    float mWidth = 0.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    Vector3 mOffset{0.0f, 0.0f, 0.0f};
    Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
    Color mShadowColor = Color::Black;
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    int32_t mMaxLinesToDisplay = 2;
    int32_t mCurDisplayPage = 0;
    DCArray<int> mPageStarts;
    Vector2 mRefScreenSize{800.0f, 450.0f};
    Ptr<PlaybackController> mpPlaybackController;
    float mPlaybackSpeed = 0.0f;
    bool mbWorldSpaceZ = false;
    int32_t mPageIndexCounts[4] = {0, 0, 0, 0};
    DCArray<int> mCharTexturePages;

private:
    Font* ResolveFont() const;
    bool HasFlag(uint32_t bit) const { return (static_cast<uint32_t>(mFlags.mFlags) & bit) != 0; }
    void SetFlag(uint32_t bit, bool on);
    float Advance(const Font& font, uint32_t c) const;
    float WrapLimit(const Font& font) const;
    int PageEntry(int index) const { return mPageStarts[index]; }
    // The glyph walk of a geometry build; `glyphs` may be null (bounds only).
    void BuildGeometry(float* glyphs, float* background, const String& text, int pageStart, int pageCount,
                       Font& font);
    void ResolveDialogSource();
};

// The "Text" agent module: "module_text.prop" and the set-up that gives an agent a RenderObject_Text.
namespace Text {
void FillModuleDefaults(PropertySet& defaults);
void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
// Reports whether it created an object.
bool OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
}  // namespace Text
