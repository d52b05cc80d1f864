#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation/LocomotionDB.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/address/ResourceAddress.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

using Info = LocomotionDB::AnimationInfo;

MetaClassDescription* DatabaseType() { return MetaClassDescription_Typed<LocomotionDB>::GetMetaClassDescription(); }

class LocomotionDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::IsMainThread();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
    }
};

// The stored bytes of a database.
std::string WrittenBytes(LocomotionDB& db) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(PerformMetaOperation(&db, DatabaseType(), nullptr, eMetaOpSerializeAsync,
                                   &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file) return std::string();
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    EXPECT_TRUE(file->Read(op));
    return bytes;
}

// Reads `bytes`, as the file `name`, into `db`.
MetaOpResult ReadBytes(std::string& bytes, const char* name, LocomotionDB& db) {
    Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol(name), bytes.data(), bytes.size());
    MetaStream in;
    if (!file || !in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
    return PerformMetaOperation(&db, DatabaseType(), nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                &in);
}

bool Equivalent(LocomotionDB& a, LocomotionDB& b) {
    Meta::EquivalenceInfo info;
    info.mpOther = &b;
    EXPECT_EQ(PerformMetaOperation(&a, DatabaseType(), nullptr, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence,
                                   &info),
              eMetaOpResultSuccess);
    return info.mbEqual;
}

Info& AddAnimation(LocomotionDB& db, const char* name, int32_t category, uint64_t stamp) {
    Info& info = db.maAnimInfoList[String(name)];
    info.mzName = name;
    info.meCategory = category;
    info.mu64TimeStamp = stamp;
    return info;
}

struct ConsoleLineSink {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};

}  // namespace

TEST_F(LocomotionDBTest, AFreshRecordIsAllZeroAndIdleNotNone) {
    MetaClassDescription* type = MetaClassDescription_Typed<Info>::GetMetaClassDescription();
    auto* info = static_cast<Info*>(type->New());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->meCategory, Info::Category_Idle);
    EXPECT_EQ(Info::CategoryName(info->meCategory), String("Category_Idle"));
    EXPECT_EQ(Info::CategoryName(Info::Category_None), String("Category_None"));
    EXPECT_EQ(info->mu64TimeStamp, 0u);
    EXPECT_TRUE(info->mzName.empty());
    EXPECT_EQ(info->mfDuration + info->mfStartSpeed + info->mfEndSpeed + info->mfTurnAngle + info->mfMoveDistance, 0.0f);
    EXPECT_FALSE(info->mbMoveStart || info->mbMoveStop || info->mbMove || info->mbTurnLeft || info->mbTurnRight ||
                 info->mbTurn);
    type->Delete(info);
    type->Delete(nullptr);
}

TEST_F(LocomotionDBTest, TwoAnimationsReadBackEqualAndTheListsStayEmpty) {
    LocomotionDB db;
    Info& turn = AddAnimation(db, "walk_turn_start", Info::Category_TurnAndStart, 0x123456789ull);
    turn.mfDuration = 1.25f;
    turn.mfTurnAngle = -90.0f;
    turn.mbTurnLeft = true;
    Info& stop = AddAnimation(db, "walk_stop", Info::Category_Stop, 7);
    stop.mfEndSpeed = 0.5f;
    stop.mbMoveStop = true;
    std::string bytes = WrittenBytes(db);
    ASSERT_FALSE(bytes.empty());

    LocomotionDB read;
    ASSERT_EQ(ReadBytes(bytes, "walk.ldb", read), eMetaOpResultSuccess);
    EXPECT_TRUE(Equivalent(read, db));
    ASSERT_EQ(read.maAnimInfoList.size(), 2u);
    const Info& back = read.maAnimInfoList[String("walk_turn_start")];
    EXPECT_EQ(back.mu64TimeStamp, 0x123456789ull);
    EXPECT_EQ(Info::CategoryName(back.meCategory), String("Category_TurnAndStart"));
    EXPECT_EQ(back.mfTurnAngle, -90.0f);
    EXPECT_TRUE(back.mbTurnLeft);
    for (const DCArray<Info*>& list : read.maAnimInfoPtrLists) EXPECT_EQ(list.GetSize(), 0);

    // A category no value names is kept as stored, and has no name.
    read.maAnimInfoList[String("walk_stop")].meCategory = 12;
    EXPECT_FALSE(Equivalent(read, db));
    std::string odd = WrittenBytes(read);
    LocomotionDB again;
    ASSERT_EQ(ReadBytes(odd, "odd.ldb", again), eMetaOpResultSuccess);
    EXPECT_EQ(again.maAnimInfoList[String("walk_stop")].meCategory, 12);
    EXPECT_TRUE(Info::CategoryName(12).empty());
}

TEST_F(LocomotionDBTest, ACopyKeepsTheSourcesPointersAndDestroyingItLeavesTheRecords) {
    MetaClassDescription* type = DatabaseType();
    auto* source = static_cast<LocomotionDB*>(type->New());
    ASSERT_NE(source, nullptr);
    Info& start = AddAnimation(*source, "start", Info::Category_Start, 1);
    Info& move = AddAnimation(*source, "move", Info::Category_Move, 2);
    source->maAnimInfoPtrLists[Info::Category_Start].Push_Back(&start);
    source->maAnimInfoPtrLists[Info::Category_Move].Push_Back(&move);
    source->maAnimInfoPtrLists[Info::Category_Move].Push_Back(&start);
    source->maAnimInfoPtrLists[8].Push_Back(&move);

    alignas(LocomotionDB) unsigned char storage[sizeof(LocomotionDB)];
    type->CopyConstruct(storage, source);
    auto* copy = reinterpret_cast<LocomotionDB*>(storage);
    EXPECT_TRUE(Equivalent(*copy, *source));
    EXPECT_NE(&copy->maAnimInfoList[String("start")], &start);  // the map's records are the copy's own
    for (int i = 0; i < LocomotionDB::kPtrListCount; ++i) {
        const DCArray<Info*>& from = source->maAnimInfoPtrLists[i];
        const DCArray<Info*>& to = copy->maAnimInfoPtrLists[i];
        ASSERT_EQ(to.GetSize(), from.GetSize()) << i;
        EXPECT_EQ(to.mCapacity, from.mCapacity) << i;
        for (int j = 0; j < from.GetSize(); ++j) EXPECT_EQ(to[j], from[j]) << i << "," << j;
    }
    type->Destroy(copy);
    EXPECT_EQ(start.mzName, String("start"));
    EXPECT_EQ(source->maAnimInfoPtrLists[Info::Category_Move][0]->mzName, String("move"));
    type->Delete(source);
}

TEST_F(LocomotionDBTest, AMapCountBeyondTheBytesLeftIsRefusedAtOnceWithOneLine) {
    LocomotionDB empty;
    std::string bytes = WrittenBytes(empty);
    ASSERT_GE(bytes.size(), 4u);
    // The stored map count is the last word of an empty database.
    const uint32_t count = 0x7FFFFFFF;
    std::memcpy(&bytes[bytes.size() - 4], &count, 4);
    bytes.append(8, '\0');

    ConsoleBase console;
    ConsoleLineSink sink;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<ConsoleLineSink, void(const TextBuffer::Line&)>(&sink, &ConsoleLineSink::OnLine));
    ConsoleBase* const previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;
    LocomotionDB read;
    const MetaOpResult result = ReadBytes(bytes, "damaged.ldb", read);
    ConsoleBase::pgCon = previous;
    EXPECT_EQ(result, eMetaOpResultFailure);
    EXPECT_TRUE(read.maAnimInfoList.empty());
    ASSERT_EQ(sink.mLines.size(), 1u);
    EXPECT_NE(sink.mLines[0].find(Symbol("damaged.ldb").CRCAsCstr()), std::string::npos) << sink.mLines[0];
}
