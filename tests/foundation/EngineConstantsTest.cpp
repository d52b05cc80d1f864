#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "StringPrinting.h"
#include "foundation/EngineConstants.h"
#include "foundation/text/CRC64.h"

namespace {

// The row of owner::name; fails the test when absent.
const EngineConstantRow* FindRow(const char* owner, const char* name) {
    for (const EngineConstantRow& row : GetEngineConstantTable())
        if (std::strcmp(row.mOwner, owner) == 0 && std::strcmp(row.mName, name) == 0) return &row;
    ADD_FAILURE() << owner << "::" << name << " is not in the table";
    return nullptr;
}

bool IsBackendDefault(const EngineConstantRow& row) {
    return std::strcmp(row.mName, "kVornholmBackendServerURLDefault") == 0;
}

}  // namespace

// The whole table against its published figures: one line per constant ("Owner::name", or the bare name
// of a file-level constant, then K or T and the text). Any changed, missing, reordered or misspelt row
// changes the CRC.
TEST(EngineConstants, TableDumpIsExact) {
    std::string dump;
    int keys = 0, texts = 0;
    for (const EngineConstantRow& row : GetEngineConstantTable()) {
        if (IsBackendDefault(row)) continue;  // a placeholder of our own, not part of the published table
        if (row.mOwner[0] != '\0') dump.append(row.mOwner).append("::");
        dump.append(row.mName).append(row.mIsKey ? "\tK\t" : "\tT\t").append(row.mText).append("\n");
        (row.mIsKey ? keys : texts)++;
    }
    EXPECT_EQ(keys, 376);
    EXPECT_EQ(texts, 121);
    EXPECT_EQ(dump.size(), 27214u);
    EXPECT_EQ(CRC64(0, dump.data(), static_cast<uint32_t>(dump.size())), 0x67EC7910F6165D34ull);
}

// The compile-time keys equal the run-time hash of their texts, and no two keys collide (which would also
// catch two texts differing only in case).
TEST(EngineConstants, KeysAreTheRunTimeSymbolsOfTheirTextsAndDistinct) {
    std::set<uint64_t> seen;
    for (const EngineConstantRow& row : GetEngineConstantTable()) {
        if (!row.mIsKey) {
            EXPECT_EQ(row.mKey, Symbol()) << row.mName;
            continue;
        }
        EXPECT_EQ(row.mKey, Symbol(String(row.mText))) << row.mOwner << "::" << row.mName;
        EXPECT_TRUE(seen.insert(row.mKey.GetCRC()).second) << row.mOwner << "::" << row.mName;
    }
}

TEST(EngineConstants, NamedRows) {
    const EngineConstantRow* saveFile = FindRow("VHPlatform", "kPropKeySaveGameFile");
    ASSERT_NE(saveFile, nullptr);
    EXPECT_EQ(saveFile->mKey.GetCRC(), 0xD143E202EA61182Eull);
    EXPECT_EQ(saveFile->mKey, Symbol(String("save game file")));
    EXPECT_NE(saveFile->mKey, Symbol(String("Save Game File ")));

    const EngineConstantRow* visibleKey = FindRow("Agent", "kRuntimeVisibilityKeySymbol");
    const EngineConstantRow* visibleText = FindRow("Agent", "kRuntimeVisibilityKey");
    ASSERT_TRUE(visibleKey && visibleText);
    EXPECT_EQ(visibleKey->mKey.GetCRC(), 0x9C3C5C9DCB9E790Eull);
    EXPECT_EQ(visibleKey->mKey, Symbol(String(visibleText->mText)));

    const EngineConstantRow* phoneme11 = FindRow("CompressedPhonemeKeys", "smDefaultPhonemes[11]");
    const EngineConstantRow* phoneme12 = FindRow("CompressedPhonemeKeys", "smDefaultPhonemes[12]");
    ASSERT_TRUE(phoneme11 && phoneme12);
    EXPECT_STREQ(phoneme11->mText, "Default");
    EXPECT_STREQ(phoneme12->mText, "Neutral");

    const EngineConstantRow* word = FindRow("ActingCommand", "msKeyPalClass");
    const EngineConstantRow* state = FindRow("ActingCommand", "msStatePalClass");
    ASSERT_TRUE(word && state);
    EXPECT_STREQ(word->mText, "palclass");
    EXPECT_STREQ(state->mText, "PALCLASS");
}

// Until a back end is chosen, the default address can reach no host.
TEST(EngineConstants, BackendDefaultIsAnHttpsAddressThatNeverResolves) {
    const EngineConstantRow* row = FindRow("NetworkVornholmAPI", "kVornholmBackendServerURLDefault");
    ASSERT_NE(row, nullptr);
    const std::string url = row->mText;
    ASSERT_EQ(url.rfind("https://", 0), 0u) << url;
    const std::string host = url.substr(8, url.find('/', 8) - 8);
    ASSERT_GE(host.size(), 8u);
    EXPECT_EQ(host.substr(host.size() - 8), ".invalid") << url;
}

// The file-level declarations come from the same rows: keys usable while compiling, texts built unchanged
// (the backslashes of the module folder are part of the text).
TEST(EngineConstants, FileLevelConstants) {
    static_assert(kPropKeyGameLanguage == Symbol("Game Language"));
    static_assert(EngineKey("Scene", "kSceneStartVisibilityKey") == Symbol("Scene: Start Visibility"));
    EXPECT_EQ(kModulePropsDir, String("Properties\\Modules\\"));
    EXPECT_EQ(kModulePropsDir.size(), 19u);
    EXPECT_EQ(kChorecorderModulePropName, String("module_chorecorder.prop"));
}
