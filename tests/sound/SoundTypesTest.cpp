#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "sound/AudioData.h"
#include "sound/PlayableHandle.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundBankWaveMap.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundData.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventName.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/SoundReverbDefinition.h"
#include "stream/MetaStream.h"
#include "../support/ObjectCacheSupport.h"
#include "StoredTypesTestSupport.h"

namespace {

class SoundTypesTest : public soundtest::StoredTypesTest {};

TEST_F(SoundTypesTest, NamesAndPlayableHandles) {
    const Symbol guid("{event-a}"), other("{event-b}");
    SoundEventNameBase a(guid), b(guid, SoundEventNameBase::eDialogEvent), c(other), empty, empty2;
    b.mEventDisplayName = Symbol("shown");
    struct Case {
        const char* mWhat;
        const SoundEventNameBase& mLeft;
        const SoundEventNameBase& mRight;
        bool mEqual;
    };
    for (const Case& t :
         {Case{"same GUID, other display name and kind", a, b, true}, Case{"other GUID", a, c, false},
          Case{"empty against a GUID", empty, a, false}, Case{"empty against empty", empty, empty2, true}}) {
        Meta::EquivalenceInfo info;
        info.mpOther = const_cast<SoundEventNameBase*>(&t.mRight);
        SoundEventName<1> left(t.mLeft);
        ASSERT_EQ(PerformMetaOperation(
                      &left, MetaClassDescription_Typed<SoundEventName<1>>::GetMetaClassDescription(),
                      nullptr, eMetaOpEquivalence, &Meta::MetaOperation_Equivalence, &info),
                  eMetaOpResultSuccess);
        EXPECT_EQ(info.mbEqual, t.mEqual) << t.mWhat;
    }

    // Stored: the GUID alone; read back with the template's kind.
    SoundEventName<1> snapshot(guid);
    snapshot.mEventDisplayName = Symbol("Snapshot A");
    SoundEventName<1> read = RoundTrip(snapshot);
    EXPECT_EQ(read.mEventGuid, guid);
    EXPECT_EQ(read.mEventDisplayName, Symbol());
    EXPECT_EQ(read.mNameType, SoundEventNameBase::eSnapshot);

    // Display names: the empty GUID's own text; a display name of its own is kept; otherwise the GUID
    // (no sound system).
    SoundEventNameBase fixed;
    fixed.FixupDisplayName();
    EXPECT_EQ(fixed.mEventDisplayName, Symbol(" (empty)"));
    b.FixupDisplayName();
    EXPECT_EQ(b.mEventDisplayName, Symbol("shown"));
    SoundEventNameBase plain(guid);
    plain.mEventDisplayName = SoundEventNameBase::sEmptySymbol;
    plain.FixupDisplayName();
    EXPECT_EQ(plain.mEventDisplayName, guid);

    // Playable handles from records of each type.
    HandleBase sound = Cached<SoundData>("a.wav"), sound2 = Cached<SoundData>("b.wav");
    HandleBase event = Cached<SoundEventData>("{ev}"), props = Cached<PropertySet>("x.prop");
    HandleBase ambience = Cached<SoundAmbience::AmbienceDefinition>("a.ambience");
    EXPECT_EQ(PlayableHandle(Info(sound)).mHandleType, PlayableHandle::eSoundData);
    EXPECT_EQ(PlayableHandle(Info(event)).mHandleType, PlayableHandle::eSoundEventData);
    EXPECT_EQ(PlayableHandle(Info(ambience)).mHandleType, PlayableHandle::eAmbienceDefinition);
    for (const HandleBase* h : {static_cast<const HandleBase*>(&props), &HandleBase::kEmptyHandle}) {
        PlayableHandle none(Info(*h));
        EXPECT_EQ(none.mHandleType, PlayableHandle::eNothing);
        EXPECT_TRUE(none.mHandle.IsEmpty());
    }
    EXPECT_TRUE(PlayableHandle(Info(sound)).HasSoundData());
    EXPECT_FALSE(PlayableHandle(Info(sound)).HasSoundEventData());

    // Kind 4 compares by GUID whatever the handles; kinds 1 and 2 never match.
    PlayableHandle byName(a), byName2(b);
    byName2.mHandle = sound;
    EXPECT_TRUE(byName == byName2);
    EXPECT_TRUE(byName.HasEventName());
    EXPECT_FALSE(PlayableHandle(Info(sound)) == PlayableHandle(Info(event)));
    EXPECT_FALSE(PlayableHandle(Info(sound)) == PlayableHandle(Info(sound2)));
    EXPECT_TRUE(PlayableHandle(Info(sound)) == PlayableHandle(sound));
    EXPECT_FALSE(PlayableHandle(empty).HasEventName());
    PlayableHandle reassigned(a);
    reassigned = Info(sound);  // the name stays, the kind follows the record
    EXPECT_EQ(reassigned.mHandleType, PlayableHandle::eSoundData);
    EXPECT_FALSE(reassigned.HasEventName());
    EXPECT_EQ(reassigned.mEventName.mEventGuid, guid);

    // The stored names, as the start-up lists and stored data name them.
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(Symbol("SoundEventName<0>")),
              MetaClassDescription_Typed<SoundEventName<0>>::GetMetaClassDescription());
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(Symbol("SoundEventName<1>")),
              MetaClassDescription_Typed<SoundEventName<1>>::GetMetaClassDescription());
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(Symbol("SoundEventName<2>")),
              MetaClassDescription_Typed<SoundEventName<2>>::GetMetaClassDescription());
}

// A snapshot name track picks the nearer key whole, never a blend, and keeps the kind of its type.
TEST_F(SoundTypesTest, AnimatedNamesArePickedNotBlended) {
    KeyframedValue<SoundEventName<1>> track;
    for (int i = 0; i < 2; ++i) {
        KeyframedValue<SoundEventName<1>>::Sample key;
        key.mTime = float(i);
        key.mTangentMode = eTangentKnot;
        key.mValue = SoundEventName<1>(Symbol(i == 0 ? "{calm}" : "{storm}"));
        track.mSamples.Push_Back(key);
    }
    track.Update();
    for (float time : {0.25f, 0.75f}) {
        ComputedValue<SoundEventName<1>> out;
        track.ComputeValue(&out, nullptr, time, kDefaultContribution);
        EXPECT_EQ(out.mValue.mEventGuid, Symbol(time < 0.5f ? "{calm}" : "{storm}")) << time;
        EXPECT_EQ(out.mValue.mNameType, SoundEventNameBase::eSnapshot);
    }
}

TEST_F(SoundTypesTest, ReverbDefinitions) {
    const SoundReverbDefinition standard;
    SoundReverbDefinition generic(1);
    EXPECT_FLOAT_EQ(generic.mfReflections, -26.019999f);
    EXPECT_NE(generic, standard);  // one unit in the last place apart
    generic.mfReflections = standard.mfReflections;
    EXPECT_EQ(generic, standard);

    const SoundReverbDefinition off(0);
    EXPECT_FALSE(off.mbEnabled);
    EXPECT_EQ(off.mfRoomEffectLevel, -100.0f);
    for (int outside : {-1, 24, 1000}) EXPECT_EQ(SoundReverbDefinition(outside), standard) << outside;

    const SoundReverbProperties p = standard.GetRuntimeProperties();
    // The high cut exactly: 5000 / sqrt((1 - g) / g) with g = 10^-0.05 is 14313.8758.
    const float expected[12] = {1490, 7, 11, 5000, 83, 100, 100, 250, 0, 14313.876f, 96.18f, -7.993f};
    const float* got = &p.mDecayTime;
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(got[i], expected[i], 0.01) << i;
    SoundReverbDefinition open;
    open.mfRoomEffectLevelHighFrequency = 0.0f;
    open.mfReflections = -100.0f;
    EXPECT_EQ(open.GetRuntimeProperties().mHighCut, 20000.0f);
    EXPECT_EQ(open.GetRuntimeProperties().mEarlyLateMix, 100.0f);

    const SoundReverbDefinition cave(9);
    EXPECT_EQ(SoundReverbDefinition::Lerp(standard, cave, 2.0f), cave);
    EXPECT_EQ(SoundReverbDefinition::Lerp(standard, cave, -1.0f), standard);
    EXPECT_EQ(SoundReverbDefinition::Lerp(standard, off, 0.99f).mbEnabled, true);
    EXPECT_EQ(SoundReverbDefinition::Lerp(standard, off, 1.0f).mbEnabled, false);
    EXPECT_EQ(SoundReverbDefinition::Lerp(off, standard, 0.0f).mbEnabled, true);
    EXPECT_FLOAT_EQ(SoundReverbDefinition::Lerp(standard, cave, 0.5f).mfDecayTime, (1.49f + 2.91f) / 2);
}

TEST_F(SoundTypesTest, SettingResourcesRoundTrip) {
    SoundBusSnapshot::Snapshot snapshot;
    snapshot.mfFadeTime = 2.5f;
    snapshot.mBusVolumes[Symbol("music")] = 0.25f;
    SoundBusSnapshot::Snapshot snapshotRead;
    const std::string bytes = Bytes(Write(snapshot));
    ASSERT_EQ(Read(Write(snapshot), snapshotRead), eMetaOpResultSuccess);
    EXPECT_EQ(snapshotRead.mfFadeTime, 2.5f);
    EXPECT_EQ(snapshotRead.mBusVolumes[Symbol("music")], 0.25f);
    // The fade time is stored before the volumes.
    const float fade = 2.5f;
    const uint64_t bus = Symbol("music").mCrc64;
    const size_t fadeAt = bytes.find(std::string(reinterpret_cast<const char*>(&fade), 4));
    const size_t busAt = bytes.find(std::string(reinterpret_cast<const char*>(&bus), 8));
    ASSERT_NE(fadeAt, std::string::npos);
    ASSERT_NE(busAt, std::string::npos);
    EXPECT_LT(fadeAt, busAt);

    SoundBusSnapshot::SnapshotSuite suite;
    suite.mSnapshotMap[Symbol("combat")] = Symbol("combat.bussnapshot");
    EXPECT_EQ(RoundTrip(suite).mSnapshotMap[Symbol("combat")].GetObjectName(), Symbol("combat.bussnapshot"));

    SoundReverbDefinition reverb(16);
    EXPECT_EQ(RoundTrip(reverb), reverb);

    // The default event context, and equality that ignores display names.
    SoundAmbience::AmbienceDefinition ambience;
    SoundAmbience::EventContext context;
    EXPECT_EQ(context.mPlayChance, 100.0f);
    EXPECT_EQ(context.mSilentTimeRange.min, 10.0f);
    EXPECT_EQ(context.mSilentTimeRange.max, 15.0f);
    EXPECT_EQ(context.mPlayTimeRange.max, 15.0f);
    EXPECT_EQ(context.mVolumeRangedB.max, 0.0f);
    EXPECT_EQ(context.mVolumeFadeTimeRange.max, 0.0f);
    context.mEventname.mEventGuid = Symbol("{wind}");
    context.mPlayChance = 40.0f;
    SoundAmbience::EventContext shown(context);
    shown.mEventname.mEventDisplayName = Symbol("Wind");
    EXPECT_TRUE(context == shown);
    shown.mVolumeRangedB.min = -3.0f;
    EXPECT_FALSE(context == shown);
    ambience.mEvents.Push_Back(context);
    ambience.mEvents.Push_Back(shown);
    EXPECT_TRUE(RoundTrip(ambience) == ambience);

    SoundEventBankMap banks;
    banks.mBankMap[String("Level1")].Push_Back(String("Ambience"));
    banks.mbLoadAllBanksGlobally = true;
    SoundEventBankMap banksRead = RoundTrip(banks);
    EXPECT_TRUE(banksRead.mbLoadAllBanksGlobally);
    ASSERT_EQ(banksRead.mBankMap[String("Level1")].GetSize(), 1);
    EXPECT_STREQ(banksRead.mBankMap[String("Level1")][0].c_str(), "Ambience");

    DCArray<FileName<SoundEventBankDummy>> files;
    files.Push_Back(FileName<SoundEventBankDummy>(Symbol("Music.bank")));
    DCArray<FileName<SoundEventBankDummy>> filesRead = RoundTrip(files);
    ASSERT_EQ(filesRead.GetSize(), 1);
    EXPECT_EQ(filesRead[0].mFileName, Symbol("Music.bank"));
    EXPECT_EQ(filesRead[0].mpType,
              MetaClassDescription_Typed<SoundEventBankDummy>::GetMetaClassDescription());

    AudioData audio;
    audio.mFilename = "line.aud";
    audio.mLength = 3.5f;
    AudioData audioRead = RoundTrip(audio);
    EXPECT_STREQ(audioRead.mFilename.c_str(), "line.aud");
    EXPECT_EQ(audioRead.mLength, 3.5f);

    SoundBankWaveMap waves;
    waves.mWaveMap[Symbol("42.wav")].fLengthSeconds = 2.5f;
    waves.mWaveMap[Symbol("42.wav")].strFileName = "42.wav";
    SoundBankWaveMap wavesRead = RoundTrip(waves);
    ASSERT_EQ(wavesRead.mWaveMap.size(), 1u);
    EXPECT_EQ(wavesRead.mWaveMap[Symbol("42.wav")].fLengthSeconds, 2.5f);
    EXPECT_STREQ(wavesRead.mWaveMap[Symbol("42.wav")].strFileName.c_str(), "42.wav");
    const MetaClassDescription* waveType = MetaClassDescription_Typed<SoundBankWaveMap>::GetMetaClassDescription();
    EXPECT_STREQ(waveType->mpExtension, "bankwavemap");
    EXPECT_EQ(PerformMetaOperation(&waves, eMetaOpSetObjectName, nullptr, nullptr), eMetaOpResultSuccess);
}

}  // namespace
