#pragma once

#include "foundation/EngineConstants.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"

// One key of a phoneme track: which phoneme, how it fades in, holds and fades out, and how strongly it
// takes part.
struct PhonemeKey {
    static constexpr auto kMetaTypeName = MetaName{"PhonemeKey"};

    // Phoneme "Neutral", the three times 0, contribution 1: the key a lip-sync track falls back to.
    static const PhonemeKey kNeutralPhoneme;

    Symbol mPhoneme;
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 1.0f;

    // A copy of kNeutralPhoneme.
    PhonemeKey();
    PhonemeKey(const PhonemeKey&) = default;
    PhonemeKey& operator=(const PhonemeKey&) = default;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // ToString: a phoneme key has no text form; always failure.
    META_DECLARE_OPERATION(ToString);
    // FromString (String*): "name fade-in hold fade-out contribution", missing numbers 0, 0, 0 and 1;
    // failure, the key unchanged, when not even the name can be read.
    META_DECLARE_OPERATION(FromString);
    // Equivalence: the phonemes and the four numbers are equal; success.
    META_DECLARE_OPERATION(Equivalence);
    // SerializeAsync: the default serializer; anything but success is reported as failure.
    META_DECLARE_OPERATION(SerializeAsync);

private:
    struct NeutralTag {};
    // The default phoneme "Neutral" (index 12 of the compressed phoneme keys).
    explicit constexpr PhonemeKey(NeutralTag)
        : mPhoneme(EngineKey("CompressedPhonemeKeys", "smDefaultPhonemes[12]")) {}
};
