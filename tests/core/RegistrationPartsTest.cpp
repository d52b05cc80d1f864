// The check table of registered types (tests/reflection/data/RegistrationParts.txt): every ready row holds in a
// process that has only run the engine's start-up, and a waiting row fails, naming itself, once its type is
// described.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acting/PhonemeTable.h"
#include "animation/LocomotionDB.h"
#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "core/GameWindow.h"
#include "core/QueuedScriptCalls.h"
#include "core/ScriptRuntime.h"
#include "foundation/Metrics.h"
#include "GameEngineTestSupport.h"
#include "../support/FreshProcess.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "render/RenderDevice.h"

namespace {

struct PartsMember {
    std::string mName, mType;
    uint32_t mFlags = 0;
    std::vector<std::pair<std::string, int32_t>> mValues;
};

struct PartsRow {
    std::string mStatus, mName, mHash, mExtension;
    uint32_t mClassFlags = 0;
    std::vector<PartsMember> mMembers;
    std::vector<int> mOperations;
    bool mbZeroFills = false;
    bool mbCasts = false;
};

std::vector<std::string> SplitParts(const std::string& text, const std::string& separator) {
    std::vector<std::string> cells;
    size_t from = 0;
    for (size_t at = text.find(separator);; at = text.find(separator, from)) {
        cells.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + separator.size();
    }
    return cells;
}

// One member cell: "name type flags" and, for named values, " {name=value, ...}".
bool ParsePartsMember(const std::string& cell, PartsMember& member) {
    std::string head = cell;
    const size_t brace = cell.find(" {");
    if (brace != std::string::npos) {
        if (cell.back() != '}') return false;
        head = cell.substr(0, brace);
        for (const std::string& value : SplitParts(cell.substr(brace + 2, cell.size() - brace - 3), ", ")) {
            const size_t equals = value.rfind('=');
            if (equals == std::string::npos) return false;
            member.mValues.emplace_back(value.substr(0, equals), std::atoi(value.c_str() + equals + 1));
        }
    }
    const std::vector<std::string> words = SplitParts(head, " ");
    if (words.size() != 3) return false;
    member.mName = words[0];
    member.mType = words[1];
    member.mFlags = static_cast<uint32_t>(std::strtoul(words[2].c_str(), nullptr, 16));
    return true;
}

bool ParsePartsRow(const std::string& line, PartsRow& row) {
    const std::vector<std::string> cells = SplitParts(line, " | ");
    if (cells.size() != 8) return false;
    row.mStatus = cells[0];
    row.mName = cells[1];
    row.mHash = cells[2];
    row.mExtension = cells[3];
    row.mClassFlags = static_cast<uint32_t>(std::strtoul(cells[4].c_str(), nullptr, 16));
    if (cells[5] != "-") {
        for (const std::string& cell : SplitParts(cells[5], "; ")) {
            row.mMembers.emplace_back();
            if (!ParsePartsMember(cell, row.mMembers.back())) return false;
        }
    }
    if (cells[6] != "-")
        for (const std::string& id : SplitParts(cells[6], " ")) row.mOperations.push_back(std::atoi(id.c_str()));
    for (const std::string& mark : SplitParts(cells[7], " ")) {
        if (mark == "zero-fills") row.mbZeroFills = true;
        else if (mark == "casts") row.mbCasts = true;
        else if (mark != "-") return false;
    }
    return true;
}

std::vector<PartsRow> LoadPartsRows() {
    std::vector<PartsRow> rows;
    for (const std::string& line : enginetest::LoadTable("../../reflection/data/RegistrationParts.txt")) {
        PartsRow row;
        if (ParsePartsRow(line, row)) rows.push_back(row);
        else ADD_FAILURE() << "malformed row: " << line;
    }
    return rows;
}

std::string PartsHex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

// The hash stored data gives a type: the CRC-64 of its name lower-cased, without blanks.
uint64_t PartsNameHash(const std::string& name) {
    std::string packed;
    for (char c : name)
        if (c != ' ') packed += c;
    return Symbol(packed.c_str()).mCrc64;
}

// Construct over a patterned block: a byte the object still holds the pattern in was never cleared. Two
// patterns, so that a field that happens to hold one of them is not taken for an untouched byte.
bool PartsConstructClearsEveryByte(const MetaClassDescription* d) {
    std::vector<unsigned char> first(d->mClassSize + 16), second(d->mClassSize + 16);
    const auto build = [d](std::vector<unsigned char>& block, unsigned char pattern) {
        void* at = block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16;
        std::memset(at, pattern, d->mClassSize);
        d->mpTypedOps->mpConstruct(at);
        std::vector<unsigned char> bytes(static_cast<unsigned char*>(at), static_cast<unsigned char*>(at) + d->mClassSize);
        d->mpTypedOps->mpDestroy(at);
        return bytes;
    };
    const std::vector<unsigned char> a = build(first, 0xA5), b = build(second, 0x5A);
    for (uint32_t i = 0; i < d->mClassSize; ++i)
        if (a[i] == 0xA5 && b[i] == 0x5A) return false;
    return true;
}

// What differs between a ready row and the registered description, each naming the row.
void CheckReadyPartsRow(const PartsRow& row, const MetaClassDescription* d, std::vector<std::string>& problems) {
    const auto fail = [&](const std::string& what) { problems.push_back(row.mName + ": " + what); };
    const std::string name = d->GetToolDescriptionName().c_str();
    if (PartsNameHash(name) != PartsNameHash(row.mName)) fail("registered as " + name);
    const uint32_t flags = d->mClassFlags.load() & ~uint32_t(eClassFlagInitialized);
    if (flags != row.mClassFlags) fail("class flags " + PartsHex(flags));
    const std::string extension = d->mpExtension != nullptr ? d->mpExtension : "-";
    if (extension != row.mExtension) fail("extension " + extension);

    size_t index = 0;
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember, ++index) {
        const std::string type = m->mpMemberType != nullptr ? m->mpMemberType->GetToolDescriptionName().c_str() : "?";
        if (index >= row.mMembers.size()) {
            fail(std::string("member ") + m->mpName + " beyond the row");
            continue;
        }
        const PartsMember& want = row.mMembers[index];
        if (want.mName != m->mpName) fail("member " + std::to_string(index + 1) + " is " + m->mpName);
        if (PartsNameHash(want.mType) != PartsNameHash(type)) fail(want.mName + " has type " + type);
        if (want.mFlags != m->mFlags) fail(want.mName + " has member flags " + PartsHex(m->mFlags));
        std::vector<std::pair<std::string, int32_t>> values;
        for (const MetaEnumDescription* v = m->mpValues; v != nullptr; v = v->mpNext) values.emplace_back(v->mpName, v->mValue);
        if (values != want.mValues) fail(want.mName + " has other named values");
    }
    if (index < row.mMembers.size()) fail("member " + row.mMembers[index].mName + " missing");

    // Start-up installs the mixer and computed-value creation after a type's own operations.
    std::vector<int> installed;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext) {
        const bool ownOrOther = op->mId != 7 && op->mId != 48;
        bool listed = false;
        for (int id : row.mOperations) listed = listed || id == op->mId;
        if (ownOrOther || listed) installed.insert(installed.begin(), op->mId);
    }
    if (installed != row.mOperations) {
        std::string ids;
        for (int id : installed) ids += " " + std::to_string(id);
        fail("operations" + (ids.empty() ? std::string(" none") : ids));
    }

    const MetaTypedFunctionTable* table = d->mpTypedOps;
    if (table == nullptr) {
        if (row.mbZeroFills || row.mbCasts) fail("no typed functions");
        return;
    }
    if ((table->mpCastToConcreteObject != nullptr) != row.mbCasts) fail("CastToConcreteObject differs");
    if (table->mpDelete != nullptr) table->mpDelete(nullptr);
    if (row.mbZeroFills) {
        if (table->mpNew == nullptr || table->mpConstruct == nullptr || table->mpDestroy == nullptr) {
            fail("cannot make objects");
        } else if (!PartsConstructClearsEveryByte(d)) {
            fail("Construct leaves bytes it did not clear");
        } else {
            void* object = table->mpNew();
            if (object == nullptr) fail("New gave nothing");
            else table->mpDelete(object);
        }
    }
}

// What a row does not hold in this process; empty when it holds. A ready row must be registered as it says,
// a first-use or waiting row must not be found yet (a waiting row: not with any member or operation).
std::vector<std::string> CheckPartsRow(const PartsRow& row) {
    std::vector<std::string> problems;
    const uint64_t hash = PartsNameHash(row.mName);
    if (row.mHash != "-" && std::strtoull(row.mHash.c_str(), nullptr, 16) != hash)
        problems.push_back(row.mName + ": its hash is " + PartsHex(hash));
    const MetaClassDescription* d = MetaClassDescription::FindMetaClassDescription(hash);
    if (row.mStatus == "ready") {
        if (d == nullptr) problems.push_back(row.mName + ": not registered");
        else CheckReadyPartsRow(row, d, problems);
    } else if (row.mStatus == "first use") {
        if (d != nullptr) problems.push_back(row.mName + ": registered before its first use");
    } else if (row.mStatus.rfind("waiting ", 0) == 0) {
        if (d != nullptr && (d->mpFirstMember != nullptr || d->mpOperations != nullptr))
            problems.push_back(row.mName + " (" + row.mStatus + "): it is described; turn its row on");
    } else {
        problems.push_back(row.mName + ": status " + row.mStatus);
    }
    return problems;
}

std::string PartsJoin(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) text += problem + "\n";
    return text;
}

constexpr const char* kPartsChildVariable = "VH_REGISTRATION_PARTS_CHILD";

// The engine started as the shell starts it, on a clock of its own.
class RegistrationPartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv(kPartsChildVariable) == nullptr) GTEST_SKIP() << "runs only as a child of its parent test";
        enginetest::PrepareShellStart(mClock);
        GameEngine_Start("", nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        if (std::getenv(kPartsChildVariable) == nullptr) return;
        enginetest::ShutdownShellStart();
    }

    enginetest::ManualClock mClock;
};

// A type only this test describes, to show what a waiting row does once its type lands.
struct RegistrationPartsFake {
    static constexpr char kMetaTypeName[] = "RegistrationPartsFake";
    int32_t mValue = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<RegistrationPartsFake>(d, {}, META_MEMBER(RegistrationPartsFake, mValue, 0));
    }
};

}  // namespace

TEST(RegistrationParts, EveryRowHoldsAfterStartUpInAFreshProcess) {
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("RegistrationPartsTest.DISABLED_RowsHold", kPartsChildVariable, "rows", output))
        << output;
}

TEST_F(RegistrationPartsTest, DISABLED_RowsHold) {
    const std::vector<PartsRow> rows = LoadPartsRows();
    EXPECT_EQ(rows.size(), 31u);
    for (const PartsRow& row : rows) {
        const std::vector<std::string> problems = CheckPartsRow(row);
        EXPECT_TRUE(problems.empty()) << PartsJoin(problems);
    }
    // The first-use rows: the record pointer the database's lists hold and the phoneme table's entry, each
    // described when its container is asked.
    LocomotionDB db;
    EXPECT_NE(db.maAnimInfoPtrLists[0].GetContainerDataClassDescription(), nullptr);
    PhonemeTable table;
    EXPECT_NE(table.mAnimations.GetContainerDataClassDescription(), nullptr);
    for (PartsRow row : rows) {
        if (row.mStatus != "first use") continue;
        row.mStatus = "ready";
        const std::vector<std::string> problems = CheckPartsRow(row);
        EXPECT_TRUE(problems.empty()) << PartsJoin(problems);
    }
}

TEST(RegistrationParts, AWaitingRowWhoseTypeIsDescribedFailsNamingTheRow) {
    PartsRow row;
    ASSERT_TRUE(ParsePartsRow("waiting 999 | RegistrationPartsFake | - | - | 0x0 | mValue int32 0x0 | - | -", row));
    // Described by nobody yet: the row waits quietly (the fake is registered only below).
    if (MetaClassDescription::FindMetaClassDescription(PartsNameHash(row.mName)) == nullptr) {
        EXPECT_TRUE(CheckPartsRow(row).empty());
    }
    MetaClassDescription_Typed<RegistrationPartsFake>::GetMetaClassDescription();
    std::vector<std::string> problems = CheckPartsRow(row);
    ASSERT_EQ(problems.size(), 1u) << PartsJoin(problems);
    EXPECT_EQ(problems[0].rfind("RegistrationPartsFake (waiting 999)", 0), 0u) << problems[0];

    // Turned on, the row holds; a ready row that differs names the row and the difference.
    row.mStatus = "ready";
    EXPECT_TRUE(CheckPartsRow(row).empty()) << PartsJoin(CheckPartsRow(row));
    PartsRow differing;
    ASSERT_TRUE(ParsePartsRow("ready | RegistrationPartsFake | 0x1 | - | 0x0 | mValue float 0x40 | 9 | -", differing));
    problems = CheckPartsRow(differing);
    ASSERT_EQ(problems.size(), 4u) << PartsJoin(problems);
    for (const std::string& problem : problems) EXPECT_EQ(problem.rfind("RegistrationPartsFake: ", 0), 0u) << problem;
}
