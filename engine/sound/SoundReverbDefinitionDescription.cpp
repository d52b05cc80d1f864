#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundReverbDefinition.h"

MetaOpResult SoundReverbDefinition::MetaOperation_SetObjectName(void*, const MetaClassDescription*,
                                                                const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

void SoundReverbDefinition::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using D = SoundReverbDefinition;
    // clang-format off
    MetaDescribe<D>(d, {.mpExtension = "reverb"},
        META_MEMBER(D, mbEnabled, 0),
        META_MEMBER(D, mfRoomEffectLevel, 0),
        META_MEMBER(D, mfRoomEffectLevelHighFrequency, 0),
        META_MEMBER(D, mfRoomEffectLevelLowFrequency, 0),
        META_MEMBER(D, mfDecayTime, 0),
        META_MEMBER(D, mfDecayHighFrequencyRatio, 0),
        META_MEMBER(D, mfReflections, 0),
        META_MEMBER(D, mfReflectionsDelay, 0),
        META_MEMBER(D, mfReverb, 0),
        META_MEMBER(D, mfReverbDelay, 0),
        META_MEMBER(D, mfHighFrequencyReference, 0),
        META_MEMBER(D, mfLowFrequencyReference, 0),
        META_MEMBER(D, mfDiffusion, 0),
        META_MEMBER(D, mfDensity, 0),
        MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(SoundReverbDefinition)
