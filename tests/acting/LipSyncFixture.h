#pragma once

#include "../chore/ChoreSupport.h"
#include "acting/PhonemeKey.h"
#include "acting/PhonemeTable.h"
#include "foundation/Metrics.h"

namespace lipsync_test {

using chore_test::TimeFloat;

// Scenes, agents, clips, chores and phoneme tables in the object cache; frames of 1/16 s.
class LipSyncFixture : public chore_test::ChoreFixture {
protected:
    static constexpr float kFrame = 1.0f / 16.0f;

    void SetUp() override {
        ChoreFixture::SetUp();
        mSavedFrameTime = Metrics::mFrameTime;
        Metrics::mFrameTime = kFrame;
        mRoom = MakeScene("Room");
        mBob = MakeAgent(mRoom, "Bob");
    }
    void TearDown() override {
        Metrics::mFrameTime = mSavedFrameTime;
        ChoreFixture::TearDown();
    }
    static const MetaClassDescription* TableType() {
        return MetaClassDescription_Typed<PhonemeTable>::GetMetaClassDescription();
    }
    // A table under a cache name; the cache owns it.
    static Handle<PhonemeTable> CachedTable(const char* name) {
        auto* table = static_cast<PhonemeTable*>(TableType()->New());
        table->mName = name;
        return Handle<PhonemeTable>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), table, TableType()));
    }
    // A clip driving the key it is named after (without its extension) with its controller's time.
    Handle<Animation> MouthClip(const char* name, float length = 1.0f, const char* drives = nullptr) {
        String key(drives != nullptr ? drives : name);
        key = key.substr(0, key.find('.'));
        CachedClip(name, {new TimeFloat(Symbol(key))}, length);
        return Handle<Animation>(HandleObjectInfoCache::smSingleton->FindCachedObject(ResourceAddress(Symbol(name))));
    }
    static Handle<Chore> ChoreHandle(const char* name) {
        return Handle<Chore>(HandleObjectInfoCache::smSingleton->FindCachedObject(ResourceAddress(Symbol(name))));
    }
    static PhonemeKey Key(const char* phoneme, float fadeIn, float hold, float fadeOut, float target = 1.0f) {
        PhonemeKey key;
        key.mPhoneme = Symbol(phoneme);
        key.mFadeInTime = fadeIn;
        key.mHoldTime = hold;
        key.mFadeOutTime = fadeOut;
        key.mTargetContribution = target;
        return key;
    }

    float mSavedFrameTime = 0.0f;
    Scene* mRoom = nullptr;
    Agent* mBob = nullptr;
};

}  // namespace lipsync_test
