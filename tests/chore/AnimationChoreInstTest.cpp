#include <string>
#include <vector>

#include "ChoreSupport.h"
#include "scene/LocationInfoAnimation.h"
#include "skeleton/SkeletonPoseValue.h"

namespace chore_test {

using Value = AnimationValueInterfaceBase;

// A homogenous bone track with one key (so a pose value), as skeleton animations hold them.
Value* AnimBone(const char* name) {
    auto* bone = new KeyframedValue<Transform>();
    bone->mName = Symbol(name);
    bone->SetType(Value::eTypeSkeletonBone);
    bone->mFlags |= Value::eHomogenous;
    auto* key = bone->mSamples.Push_Back();
    key->mTime = 0.0f;
    bone->Update();
    return bone;
}

Value* AnimMover() {
    auto* mover = new KeyframedValue<Transform>();
    mover->mName = Animation::kAbsoluteNode;
    mover->SetType(Value::eTypeAbsoluteNode);
    return mover;
}

// An attachment curve whose keys hang below the named agents.
Value* AnimAttachment(std::initializer_list<const char*> agents) {
    auto* curve = new KeyframedValue<LocationInfo>();
    curve->mName = Symbol("attach");
    curve->mFlags |= Value::eRemappedAgents;
    float time = 0.0f;
    for (const char* agent : agents) {
        auto* key = curve->mSamples.Push_Back();
        key->mTime = time++;
        key->mValue.mAttachmentAgent = agent;
    }
    return curve;
}

std::string AnimCurveNames(Value* value) {
    std::string names;
    auto* curve = static_cast<KeyframedValue<LocationInfo>*>(value);
    for (int i = 0; i < curve->mSamples.GetSize(); ++i) names += std::string(" ") + curve->mSamples[i].mValue.mAttachmentAgent.c_str();
    return names;
}

// "own" or "made", the type code, then what identifies the value: the bone count of a pose value, "root",
// an attachment curve's names.
std::string AnimDescribe(Value* value, const Animation& animation) {
    bool own = false;
    for (int i = 0; i < animation.mValues.GetSize(); ++i) own = own || animation.mValues[i].get() == value;
    std::string text = (own ? "own " : "made ") + std::to_string(value->GetType());
    if (value->GetType() == Value::eTypeSkeletonPose)
        text += " x" + std::to_string(static_cast<SkeletonPoseCompoundValue*>(value)->GetNumValues());
    if (value->mName == Symbol("root")) text += " root";
    if (dynamic_cast<KeyframedValue<LocationInfo>*>(value) != nullptr) text += AnimCurveNames(value);
    return text;
}

TEST_F(ChoreFixture, AnAnimationHandsItsValuesToTheChoreAgentInstance) {
    Scene* room = MakeScene("Room");
    Agent* ann = MakeAgent(room, "Ann");
    struct Case {
        const char* mName;
        std::vector<Value*> (*mValues)();
        const char* mChoreAgent;  // "X" plays as Ann: the instance maps X to Ann
        bool mNoPose;
        int mResourceFlags;
        int mChoreAgentFlags;
        std::vector<std::string> mHanded;
        const char* mCurveAfter;  // the animation's own attachment curve afterwards, when it has one
    };
    const Case cases[] = {
        {"bones with a root: the root copy in the loop, the pose value after it",
         [] { return std::vector<Value*>{AnimBone("hip"), AnimBone("root"), AnimBone("neck")}; }, "Ann", false, 0, 0,
         {"made 9 root", "made 8 x3"}, nullptr},
        {"bones without a root: only the pose value",
         [] { return std::vector<Value*>{AnimBone("hip"), AnimBone("neck"), AnimBone("head")}; }, "Ann", false, 0, 0,
         {"made 8 x3"}, nullptr},
        {"no bones: no pose value", [] { return std::vector<Value*>{new TimeFloat(Symbol("Glow"))}; }, "Ann", false, 0,
         0, {"own 5"}, nullptr},
        {"no pose values: nothing from a skeleton animation",
         [] { return std::vector<Value*>{AnimBone("hip"), AnimBone("root")}; }, "Ann", true, 0, 0, {}, nullptr},
        {"resource without mover values skips the mover and attachment curves",
         [] { return std::vector<Value*>{AnimMover(), AnimAttachment({"Ann"}), new TimeFloat(Symbol("Glow"))}; },
         "Ann", false, ChoreResource::eNoMoverValues, 0, {"own 5"}, " Ann"},
        {"a remapped name hands over a copy",
         [] { return std::vector<Value*>{AnimAttachment({"X", "Y"})}; }, "X", false, 0, 0, {"made 0 Ann Y"}, " X Y"},
        {"names that map to themselves hand over the curve itself",
         [] { return std::vector<Value*>{AnimAttachment({"Ann", "Y"})}; }, "Ann", false, 0, 0, {"own 0 Ann Y"},
         " Ann Y"},
        {"a refused copy is deleted at once", [] { return std::vector<Value*>{AnimAttachment({"X"})}; }, "X", false, 0,
         ChoreAgent::eNoMoverValues, {}, " X"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "hand" + std::to_string(n++) + ".chore";
        Chore* chore = CachedChore(name.c_str());
        const std::string clipName = name + ".anm";
        Animation* animation = CachedClip(clipName.c_str(), {});
        for (Value* value : c.mValues()) animation->mValues.Push_Back(Ptr<Value>(value));
        const int index = chore->AddResource(Symbol(clipName.c_str()), ClipType(), 0);
        ChoreResource* resource = chore->GetResource(index);
        resource->mFlags.mFlags = c.mResourceFlags;
        resource->mbNoPose = c.mNoPose;
        Ptr<ChoreAgent> choreAgent = chore->GetAgent(chore->AddAgent(c.mChoreAgent));
        choreAgent->AddChoreResource(index);
        choreAgent->mFlags.mFlags = c.mChoreAgentFlags;
        Map<String, String> remap;
        remap[String("X")] = String("Ann");
        Ptr<ChoreInst> inst = chore->CreateInstance(1, &remap, NewController().get(), nullptr, false, true);
        ASSERT_TRUE(inst) << c.mName;
        Ptr<ChoreAgentInst> agentInst = inst->GetChoreAgentInst(Ptr<Agent>(ann));
        ASSERT_TRUE(agentInst) << c.mName;
        std::vector<std::string> handed;
        for (int i = 0; i < agentInst->mAnimation.mValues.GetSize(); ++i)
            handed.push_back(AnimDescribe(agentInst->mAnimation.mValues[i].get(), *animation));
        EXPECT_EQ(handed, c.mHanded) << c.mName;
        if (c.mCurveAfter != nullptr) {
            Ptr<Value> own = animation->FindAnimatedValue(Symbol("attach"), nullptr, 0, 0);
            ASSERT_TRUE(own) << c.mName;
            EXPECT_EQ(AnimCurveNames(own.get()), c.mCurveAfter) << c.mName;
        }
    }
}

// The chore's controller locks the animation's resource, so that the values its mixers hold stay loaded.
TEST_F(ChoreFixture, TheResourceControllerLocksTheAnimation) {
    Scene* room = MakeScene("Room");
    MakeAgent(room, "Ann");
    Chore* chore = CachedChore("lock.chore");
    Animation* animation = CachedClip("lock.anm", {AnimBone("root")});
    ASSERT_NE(animation->GetResourceInfo(), nullptr);
    const int index = chore->AddResource(Symbol("lock.anm"), ClipType(), 0);
    chore->GetAgent(chore->AddAgent("Ann"))->AddChoreResource(index);
    HandleObjectInfo* info = animation->GetResourceInfo();
    const int before = info->mLockCount.load();
    Ptr<ChoreInst> inst = chore->CreateInstance(1, nullptr, NewController().get(), nullptr, false, true);
    ASSERT_TRUE(inst);
    EXPECT_GT(info->mLockCount.load(), before);
}

}  // namespace chore_test
