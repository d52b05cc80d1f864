#include <algorithm>
#include <cmath>
#include <limits>

#include "SelectionTestSupport.h"

namespace {

const BoundingBox kUnitBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SelectableSegment, OutcodesAndTheSegmentTest) {
    struct Case {
        const char* name;
        Vector3 p0, p1;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {"start inside hits at 0", Vector3(0, 0, 0), Vector3(5, 5, 5), true, 0.0f},
        {"start on the face counts as inside", Vector3(1, 0, 0), Vector3(5, 0, 0), true, 0.0f},
        {"end inside hits at 1", Vector3(-5, 0, 0), Vector3(0.5f, 0, 0), true, 1.0f},
        {"both beyond one face miss", Vector3(2, -5, 0), Vector3(3, 5, 0), false, 0.0f},
        {"nearest face wins from the minimum side", Vector3(-3, 0, 0), Vector3(3, 0, 0), true, 1.0f / 3.0f},
        {"nearest face wins from the maximum side", Vector3(0, 0, 4), Vector3(0, 0, -4), true, 3.0f / 8.0f},
        {"a crossing past a corner misses", Vector3(-3, 1.5f, 0), Vector3(0, 4.5f, 0), false, 0.0f},
        {"a NaN start counts as below and crosses nothing", Vector3(kNaN, 0, 0), Vector3(3, 0, 0), false, 0.0f},
    };
    for (const Case& c : cases) {
        float t = -7.0f;
        EXPECT_EQ(Selectable::SegmentHit(kUnitBox, c.p0, c.p1, t), c.hit) << c.name;
        EXPECT_EQ(Selectable::SegmentHits(kUnitBox, c.p0, c.p1), c.hit) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t) << c.name;
        }
    }
    // NaN is below the minimum on its axis, unlike the box's region code; the bits of each axis.
    EXPECT_EQ(Selectable::Outcode(kUnitBox, Vector3(kNaN, kNaN, kNaN)), 0x2u | 0x4u | 0x10u);
    EXPECT_EQ(Selectable::Outcode(kUnitBox, Vector3(2, 2, 2)), 0x1u | 0x8u | 0x20u);
    EXPECT_EQ(Selectable::Outcode(kUnitBox, Vector3(-2, -2, -2)), 0x2u | 0x4u | 0x10u);
}

std::vector<Vector3> Hull(std::vector<Vector3> points) {
    std::sort(points.begin(), points.end(), VecSort);
    std::vector<Vector3> hull(points.size() + 2);
    hull.resize(static_cast<size_t>(chainHull_2D(points.data(), static_cast<int>(points.size()), hull.data())));
    return hull;
}

TEST(SelectableHull, ChainHullOfSquaresLinesAndEdgePoints) {
    const std::vector<Vector3> square = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0),
                                         Vector3(0, 0, 0)};
    EXPECT_EQ(Hull({Vector3(1, 1, 0), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)}), square);
    // Eight projected corners of a box seen face-on: every corner twice (different depths).
    std::vector<Vector3> doubled;
    for (const Vector3& p : {Vector3(1, 1, 0), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)}) {
        doubled.push_back(p);
        doubled.push_back(Vector3(p.x, p.y, 5.0f));
    }
    const std::vector<Vector3> hull = Hull(doubled);
    ASSERT_EQ(hull.size(), 5u);
    for (size_t i = 0; i < hull.size(); ++i) {
        EXPECT_EQ(hull[i].x, square[i].x) << i;
        EXPECT_EQ(hull[i].y, square[i].y) << i;
    }
    // Points on an edge and inside are dropped.
    EXPECT_EQ(Hull({Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 2, 0), Vector3(0, 2, 0), Vector3(1, 0, 0),
                    Vector3(2, 1, 0), Vector3(1, 2, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)})
                  .size(),
              5u);
    // All x equal (a box seen edge-on): 3 vertices, or 2 when every point is the same.
    EXPECT_EQ(Hull({Vector3(3, 0, 0), Vector3(3, 2, 0), Vector3(3, 1, 0)}),
              (std::vector<Vector3>{Vector3(3, 0, 0), Vector3(3, 2, 0), Vector3(3, 0, 0)}));
    EXPECT_EQ(Hull({Vector3(3, 1, 0), Vector3(3, 1, 1)}).size(), 2u);
}

class SelectableTest : public SelectionFixture {};

TEST_F(SelectableTest, ListOrderWidensAtSetUpOnlyAndFollowsGameSelectable) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> a = MakeBox(room, "a", Vector3());
    Ptr<Agent> blockerA = MakeBox(room, "blockerA", Vector3());
    Ptr<Agent> b = MakeBox(room, "b", Vector3(), Vector3(0, 0, 0), Vector3(0, 1, 1));
    Ptr<Agent> blockerB = MakeBox(room, "blockerB", Vector3());
    Ptr<Agent> notBlocker = MakeBox(room, "Blocker_case", Vector3());
    std::vector<Agent*> order;
    for (Selectable* s = Selectable::msSelectableList.GetHead(); s; s = Selectable::msSelectableList.Next(s))
        order.push_back(s->mpAgent.get());
    EXPECT_EQ(order, (std::vector<Agent*>{blockerA.get(), blockerB.get(), notBlocker.get(), b.get(), a.get()}));

    // A flat axis gets 0.001 at set-up; a later flat value is stored as it comes.
    Selectable* sb = SelectableOf(b);
    EXPECT_FLOAT_EQ(sb->mBoundingBox.mMax.x, 0.001f);
    b->GetAgentProps()->SetKeyValue<Vector3>(kPropExtentsMax, Vector3(0, 2, 2));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(sb->mBoundingBox.mMax, Vector3(0, 2, 2));

    blockerA->GetAgentProps()->SetKeyValue<bool>(kPropGameSelectable, false);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(Selectable::msSelectableList.GetTail(), SelectableOf(blockerA));
    EXPECT_EQ(Selectable::msSelectableList.GetHead(), SelectableOf(blockerB));

    const int count = Selectable::msSelectableList.GetCount();
    Free(room, a);
    EXPECT_EQ(Selectable::msSelectableList.GetCount(), count - 1);
}

TEST_F(SelectableTest, ACopyJoinsTheListAndWeakPointersEmptyWhenItGoes) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> a = MakeBox(room, "a", Vector3());
    const int count = Selectable::msSelectableList.GetCount();
    WeakPtr<Selectable> weak(SelectableOf(a));
    {
        // Copies made through the type description join the list as constructed ones do.
        const MetaClassDescription* type = MetaClassDescription_Typed<Selectable>::GetMetaClassDescription();
        void* made = type->New();
        ASSERT_NE(made, nullptr);
        Selectable copy(*SelectableOf(a));
        EXPECT_EQ(Selectable::msSelectableList.GetCount(), count + 2);
        EXPECT_EQ(copy.mBoundingBox.mMax, SelectableOf(a)->mBoundingBox.mMax);
        type->Delete(made);
    }
    EXPECT_EQ(Selectable::msSelectableList.GetCount(), count);
    Free(room, a);
    EXPECT_EQ(weak.get(), nullptr);
}

TEST_F(SelectableTest, ScreenOutlineIsCachedPerFrameAndEmptyOffScreen) {
    Scene* room = MakeViewedScene("Room");
    Ptr<Agent> front = MakeBox(room, "front", Vector3(0, 0, 10));
    Ptr<Agent> behind = MakeBox(room, "behind", Vector3(0, 0, -10));
    Vector3 points[12];
    float minDepth = 0, maxDepth = 0;
    EXPECT_EQ(SelectableOf(behind)->GetScreenPoints(points, minDepth, maxDepth), 0);
    EXPECT_EQ(minDepth, 3.4028235e38f);
    EXPECT_EQ(maxDepth, 1.1754944e-38f);
    EXPECT_FALSE(SelectableOf(behind)->IsInCameraFrustum());

    // Seen face-on: the outline is the front face's square around the screen centre, 6 deep at least.
    Selectable* s = SelectableOf(front);
    const int n = s->GetScreenPoints(points, minDepth, maxDepth);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(points[0].x, points[4].x);
    EXPECT_EQ(points[0].y, points[4].y);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(std::fabs(points[i].x - 0.5f), std::fabs(points[0].x - 0.5f), 1e-5f);
        EXPECT_LT(std::fabs(points[i].x - 0.5f), 0.1f);
    }
    EXPECT_FLOAT_EQ(minDepth, 9.5f);
    EXPECT_FLOAT_EQ(maxDepth, 9.5f);

    // One outline per frame: moving the agent shows only in the next frame.
    const float before = points[0].x;
    front->GetNode()->mLocalXform.mTrans = Vector3(2, 0, 10);
    front->GetNode()->Invalidate();
    s->GetScreenPoints(points, minDepth, maxDepth);
    EXPECT_EQ(points[0].x, before);
    NextFrame();
    s->GetScreenPoints(points, minDepth, maxDepth);
    EXPECT_NE(points[0].x, before);

    // Without a view camera there is no outline.
    Scene* dark = MakeScene("Dark");
    Ptr<Agent> lost = MakeBox(dark, "lost", Vector3(0, 0, 10));
    EXPECT_FALSE(SelectableOf(lost)->IsInCameraFrustum());
}

// Device (330, 250) is the centre of the game area; logical (0.5, 0.5) too.
TEST_F(SelectableTest, CameraInsideABoxIsNeverDevicePickedButHitsLogicallyAtZero) {
    Scene* room = MakeViewedScene("Room");
    Ptr<Agent> around = MakeBox(room, "around", Vector3(), Vector3(-2, -2, -2), Vector3(2, 2, 2));
    Ptr<Agent> ahead = MakeBox(room, "ahead", Vector3(0, 0, 10));
    EXPECT_EQ(Selectable::FindGameSelectableObject(330, 250).get(), SelectableOf(ahead));
    EXPECT_FALSE(SelectableOf(around)->IsBeneathDevicePos(330, 250));
    EXPECT_TRUE(SelectableOf(ahead)->IsBeneathDevicePos(330, 250));
    EXPECT_FALSE(SelectableOf(ahead)->IsBeneathDevicePos(10, 10));

    EXPECT_TRUE(SelectableOf(around)->IsAtCameraPosition(0.5f, 0.5f));
    EXPECT_EQ(Selectable::FindSelectableObjectLogical(0.5f, 0.5f, true, nullptr).get(), SelectableOf(around));
    Selectable::AgentHitSet hits;
    hits.emplace(Ptr<Agent>(), 99.0f);  // emptied first
    Selectable::FindSelectableObjectsLogical(hits, 0.5f, 0.5f, true, nullptr);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.begin()->first.get(), around.get());
    EXPECT_EQ(hits.begin()->second, 0.0f);
    EXPECT_NEAR(std::next(hits.begin())->second, 9.5f / 500.0f, 1e-5f);
}

TEST_F(SelectableTest, EqualDistancesKeepTheEarlierEntrySoBlockersWinTies) {
    Scene* room = MakeViewedScene("Room");
    Ptr<Agent> crate = MakeBox(room, "crate", Vector3(0, 0, 10));
    Ptr<Agent> blocker = MakeBox(room, "blockerWall", Vector3(0, 0, 10));
    Ptr<Agent> later = MakeBox(room, "later", Vector3(0, 0, 10));
    Selectable::HitSet hits;
    Selectable::FindSelectableObjects(hits, 330, 250, true, nullptr, true);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.begin()->first.get(), SelectableOf(blocker));
    EXPECT_EQ(Selectable::FindSelectableObjectLogical(0.5f, 0.5f, true, nullptr).get(), SelectableOf(blocker));
    // Without the blocker the newest game-selectable entry comes first.
    Free(room, blocker);
    EXPECT_EQ(Selectable::FindGameSelectableObject(330, 250).get(), SelectableOf(later));
}

TEST_F(SelectableTest, AHigherPrioritySceneClearsLowerHits) {
    Scene* low = MakeViewedScene("Low", 0);
    Scene* high = MakeViewedScene("High", 5);
    Ptr<Agent> near = MakeBox(low, "near", Vector3(0, 0, 3));
    Ptr<Agent> far = MakeBox(high, "far", Vector3(0, 0, 30));
    Ptr<Agent> nearest = MakeBox(low, "nearest", Vector3(0, 0, 2));  // met first in the walk
    Selectable::HitSet hits;
    Selectable::FindSelectableObjects(hits, 330, 250, true, nullptr, true);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.begin()->first.get(), SelectableOf(far));
    hits.clear();
    Selectable::FindSelectableObjects(hits, 330, 250, true, nullptr, false);
    EXPECT_EQ(hits.size(), 2u);  // "near" comes after the better scene's hit and is skipped
    EXPECT_EQ(Selectable::FindSelectableObjectLogical(0.5f, 0.5f, true, nullptr).get(), SelectableOf(far));
    EXPECT_EQ(Selectable::FindGameSelectableObject(330, 250).get(), SelectableOf(far));
    Selectable::AgentHitSet all;
    Selectable::FindSelectableObjectsLogical(all, 0.5f, 0.5f, true, nullptr);
    EXPECT_EQ(all.size(), 3u);
    // Restricted to one scene.
    EXPECT_EQ(Selectable::FindSelectableObject(330, 250, true, low).get(), SelectableOf(nearest));
}

TEST_F(SelectableTest, HiddenInputDisabledOwnCameraAndTriggerAgentsAreNeverGamePicked) {
    struct Case {
        const char* name;
        void (*prepare)(Scene* scene, Agent* agent);
    };
    const Case cases[] = {
        {"hidden agent", [](Scene*, Agent* agent) { agent->SetHidden(true); }},
        {"hidden scene", [](Scene* scene, Agent*) { scene->SetHidden(true); }},
        {"input disabled", [](Scene* scene, Agent*) { scene->SetInputEnabled(false); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "Room" + std::to_string(index++);
        Scene* room = MakeViewedScene(name.c_str());
        Ptr<Agent> box = MakeBox(room, (name + "box").c_str(), Vector3(0, 0, 10));
        ASSERT_EQ(Selectable::FindGameSelectableObject(330, 250).get(), SelectableOf(box)) << c.name;
        c.prepare(room, box.get());
        EXPECT_EQ(Selectable::FindGameSelectableObject(330, 250).get(), nullptr) << c.name;
        EXPECT_EQ(Selectable::FindSelectableObjectLogical(0.5f, 0.5f, false, nullptr).get(), nullptr) << c.name;
        Scene::ShutdownAll();
    }
    // The camera's own box in front of it, and a trigger (not game-selectable) in front of that.
    Scene* room = MakeScene("Own");
    room->CreateCameraLayer("Own", 0);
    Handle<PropertySet> kind = Cached("Own_camera.prop");
    SetOf(kind)->AddParent(mCameraModule);
    SetOf(kind)->AddParent(mSelectableModule);
    SetOf(kind)->SetKeyValue<bool>(Symbol("Camera Push"), true);
    SetOf(kind)->SetKeyValue<Vector3>(kPropExtentsMin, Vector3(-1, -1, 2));
    SetOf(kind)->SetKeyValue<Vector3>(kPropExtentsMax, Vector3(1, 1, 4));
    Ptr<Agent> camera = room->CreateAgent("OwnCamera", kind);
    ASSERT_NE(SelectableOf(camera), nullptr);
    ASSERT_NE(room->GetViewCamera().get(), nullptr);
    EXPECT_EQ(Selectable::FindGameSelectableObject(330, 250).get(), nullptr);
    EXPECT_EQ(Selectable::FindSelectableObjectLogical(0.5f, 0.5f, true, nullptr).get(), nullptr);
    Ptr<Agent> trigger = MakeBox(room, "gate", Vector3(0, 0, 5), Vector3(-1, -1, -1), Vector3(1, 1, 1), mTriggerModule);
    ASSERT_NE(SelectableOf(trigger), nullptr);
    EXPECT_FALSE(SelectableOf(trigger)->mbGameSelectable);
    EXPECT_EQ(Selectable::FindGameSelectableObject(330, 250).get(), nullptr);
    EXPECT_EQ(Selectable::FindSelectableObject(330, 250, false, nullptr).get(), SelectableOf(trigger));
}

TEST_F(SelectableTest, OcclusionNeedsAContainingOutlineEnteredFirst) {
    Scene* room = MakeViewedScene("Room");
    Ptr<Agent> target = MakeBox(room, "target", Vector3(0, 0, 20));
    Ptr<Agent> small = MakeBox(room, "small", Vector3(0, 0, 10), Vector3(-0.1f, -0.1f, -0.1f), Vector3(0.1f, 0.1f, 0.1f));
    EXPECT_FALSE(Selectable::IsAgentOccluded(target)) << "a small box in front does not contain the outline";
    Ptr<Agent> wall = MakeBox(room, "wall", Vector3(0, 0, 10), Vector3(-3, -3, -0.1f), Vector3(3, 3, 0.1f));
    NextFrame();
    EXPECT_TRUE(Selectable::IsAgentOccluded(target));
    EXPECT_FALSE(Selectable::IsAgentOccluded(wall)) << "a box behind never occludes";

    // A wall that is not game-selectable never occludes.
    wall->GetAgentProps()->SetKeyValue<bool>(kPropGameSelectable, false);
    PropertySet::UpdatePropertyChanges();
    NextFrame();
    EXPECT_FALSE(Selectable::IsAgentOccluded(target));

    // A box holding the far end of the segment (t' = 1) never occludes.
    Ptr<Agent> beyond = MakeBox(room, "beyond", Vector3(0, 0, 40), Vector3(-30, -30, -1), Vector3(30, 30, 1));
    NextFrame();
    EXPECT_FALSE(Selectable::IsAgentOccluded(target));

    target->SetHidden(true);
    EXPECT_TRUE(Selectable::IsAgentOccluded(target));
    // Without a view camera nothing is occluded.
    Scene* dark = MakeScene("Dark");
    Ptr<Agent> lost = MakeBox(dark, "lost", Vector3(0, 0, 20));
    EXPECT_FALSE(Selectable::IsAgentOccluded(lost));
    (void)small, (void)beyond;
}

// Only the target's own scene can hide it: a wall of another scene standing in front does not, whether or
// not the wall's outline is already settled for the frame; the same wall in the target's scene does.
TEST_F(SelectableTest, OcclusionLooksOnlyAtTheTargetsScene) {
    Scene* near = MakeViewedScene("Near", 1);
    Scene* far = MakeViewedScene("Far", 0);
    const Vector3 wallMin(-3, -3, -0.1f), wallMax(3, 3, 0.1f);
    Ptr<Agent> other = MakeBox(near, "wall", Vector3(0, 0, 10), wallMin, wallMax);
    Ptr<Agent> target = MakeBox(far, "target", Vector3(0, 0, 20));
    EXPECT_FALSE(Selectable::IsAgentOccluded(target)) << "outline not yet computed";
    NextFrame();
    ASSERT_TRUE(SelectableOf(other)->IsInCameraFrustum());
    EXPECT_FALSE(Selectable::IsAgentOccluded(target)) << "outline settled for the frame";
    Ptr<Agent> own = MakeBox(far, "wall", Vector3(0, 0, 10), wallMin, wallMax);
    EXPECT_TRUE(Selectable::IsAgentOccluded(target));
    NextFrame();
    EXPECT_TRUE(Selectable::IsAgentOccluded(target));
    (void)own;
}

// A box found off screen is tested again, in the same frame, as soon as its placement, its extents or the
// camera's view change.
TEST_F(SelectableTest, AnOffScreenBoxIsTestedAgainWhenItsPlacementExtentsOrCameraChange) {
    struct Case {
        const char* mName;
        void (*mChange)(const Ptr<Agent>& box, Camera& camera);
    };
    const Case cases[] = {
        {"Moved", [](const Ptr<Agent>& box, Camera&) {
             box->GetNode()->mLocalXform.mTrans = Vector3(0, 0, 10);
             box->GetNode()->Invalidate();
         }},
        {"Grown", [](const Ptr<Agent>& box, Camera&) {
             box->GetAgentProps()->SetKeyValue<Vector3>(kPropExtentsMax, Vector3(0.5f, 0.5f, 30.0f));
             PropertySet::UpdatePropertyChanges();
         }},
        {"Turned", [](const Ptr<Agent>&, Camera& camera) {
             camera.SetWorldQuaternion(Quaternion(Vector3::Up, 3.14159265f));
         }},
        {"Unculled", [](const Ptr<Agent>&, Camera& camera) { camera.SetCullObjects(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Scene* room = MakeViewedScene(c.mName);
        Ptr<Agent> box = MakeBox(room, "box", Vector3(0, 0, -10));
        Camera& camera = *room->GetViewCamera();
        ASSERT_TRUE(camera.mbCullObjects);
        EXPECT_FALSE(SelectableOf(box)->IsInCameraFrustum());
        EXPECT_FALSE(SelectableOf(box)->IsInCameraFrustum());
        c.mChange(box, camera);
        EXPECT_TRUE(SelectableOf(box)->IsInCameraFrustum());
    }
}

TEST_F(SelectableTest, OcclusionFollowsChangesMadeWithinAFrame) {
    Scene* room = MakeViewedScene("Room");
    Ptr<Agent> target = MakeBox(room, "target", Vector3(0, 0, 20));
    EXPECT_FALSE(Selectable::IsAgentOccluded(target));
    const Vector3 wallMin(-3, -3, -0.1f), wallMax(3, 3, 0.1f);
    Ptr<Agent> wall = MakeBox(room, "wall", Vector3(0, 0, 10), wallMin, wallMax);
    EXPECT_TRUE(Selectable::IsAgentOccluded(target)) << "a new wall counts at once";
    wall->SetHidden(true);
    EXPECT_FALSE(Selectable::IsAgentOccluded(target)) << "its outline is kept for the frame, but it is hidden";
    wall->SetHidden(false);
    SelectableOf(wall)->SetGameSelectable(false);
    EXPECT_FALSE(Selectable::IsAgentOccluded(target));
    SelectableOf(wall)->SetGameSelectable(true);
    EXPECT_TRUE(Selectable::IsAgentOccluded(target));
    Free(room, wall);
    EXPECT_FALSE(Selectable::IsAgentOccluded(target)) << "a freed wall is gone";

    // A wall behind the camera, then moved in front of the target: its outline is made then.
    Ptr<Agent> late = MakeBox(room, "late", Vector3(0, 0, -10), wallMin, wallMax);
    EXPECT_FALSE(Selectable::IsAgentOccluded(target));
    late->GetNode()->mLocalXform.mTrans = Vector3(0, 0, 10);
    late->GetNode()->Invalidate();
    EXPECT_TRUE(Selectable::IsAgentOccluded(target));

    // Found off screen in a later frame, its outline is empty even when the earlier frame number comes back.
    const int32_t seen = Metrics::mFrameNum;
    NextFrame();
    late->GetNode()->mLocalXform.mTrans = Vector3(0, 0, -10);
    late->GetNode()->Invalidate();
    EXPECT_FALSE(Selectable::IsAgentOccluded(target));
    Metrics::mFrameNum = seen;
    EXPECT_FALSE(Selectable::IsAgentOccluded(target));
}

}  // namespace
