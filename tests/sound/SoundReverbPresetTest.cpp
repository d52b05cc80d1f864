#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/text/CRC64.h"
#include "sound/SoundReverbPreset.h"

// The whole table against its published figures: one line per row, numbers printed as stored ("%d",
// "%g", "%x"), so any changed value, swapped column or reordered row changes the CRC.
TEST(SoundReverbPreset, TableDumpIsExact) {
    std::string dump;
    for (int i = 0; i < SoundReverbPreset::kPresetCount; ++i) {
        const SoundReverbPreset::Preset& p = SoundReverbPreset::msPresets[i];
        char line[512];
        const int written = std::snprintf(line, sizeof line, "%s|%d|%g|%d|%d|%d|%g|%g|%g|%d|%g|%d|%g|%g|%g|%g|%g|%g|%g|0x%x\n",
                      p.mName.c_str(), p.mEnvironment, p.mEnvironmentDiffusion, p.mRoom, p.mRoomHF, p.mRoomLF,
                      p.mDecayTime, p.mDecayHFRatio, p.mDecayLFRatio, p.mReflections, p.mReflectionsDelay,
                      p.mReverb, p.mReverbDelay, p.mModulationTime, p.mModulationDepth, p.mHFReference,
                      p.mLFReference, p.mDiffusion, p.mDensity, p.mFlags);
        ASSERT_TRUE(written > 0 && written < static_cast<int>(sizeof line)) << i;  // never a cut line
        dump += line;
        EXPECT_EQ(p.mInstance, 0) << i;
        EXPECT_EQ(p.mEnvironment, i - 1) << i;
    }
    EXPECT_EQ(dump.size(), 2142u);
    EXPECT_EQ(CRC64(0, dump.data(), static_cast<uint32_t>(dump.size())), 0x24258A9AC522993Aull);
}
