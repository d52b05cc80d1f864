#include "mesh/LightProbeData.h"

#include <cstdlib>

#include "animation/AnimationMixer.h"
#include "core/MetaInitialize.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

LightProbeData::LightProbeData(const LightProbeData& other)
    : mName(other.mName),
      mVersion(other.mVersion),
      mTetrahedraCount(other.mTetrahedraCount),
      mProbeCount(other.mProbeCount) {}

LightProbeData::~LightProbeData() { std::free(mpStorage); }

MetaOpResult LightProbeData::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void*) {
    const auto* data = static_cast<const LightProbeData*>(obj);
    Console_Printf("LightProbeData %s: the light-probe stored form is not built\n",
                   data != nullptr ? data->mName.c_str() : "");
    return eMetaOpResultFailure;
}

MetaOpResult LightProbeData::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                         const MetaMemberDescription*, void*) {
    const auto* data = static_cast<const LightProbeData*>(obj);
    Console_Printf("LightProbeData %s: naming a light probe is not built\n", data != nullptr ? data->mName.c_str() : "");
    return eMetaOpResultFailure;
}

void LightProbeData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LightProbeData>(d, {.mpExtension = "probe"}, META_MEMBER(LightProbeData, mName, 0),
                                 META_MEMBER(LightProbeData, mVersion, 0),
                                 META_MEMBER(LightProbeData, mTetrahedraCount, 0),
                                 META_MEMBER(LightProbeData, mProbeCount, 0),
                                 MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                                 MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName});
}

VH_DEFINE_HANDLE_REGISTRATION(LightProbeData)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(LightProbeData)
