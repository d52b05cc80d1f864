#include <gtest/gtest.h>

#include "LayoutTable.h"
#include "animation/AnimOrChore.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "chore/TransitionMap.h"
#include "reflection/MetaOperations.h"

// The stored layouts of the chore types: what a chore file and a transition map file hold.

namespace {

const LayoutRow kChoreRows[] = {
    {"AnimOrChore",
     &LayoutOf<AnimOrChore>,
     0x4,
     nullptr,
     {{"mhAnim", "Handle<Animation>"}, {"mhChore", "Handle<Chore>"}},
     {eMetaOpConvertFrom, eMetaOpPreloadDependantResources, eMetaOpFromString, eMetaOpEquivalence,
      eMetaOpLoadDependentResources}},
    {"Chore",
     &LayoutOf<Chore>,
     0,
     "chore",
     {{"mName", "String"},
      {"mFlags", "Flags"},
      {"mLength", "float"},
      {"mNumResources", "int32"},
      {"mNumAgents", "int32"},
      {"mExtentsMode", "Chore::EnumExtentsMode"},
      {"mhBaseChore", "Handle<Chore>"},
      {"mSubChores", "DCArray<Handle<Chore>>"},
      {"mMasterCutIndex", "int32"},
      {"mToolProps", "ToolProps", 0x20u | eMemberFlagNoObjectState}},
     {eMetaOpGetLength, eMetaOpAddToChoreInst, eMetaOpLoadDependentResources, eMetaOpSetObjectName, eMetaOpObjectState,
      eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpAddToCache, eMetaOpCollectTyped,
      eMetaOpPreloadDependantResources}},
    {"ChoreResource",
     &LayoutOf<ChoreResource>,
     0,
     nullptr,
     {{"mResName", "Symbol"},
      {"mResLength", "float"},
      {"mPriority", "int32"},
      {"mFlags", "Flags"},
      {"mResourceGroup", "String"},
      {"mhObject", "HandleBase"},
      {"mControlAnimation", "Animation"},
      {"mBlocks", "DCArray<ChoreResource::Block>"},
      {"mbNoPose", "bool"},
      {"mbEnabled", "bool"},
      {"mbIsAgentResource", "bool"},
      {"mResourceProperties", "PropertySet"},
      {"mAAStatus", "AutoActStatus"}},
     {}},
    {"ChoreResource::Block",
     &LayoutOf<ChoreResource::Block>,
     0,
     nullptr,
     {{"mStartTime", "float"}, {"mEndTime", "float"}, {"mbLoopingBlock", "bool"}, {"mScale", "float"}, {"mbSelected", "bool"}},
     {}},
    {"ChoreAgent",
     &LayoutOf<ChoreAgent>,
     0,
     nullptr,
     {{"mAgentName", "String"}, {"mFlags", "Flags"}, {"mResources", "DCArray<int>"}, {"mAttachment", "ChoreAgent::Attachment"}},
     {}},
    {"ChoreAgent::Attachment",
     &LayoutOf<ChoreAgent::Attachment>,
     0,
     nullptr,
     {{"mbDoAttach", "bool"},
      {"mAttachTo", "String"},
      {"mAttachToNode", "String"},
      {"mAttachPos", "Vector3"},
      {"mAttachQuat", "Quaternion"},
      {"mbAttachPreserveWorldPos", "bool"},
      {"mbLeaveAttachedWhenComplete", "bool"}},
     {}},
    {"TransitionMap",
     &LayoutOf<TransitionMap>,
     0,
     "tmap",
     {{"mTransitionRemappers", "Map<String,TransitionMap::TransitionMapInfo,std::less<String>>"}},
     {}},
    {"TransitionMap::TransitionMapInfo", &LayoutOf<TransitionMap::TransitionMapInfo>, 0, nullptr,
     {{"mRemapper", "TransitionRemapper"}}, {}},
    {"TransitionRemapper", &LayoutOf<TransitionRemapper>, 0, nullptr, {{"mRemapKeys", "KeyframedValue<float>"}}, {}},
};

TEST(ChoreLayout, ChoreTypesKeepTheirStoredLayouts) {
    for (const LayoutRow& row : kChoreRows) EXPECT_TRUE(CheckLayout(row)) << row.mpTypeName;
}

}  // namespace
