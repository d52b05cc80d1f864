// The read-only cloud directory: it shows exactly the recorded files not pending deletion, and refuses
// every write.
#include <gtest/gtest.h>

#include <string>

#include "CloudFixture.h"
#include "net/ResourceDirectory_CloudSync.h"
#include "resource/ResourceDirectory.h"

namespace {

using nettest::Md5;
using nettest::S;
using nettest::Std;

using nettest::Record;

using FM = NetworkCloudSyncFileManager;

class CloudDirectory : public nettest::CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        CloudLocation& location = NetworkCloudSync::Get()->AddLocation(String("slot"));
        location.mType = CloudLocation::eCloudType_UserDataSync;
        location.mConcreteLocationName = Symbol("<CloudUser>/");
        location.mFiles[String("x.sav")] = Record("x.sav", FM::eCloudFileAction_NoAction);
        location.mFiles[String("y.sav")] = Record("y.sav", FM::eCloudFileAction_Delete);
        location.mFiles[String("z.sav")] = Record("z.sav", FM::eCloudFileAction_Download);
        for (const char* name : {"x.sav", "y.sav", "z.sav", "stray.sav", "slot.mft"})
            WriteIn(mCloudUser, name, name);
        mpWrapped = ResourceConcreteLocation_Directory::FolderOf(mCloudUser.get());
        ASSERT_NE(mpWrapped, nullptr);
        mDirectory = ResourceDirectory_CloudSync::Create(Ptr<ResourceDirectory>(mpWrapped), String("slot"));
    }
    void TearDown() override {
        mDirectory = nullptr;
        CloudFixture::TearDown();
    }
    std::string Names(const StringMask* mask = nullptr) {
        Set<String> names;
        names.insert(String("already"));
        EXPECT_TRUE(mDirectory->GetResourceNames(names, mask));
        std::string joined;
        for (const String& name : names) joined += Std(name) + " ";
        return joined;
    }

    ResourceDirectory* mpWrapped = nullptr;
    Ptr<ResourceDirectory_CloudSync> mDirectory;
};

TEST_F(CloudDirectory, ShowsRecordedFilesNotPendingDeletion) {
    EXPECT_EQ(Std(mDirectory->GetPath()), Std(mpWrapped->GetPath()) + "slot.mft/");
    EXPECT_EQ(Names(), "already x.sav z.sav ");
    const StringMask mask("z*");
    EXPECT_EQ(Names(&mask), "already z.sav ");
    EXPECT_TRUE(mDirectory->HasResource(Symbol("x.sav"), nullptr));
    for (const char* absent : {"y.sav", "stray.sav", "slot.mft", "none.sav"}) {
        EXPECT_FALSE(mDirectory->HasResource(Symbol(absent), nullptr)) << absent;
        EXPECT_FALSE(mDirectory->OpenResource(Symbol(absent), eResourceAccess_Read, eResourceOpen_Existing))
            << absent;
        EXPECT_EQ(Std(mDirectory->GetResourceName(Symbol(absent))), "") << absent;
    }
    Ptr<DataStream> stream =
        mDirectory->OpenResource(Symbol("x.sav"), eResourceAccess_Read, eResourceOpen_Existing);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetSize(), 5u);
    ResourceInfo info;
    EXPECT_TRUE(mDirectory->GetResourceInfo(Symbol("x.sav"), info));
    EXPECT_EQ(info.mSize, 5u);
    EXPECT_FALSE(mDirectory->GetResourceInfo(Symbol("y.sav"), info));
}

TEST_F(CloudDirectory, RefusesEveryWrite) {
    EXPECT_FALSE(mDirectory->OpenResource(Symbol("x.sav"), eResourceAccess_Write, eResourceOpen_Existing));
    EXPECT_FALSE(
        mDirectory->OpenResource(Symbol("x.sav"), eResourceAccess_ReadWrite, eResourceOpen_Existing));
    EXPECT_FALSE(
        mDirectory->OpenResource(Symbol("x.sav"), eResourceAccess_Read, eResourceOpen_CreateOrEmpty));
    EXPECT_FALSE(mDirectory->CreateResource(String("new.sav"), eResourceAccess_Write));
    EXPECT_FALSE(mDirectory->DeleteResource(Symbol("x.sav")));
    EXPECT_FALSE(mDirectory->SetAccess(Symbol("x.sav"), eResourceAccess_Write));
    EXPECT_FALSE(mDirectory->RenameResource(Symbol("x.sav"), String("w.sav")));
    EXPECT_FALSE(mDirectory->CopyResource(Symbol("x.sav"), String("w.sav"), true));
    EXPECT_FALSE(mDirectory->DeleteAllResources());
    EXPECT_EQ(mDirectory->GetAccess(Symbol("none.sav")), eResourceAccess_Read);
    for (const char* name : {"x.sav", "z.sav"}) EXPECT_EQ(ReadIn("cloud", name), name);
    EXPECT_FALSE(ExistsIn("cloud", "new.sav"));
    EXPECT_FALSE(ExistsIn("cloud", "w.sav"));
}

TEST_F(CloudDirectory, ReReadsSizesAfterARefreshAndShowsNothingOnceDisabled) {
    CloudLocation* location = NetworkCloudSync::Get()->GetLocationData(String("slot"));
    EXPECT_TRUE(mDirectory->HasResource(Symbol("x.sav"), nullptr));
    EXPECT_EQ(location->mFiles[String("x.sav")].mSize, 5);
    WriteIn(mCloudUser, "x.sav", "longer");
    EXPECT_TRUE(mDirectory->HasResource(Symbol("x.sav"), nullptr));
    EXPECT_EQ(location->mFiles[String("x.sav")].mSize, 5);  // cached: not read again
    mDirectory->RefreshCloudLocation();
    EXPECT_TRUE(mDirectory->HasResource(Symbol("x.sav"), nullptr));
    EXPECT_EQ(location->mFiles[String("x.sav")].mSize, 6);
    mDirectory->Disable();
    Set<String> names;
    EXPECT_FALSE(mDirectory->GetResourceNames(names, nullptr));
    EXPECT_FALSE(mDirectory->HasResource(Symbol("x.sav"), nullptr));
}

TEST_F(CloudDirectory, AnUnknownLocationShowsNothing) {
    Ptr<ResourceDirectory_CloudSync> other =
        ResourceDirectory_CloudSync::Create(Ptr<ResourceDirectory>(mpWrapped), String("other"));
    Set<String> names;
    EXPECT_FALSE(other->GetResourceNames(names, nullptr));
    EXPECT_FALSE(other->HasResource(Symbol("x.sav"), nullptr));
}

}  // namespace
