#include <gtest/gtest.h>

#include "core/GameWindow.h"
#include "input/InputMapper.h"
#include "input/PlatformInputMapper.h"
#include "LayoutTable.h"
#include "reflection/MetaOperations.h"

// The golden layouts of the input map, its mappings and events, the platform table's pairs and the
// window rectangle. These rows are what stored input maps and window preferences rely on.

namespace {

TEST(InputLayout, InputTypesMatchTheirGoldenRows) {
    const LayoutRow kRows[] = {
        {"InputMapper",
         &LayoutOf<InputMapper>,
         0,
         "imap",
         {{"mName", "String"}, {"mMappedEvents", "DCArray<InputMapper::EventMapping>"}},
         {eMetaOpSerializeAsync, eMetaOpSetObjectName, eMetaOpAddToCache, eMetaOpOpenEditor}},
        {"InputMapper::EventMapping",
         &LayoutOf<InputMapper::EventMapping>,
         0,
         nullptr,
         {{"mInputCode", "int32", eMemberFlagEnum},
          {"mEvent", "int32", eMemberFlagEnum},
          {"mScriptFunction", "String"},
          {"mControllerIndexOverride", "int32"}},
         {}},
        {"InputMapper::RawEvent",
         &LayoutOf<InputMapper::RawEvent>,
         0,
         nullptr,
         {{"mKey", "int32", eMemberFlagEnum},
          {"mType", "int32", eMemberFlagEnum},
          {"mX", "float"},
          {"mY", "float"},
          {"mController", "int32"}},
         {}},
        {"PlatformInputMapper::EventMapping",
         &LayoutOf<PlatformInputMapper::EventMapping>,
         0,
         nullptr,
         {{"mPlatformInputCode", "int32"}, {"mInputCode", "int32"}},
         {}},
        {"Rect",
         &LayoutOf<Rect>,
         eClassFlagNoBlock,
         nullptr,
         {{"left", "int32"}, {"right", "int32"}, {"top", "int32"}, {"bottom", "int32"}},
         {}},
    };
    for (const LayoutRow& row : kRows) EXPECT_TRUE(CheckLayout(row));
}

}  // namespace
