#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "TestLocations.h"
#include "foundation/memory/AsyncHeap.h"
#include "reflection/MetaDescribe.h"
#include "resource/VersionRecordFiles.h"
#include "stream/DataStreamFactory.h"
#include "stream/SerializedVersionInfo.h"

namespace {

// A writable location that keeps its resources as memory streams and remembers the access it was asked
// to set.
class StreamLocation : public ResourceConcreteLocation {
public:
    explicit StreamLocation(const char* name)
        : ResourceConcreteLocation(Symbol(name), eResourceLocationList_Main), mAddress(String("/mem/") + name + "/") {}

    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask*) override {
        for (const auto& entry : mFiles) names.insert(entry.first);
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mFiles.count(name) != 0; }
    ResourceAccessType GetAccess(const Symbol& name) override {
        auto at = mAccess.find(name);
        return at == mAccess.end() ? eResourceAccess_None : at->second;
    }
    bool SetAccess(const Symbol& name, ResourceAccessType access) override {
        mAccess[name] = access;
        return HasResource(name);
    }
    bool Lock(const Symbol&) override { return false; }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol&, ResourceInfo&) override { return false; }
    String GetResourceName(const Symbol& name) override {
        auto at = mNames.find(name);
        return at == mNames.end() ? String() : at->second;
    }
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType, ResourceOpenType) override {
        auto at = mFiles.find(name);
        return at == mFiles.end() ? Ptr<DataStream>() : at->second;
    }
    bool Delete(const Symbol& name) override { return mFiles.erase(name) != 0; }
    Ptr<DataStream> InternalCreate(const String& name, ResourceAccessType) override {
        ++mCreates;
        if (mRefuseCreate) return Ptr<DataStream>();
        Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(Symbol(name.c_str()), 0x1000, nullptr);
        mFiles[Symbol(name.c_str())] = stream;
        mNames[Symbol(name.c_str())] = name;
        return stream;
    }

    int mCreates = 0;
    bool mRefuseCreate = false;
    std::map<Symbol, ResourceAccessType> mAccess;

private:
    ResourceAddress mAddress;
    std::map<Symbol, Ptr<DataStream>> mFiles;
    std::map<Symbol, String> mNames;
};

struct VrfSubject {
    static constexpr auto kMetaTypeName = MetaName{"VrfSubject"};
    int32_t mA = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<VrfSubject>(d, {}, META_MEMBER(VrfSubject, mA, 0));
    }
};

class VersionRecordFilesTest : public LocationTest {
protected:
    void SetUp() override {
        LocationTest::SetUp();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        VersionRecordFiles::Install();
    }
    void TearDown() override {
        SerializedVersionInfo::SetVersLocator(nullptr);
        LocationTest::TearDown();
    }

    static SerializedVersionInfo Record(uint32_t version) {
        SerializedVersionInfo record =
            *SerializedVersionInfo::RetrieveCompiledVersionInfo(MetaClassDescription_Typed<VrfSubject>::GetMetaClassDescription());
        record.mVersionCrc = version;
        return record;
    }
};

}  // namespace

TEST_F(VersionRecordFilesTest, SavedFilesAreFoundThroughTheFinder) {
    StreamLocation* meta = Make<StreamLocation>("<Tool>/Meta/");
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("tool"), 0, meta);

    VersionRecordFiles::Save(Record(71));
    const Symbol name("VrfSubject(1z).vers");
    ASSERT_TRUE(meta->HasResource(name));
    EXPECT_EQ(meta->GetAccess(name), eResourceAccess_Read);

    const uint64_t hash = MetaClassDescription_Typed<VrfSubject>::GetMetaClassDescription()->mHash;
    SerializedVersionInfo* found = SerializedVersionInfo::RetrieveVersionInfo(hash, 71);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->mFileName.c_str(), "VrfSubject(1z).vers");
    ASSERT_EQ(found->mMembers.GetSize(), 1);
    EXPECT_STREQ(found->mMembers[0].mName.c_str(), "mA");

    // Saving again finds the file and writes nothing.
    VersionRecordFiles::Save(Record(71));
    EXPECT_EQ(meta->mCreates, 1);
}

TEST_F(VersionRecordFilesTest, WithoutTheToolLocationNothingIsWritten) {
    VersionRecordFiles::Save(Record(72));  // no "<Tool>/Meta/": nothing happens
    StreamLocation* meta = Make<StreamLocation>("<Tool>/Meta/");
    meta->mRefuseCreate = true;
    VersionRecordFiles::Save(Record(72));
    EXPECT_EQ(meta->mCreates, 1);
    // A failed create still asks for read-only access.
    EXPECT_EQ(meta->mAccess.count(Symbol("VrfSubject(20).vers")), 1u);
    EXPECT_FALSE(meta->HasResource(Symbol("VrfSubject(20).vers")));
}
