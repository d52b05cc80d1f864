// Drives two bound particle emitters by their property keys. The first byte chooses the sprite's grid (bits
// 0-2 columns, 3-5 rows, 0 to 7 each), whether the agents start hidden (bit 6) and whether their sets start
// without the sprite and the properties (bit 7; else both are found); the second the first cell run's
// length. Then come records: a byte whose value modulo 94 picks one of the 93 keys (whose value follows; the
// second emitter's for 94 to 187) or, for 93, a frame of the time step that follows. Four frames run after
// the records; frame records beyond the eighth are skipped. Each agent's own set takes the values and the
// changes are delivered before each frame, as the game delivers them. Key bytes from 188 up drive a
// visual-effect group on a third agent: 188 to 223 write one of its 36 keys (a byte then picks the set: the
// group's own or one of nine nested sets) and 224 to 255 one emitter key of the two emitter sets its lists may
// name. Never a crash or a hang; each batch an emitter hands over fits its bucket's room; the two emitters'
// live counts and spawn counters grow only by what their buckets took; no nested group lies deeper than the
// limit or repeats a set of its chain.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/SaveLoadManager.h"
#include "foundation/EngineConstants.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleManager.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"
#include "particles/runtime/VfxGroup.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {

// Bytes read in order; zeros once they run out.
struct PepInput {
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
    uint8_t Byte() { return mAt < mSize ? mpData[mAt++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t(Byte()) << (8 * i);
        return w;
    }
    bool Empty() const { return mAt >= mSize; }
};

// 255: the next four bytes as they are (any float, NaN and infinities included); 254: 1e9; else a quarter
// step in [-32, 31.5].
float PepFloat(PepInput& in) {
    const uint8_t b = in.Byte();
    if (b == 255) {
        const uint32_t w = in.Word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    if (b == 254) return 1e9f;
    return (int(b) - 128) / 4.0f;
}

const char* const kPepNames[] = {"", "spin", "flame", "missing", "Target", "Emitter"};

// The bucket: counts what it takes, up to the budget, and checks each batch it is handed.
int gPepHeld = 0;  // particles held by every bucket of the run

struct PepBucket : ParticleBucket {
    explicit PepBucket(Ptr<Scene> scene) : ParticleBucket(scene) {}
    ~PepBucket() override { gPepHeld -= mCount; }
    int SpawnParticles(const ParticleSpawnParams* params, int count) override {
        // The emitter sizes each batch by the room the bucket has left.
        Check(count >= 0 && count <= kMaxParticles - mCount);
        Check(count == 0 || params != nullptr);
        const int take = std::min(count, kMaxParticles - mCount);
        mCount += take;
        gPepHeld += take;
        return take;
    }
    int GetParticleCount() const override { return mCount; }
    int mCount = 0;
};

// Keeps the key, so that emitters of equal settings share a bucket.
ParticleBucket* PepMakeBucket(const ParticleBucketParams& params, ParticleManager* manager) {
    auto* bucket = new PepBucket(Ptr<Scene>(manager->GetScene()));
    bucket->mParams = params;
    return bucket;
}

Handle<PropertySet> gPepModule;
Handle<PropertySet> gPepGroupModule;
constexpr int kPepNestedSets = 9;  // one more than the nesting limit
Handle<PropertySet> gPepEmitterSets[2];
Handle<PropertySet> gPepNestedSets[kPepNestedSets];
Handle<PropertySet> gPepGroupOwnSet;  // the group agent's own set, this run's
ParticleSprite* gpPepSprite = nullptr;

template <class T>
HandleBase PepCache(const char* name) {
    const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    return HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), type->New(), type);
}

void PepStop() {
    gPepModule = Handle<PropertySet>();
    gPepGroupModule = Handle<PropertySet>();
    for (Handle<PropertySet>& h : gPepEmitterSets) h = Handle<PropertySet>();
    for (Handle<PropertySet>& h : gPepNestedSets) h = Handle<PropertySet>();
    StopObjectCache();
}

void PepStart() {
    StartPropertySetReading();
    gPepModule = Handle<PropertySet>(PepCache<PropertySet>(kParticleEmitterPropName.c_str()));
    ParticleEmitter::FillModuleDefaults(*gPepModule.GetObject());
    gPepGroupModule = Handle<PropertySet>(PepCache<PropertySet>(kVfxGroupPropName.c_str()));
    VfxGroup::FillModuleDefaults(*gPepGroupModule.GetObject());
    for (int i = 0; i < 2; ++i)
        gPepEmitterSets[i] = Handle<PropertySet>(PepCache<PropertySet>(("pep_emitter" + std::to_string(i) + ".prop").c_str()));
    for (int i = 0; i < kPepNestedSets; ++i)
        gPepNestedSets[i] = Handle<PropertySet>(PepCache<PropertySet>(("pep_nested" + std::to_string(i) + ".prop").c_str()));
    Handle<ParticleSprite> sprite(PepCache<ParticleSprite>("dot.sprite"));
    gpPepSprite = sprite.GetObject();
    for (const char* name : {"spin", "flame"}) {
        ParticleSprite::Animation* a = gpPepSprite->mAnimations.Push_Back();
        a->mName = Symbol(name);
    }
    PepCache<ParticleProperties>("dot.particle");
    ParticleManager::spMakeBucket = &PepMakeBucket;
    std::atexit(&PepStop);
}

// Puts the next value for a key of type T into the set.
template <class T>
void PepPut(PropertySet& set, const Symbol& key, PepInput& in) {
    T value;
    value.mVal = int32_t(int8_t(in.Byte()));
    set.SetKeyValue<T>(key, value);
}
template <>
void PepPut<bool>(PropertySet& set, const Symbol& key, PepInput& in) {
    set.SetKeyValue<bool>(key, (in.Byte() & 1) != 0);
}
template <>
void PepPut<float>(PropertySet& set, const Symbol& key, PepInput& in) {
    set.SetKeyValue<float>(key, PepFloat(in));
}
template <>
void PepPut<int32_t>(PropertySet& set, const Symbol& key, PepInput& in) {
    const uint8_t b = in.Byte();
    set.SetKeyValue<int32_t>(key, b == 255 ? int32_t(in.Word()) : int32_t(b) - 8);
}
template <>
void PepPut<Vector2>(PropertySet& set, const Symbol& key, PepInput& in) {
    const float x = PepFloat(in);
    set.SetKeyValue<Vector2>(key, Vector2(x, PepFloat(in)));
}
template <>
void PepPut<Vector3>(PropertySet& set, const Symbol& key, PepInput& in) {
    const float x = PepFloat(in);
    const float y = PepFloat(in);
    set.SetKeyValue<Vector3>(key, Vector3(x, y, PepFloat(in)));
}
Color PepColor(PepInput& in) {
    const float r = PepFloat(in);
    const float g = PepFloat(in);
    const float b = PepFloat(in);
    return Color(r, g, b, PepFloat(in));
}
template <>
void PepPut<Color>(PropertySet& set, const Symbol& key, PepInput& in) {
    set.SetKeyValue<Color>(key, PepColor(in));
}
template <>
void PepPut<String>(PropertySet& set, const Symbol& key, PepInput& in) {
    set.SetKeyValue<String>(key, String(kPepNames[in.Byte() % 6]));
}
template <>
void PepPut<Symbol>(PropertySet& set, const Symbol& key, PepInput& in) {
    set.SetKeyValue<Symbol>(key, Symbol(kPepNames[in.Byte() % 6]));
}
template <>
void PepPut<Set<Symbol>>(PropertySet& set, const Symbol& key, PepInput& in) {
    Set<Symbol> names;
    const int count = in.Byte() % 6;
    for (int i = 0; i < count; ++i) names.insert(Symbol(kPepNames[in.Byte() % 6]));
    set.SetKeyValue<Set<Symbol>>(key, names);
}
template <>
void PepPut<Set<Color>>(PropertySet& set, const Symbol& key, PepInput& in) {
    Set<Color> colors;
    const int count = in.Byte() % 48;
    for (int i = 0; i < count; ++i) colors.insert(PepColor(in));
    set.SetKeyValue<Set<Color>>(key, colors);
}
template <class T>
void PepPutHandle(PropertySet& set, const Symbol& key, PepInput& in, const char* cached, const char* missing) {
    Handle<T> handle;
    switch (in.Byte() % 3) {
        case 1: handle = ResourceAddress(Symbol(cached)); break;
        case 2: handle = ResourceAddress(Symbol(missing)); break;
        default: break;
    }
    set.SetKeyValue<Handle<T>>(key, handle);
}
template <>
void PepPut<Handle<ParticleSprite>>(PropertySet& set, const Symbol& key, PepInput& in) {
    PepPutHandle<ParticleSprite>(set, key, in, "dot.sprite", "missing.sprite");
}
template <>
void PepPut<Handle<ParticleProperties>>(PropertySet& set, const Symbol& key, PepInput& in) {
    PepPutHandle<ParticleProperties>(set, key, in, "dot.particle", "missing.particle");
}

using PepSets = DCArray<Handle<PropertySet>>;
// An emitter list: up to three of the two emitter sets, a missing set and an empty handle.
void PepPutEmitterSets(PropertySet& set, const Symbol& key, PepInput& in) {
    PepSets sets;
    const int count = in.Byte() % 4;
    for (int i = 0; i < count; ++i) {
        const int pick = in.Byte() % 4;
        Handle<PropertySet> h;
        if (pick < 2)
            h = gPepEmitterSets[pick];
        else if (pick == 2)
            h = ResourceAddress(Symbol("missing.prop"));
        sets.Push_Back(h);
    }
    set.SetKeyValue<PepSets>(key, sets);
}
// A nested-group list: up to two of the nine nested sets, the group's own set, a missing set and an empty
// handle (two entries each at most, so that a tree of the deepest chain stays small).
void PepPutGroupSets(PropertySet& set, const Symbol& key, PepInput& in) {
    PepSets sets;
    const int count = in.Byte() % 3;
    for (int i = 0; i < count; ++i) {
        const int pick = in.Byte() % (kPepNestedSets + 3);
        Handle<PropertySet> h;
        if (pick < kPepNestedSets)
            h = gPepNestedSets[pick];
        else if (pick == kPepNestedSets)
            h = gPepGroupOwnSet;
        else if (pick == kPepNestedSets + 1)
            h = ResourceAddress(Symbol("missing.prop"));
        sets.Push_Back(h);
    }
    set.SetKeyValue<PepSets>(key, sets);
}

struct PepKey {
    const Symbol* mpKey;
    void (*mPut)(PropertySet& set, const Symbol& key, PepInput& in);
};

// The 93 keys in the defaults file's order, each with the type of its value.
const PepKey kPepKeys[] = {
    {&ParticleEmitter::kPropKeyEnabled, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyKillParticlesOnDisable, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyLocalSpace, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyInheritAgentScale, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyEffectScale, &PepPut<float>},
    {&ParticleEmitter::kPropKeyAlphaRef, &PepPut<float>},
    {&ParticleEmitter::kPropKeyRenderDepthTest, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyGlobalAlpha, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalCameraAngleAlpha, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalCameraAngleAlphaFO, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalColorCorrection, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalSpeedWeight, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalTint, &PepPut<Color>},
    {&ParticleEmitter::kPropKeyTargetAgent, &PepPut<String>},
    {&ParticleEmitter::kPropKeySpawnRate, &PepPut<float>},
    {&ParticleEmitter::kPropKeySpawnDelay, &PepPut<float>},
    {&ParticleEmitter::kPropKeyMaxParticles, &PepPut<int32_t>},
    {&ParticleEmitter::kPropKeySpawnBurstDuration, &PepPut<float>},
    {&ParticleEmitter::kPropKeySpawnAngle, &PepPut<Vector2>},
    {&ParticleEmitter::kPropKeySpawnShape, &PepPut<EnumEmitterSpawnShape>},
    {&ParticleEmitter::kPropKeySpawnVolumeSize, &PepPut<Vector3>},
    {&ParticleEmitter::kPropKeySpawnVolumeOffset, &PepPut<Vector3>},
    {&ParticleEmitter::kPropKeySpawnVolumeSweep, &PepPut<Vector3>},
    {&ParticleEmitter::kPropKeySpawnVolumeRand, &PepPut<Vector3>},
    {&ParticleEmitter::kPropKeySpawnVolumeThickness, &PepPut<float>},
    {&ParticleEmitter::kPropKeySpawnDirFromPos, &PepPut<float>},
    {&ParticleEmitter::kPropKeySpawnRandInit, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyLocalPosition, &PepPut<Vector3>},
    {&ParticleEmitter::kPropKeyGlobalAcceleration, &PepPut<Vector3>},
    {&ParticleEmitter::kPropKeyLifespanMin, &PepPut<float>},
    {&ParticleEmitter::kPropKeyLifespanMax, &PepPut<float>},
    {&ParticleEmitter::kPropKeySpeedMin, &PepPut<float>},
    {&ParticleEmitter::kPropKeySpeedMax, &PepPut<float>},
    {&ParticleEmitter::kPropKeyRenderLayer, &PepPut<int32_t>},
    {&ParticleEmitter::kPropKeyParticleProperties, &PepPut<Handle<ParticleProperties>>},
    {&ParticleEmitter::kPropKeyPropertyAnimations, &PepPut<Set<Symbol>>},
    {&ParticleEmitter::kPropKeyColor, &PepPut<Set<Color>>},
    {&ParticleEmitter::kPropKeyParticleSprite, &PepPut<Handle<ParticleSprite>>},
    {&ParticleEmitter::kPropKeyParticleSpriteAnimations, &PepPut<Set<Symbol>>},
    {&ParticleEmitter::kPropKeyScaleX, &PepPut<float>},
    {&ParticleEmitter::kPropKeyScaleY, &PepPut<float>},
    {&ParticleEmitter::kPropKeyScaleMin, &PepPut<float>},
    {&ParticleEmitter::kPropKeyScaleMax, &PepPut<float>},
    {&ParticleEmitter::kPropKeyRotationMin, &PepPut<float>},
    {&ParticleEmitter::kPropKeyRotationMax, &PepPut<float>},
    {&ParticleEmitter::kPropKeyRotationScalar, &PepPut<Vector3>},
    {&ParticleEmitter::kPropKeyRotationSpeedMin, &PepPut<float>},
    {&ParticleEmitter::kPropKeyRotationSpeedMax, &PepPut<float>},
    {&ParticleEmitter::kPropKeyRotationSpeedScalar, &PepPut<Vector3>},
    {&ParticleEmitter::kPropKeyIntensityMin, &PepPut<float>},
    {&ParticleEmitter::kPropKeyIntensityMax, &PepPut<float>},
    {&ParticleEmitter::kPropKeyAlphaMin, &PepPut<float>},
    {&ParticleEmitter::kPropKeyAlphaMax, &PepPut<float>},
    {&ParticleEmitter::kPropKeyColorType, &PepPut<EnumEmitterColorType>},
    {&ParticleEmitter::kPropKeyTriggerEnable, &PepPut<EnumEmitterTriggerEnable>},
    {&ParticleEmitter::kPropKeyConstraintType, &PepPut<EnumEmitterConstraintType>},
    {&ParticleEmitter::kPropKeyConstraintLength, &PepPut<float>},
    {&ParticleEmitter::kPropKeyFrameRate, &PepPut<float>},
    {&ParticleEmitter::kPropKeyBlendMode, &PepPut<BlendMode>},
    {&ParticleEmitter::kPropKeySortMode, &PepPut<EnumParticleSortMode>},
    {&ParticleEmitter::kPropKeyLightGroup, &PepPut<Symbol>},
    {&ParticleEmitter::kPropKeyParticleGroup, &PepPut<Symbol>},
    {&ParticleEmitter::kPropKeyInheritVelocity, &PepPut<float>},
    {&ParticleEmitter::kPropKeyFaceDirection, &PepPut<bool>},
    {&ParticleEmitter::kPropKeySmoothAnimation, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyLightingEnable, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyUseAgentVisibility, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyLowResolution, &PepPut<bool>},
    {&ParticleEmitter::kPropKeySoftDepthTest, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyScaleBySpeed, &PepPut<float>},
    {&ParticleEmitter::kPropKeySpriteAnimationType, &PepPut<EnumEmitterSpriteAnimationType>},
    {&ParticleEmitter::kPropKeySpriteAnimationCycles, &PepPut<float>},
    {&ParticleEmitter::kPropKeyNearFadeStart, &PepPut<float>},
    {&ParticleEmitter::kPropKeyNearFadeEnd, &PepPut<float>},
    {&ParticleEmitter::kPropKeyFarFadeStart, &PepPut<float>},
    {&ParticleEmitter::kPropKeyFarFadeEnd, &PepPut<float>},
    {&ParticleEmitter::kPropKeyBounceMin, &PepPut<float>},
    {&ParticleEmitter::kPropKeyBounceMax, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalForce, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalDrag, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalAttraction, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalBounce, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGlobalLifeUpdate, &PepPut<float>},
    {&ParticleEmitter::kPropKeyTeleportThreshold, &PepPut<float>},
    {&ParticleEmitter::kPropKeyTimeScale, &PepPut<float>},
    {&ParticleEmitter::kPropKeyPreRollEnabled, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyRotationRndDirEnabled, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyRotationUseEmitDir, &PepPut<bool>},
    {&ParticleEmitter::kPropKeyGeometryType, &PepPut<EnumParticleGeometryType>},
    {&ParticleEmitter::kPropKeyGeometryPivotX, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGeometryPivotY, &PepPut<float>},
    {&ParticleEmitter::kPropKeyGeometryRotation, &PepPut<float>},
    {&ParticleEmitter::kPropKeyForceLinearDepthWrite, &PepPut<bool>},
};
static_assert(sizeof kPepKeys / sizeof kPepKeys[0] == ParticleEmitter::kKeyCount, "one row per key");

// The group's 36 keys in the defaults file's order.
const PepKey kPepGroupKeys[] = {
    {&VfxGroup::kVFXProps, &PepPutEmitterSets},
    {&VfxGroup::kVFXPropIndex, &PepPut<int32_t>},
    {&VfxGroup::kVFXGroupProps, &PepPutGroupSets},
    {&VfxGroup::kVFXGroupPropIndex, &PepPut<int32_t>},
    {&VfxGroup::kPropKeyEnableType, &PepPut<EnumEmittersEnableType>},
    {&VfxGroup::kPropKeyTriggerEnable, &PepPut<EnumEmitterTriggerEnable>},
    {&VfxGroup::kPropKeySpawnAuto, &PepPut<bool>},
    {&VfxGroup::kPropKeyEnabled, &PepPut<bool>},
    {&VfxGroup::kPropKeyEmitterSpawnDelay, &PepPut<float>},
    {&VfxGroup::kPropKeySpawnDelay, &PepPut<float>},
    {&VfxGroup::kPropKeySpawnDelayRand, &PepPut<float>},
    {&VfxGroup::kPropKeySpawnVolumeOffset, &PepPut<Vector3>},
    {&VfxGroup::kPropKeyLocalPosition, &PepPut<Vector3>},
    {&VfxGroup::kPropKeyLocalSpace, &PepPut<int32_t>},
    {&VfxGroup::kPropKeyInheritAgentScale, &PepPut<int32_t>},
    {&VfxGroup::kPropKeyRenderDepthTest, &PepPut<int32_t>},
    {&VfxGroup::kPropKeySoftDepthTest, &PepPut<int32_t>},
    {&VfxGroup::kPropKeyRenderLayer, &PepPut<int32_t>},
    {&VfxGroup::kPropKeyMaxParticles, &PepPut<int32_t>},
    {&VfxGroup::kPropKeyEffectScale, &PepPut<float>},
    {&VfxGroup::kPropKeyEffectScaleRand, &PepPut<float>},
    {&VfxGroup::kPropKeyTimeScale, &PepPut<float>},
    {&VfxGroup::kPropKeyTeleportThreshold, &PepPut<float>},
    {&VfxGroup::kPropKeyNearFadeStart, &PepPut<float>},
    {&VfxGroup::kPropKeyNearFadeEnd, &PepPut<float>},
    {&VfxGroup::kPropKeyFarFadeStart, &PepPut<float>},
    {&VfxGroup::kPropKeyFarFadeEnd, &PepPut<float>},
    {&VfxGroup::kPropKeySpawnBurstDuration, &PepPut<float>},
    {&VfxGroup::kPropKeyGlobalAlpha, &PepPut<float>},
    {&VfxGroup::kPropKeyGlobalSpeedWeight, &PepPut<float>},
    {&VfxGroup::kPropKeyGlobalTint, &PepPut<Color>},
    {&VfxGroup::kPropKeyParticleGroup, &PepPut<Symbol>},
    {&VfxGroup::kPropKeyLightGroup, &PepPut<Symbol>},
    {&VfxGroup::kPropKeyLightingEnable, &PepPut<int32_t>},
    {&VfxGroup::kPropKeyPreRollEnabled, &PepPut<int32_t>},
    {&VfxGroup::kPropKeyForceLinearDepthWrite, &PepPut<int32_t>},
};
static_assert(sizeof kPepGroupKeys / sizeof kPepGroupKeys[0] == VfxGroup::kKeyCount, "one row per key");
constexpr int kPepGroupRecords = 188;        // 188 to 223: a group key
constexpr int kPepGroupEmitterRecords = 224;  // 224 to 255: a key of an emitter set

constexpr int kPepFrameRecord = ParticleEmitter::kKeyCount;
constexpr int kPepMaxRecords = 200;
constexpr int kPepMaxFrames = 8;  // records' frames; a frame may spawn a whole bucket's budget

// No nested group deeper than the limit, none made from a set of its own chain.
void PepCheckNesting(const VfxGroup* group, const PropertySet* (&chain)[VfxGroup::kMaxNestingDepth + 1]) {
    Check(group->GetDepth() >= 0 && group->GetDepth() <= VfxGroup::kMaxNestingDepth);
    for (int d = 0; d < group->GetDepth(); ++d) Check(chain[d] != group->GetPropertySet());
    chain[group->GetDepth()] = group->GetPropertySet();
    for (int i = 0; i < group->GetNumGroups(); ++i)
        if (const VfxGroup* child = group->GetGroup(i)) {
            Check(child->GetDepth() == group->GetDepth() + 1);
            PepCheckNesting(child, chain);
        }
}

// A frame: the changes delivered, then each emitter's step, then the group's emitters' and the groups' steps,
// then the counts checked. `counted` sums the two emitters' spawn counters, `held` what their buckets took.
void PepFrame(ParticleEmitter* const (&emitters)[2], const VfxGroup* group, float dt, int& counted, int& held) {
    PropertySet::UpdatePropertyChanges();
    int active = 0;
    for (ParticleEmitter* emitter : emitters) {
        const int before = gPepHeld;
        emitter->Update(dt);
        const int spawned = gPepHeld - before;
        Check(spawned >= 0 && spawned <= ParticleBucket::kMaxParticles);
        held += spawned;
        counted += emitter->GetAndResetSpawnCounter();
        active += emitter->GetNumActiveParticles();
    }
    Check(counted == held);
    Check(active == held);
    if (ParticleManager* manager = group->GetParticleManager()) {
        for (ParticleEmitter* e = manager->GetEmitters().GetHead(); e != nullptr;
             e = LinkedList<ParticleEmitter, 0>::Next(e)) {
            if (e == emitters[0] || e == emitters[1]) continue;
            const int before = gPepHeld;
            e->Update(dt);
            const int spawned = gPepHeld - before;
            Check(spawned >= 0 && spawned <= ParticleBucket::kMaxParticles);
            Check(e->GetAndResetSpawnCounter() == spawned);
        }
        for (VfxGroup* v = manager->GetVfxGroups().GetHead(); v != nullptr; v = LinkedList<VfxGroup, 0>::Next(v))
            v->Update(dt);
    }
    const PropertySet* chain[VfxGroup::kMaxNestingDepth + 1] = {};
    PepCheckNesting(group, chain);
}

void PepWriteSeeds(const char* folder) {
    auto key = [](const Symbol& k) {
        for (int i = 0; i < ParticleEmitter::kKeyCount; ++i)
            if (*kPepKeys[i].mpKey == k) return uint8_t(i);
        return uint8_t(0);
    };
    using E = ParticleEmitter;
    auto q = [](float v) { return uint8_t(int(v * 4.0f) + 128); };  // a quarter step
    const uint8_t frame = kPepFrameRecord;
    const uint8_t second = ParticleEmitter::kKeyCount + 1;  // added to a key: the second emitter's
    struct Seed {
        const char* mName;
        std::vector<uint8_t> mBytes;
    } const seeds[] = {
        {"defaults", {0x09, 1}},
        {"rate-box", {0x1b, 2, key(E::kPropKeySpawnRate), q(10), key(E::kPropKeyLifespanMax), q(2),
                      key(E::kPropKeyMaxParticles), 108, key(E::kPropKeySpawnShape), 2,
                      key(E::kPropKeySpawnVolumeSize), q(2), q(2), q(2), key(E::kPropKeySpawnVolumeThickness), q(0),
                      key(E::kPropKeyParticleSprite), 1, key(E::kPropKeyParticleProperties), 1, frame, q(0.25f)}},
        {"burst-colors", {0x24, 0, key(E::kPropKeySpawnBurstDuration), q(2), key(E::kPropKeyMaxParticles), 48,
                          key(E::kPropKeyColorType), 4, key(E::kPropKeyColor), 3, q(1), q(0), q(0), q(1), q(0), q(1),
                          q(0), q(1), q(0), q(0), q(1), q(1), frame, q(1), frame, q(1.5f)}},
        {"flood", {0x00, 0, key(E::kPropKeySpawnRate), 254, key(E::kPropKeyMaxParticles), 255, 0xff, 0xff, 0xff, 0x7f,
                   key(E::kPropKeySpriteAnimationType), 2, frame, q(1), frame, q(1)}},
        {"nan-scales", {0x12, 3, key(E::kPropKeyEffectScale), 255, 0x00, 0x00, 0xc0, 0x7f, key(E::kPropKeySpawnRate),
                        255, 0x00, 0x00, 0x80, 0x7f, key(E::kPropKeyTimeScale), q(-2), frame, q(0.5f)}},
        {"sphere-constraint", {0x49, 1, key(E::kPropKeySpawnShape), 3, key(E::kPropKeyConstraintType), 2,
                               key(E::kPropKeyTargetAgent), 4, key(E::kPropKeyLocalSpace), 1,
                               key(E::kPropKeyTriggerEnable), 2, key(E::kPropKeySpawnRate), q(20), frame, q(0.25f),
                               key(E::kPropKeyConstraintType), 1, key(E::kPropKeyEnabled), 0, frame, q(0.25f)}},
        {"cylinder-preroll", {0x3f, 5, key(E::kPropKeySpawnShape), 4, key(E::kPropKeyPreRollEnabled), 1,
                              key(E::kPropKeyLifespanMin), q(3), key(E::kPropKeyLifespanMax), q(3),
                              key(E::kPropKeyMaxParticles), 38, key(E::kPropKeyParticleSpriteAnimations), 2, 1, 2,
                              key(E::kPropKeySpriteAnimationType), 1, key(E::kPropKeyTeleportThreshold), q(1),
                              key(E::kPropKeyLocalPosition), q(10), q(0), q(0), frame, q(0.1f)}},
        {"two-shared", {0x09, 1, key(E::kPropKeyMaxParticles), 255, 0xff, 0xff, 0xff, 0x7f,
                        uint8_t(key(E::kPropKeyMaxParticles) + second), 255, 0xff, 0xff, 0xff, 0x7f, frame, q(0),
                        uint8_t(key(E::kPropKeySpawnRate) + second), q(8), frame, q(0.5f)}},
        // The group: both emitter sets spawning, sequential switching, a random restart delay and overrides,
        // then the nested sets n0 (naming n1 and itself) and n1 (naming the group's own set).
        {"group-overrides", {0x09, 1, uint8_t(kPepGroupEmitterRecords), key(E::kPropKeySpawnRate), q(10),
                             uint8_t(kPepGroupEmitterRecords + 1), key(E::kPropKeySpawnRate), q(4),
                             uint8_t(kPepGroupRecords + 0), 0, 3, 0, 1, 2,
                             uint8_t(kPepGroupRecords + 4), 0, 3, uint8_t(kPepGroupRecords + 6), 0, 1,
                             uint8_t(kPepGroupRecords + 9), 0, q(0.5f), uint8_t(kPepGroupRecords + 10), 0, q(0.5f),
                             uint8_t(kPepGroupRecords + 19), 0, q(2), uint8_t(kPepGroupRecords + 20), 0, q(0.25f),
                             uint8_t(kPepGroupRecords + 13), 0, 9, frame, q(0.25f), uint8_t(kPepGroupRecords + 13),
                             0, 7, uint8_t(kPepGroupRecords + 30), 0, q(1), q(0), q(0), q(1),
                             uint8_t(kPepGroupRecords + 2), 0, 2, 0, 1, uint8_t(kPepGroupRecords + 2), 1, 2, 1, 0,
                             uint8_t(kPepGroupRecords + 0), 1, 1, 1, uint8_t(kPepGroupRecords + 2), 2, 1, 9,
                             frame, q(0.5f), frame, q(1.5f)}},
        // Nine nested sets, each naming the next: the chain stops at the limit.
        {"group-chain", {0x09, 1, uint8_t(kPepGroupRecords + 2), 0, 1, 0, uint8_t(kPepGroupRecords + 2), 1, 1, 1,
                         uint8_t(kPepGroupRecords + 2), 2, 1, 2, uint8_t(kPepGroupRecords + 2), 3, 1, 3,
                         uint8_t(kPepGroupRecords + 2), 4, 1, 4, uint8_t(kPepGroupRecords + 2), 5, 1, 5,
                         uint8_t(kPepGroupRecords + 2), 6, 1, 6, uint8_t(kPepGroupRecords + 2), 7, 1, 7,
                         uint8_t(kPepGroupRecords + 2), 8, 1, 8, uint8_t(kPepGroupRecords + 2), 9, 2, 0, 0,
                         uint8_t(kPepGroupRecords + 0), 9, 1, 0, frame, q(0.25f), frame, q(0.25f)}},
    };
    for (const Seed& seed : seeds)
        std::ofstream(std::string(folder) + "/" + seed.mName, std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.mBytes.data()), std::streamsize(seed.mBytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&PepStart, &PepWriteSeeds);
    PepInput in{data, size};
    const uint8_t shape = in.Byte();
    gpPepSprite->mTextureX = shape & 7;
    gpPepSprite->mTextureY = (shape >> 3) & 7;
    gpPepSprite->mAnimations[0].mFrameCount = int(int8_t(in.Byte()));
    Random::Global::gtRand = Random::RandomNumberGenerator();

    auto scene = std::make_unique<Scene>();
    scene->mName = "FuzzRoom";
    scene->mbActive = true;
    Scene::msActiveSceneList.PushBack(scene.get());
    Ptr<Agent> target = scene->CreateAgent("Target", Handle<PropertySet>());
    // Two emitters, which may share a bucket: a record's key byte from 94 to 187 is the second one's.
    Ptr<Agent> agents[2] = {scene->CreateAgent("Emitter", gPepModule), scene->CreateAgent("Other", gPepModule)};
    // The group's sets start from the module's defaults each run; the emitter sets with both resources.
    for (Handle<PropertySet>& h : gPepEmitterSets) {
        PropertySet& set = *h.GetObject();
        set.ClearKeys(true);
        set.ClearParents();
        set.AddParent(gPepModule);
        if ((shape & 0x80) == 0) {
            Handle<ParticleSprite> sprite;
            sprite = ResourceAddress(Symbol("dot.sprite"));
            set.SetKeyValue<Handle<ParticleSprite>>(ParticleEmitter::kPropKeyParticleSprite, sprite);
            Handle<ParticleProperties> properties;
            properties = ResourceAddress(Symbol("dot.particle"));
            set.SetKeyValue<Handle<ParticleProperties>>(ParticleEmitter::kPropKeyParticleProperties, properties);
        }
    }
    for (Handle<PropertySet>& h : gPepNestedSets) {
        h.GetObject()->ClearKeys(true);
        h.GetObject()->ClearParents();
        h.GetObject()->AddParent(gPepGroupModule);
    }
    Ptr<Agent> groupAgent = scene->CreateAgent("Group", gPepGroupModule);
    Check(groupAgent && groupAgent->GetAgentProps() != nullptr);
    gPepGroupOwnSet = groupAgent->mhAgentProps;
    {
        std::unique_ptr<ParticleEmitter> owned[2];
        ParticleEmitter* emitters[2] = {};
        for (int i = 0; i < 2; ++i) {
            Check(agents[i] && agents[i]->GetAgentProps() != nullptr);
            agents[i]->mbHidden = (shape & 0x40) != 0;
            owned[i] = std::make_unique<ParticleEmitter>();
            emitters[i] = owned[i].get();
            PropertySet& props = *agents[i]->GetAgentProps();
            if ((shape & 0x80) == 0) {
                Handle<ParticleSprite> sprite;
                sprite = ResourceAddress(Symbol("dot.sprite"));
                props.SetKeyValue<Handle<ParticleSprite>>(ParticleEmitter::kPropKeyParticleSprite, sprite);
                Handle<ParticleProperties> properties;
                properties = ResourceAddress(Symbol("dot.particle"));
                props.SetKeyValue<Handle<ParticleProperties>>(ParticleEmitter::kPropKeyParticleProperties,
                                                              properties);
            }
            emitters[i]->SetAgent(agents[i].get(), agents[i]->mhAgentProps);
            emitters[i]->SetAgentVisible(!agents[i]->mbHidden);
        }
        auto group = std::make_unique<VfxGroup>();
        group->SetAgent(groupAgent.get(), groupAgent->mhAgentProps);
        int counted = 0;
        int held = 0;
        int frames = 0;
        for (int record = 0; record < kPepMaxRecords && !in.Empty(); ++record) {
            const uint8_t b = in.Byte();
            const int pick = b % (ParticleEmitter::kKeyCount + 1);
            if (pick == kPepFrameRecord) {
                const float dt = PepFloat(in);
                if (++frames <= kPepMaxFrames) PepFrame(emitters, group.get(), dt, counted, held);
                continue;
            }
            if (b >= kPepGroupEmitterRecords) {
                PropertySet& props = *gPepEmitterSets[(b - kPepGroupEmitterRecords) % 2].GetObject();
                const PepKey& k = kPepKeys[in.Byte() % ParticleEmitter::kKeyCount];
                k.mPut(props, *k.mpKey, in);
                continue;
            }
            if (b >= kPepGroupRecords) {
                const int at = in.Byte() % (kPepNestedSets + 1);
                PropertySet& props = at == 0 ? *groupAgent->GetAgentProps() : *gPepNestedSets[at - 1].GetObject();
                const PepKey& k = kPepGroupKeys[b - kPepGroupRecords];
                k.mPut(props, *k.mpKey, in);
                continue;
            }
            PropertySet& props = *agents[(b / (ParticleEmitter::kKeyCount + 1)) % 2]->GetAgentProps();
            kPepKeys[pick].mPut(props, *kPepKeys[pick].mpKey, in);
        }
        for (int frame = 0; frame < 4; ++frame) PepFrame(emitters, group.get(), 1.0f / 30.0f, counted, held);
        for (ParticleEmitter* emitter : emitters) {
            emitter->Shutdown();
            emitter->Shutdown();
        }
        group->Shutdown();
        group->Shutdown();
    }
    gPepGroupOwnSet = Handle<PropertySet>();
    groupAgent = nullptr;
    target = nullptr;
    agents[0] = agents[1] = nullptr;
    Scene::ShutdownAll();
    scene.reset();
    PropertySet::UpdatePropertyChanges();
    SaveLoadManager::ClearRuntimeProperties(true);
    Check(gPepHeld == 0);
    ParticleEmitterState::FreeReleasedInJobs();
    return 0;
}
