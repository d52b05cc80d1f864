#include "acting/PhonemeTable.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"

// The member names reach stored files letter for letter: the table's scaler and the entry's scalar.
void PhonemeTable::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<PhonemeTable>(d, {.mpExtension = "ptable"},
                               MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                               MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName},
                               MetaOp{eMetaOpPreloadDependantResources, &MetaOperation_PreloadDependantResources},
                               MetaOp{eMetaOpLoadDependentResources, &MetaOperation_LoadDependentResources},
                               META_MEMBER(PhonemeTable, mName, 0x20),
                               META_MEMBER(PhonemeTable, mContributionScaler, 0),
                               META_MEMBER(PhonemeTable, mAnimations, 0));
    // clang-format on
}

void PhonemeTable::PhonemeEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PhonemeEntry>(d, {}, META_MEMBER(PhonemeEntry, mAnimation, 0),
                               META_MEMBER(PhonemeEntry, mContributionScalar, 0),
                               META_MEMBER(PhonemeEntry, mTimeScalar, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(PhonemeTable)

// The value tracks of phoneme table handles that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<PhonemeTable>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<PhonemeTable>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<PhonemeTable>>)
