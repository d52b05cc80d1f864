#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "core/MetaInitialize.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/TypeNames.h"
#include "resource/HandleBase.h"

namespace value_tracks_first_group_test {

// The stored name of the mesh resource type, which is not built yet.
struct MeshNameOnly {
    static constexpr char kMetaTypeName[] = "D3DMesh";
};

// The first thirteen value types of Meta::Initialize3, three rows each.
constexpr size_t kFirstGroupRows = 13 * 3;

std::vector<std::string> GoldenLines(const char* name) {
    std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// "name hash" then one line per member: its name, its type's name and its flags.
std::vector<std::string> Describe(const char* rowName, const MetaClassDescription* d) {
    std::vector<std::string> lines;
    char text[512];
    if (d == nullptr) {
        lines.push_back(std::string(rowName) + " (not built)");
        return lines;
    }
    std::snprintf(text, sizeof text, "%s 0x%016" PRIx64, d->mpTypeName, d->mHash);
    lines.push_back(text);
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        std::snprintf(text, sizeof text, "  %s : %s 0x%x", m->mpName,
                      m->mpMemberType != nullptr ? m->mpMemberType->mpTypeName : "?", m->mFlags);
        lines.push_back(text);
    }
    return lines;
}

TEST(ValueTracksFirstGroup, NamesHashesAndMembersFollowTheGoldenTable) {
    const auto rows = MetaStartup::ValueTracks();
    ASSERT_GE(rows.size(), kFirstGroupRows);
    std::vector<std::string> lines;
    for (size_t i = 0; i < kFirstGroupRows; ++i) {
        const MetaClassDescription* d = rows[i].mpRegister != nullptr ? rows[i].mpRegister() : nullptr;
        if (d != nullptr) {
            EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(d->mHash), d) << rows[i].mpName;
        }
        for (std::string& line : Describe(rows[i].mpName, d)) lines.push_back(std::move(line));
        // A keyframed value's key record and key array, reached through its editing interface.
        const MetaMemberDescription* editing = d != nullptr ? d->mpFirstMember : nullptr;
        while (editing != nullptr && std::string(editing->mpName) != "Baseclass_KeyframedValueInterface")
            editing = editing->mpNextMember;
        if (editing == nullptr) continue;
        void* object = d->New();
        ASSERT_NE(object, nullptr);
        auto* keys = reinterpret_cast<KeyframedValueInterface*>(static_cast<char*>(object) + editing->mOffset);
        const MetaClassDescription* sample = keys->GetSampleDataMetaClassDescription();
        d->Delete(object);
        ASSERT_NE(sample, nullptr);
        for (std::string& line : Describe(rows[i].mpName, sample)) lines.push_back(std::move(line));
        for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember)
            if (std::string(m->mpName) == "mSamples")
                for (std::string& line : Describe(rows[i].mpName, m->mpMemberType)) lines.push_back(std::move(line));
    }
    const std::vector<std::string> golden = GoldenLines("ValueTracksFirstGroup.txt");
    EXPECT_EQ(lines, golden);
    if (lines != golden) {
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    }
}

// The hashes that stored animations carry for some of these classes and their parts.
TEST(ValueTracksFirstGroup, StoredHashes) {
    for (size_t i = 0; i < kFirstGroupRows; ++i)
        if (MetaStartup::ValueTracks()[i].mpRegister != nullptr) MetaStartup::ValueTracks()[i].mpRegister();
    struct Case {
        const MetaClassDescription* d;
        const char* name;
        uint64_t hash;
    };
    const Case cases[] = {
        {MetaClassDescription_Typed<KeyframedValue<Color>>::GetMetaClassDescription(), "KeyframedValue<Color>",
         0xcd9b448f1003e791ull},
        {MetaClassDescription_Typed<KeyframedValue<Color>::Sample>::GetMetaClassDescription(),
         "KeyframedValue<Color>::Sample", 0x0a5030be2c2b62c7ull},
        {MetaClassDescription_Typed<DCArray<KeyframedValue<Color>::Sample>>::GetMetaClassDescription(),
         "DCArray<KeyframedValue<Color>::Sample>", 0x02a9ace31b9db46dull},
        {MetaClassDescription::FindMetaClassDescription(Symbol("KeyframedValue<AnimOrChore>").mCrc64),
         "KeyframedValue<AnimOrChore>", 0xe2acf7cebea09992ull},
        {MetaClassDescription_Typed<CompressedKeys<float>>::GetMetaClassDescription(), "CompressedKeys<float>",
         0x79ac7384ba26f801ull},
        {MetaClassDescription::FindMetaClassDescription(Symbol("CompressedKeys<LocationInfo>").mCrc64),
         "CompressedKeys<LocationInfo>", 0xc7ed283d130bc1feull},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.d, nullptr) << c.name;
        EXPECT_STREQ(c.d->mpTypeName, c.name);
        EXPECT_EQ(c.d->mHash, c.hash) << c.name;
    }
    // A handle kind whose resource type is not built yet composes its name alike.
    constexpr auto name = MetaTypeName<SingleValue<Handle<MeshNameOnly>>>::value;
    char internal[256];
    MakeInternalTypeName(name.c_str(), internal, sizeof internal);
    EXPECT_EQ(Symbol(internal).mCrc64, 0x9d25f5e686ccdf56ull) << internal;
}

}  // namespace value_tracks_first_group_test
