#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/DependencyLoader.h"
#include "dialog/JiraRecordManager.h"
#include "resource/MetaLoadSave.h"

namespace {

class DlgDependencyAndJiraTest : public GameLogicFixture {
protected:
    // The bytes of a written stream, whatever `write` put into it.
    template <class F>
    static Ptr<DataStream> WriteWith(F write) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        write(out);
        return out.CloseAndDetachStream();
    }
    static std::vector<uint8_t> Bytes(const Ptr<DataStream>& file) {
        std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(file->Read(op));
        return bytes;
    }
    template <class T>
    static MetaOpResult Serialize(T& object, MetaStream& stream) {
        return PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    }
    // Reads with the debug section kept (a plain Attach drops it).
    static MetaOpResult ReadWithDebug(const Ptr<DataStream>& file, JiraRecordManager& manager,
                                      std::vector<MetaStream::ErrorInfo>* errors = nullptr) {
        MetaStream in;
        uint64_t missing = 0;
        EXPECT_TRUE(in.AttachToPartialStream(file, file, &missing));
        EXPECT_EQ(missing, 0u);
        const MetaOpResult result = Serialize(manager, in);
        if (errors != nullptr) *errors = in.GetErrors();
        return result;
    }
    static std::vector<std::string> Keys(const JiraRecordManager& manager) {
        std::vector<std::string> keys;
        for (const auto& entry : manager.mRecords) keys.emplace_back(entry.first.c_str());
        return keys;
    }
};

TEST_F(DlgDependencyAndJiraTest, NoDependenciesStoreOneFalseBoolAlsoAfterArchiving) {
    const auto oneFalse = Bytes(WriteWith([](MetaStream& out) {
        bool present = false;
        out.serialize_bool(present);
    }));
    DependencyLoader<1> none;
    EXPECT_EQ(Bytes(Write(none)), oneFalse);

    DependencyLoader<1> loader;
    loader.GetResNames()->Push_Back(String("intro.chore"));
    loader.GetResNames()->Push_Back(String("door.dlog"));
    DependencyLoader<1> read;
    ASSERT_EQ(Read(Write(loader), read), eMetaOpResultSuccess);
    ASSERT_NE(read.mpResNames, nullptr);
    ASSERT_EQ(read.mpResNames->GetSize(), 2);
    EXPECT_STREQ((*read.mpResNames)[1].c_str(), "door.dlog");

    {
        DependencyLoader<1> copy(loader);
        ASSERT_NE(copy.mpResNames, nullptr);
        EXPECT_NE(copy.mpResNames, loader.mpResNames);
        EXPECT_EQ(copy.mpResNames->GetSize(), 2);
    }
    Meta::PrepareToArchive2Info info;
    EXPECT_EQ(PerformMetaOperation(&loader, eMetaOpPrepareToArchive2, &Meta::MetaOperation_PrepareToArchive2, &info),
              eMetaOpResultSuccess);
    EXPECT_EQ(loader.mpResNames, nullptr);
    EXPECT_EQ(Bytes(Write(loader)), oneFalse);
    // Reading "none" drops an array held before.
    ASSERT_EQ(Read(Write(loader), read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mpResNames, nullptr);
}

TEST_F(DlgDependencyAndJiraTest, AListOfAnotherStoredTypeMakesNothing) {
    const uint64_t otherTypes[] = {MetaClassDescription_Typed<DCArray<int>>::GetMetaClassDescription()->mHash,
                                   0x0123456789ABCDEFull};
    for (uint64_t hash : otherTypes) {
        const Ptr<DataStream> file = WriteWith([hash](MetaStream& out) {
            bool present = true;
            out.serialize_bool(present);
            Symbol type(hash);
            out.serialize_Symbol(type);
            DCArray<int> values;
            values.Push_Back(7);
            Serialize(values, out);
        });
        DependencyLoader<1> loader;
        MetaStream in;
        ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        EXPECT_EQ(Serialize(loader, in), eMetaOpResultSuccess);
        EXPECT_EQ(loader.mpResNames, nullptr);
        ASSERT_EQ(in.GetErrors().size(), 1u);
        EXPECT_EQ(in.GetErrors()[0].mType, eMetaStreamError_Warning);
    }
}

TEST_F(DlgDependencyAndJiraTest, BugTrackerKeysTravelOnlyInTheDebugSectionInKeyOrder) {
    JiraRecordManager manager;
    for (const char* key : {"PROJ-2", "ABC-7", "PROJ-10"}) manager.mRecords[String(key)] = new JiraRecord(String(key), ResourceAddress(), String("note"));
    // Without a debug section nothing is written ...
    const Ptr<DataStream> nothing = WriteWith([&](MetaStream& out) {
        out.DisableDebugSection();
        EXPECT_EQ(Serialize(manager, out), eMetaOpResultSuccess);
    });
    EXPECT_EQ(Bytes(nothing), Bytes(WriteWith([](MetaStream&) {})));
    // ... or read: a plain reader has none, and keeps what it holds.
    JiraRecordManager untouched;
    untouched.mRecords[String("OLD-1")] = new JiraRecord(String("OLD-1"), ResourceAddress(), String("kept"));
    ASSERT_EQ(Read(Write(manager), untouched), eMetaOpResultSuccess);
    EXPECT_EQ(Keys(untouched), (std::vector<std::string>{"OLD-1"}));
    EXPECT_STREQ(untouched.mRecords[String("OLD-1")]->mText1.c_str(), "kept");

    // With it, the keys come back in key order, every record empty (an existing key gets a new record).
    JiraRecordManager read;
    read.mRecords[String("ABC-7")] = new JiraRecord(String("ABC-7"), ResourceAddress(), String("old"));
    ASSERT_EQ(ReadWithDebug(Write(manager), read), eMetaOpResultSuccess);
    EXPECT_EQ(Keys(read), (std::vector<std::string>{"ABC-7", "PROJ-10", "PROJ-2"}));
    for (const auto& entry : read.mRecords) {
        EXPECT_TRUE(entry.second->mText1.empty());
        EXPECT_TRUE(entry.second->mText4.empty());
    }
}

TEST_F(DlgDependencyAndJiraTest, ABugTrackerCountTheSectionCannotHoldIsRefused) {
    for (int32_t count : {1000, -1}) {
        const Ptr<DataStream> file = WriteWith([count](MetaStream& out) {
            ASSERT_TRUE(out.BeginDebugSection());
            int32_t stored = count;
            out.serialize_int32(stored);
            String key("ONE-1");
            out.serialize_String(key);
            out.EndDebugSection();
        });
        JiraRecordManager manager;
        std::vector<MetaStream::ErrorInfo> errors;
        EXPECT_EQ(ReadWithDebug(file, manager, &errors), eMetaOpResultFailure) << count;
        EXPECT_TRUE(manager.mRecords.empty()) << count;
        ASSERT_FALSE(errors.empty()) << count;
        EXPECT_EQ(errors[0].mType, eMetaStreamError_Error);
    }
}

}  // namespace
