#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/SaveGame.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

class SaveGameRecordTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
    }

    static std::vector<uint8_t> Write(SaveGame& record) {
        Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("save-test"), 0x1000, nullptr);
        MetaStream stream;
        if (!stream.Attach(target, eMetaStream_Write, MetaStreamParams{})) return {};
        if (PerformMetaOperation(&record, eMetaOpSerializeAsync, nullptr, &stream) != eMetaOpResultSuccess)
            return {};
        stream.Close();
        std::vector<uint8_t> bytes(static_cast<size_t>(target->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        if (!target->Read(op)) return {};
        return bytes;
    }

    // With VH_WRITE_FUZZ_SEEDS set to a folder, the records the tests write become seeds of the
    // saved-game fuzz target.
    static void Seed(const char* name, const std::vector<uint8_t>& bytes) {
        const char* folder = std::getenv("VH_WRITE_FUZZ_SEEDS");
        if (folder == nullptr) return;
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static MetaOpResult Read(std::vector<uint8_t>& bytes, SaveGame& record) {
        Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol("save-bytes"), bytes.data(), bytes.size());
        MetaStream stream;
        if (!stream.Attach(source, eMetaStream_Read, MetaStreamParams{})) return eMetaOpResultFailure;
        return PerformMetaOperation(&record, eMetaOpSerializeAsync, nullptr, &stream);
    }
};

TEST_F(SaveGameRecordTest, DefaultsAndDescription) {
    SaveGame::AgentInfo info;
    EXPECT_EQ(info.mQuaternion.w, 1.0f);
    EXPECT_EQ(info.mQuaternion.x, 0.0f);
    EXPECT_FALSE(info.mbAttached);
    const MetaClassDescription* type = MetaClassDescription_Typed<SaveGame>::GetMetaClassDescription();
    ASSERT_NE(type, nullptr);
    // Naming the record succeeds and stores nothing.
    SaveGame record;
    String name("slot.save");
    EXPECT_EQ(PerformMetaOperation(&record, eMetaOpSetObjectName, nullptr, &name), eMetaOpResultSuccess);
    EXPECT_TRUE(record.mLuaDoFile.empty());
}

TEST_F(SaveGameRecordTest, RoundTripKeepsEveryFieldAndSetsAscend) {
    SaveGame record;
    record.mLuaDoFile = "chapter2.lua";
    SaveGame::AgentInfo moved;
    moved.mAgentName = Symbol("guard");
    moved.mPosition = Vector3(1.5f, -2.0f, 3.25f);
    moved.mQuaternion.x = 0.5f;
    moved.mQuaternion.w = 0.5f;
    moved.mbAttached = true;
    moved.mAttachedToAgent = Symbol("boat");
    moved.mAttachedToNode = Symbol("deck");
    record.mAgentInfo.Push_Back(moved);
    SaveGame::AgentInfo plain;
    plain.mAgentName = Symbol("cat");
    record.mAgentInfo.Push_Back(plain);
    const char* names[] = {"runtime_game_logic.prop", "guard_runtime", "b", "a", "zzz"};
    for (const char* n : names) record.mRuntimePropNames.insert(Symbol(n));
    record.mEnabledDynamicSets.insert(Symbol("DLC1"));

    std::vector<uint8_t> bytes = Write(record);
    ASSERT_FALSE(bytes.empty());
    Seed("full", bytes);
    SaveGame copy;
    ASSERT_EQ(Read(bytes, copy), eMetaOpResultSuccess);
    EXPECT_EQ(copy.mLuaDoFile, record.mLuaDoFile);
    ASSERT_EQ(copy.mAgentInfo.GetSize(), 2);
    const SaveGame::AgentInfo& back = copy.mAgentInfo[0];
    EXPECT_EQ(back.mAgentName, moved.mAgentName);
    EXPECT_EQ(back.mPosition.x, 1.5f);
    EXPECT_EQ(back.mPosition.z, 3.25f);
    EXPECT_EQ(back.mQuaternion.x, 0.5f);
    EXPECT_TRUE(back.mbAttached);
    EXPECT_EQ(back.mAttachedToAgent, Symbol("boat"));
    EXPECT_EQ(back.mAttachedToNode, Symbol("deck"));
    EXPECT_EQ(copy.mAgentInfo[1].mQuaternion.w, 1.0f);
    EXPECT_EQ(copy.mRuntimePropNames.size(), 5u);
    EXPECT_EQ(copy.mEnabledDynamicSets.size(), 1u);

    // The stored set lists its symbols in ascending 64-bit order.
    std::vector<uint64_t> positions;
    for (const char* n : names) {
        const uint64_t crc = Symbol(n).mCrc64;
        const auto* p = static_cast<const uint8_t*>(
            memmem(bytes.data(), bytes.size(), &crc, sizeof(crc)));
        ASSERT_NE(p, nullptr) << n;
        positions.push_back(static_cast<uint64_t>(p - bytes.data()));
    }
    for (size_t i = 0; i < positions.size(); ++i)
        for (size_t j = 0; j < positions.size(); ++j) {
            if (Symbol(names[i]).mCrc64 < Symbol(names[j]).mCrc64) {
                EXPECT_LT(positions[i], positions[j]);
            }
        }
}

TEST_F(SaveGameRecordTest, EmptyRecordIsValid) {
    SaveGame record;
    record.mLuaDoFile = "start.lua";
    std::vector<uint8_t> bytes = Write(record);
    ASSERT_FALSE(bytes.empty());
    Seed("empty_record", bytes);
    SaveGame copy;
    copy.mRuntimePropNames.insert(Symbol("stale"));
    ASSERT_EQ(Read(bytes, copy), eMetaOpResultSuccess);
    EXPECT_EQ(copy.mLuaDoFile, String("start.lua"));
    EXPECT_EQ(copy.mAgentInfo.GetSize(), 0);
}

}  // namespace
