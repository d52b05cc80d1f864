#pragma once

#include <cstdint>

#include "containers/Set.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Node.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class Camera;
class MetaClassDescription;
class ResourceConcreteLocation;
class Scene;
class SoundEventNameBase;

// N planes, each a unit normal and a distance; a point p is on the inner side of a plane when n.p + d >= 0.
// A camera's frustum holds them in the order near, left side, right side, top, bottom, far.
template <int N>
struct FrustumBase {
    struct Plane {
        Vector3 mNormal;
        float mD = 0.0f;
    };
    Plane mPlanes[N];

    // On the inner side of every plane.
    bool Within(const Vector3& p) const {
        for (const Plane& plane : mPlanes)
            if (plane.mNormal.Dot(p) + plane.mD < 0.0f) return false;
        return true;
    }
    // Each plane (a, b, c, d) becomes M applied to it as a column vector: with M the world matrix of a space,
    // world-space planes become planes of that space.
    void InvTransformBy(const Matrix4& M) {
        for (Plane& plane : mPlanes) {
            const float a = plane.mNormal.x, b = plane.mNormal.y, c = plane.mNormal.z, d = plane.mD;
            plane.mNormal = Vector3(M.m[0][0] * a + M.m[0][1] * b + M.m[0][2] * c + M.m[0][3] * d,
                                    M.m[1][0] * a + M.m[1][1] * b + M.m[1][2] * c + M.m[1][3] * d,
                                    M.m[2][0] * a + M.m[2][1] * b + M.m[2][2] * c + M.m[2][3] * d);
            plane.mD = M.m[3][0] * a + M.m[3][1] * b + M.m[3][2] * c + M.m[3][3] * d;
        }
    }
    // Not wholly outside any plane.
    bool Visible(const Sphere& s) const {
        for (const Plane& plane : mPlanes)
            if (plane.mNormal.Dot(s.mCenter) + plane.mD < -s.mRadius) return false;
        return true;
    }
    // No plane has all eight corners of the box at a distance of 0 or less.
    bool Visible(const BoundingBox& box) const {
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i) corners[i] = box.GetCorner(i);
        for (const Plane& plane : mPlanes) {
            bool outside = true;
            for (const Vector3& corner : corners)
                if (plane.mNormal.Dot(corner) + plane.mD > 0.0f) {
                    outside = false;
                    break;
                }
            if (outside) return false;
        }
        return true;
    }
};

// Cameras are not reference counted: a module camera lives as long as its agent's node holds it.
void PtrModifyRefCount(Camera* camera, int delta);

// The camera of an agent ("module_camera.prop"), or an agent-less camera the renderer places itself. The
// camera follows the agent's property keys through callbacks (lens, role in the scene, post effects, audio
// overrides) and caches its world transform, view and projection matrices and frustum, each rebuilt on
// demand under its own dirty flag. Main thread only.
class Camera : public WeakPointerID, public NodeListener, public ListNode<Camera, 0> {
public:
    static constexpr char kMetaTypeName[] = "Camera";
    // The eight lens and depth-of-field keys (kClipPlaneNear, kClipPlaneFar, kDepthOfFieldNear ...).
    VH_DECLARE_ENGINE_CONSTANTS(Camera)

    // Every camera bound to an agent, in binding order.
    static LinkedList<Camera, 0> smCameraList;

    // --- What the camera reaches above its floor; each is filled by the code that owns it while that
    // code is statically initialised. ---
    // The render device's metrics (render/RenderDevice.cpp).
    struct RenderMetrics {
        int32_t mGameWidth = 0;
        int32_t mGameHeight = 0;
        int32_t mOffsetX = 0;  // letterbox offset of the game area inside the device
        int32_t mOffsetY = 0;
        float mGameAspect = 1.0f;  // game content aspect ratio
        int32_t mDepthSize = 24;   // bits of the depth buffer
    };
    using MetricsQuery = void (*)(RenderMetrics& out);
    static constinit inline MetricsQuery spGetRenderMetrics = nullptr;
    // Whether a game window exists (core/GameWindow.cpp); without the filler there is none.
    using WindowQuery = bool (*)();
    static constinit inline WindowQuery spHasGameWindow = nullptr;

    Camera();
    // Copies the settings and the cached state; the copy is in no list and has no key callbacks.
    Camera(const Camera& other);
    Camera& operator=(const Camera&) = delete;
    ~Camera() override;

    // --- Module protocol and binding ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    void SetAgent(const Ptr<Agent>& agent);
    // Engine shutdown step: nothing to release.
    static void Shutdown() {}
    static void OnScreenResize();
    void OnTransformChanged() override;

    // --- Lens ---
    void SetHFOV(float hfov);
    void SetHFOVScale(float scale);
    void SetAspectRatio(float aspect);
    void SetNearClip(float nearClip);
    void SetFarClip(float farClip);
    float GetFarClip() const { return mFarClip; }

    // --- Role in the scene ---
    // Pushes the camera on (true) or pops it from (false) its scene's base camera layer, once per change.
    void PushCamera(bool push);
    // Told by the scene when the camera becomes (true) or stops being its view camera; the new view camera
    // hands its colour effect to the scene.
    void SetActiveViewCamera(Scene* scene, bool active);
    // Makes the camera the only camera of its scene's base layer; nothing without an agent or a layer.
    void ActivateCamera();
    void SetCullObjects(const bool& cull) { mbCullObjects = cull; }
    void SetExcludeAgents(const Set<Symbol>& names) { mExcludeAgents = names; }
    bool IsAgentExcluded(const Symbol& name) const {
        return mExcludeAgents.find(name) != mExcludeAgents.end();
    }

    // --- Post effects ---
    void SetDOFEnabled(bool v) { mbDOFEnabled = v; }
    void SetDOFNear(float v) { mDOFNear = v; }
    void SetDOFFar(float v) { mDOFFar = v; }
    void SetDOFNearFallOff(float v) { mDOFNearRamp = v; }
    void SetDOFFarFallOff(float v) { mDOFFarRamp = v; }
    void SetDOFNearMax(float v) { mDOFNearMax = v; }
    void SetDOFFarMax(float v) { mDOFFarMax = v; }
    void SetDOFDebug(float v) { mDOFDebug = v; }
    void SetDOFCoverageBoost(float v) { mDOFCoverageBoost = v; }
    void SetExposure(float v) { mExposure = v; }
    void SetFXColorActive(bool active);
    void SetFXColor(const Color& color);
    void SetFXColorOpacity(float opacity);
    void SetFXLevelsActive(bool v) { mFXLevelsActive = v; }
    void SetFXLevelsBlack(float v) { mFXLevelsBlack = v; }
    void SetFXLevelsWhite(float v) { mFXLevelsWhite = v; }
    void SetFXLevelsIntensity(float v) { mFXLevelsIntensity = v; }
    void SetFXRadialBlurActive(bool v) { mFXRadialBlurActive = v; }
    void SetFXRadialBlurIntensity(float v);
    void SetFXRadialBlurInRadius(float v);
    void SetFXRadialBlurOutRadius(float v);
    void SetFXRadialBlurTint(const Color& v) { mFXRadialBlurTint = v; }
    void SetFXRadialBlurTintIntensity(float v);
    void SetFXRadialBlurScale(float v);
    void SetFXMotionBlurActive(bool v) { mFXMotionBlurActive = v; }
    void SetFXMotionBlurIntensity(float v) { mFXMotionBlurIntensity = v; }
    void SetFXMotionBlurMovementThresholdActive(bool v) { mFXMotionBlurMovementThresholdActive = v; }
    void SetFXMotionBlurMovementThreshold(float v) { mFXMotionBlurMovementThreshold = v; }
    void SetFXMotionBlurRotationThresholdActive(bool v) { mFXMotionBlurRotationThresholdActive = v; }
    void SetFXMotionBlurRotationThreshold(float v) { mFXMotionBlurRotationThreshold = v; }
    void SetFXMotionBlurDelay(bool v) { mbFXMotionBlurDelay = v; }

    float GetDOFNear() const { return mDOFNear; }
    float GetDOFFar() const { return mDOFFar; }
    float GetDOFNearFallOff() const { return mDOFNearRamp; }
    float GetDOFFarFallOff() const { return mDOFFarRamp; }
    float GetDOFNearMax() const { return mDOFNearMax; }
    float GetDOFFarMax() const { return mDOFFarMax; }
    float GetDOFDebug() const { return mDOFDebug; }
    float GetDOFCoverageBoost() const { return mDOFCoverageBoost; }
    float GetFXRadialBlurInRadius() const { return mFXRadialBlurInnerRadius; }
    float GetFXRadialBlurOutRadius() const { return mFXRadialBlurOuterRadius; }
    float GetFXRadialBlurIntensity() const { return mFXRadialBlurIntensity; }
    Color GetFXRadialBlurTint() const { return mFXRadialBlurTint; }
    float GetFXRadialBlurTintIntensity() const { return mFXRadialBlurTintIntensity; }
    float GetFXRadialBlurScale() const { return mFXRadialBlurScale; }
    bool GetFXMotionBlurActive() const { return mFXMotionBlurActive; }
    float GetFXMotionBlurIntensity() const { return mFXMotionBlurIntensity; }
    bool GetFXMotionBlurMovementThresholdActive() const { return mFXMotionBlurMovementThresholdActive; }
    float GetFXMotionBlurMovementThreshold() const { return mFXMotionBlurMovementThreshold; }
    bool GetFXMotionBlurRotationThresholdActive() const { return mFXMotionBlurRotationThresholdActive; }
    float GetFXMotionBlurRotationThreshold() const { return mFXMotionBlurRotationThreshold; }
    // Far before near in each pair.
    void GetDOFParameters(float& far, float& near, float& farRamp, float& nearRamp, float& farMax,
                          float& nearMax, float& debug, float& coverageBoost) const;

    // --- Audio overrides: agents of the camera's scene, looked up by name; a dead agent reads as unset. ---
    void SetAudioListenerOverrideAgent(const String& name);
    void SetAudioPlayerOriginOverrideAgent(const String& name);
    Ptr<Agent> GetAudioListenerOverrideAgent() const;
    Ptr<Agent> GetAudioPlayerOriginOverrideAgent() const;
    // The reverb definition the scene's audio takes while this is its view camera (empty: the scene's own),
    // and the reverb snapshot event it plays (the empty symbol: the scene's reverb module decides).
    void SetAudioReverbOverride(const HandleBase& definition) { mhAudioReverbOverride = definition; }
    HandleBase GetAudioReverbOverride() const { return mhAudioReverbOverride; }
    void SetAudioReverbEventSnapshotOverride(const Symbol& snapshot) { mAudioReverbEventSnapshotOverride = snapshot; }
    // The key's callback: the snapshot name's GUID.
    void SetAudioReverbEventSnapshotOverrideName(const SoundEventNameBase& snapshot);
    Symbol GetAudioReverbEventSnapshotOverride() const { return mAudioReverbEventSnapshotOverride; }

    // --- Per frame ---
    void FinishFrame();
    void ResetMotionBlurDelay();

    // --- Placing the camera (with an agent, these move its node) ---
    void SetWorldTransform(const Transform& transform);
    void SetWorldPosition(const Vector3& position);
    void SetWorldQuaternion(const Quaternion& rotation);
    void LookAt(const Vector3& target);
    void LookAt(const Vector3& position, const Vector3& target);
    void SetViewMatrix(const Matrix4& view);
    void SetProjectionMatrix(const Matrix4& projection);
    // The third argument is the top, the fourth the bottom.
    void SetOrthoParameters(float left, float right, float top, float bottom, float nearClip, float farClip);

    // --- Matrices and depth ---
    const Matrix4& GetViewMatrix();
    Matrix4 GetPrevViewMatrix() const;
    void _BuildProjectionMatrix(Matrix4& out, float nearClip, float farClip) const;
    const Matrix4& GetProjectionMatrix();
    float ProjectDepth(float distance);
    void GetAdjustedFOV(float& hfov, float& vfov) const;
    float GetAspectRatio() const;
    void _UpdateCachedTransform();

    // --- Frustum and visibility ---
    const FrustumBase<6>& GetFrustum() {
        if (mbFrustumDirty) RebuildFrustum();
        return mFrustum;
    }
    // A number that changes whenever the frustum is rebuilt and that no other rebuild of any camera
    // shares (a copy keeps it, with the same frustum): while it stays, every visibility answer from
    // the frustum for the same box and placement stays too.
    uint64_t GetFrustumStamp() {
        if (mbFrustumDirty) RebuildFrustum();
        return mFrustumStamp;
    }
    bool PointInFrustrum(const Vector3& p) { return GetFrustum().Within(p); }
    bool Visible(const Sphere& sphere, const Transform& transform, const Vector3& scale);
    bool Visible(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    bool EntirelyInside(const BoundingBox& box, const Transform& transform, const Vector3& scale);
    void GetViewFrustumCorners(Vector3* out, float nearClip, float farClip) const;
    void GetWorldFrustumCorners(Vector3* out, float nearClip, float farClip);

    // --- Screen mapping (game resolution w x h, origin top left, y down) ---
    Vector3 WorldPosToViewportPos(const Vector3& p);
    Vector3 WorldPosToLogicalScreenPos(const Vector3& p);
    // The same with render metrics the caller read (as spGetRenderMetrics fills them; the defaults without a filler),
    // for callers that map many points under the same metrics.
    Vector3 WorldPosToLogicalScreenPos(const Vector3& p, const RenderMetrics& metrics);
    // What that mapping reads of the camera (its node's world transform and the tangent of half its vertical
    // field of view), for callers that map many points while the camera stays where it is: mapping a point
    // with it gives what WorldPosToLogicalScreenPos gives, computed inline.
    struct ScreenMapping {
        Transform mNode;
        float mHalfVFOVTan = 0.0f;
        Vector3 ToLogicalScreenPos(const Vector3& p, const RenderMetrics& m) const {
            const float w = static_cast<float>(m.mGameWidth), h = static_cast<float>(m.mGameHeight);
            Vector3 local = mNode.InverseTransformPoint(p);
            if (local.z == 0.0f) local.z = -0.000001f;
            const float k = (h * 0.5f) / (mHalfVFOVTan * local.z);
            return Vector3((w * 0.5f - local.x * k) / w, (h * 0.5f - local.y * k) / h, local.z);
        }
    };
    ScreenMapping GetScreenMapping() { return {NodeTransform(), HalfVFOVTan()}; }
    Vector3 LogicalScreenPosToWorldPos(float x, float y, float depth);
    Vector3 ScreenPosToViewportPos(int x, int y, float depth);
    Vector3 ScreenPosToViewportPos(int x, int y) { return ScreenPosToViewportPos(x, y, mNearClip); }
    Vector3 ViewportPosToDirVector(int x, int y);
    Vector3 DevicePosToDirVector(int x, int y);
    Vector2 DeviceToViewport(const Vector2& p) const;
    Vector2 ViewportRelativeToAbsolute(const Vector2& p) const;

    // --- Pixel scale ---
    float GetPixelScale(int pixels) const;
    float GetPixelScale(const Vector3& p);
    float GetPixelScaleLimitDistance(const Vector3& p, float limit);
    float GetPixelScale(const Vector3& p, float upper, float lower);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    Ptr<Agent> mpAgent;
    Ptr<Scene> mpScene;
    Set<Symbol> mExcludeAgents;
    bool mbCullObjects = false;
    bool mbPushed = false;
    bool mbActiveViewCamera = false;
    FrustumBase<6> mFrustum;
    // The frustum's planes again, a component to an array, padded to eight by repeating the first plane:
    // the box test runs over all of them at once instead of plane after plane.
    struct PlaneLanes {
        static constexpr int kLanes = 8;
        alignas(32) float mX[kLanes] = {};
        alignas(32) float mY[kLanes] = {};
        alignas(32) float mZ[kLanes] = {};
        alignas(32) float mD[kLanes] = {};
    };
    PlaneLanes mPlaneLanes;
    uint64_t mFrustumStamp = 0;  // see GetFrustumStamp; 0 until the first rebuild
    Quaternion mWorldRotation;
    Vector3 mWorldPosition;
    Quaternion mPrevRotation;
    Vector3 mPrevPosition;
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    bool mbTransformDirty = false;
    bool mbFrustumDirty = true;
    bool mbViewDirty = true;
    bool mbProjectionDirty = true;
    float mAspectRatio = 0.0f;
    float mHFOV = -1.0f;
    float mHFOVScale = 1.0f;
    float mFocalLength = 0.0f;
    float mNearClip = -1.0f;
    float mFarClip = -1.0f;
    bool mbOrthographic = false;
    float mOrthoLeft = 0.0f;
    float mOrthoRight = 1.0f;
    float mOrthoBottom = 0.0f;
    float mOrthoTop = 1.0f;
    float mOrthoNear = 0.0f;
    float mOrthoFar = 1.0f;
    Color mFXColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool mFXColorActive = false;
    float mFXColorOpacity = 0.0f;
    float mExposure = 0.0f;
    bool mFXLevelsActive = false;
    float mFXLevelsBlack = 0.0f;
    float mFXLevelsWhite = 0.0f;
    float mFXLevelsIntensity = 0.0f;
    bool mFXRadialBlurActive = false;
    float mFXRadialBlurInnerRadius = 0.0f;
    float mFXRadialBlurOuterRadius = 1.0f;
    float mFXRadialBlurIntensity = 0.0f;
    Color mFXRadialBlurTint{0.0f, 0.0f, 0.0f, 1.0f};
    float mFXRadialBlurTintIntensity = 0.0f;
    float mFXRadialBlurScale = 0.0f;
    bool mFXMotionBlurActive = false;
    float mFXMotionBlurIntensity = 0.0f;
    bool mFXMotionBlurMovementThresholdActive = false;
    float mFXMotionBlurMovementThreshold = 0.0f;
    bool mFXMotionBlurRotationThresholdActive = false;
    float mFXMotionBlurRotationThreshold = 0.0f;
    bool mbFXMotionBlurDelay = false;
    float mDOFNear = 2.0f;
    float mDOFFar = 4.0f;
    float mDOFNearRamp = 1.0f;
    float mDOFFarRamp = 4.0f;
    float mDOFNearMax = 1.0f;
    float mDOFFarMax = 1.0f;
    float mDOFDebug = 0.0f;
    float mDOFCoverageBoost = 0.0f;
    bool mbDOFEnabled = false;
    // Weak: an override agent that is freed reads as unset.
    WeakPtr<Agent> mpAudioListenerOverrideAgent;
    WeakPtr<Agent> mpAudioPlayerOriginOverrideAgent;
    HandleBase mhAudioReverbOverride;
    Symbol mAudioReverbEventSnapshotOverride;

private:
    static RenderMetrics Metrics();
    void RebuildFrustum();
    // The stamp of the latest rebuild of any camera.
    static constinit inline uint64_t smLastFrustumStamp = 0;
    static bool HasGameWindow() { return spHasGameWindow != nullptr && spHasGameWindow(); }
    void MarkLensDirty() { mbFrustumDirty = mbProjectionDirty = true; }
    void UpdateFocalLength();
    float HalfVFOVTan() const;
    // The agent node's world transform, or the cached transform without an agent.
    Transform NodeTransform();
    void SetOverrideAgent(WeakPtr<Agent>& slot, const String& name);
    // The box corners placed by the transform and scale.
    static void PlaceCorners(const BoundingBox& box, const Transform& transform, const Vector3& scale,
                             Vector3 (&out)[8]);
};

// Orders cameras by the distance of their agents from a reference agent, nearest first.
struct CameraCompare {
    Ptr<Agent> mpAgent;
    bool operator()(const Ptr<Camera>& a, const Ptr<Camera>& b) const;
};
