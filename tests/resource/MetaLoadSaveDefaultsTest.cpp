#include <gtest/gtest.h>

#include <cstdint>

#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/MetaLoadSave.h"

namespace {

// A described type that installs none of the hooks.
struct MldPlain {
    static constexpr auto kMetaTypeName = MetaName{"MldPlain"};
    int32_t mValue = 7;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<MldPlain>(d, {}, META_MEMBER(MldPlain, mValue, 0));
    }
};

// A described type with hooks of its own: it counts its script holders, refuses to be prepared for an
// archive and refuses to save a property value.
struct MldOwnHooks {
    static constexpr auto kMetaTypeName = MetaName{"MldOwnHooks"};
    int32_t mValue = 7;
    int32_t mScriptLocks = 0;

    static MetaOpResult Lock(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
        ++static_cast<MldOwnHooks*>(obj)->mScriptLocks;
        return eMetaOpResultSuccess;
    }
    static MetaOpResult Unlock(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
        --static_cast<MldOwnHooks*>(obj)->mScriptLocks;
        return eMetaOpResultSuccess;
    }
    static MetaOpResult Refuse(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
        return eMetaOpResultFailure;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<MldOwnHooks>(d, {}, META_MEMBER(MldOwnHooks, mValue, 0),
                                  MetaOp{eMetaOpScriptLock, &Lock}, MetaOp{eMetaOpScriptUnlock, &Unlock},
                                  MetaOp{eMetaOpPrepareToArchive2, &Refuse},
                                  MetaOp{eMetaOpSavePropertyValue, &Refuse});
    }
};

TEST(MetaLoadSaveDefaultsTest, APlainTypeGetsTheDefaultsAndATypeWithItsOwnHooksKeepsThem) {
    struct Row {
        const char* mpName;
        int mId;
        MetaOperation mDefault;
        MetaOpResult mPlain;  // the default's answer
        MetaOpResult mOwn;
        int32_t mOwnLocksAfter;
    };
    const Row rows[] = {
        {"PrepareToArchive2", eMetaOpPrepareToArchive2, &Meta::MetaOperation_PrepareToArchive2,
         eMetaOpResultSuccess, eMetaOpResultFailure, 0},
        {"SavePropertyValue", eMetaOpSavePropertyValue, &Meta::MetaOperation_SavePropertyValue,
         eMetaOpResultSuccess, eMetaOpResultFailure, 0},
        {"ScriptLock", eMetaOpScriptLock, &Meta::MetaOperation_ScriptLock, eMetaOpResultNotHandled,
         eMetaOpResultSuccess, 1},
        {"ScriptUnlock", eMetaOpScriptUnlock, &Meta::MetaOperation_ScriptUnlock, eMetaOpResultNotHandled,
         eMetaOpResultSuccess, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpName);
        Meta::PrepareToArchive2Info info;
        MldPlain plain;
        EXPECT_EQ(PerformMetaOperation(&plain, row.mId, row.mDefault, &info), row.mPlain);
        EXPECT_EQ(plain.mValue, 7);
        // The default reads and changes nothing of its argument either.
        EXPECT_EQ(info.mValue, 0);
        EXPECT_FALSE(info.mbFirstFlag);
        EXPECT_TRUE(info.mbSecondFlag);

        MldOwnHooks own;
        EXPECT_EQ(PerformMetaOperation(&own, row.mId, row.mDefault, &info), row.mOwn);
        EXPECT_EQ(own.mScriptLocks, row.mOwnLocksAfter);
        EXPECT_EQ(own.mValue, 7);
    }
}

// Run under LeakSanitizer, this also shows that the info deletes the record it made.
TEST(MetaLoadSaveDefaultsTest, MaterialUsageIsMadeOnceAndGoesWithTheInfo) {
    Meta::PrepareToArchive2Info info;
    Meta::PrepareToArchive2Info::MaterialUsage* usage = info.GetMaterialUsage();
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(info.GetMaterialUsage(), usage);
    Meta::PrepareToArchive2Info unused;  // never asked: nothing to delete
}

}  // namespace
