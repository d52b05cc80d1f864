#include <gtest/gtest.h>

#include "../support/FreshProcess.h"
#include "LocalizationTestSupport.h"
#include "localization/LanguageRegister.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

using LanguageRegisterTest = LocalizationTest;

// Runs in a process of its own (below), where nothing has asked for the register's description yet.
TEST_F(LanguageRegisterTest, DISABLED_TheExtensionIsKnownOnlyAfterFirstUse) {
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension("lanreg"), nullptr);
    GetLanguageRegister();
    const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescriptionByExtension("lanreg");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, MetaClassDescription_Typed<LanguageRegister>::GetMetaClassDescription());
    ASSERT_NE(type->mpFirstMember, nullptr);
    EXPECT_STREQ(type->mpFirstMember->mpName, "Baseclass_UID::Generator");
    EXPECT_EQ(type->mpFirstMember->mpNextMember, nullptr);
}

TEST(LanguageRegisterFreshProcess, TheExtensionIsKnownOnlyAfterFirstUse) {
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("LanguageRegisterTest.DISABLED_TheExtensionIsKnownOnlyAfterFirstUse", nullptr,
                                      "", output))
        << output;
}

TEST_F(LanguageRegisterTest, ThePreferencesNameTheRegister) {
    // No key: a handle for the empty name.
    EXPECT_EQ(GetLanguageRegister().GetObjectName(), Symbol());
    mPrefs->SetKeyValue<String>(LanguageRegister::msSystemRegisterKey, String("project.lanreg"));
    EXPECT_EQ(GetLanguageRegister().GetObjectName(), Symbol("project.lanreg"));
    // Names that are not bare resource names give no handle.
    for (const char* name : {"../project.lanreg", "dir\\project.lanreg", "vhcache:project.lanreg", "pro\tject.lanreg"}) {
        mPrefs->SetKeyValue<String>(LanguageRegister::msSystemRegisterKey, String(name));
        EXPECT_TRUE(GetLanguageRegister().IsEmpty()) << name;
    }
    // No preferences: the empty handle.
    EngineProperties::InstallPreferencesGetter(nullptr);
    EXPECT_TRUE(GetLanguageRegister().IsEmpty());
}

TEST_F(LanguageRegisterTest, ARegisterIsStoredAsItsNextId) {
    LanguageRegister reg;
    EXPECT_EQ(reg.GetNextUniqueID(true), 1);
    EXPECT_EQ(reg.GetNextUniqueID(true), 2);
    UID::Generator& base = reg;
    EXPECT_EQ(base.GetMetaClassObjPointer(), &reg);
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&reg, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    LanguageRegister back;
    ASSERT_EQ(PerformMetaOperation(&back, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(back.GetNextUniqueID(false), 3);
}

}  // namespace
