#include <gtest/gtest.h>

#include "dialog/DependencyLoader.h"
#include "dialog/DlgObjectProps.h"
#include "dialog/DlgObjID.h"
#include "dialog/DlgObjIDOwner.h"
#include "dialog/DlgVisibilityConditions.h"
#include "dialog/JiraRecordManager.h"
#include "LayoutTable.h"
#include "reflection/MetaOperations.h"

// The golden layouts of the dialog objects' shared parts: nodes, children and dialogs store them.

namespace {

TEST(DialogLayout, SharedPartsKeepTheirStoredLayouts) {
    const LayoutRow rows[] = {
        {"DlgObjID", &LayoutOf<DlgObjID>, 0, nullptr, {{"mID", "Symbol"}}, {}},
        {"DlgObjIDOwner", &LayoutOf<DlgObjIDOwner>, 0, nullptr, {{"mDlgObjID", "DlgObjID", 0x20}}, {eMetaOpGenerateID}},
        {"DlgObjectProps",
         &LayoutOf<DlgObjectProps>,
         0x8,
         nullptr,
         {{"mFlags", "Flags", 0x20}},
         {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpObjectState}},
        {"DlgObjectPropsOwner",
         &LayoutOf<DlgObjectPropsOwner>,
         0x8,
         nullptr,
         {{"mDlgObjectProps", "DlgObjectProps"}},
         {eMetaOpSerializeAsync, eMetaOpSerializeMain}},
        {"DlgDownstreamVisibilityConditions",
         &LayoutOf<DlgDownstreamVisibilityConditions>,
         0,
         nullptr,
         {{"mNodeTypeFlags", "int32"}, {"mMaxNumNodeEvals", "int32"}},
         {}},
        {"DlgVisibilityConditions",
         &LayoutOf<DlgVisibilityConditions>,
         0x8,
         nullptr,
         {{"mbDiesOff", "bool"},
          {"mFlags", "Flags", 0x20},
          {"mDownstreamVisCond", "DlgDownstreamVisibilityConditions"},
          {"mScriptVisCond", "String"}},
         {eMetaOpAddToPanel, eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpObjectState, eMetaOpCollectTyped}},
        {"DlgVisibilityConditionsOwner",
         &LayoutOf<DlgVisibilityConditionsOwner>,
         0x8,
         nullptr,
         {{"mVisCond", "DlgVisibilityConditions"}},
         {}},
        {"DependencyLoader<1>",
         &LayoutOf<DependencyLoader<1>>,
         0x100000,
         nullptr,
         {},
         {eMetaOpSerializeAsync, eMetaOpPrepareToArchive2}},
        {"JiraRecordManager",
         &LayoutOf<JiraRecordManager>,
         0,
         nullptr,
         {{"mRecords", "Map<String,Ptr<JiraRecord>,std::less<String>>"}},
         {eMetaOpSerializeAsync}},
    };
    for (const LayoutRow& row : rows) EXPECT_TRUE(CheckLayout(row));
}

TEST(DialogLayout, OwnersAreMadeAndUnmadeThroughTheirDescriptions) {
    // The props owner is abstract: its description makes nothing.
    EXPECT_EQ(LayoutOf<DlgObjectPropsOwner>()->New(), nullptr);
    // An id owner made through its description has the null id and names its own description.
    const MetaClassDescription* d = LayoutOf<DlgObjIDOwner>();
    void* made = d->New();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<DlgObjIDOwner*>(made)->GetID().IsNull());
    const MetaClassDescription* concrete = nullptr;
    void* object = made;
    d->CastToConcreteObject(object, concrete);
    EXPECT_EQ(concrete, d);
    EXPECT_EQ(object, made);
    d->Delete(made);
}

}  // namespace
