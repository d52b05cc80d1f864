#include <gtest/gtest.h>

#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/DlgObjectProps.h"

// An owner whose system parent matches the test chooses.
class PropsTestOwner : public DlgObjectPropsOwner {
public:
    void GetSystemParentMatches(DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) override {
        if (type != DlgObjectProps::eUserProps) return;
        for (const Handle<PropertySet>& match : mMatches) matches.Push_Back(match);
    }
    std::vector<Handle<PropertySet>> mMatches;
};

namespace {

class DlgObjectPropsTest : public GameLogicFixture {
protected:
    static std::vector<uint8_t> Bytes(const Ptr<DataStream>& file) {
        std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(file->Read(op));
        return bytes;
    }
    static std::vector<const PropertySet*> Parents(const PropertySet& set) {
        std::vector<const PropertySet*> parents;
        for (const PropertySet::ParentInfo& p : set.GetParentList()) parents.push_back(p.mhParent.GetObject());
        return parents;
    }
    static int32_t IntKey(const PropertySet* set, const char* key) {
        int32_t value = -1;
        if (set != nullptr) const_cast<PropertySet*>(set)->GetKeyValue<int32_t>(Symbol(key), value, PropertySet::eSearchOwn);
        return value;
    }
};

TEST_F(DlgObjectPropsTest, EmptySetsAreNotStoredButStayInMemory) {
    DlgObjectProps empty;
    DlgObjectProps props;
    for (auto type : {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps, DlgObjectProps::eExtraProps})
        ASSERT_NE(props.GetProps(type), nullptr);
    PropertySet* user = props.GetProps(DlgObjectProps::eUserProps);
    // The same bytes as props without any set: mFlags 0 and nothing else.
    EXPECT_EQ(Bytes(Write(props)), Bytes(Write(empty)));
    EXPECT_EQ(props.mFlags.mFlags, 7);
    EXPECT_EQ(props.GetProps(DlgObjectProps::eUserProps), user);
    EXPECT_NE(props.mpExtraProps.get(), nullptr);

    // A set with a key is stored and read back; the empty ones of the reader go.
    props.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>(Symbol("Take"), 4);
    DlgObjectProps read;
    read.GetProps(DlgObjectProps::eUserProps);
    ASSERT_EQ(Read(Write(props), read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mFlags.mFlags, DlgObjectProps::eProductionProps);
    EXPECT_EQ(read.mpUserProps.get(), nullptr);
    EXPECT_EQ(IntKey(read.mpProductionProps.get(), "Take"), 4);
}

TEST_F(DlgObjectPropsTest, AUserSetWithParentsButNoKeysIsNotStored) {
    DlgObjectProps props;
    props.GetProps(DlgObjectProps::eUserProps)->AddParent(Cached("dlg_parent.prop"));
    DlgObjectProps read;
    ASSERT_EQ(Read(Write(props), read), eMetaOpResultSuccess);
    EXPECT_FALSE(read.HasProps(DlgObjectProps::eUserProps));
    EXPECT_EQ(read.mpUserProps.get(), nullptr);
    EXPECT_EQ(props.GetProps(DlgObjectProps::eUserProps)->GetNumParents(), 1);
}

TEST_F(DlgObjectPropsTest, ATypeThatNamesNoSetMakesNothing) {
    DlgObjectProps props;
    for (int32_t value : {0, 3, 8, -1}) {
        const auto type = static_cast<DlgObjectProps::PropsTypeT>(value);
        EXPECT_EQ(DlgObjectProps::PropTypeToFlag(type), 0) << value;
        EXPECT_FALSE(props.HasProps(type)) << value;
        EXPECT_EQ(props.GetProps(type), nullptr) << value;
        EXPECT_EQ(props.PropsByType(type).get(), nullptr) << value;
        props.ClearProps(type);
        props.TestAndClear(type);
    }
    EXPECT_EQ(props.mFlags.mFlags, 0);
    EXPECT_EQ(props.mpUserProps.get(), nullptr);
}

TEST_F(DlgObjectPropsTest, AugmentMergesOnlyTheSourcesSetsAndCopiesOwnTheirSets) {
    DlgObjectProps target;
    target.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(Symbol("Mood"), 1);
    target.GetProps(DlgObjectProps::eExtraProps)->SetKeyValue<int32_t>(Symbol("Extra"), 2);
    DlgObjectProps source;
    source.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>(Symbol("Take"), 3);
    target.Augment(source);
    EXPECT_EQ(target.mFlags.mFlags, 7);
    EXPECT_EQ(target.GetProps(DlgObjectProps::eUserProps)->GetNumKeys(false), 1);
    EXPECT_EQ(IntKey(target.mpUserProps.get(), "Mood"), 1);
    EXPECT_EQ(IntKey(target.mpExtraProps.get(), "Extra"), 2);
    EXPECT_EQ(IntKey(target.mpProductionProps.get(), "Take"), 3);

    {
        DlgObjectProps copy(target);
        EXPECT_NE(copy.mpUserProps.get(), target.mpUserProps.get());
        EXPECT_EQ(copy.mFlags.mFlags, 7);
        EXPECT_EQ(IntKey(copy.mpProductionProps.get(), "Take"), 3);
    }
    // The copy's sets are gone; the target's are whole.
    EXPECT_EQ(IntKey(target.mpUserProps.get(), "Mood"), 1);
}

TEST_F(DlgObjectPropsTest, SystemParentsKeepThoseThatStillMatchThenAddTheRestInMatchOrder) {
    const Handle<PropertySet> a = Cached("dlg_sys_a.prop"), b = Cached("dlg_sys_b.prop"), c = Cached("dlg_sys_c.prop"),
                              d = Cached("dlg_sys_d.prop");
    PropsTestOwner owner;
    PropertySet* user = owner.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
    for (const auto& parent : {a, b, c}) user->AddParent(parent);
    owner.mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->AddParent(c);
    owner.mMatches = {d, b, a};
    owner.UpdateSystemParents();
    EXPECT_EQ(Parents(*user), (std::vector<const PropertySet*>{a.GetObject(), b.GetObject(), d.GetObject()}));
    EXPECT_EQ(owner.mDlgObjectProps.mpProductionProps->GetNumParents(), 1);

    // No matches: every parent goes; without a user set none is made.
    owner.mMatches.clear();
    owner.UpdateSystemParents();
    EXPECT_EQ(user->GetNumParents(), 0);
    PropsTestOwner bare;
    bare.UpdateSystemParents();
    EXPECT_FALSE(bare.mDlgObjectProps.HasProps(DlgObjectProps::eUserProps));
    EXPECT_EQ(bare.mDlgObjectProps.mpUserProps.get(), nullptr);
    // With matches a user set is made to hold them.
    bare.mMatches = {c};
    bare.UpdateSystemParents();
    ASSERT_NE(bare.mDlgObjectProps.mpUserProps.get(), nullptr);
    EXPECT_EQ(Parents(*bare.mDlgObjectProps.mpUserProps), (std::vector<const PropertySet*>{c.GetObject()}));
}

TEST_F(DlgObjectPropsTest, AnOwnerReadThroughTheMainPassTakesItsSystemParents) {
    const Handle<PropertySet> system = Cached("dlg_sys_read.prop");
    const MetaClassDescription* ownerType = MetaClassDescription_Typed<DlgObjectPropsOwner>::GetMetaClassDescription();
    PropsTestOwner written;
    written.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(Symbol("Mood"), 2);
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    DlgObjectPropsOwner* base = &written;
    ASSERT_EQ(PerformMetaOperation(base, ownerType, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    ASSERT_EQ(PerformMetaOperation(base, ownerType, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &out),
              eMetaOpResultSuccess);
    const Ptr<DataStream> file = out.CloseAndDetachStream();

    PropsTestOwner read;
    read.mMatches = {system};
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    base = &read;
    ASSERT_EQ(PerformMetaOperation(base, ownerType, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(read.mDlgObjectProps.mpUserProps->GetNumParents(), 0);
    ASSERT_EQ(PerformMetaOperation(base, ownerType, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(Parents(*read.mDlgObjectProps.mpUserProps), (std::vector<const PropertySet*>{system.GetObject()}));
    EXPECT_EQ(IntKey(read.mDlgObjectProps.mpUserProps.get(), "Mood"), 2);
}

}  // namespace
