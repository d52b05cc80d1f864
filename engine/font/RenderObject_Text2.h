#pragma once
// The styled-text render object of an agent: a text document (markup, pages of lines) turned into text
// geometry for the page on show, drawn on screen or in the world with background, shadows and a typewriter
// reveal. Settings arrive through the agent's property keys; builds happen lazily at the next draw.
// docs/text-rendering.md.
#include <cstdint>
#include <vector>

#include "font/Font.h"
#include "font/TextAlignment.h"
#include "font/TextDocument.h"
#include "font/TextGeometry.h"
#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/Flags.h"
#include "render/RenderJobManager.h"
#include "resource/HandleBase.h"

class Agent;
class Camera;
class Dlg;
class PlaybackController;
class PropertySet;
class RenderFrameUpdateList;
class ResourceConcreteLocation;
class Scene;
void PtrModifyRefCount(Agent* agent, int delta);
void PtrModifyRefCount(PlaybackController* controller, int delta);

class RenderObject_Text2 : public RenderObjectBase_PerView {
public:
    static constexpr char kMetaTypeName[] = "RenderObject_Text2";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    enum : uint32_t {
        eLeft = 0x1,
        eCentered = 0x2,
        eRight = 0x4,
        eTop = 0x8,
        eMiddle = 0x10,
        eBottom = 0x20,
        eShadow = 0x40,
        eBackground = 0x80,
        eConfine = 0x200,
        eScreen = 0x400,
        eWorldZ = 0x800,
        eWorldXYZ = 0x1000,
    };
    // Elements per geometry: its main and shadow quads stay within 16-bit indices and the shared quad indices.
    static constexpr int kMaxElementsPerGeometry = 5451;

    // Marks its owner for a rebuild when a texture the geometry draws from is freed.
    class ForceRebuildGeometryCallback : public TextGeometry::IDeletedCallback {
    public:
        explicit ForceRebuildGeometryCallback(RenderObject_Text2* owner) : mpOwner(owner) {}
        void Do() override;
        RenderObject_Text2* mpOwner;
    };

    // Every object whose last build is older rebuilds at its next draw.
    static int32_t msForceCreateTextFrame;
    // Glyphs without width are still placed and drawn (advancing the pen), as the legacy object does.
    static bool msbRenderEmptyChars;

    explicit RenderObject_Text2(Ptr<Scene> scene);
    ~RenderObject_Text2() override;
    RenderObject_Text2(const RenderObject_Text2&) = delete;
    RenderObject_Text2& operator=(const RenderObject_Text2&) = delete;

    void SetAgent(Ptr<Agent> agent);

    void SetText(const String& text);
    void SetDlgFile(Handle<Dlg> dlg);
    void SetDlgNodeName(const String& name);
    void SetFont(Handle<Font> font);
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetSkew(float skew);
    void SetWidth(float width);
    void SetMaxLinesToDisplay(int lines);
    void SetColor(const Color& color);
    void SetImageColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetHorizontalAlignment(EnumHTextAlignmentType alignment);
    void SetVerticalAlignment(EnumVTextAlignmentType alignment);
    void SetScale(float scale) { mScale = scale; }
    void SetGlyphScale(float scale);
    void SetImageScale(float scale);
    void SetScaleNonProportional(const Vector3& scale) { mScaleNonProportional = scale; }
    void SetOrientationMode(EnumTextOrientationType orientation);
    void EnableBackground(bool on);
    void SetBackgroundColor(const Color& color) { mBackgroundColor = color; }
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float extrude);
    void SetExtrudeY(float extrude);
    void SetOffset(Vector3& offset) { mOffset = offset; }
    void EnableConfine(bool on) { SetFlag(eConfine, on); }
    void SetRefScreenSize(Vector2 size) { mRefScreenSize = size; }
    void SetPlaybackSpeed(float speed) { mPlaybackSpeed = speed; }
    void SetPercentToDisplay(float percent) { mPercentToDisplay = percent; }
    void SetRenderDistanceFieldSmoothness(float smoothness) { mDistanceFieldSmoothness = smoothness; }
    void SetTextAlphaScale(float scale) { mTextAlphaScale = scale; }
    void SetBackgroundAlphaScale(float scale) { mBackgroundAlphaScale = scale; }
    void SetPixelsPerWorldUnit(float pixels) { mPixelsPerWorldUnit = pixels; }
    void SetDepthTest(bool on) { mbDepthTest = on; }
    void SetDoubleSided(bool on) { mbDoubleSided = on; }
    void SetRenderAfterPostEffects(bool on) { mbRenderAfterPostEffects = on; }
    // Replaces the reveal clock (counted reference).
    void SetPlaybackController(Ptr<PlaybackController> controller);

    void ForceRebuild();
    void ForceRebuildGeometry() { mbRebuildGeometry = true; }
    float GetPercentToDisplay() const;
    int GetDisplayedPageForPlaybackController();
    void SetDisplayedPage(int page);
    bool AdvanceDisplayedPage();
    int GetNumPages();
    int GetNumLines();
    int GetNumLines(const String& text) { return mpDocument->GetNumLines(text); }
    void GetLines(std::vector<String>& lines) { mpDocument->GetLines(lines); }
    void GetLines(const String& text, std::vector<String>& lines) { mpDocument->GetLines(text, lines); }
    void GetLocalRenderExtents(Vector2& min, Vector2& max);
    void GetLocalRenderExtents(const String& text, Vector2& min, Vector2& max);

    void PrepareToRender(const PrepareToRenderParameters& params) override;
    void RenderView(RenderSceneView& view) override;
    bool CalculatePositionAndRotation(RenderSceneView& view, Vector3& position, Quaternion& rotation, Vector3& scale,
                                      Camera** camera);
    void CreateTextGeometry(RenderFrameUpdateList& list);
    // The reveal range [first, end) of the page last built (element indices of the document).
    void GetRevealRange(int& first, int& end) const;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    bool HasFlag(uint32_t bit) const { return (static_cast<uint32_t>(mFlags.mFlags) & bit) != 0; }

    Ptr<Agent> mpAgent;
    float mLeading = 1.0f;
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    Vector3 mOffset{0.0f, 0.0f, 0.0f};
    float mPercentToDisplay = 1.0f;
    float mPlaybackSpeed = 1.0f;
    float mDistanceFieldSmoothness = 0.0f;
    float mScale = 1.0f;
    Vector3 mScaleNonProportional{1.0f, 1.0f, 1.0f};
    Color mColor = Color::White;
    Color mBackgroundColor{0.5f, 0.0f, 0.0f, 1.0f};
    Vector2 mRefScreenSize{800.0f, 450.0f};
    Flags mFlags;
    float mPixelsPerWorldUnit = 100.0f;
    bool mbDepthTest = false;
    // The module default; the binding sets it from "Text Double Sided".
    bool mbDoubleSided = true;
    bool mbRenderAfterPostEffects = false;
    int32_t mGeometryFrame = -1;
    Ptr<PlaybackController> mpPlaybackController;
    int32_t mDisplayedPage = 0;
    bool mbRebuildGeometry = false;
    TextDocument* mpDocument;
    TextGeometryGroup* mpGeometryGroup = nullptr;
    Vector2 mBoundsMin{0.0f, 0.0f};
    Vector2 mBoundsMax{0.0f, 0.0f};
    ForceRebuildGeometryCallback mRebuildCallback{this};
    // The parameter groups of the draw records, kept while their inputs stay the same.
    TextDrawCache mDrawCache;

private:
    // The placement of CalculatePositionAndRotation; the camera is the view's (world orientation) or else
    // null with the overlay's projection.
    bool Place(RenderSceneView& view, Vector3& position, Quaternion& rotation, Vector3& scale, Camera** worldCamera,
               TextOverlayProjection& overlayProjection);
    void SetFlag(uint32_t bit, bool on);
    bool NeedsBuild();
    // The reveal fraction without the upper clamp.
    float RevealFraction() const;
};

namespace Text2 {
void FillModuleDefaults(PropertySet& defaults);
void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
bool OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
}  // namespace Text2
