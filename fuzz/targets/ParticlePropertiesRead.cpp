// Reads arbitrary bytes as a stored particle properties resource (".particle"): the members, then per
// animation its chore and sample set, then the flagged texture slots, in both passes as a load runs them.
// Damaged input must give a refused read, never a crash, a hang or an allocation the input does not
// justify (a sample count is checked against the bytes left before anything is allocated, more than four
// texture slots are refused before any is touched). What was read samples at any position, writes again
// and reads back the same animations. GL calls go to stubs that do nothing.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example resources there.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "FuzzSupport.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "particles/runtime/ParticleProperties.h"
#include "render/GLEntryPoints.h"
#include "render/ZqTexture.h"

namespace {

template <typename Signature>
struct ParticleReadGLStub;
template <typename Result, typename... Args>
struct ParticleReadGLStub<Result (*)(Args...)> {
    static Result Call(Args...) {
        if constexpr (!std::is_void_v<Result>) return Result{};
    }
};

void StartParticleReading() {
    StartPropertySetReading();
    EventPool::Initialize();
    JobScheduler::Initialize(2);
    JobCallbacks::Initialize();
#define VH_PARTICLE_READ_STUB(name) gGL.name = &ParticleReadGLStub<decltype(GLEntryPoints::name)>::Call;
    VH_GL_ENTRY_POINTS(VH_PARTICLE_READ_STUB)
#undef VH_PARTICLE_READ_STUB
    ZqTexture_Mac::smMaxTextureSize = 256;
    MetaClassDescription_Typed<ParticleProperties>::GetMetaClassDescription();
}

MetaOpResult ReadBoth(ParticleProperties& properties, MetaStream& stream) {
    MetaOpResult result =
        PerformMetaOperation(&properties, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(&properties, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &stream);
    return result;
}

// Whatever was read holds only what its flags and counts allow, and lets its chores go when it goes.
void CheckAndRelease(ParticleProperties& properties, size_t size) {
    for (int slot = 0; slot < ParticleProperties::kMaxTextureCount; ++slot) {
        const bool allowed = slot < properties.mTextureCount && ((properties.mTextureFlags.mFlags >> slot) & 1) != 0;
        Check(allowed || properties.GetTexture(ParticlePropertiesTexture(slot)) == nullptr);
    }
    const float positions[] = {-1.0f, 0.0f, 0.5f, 1.75f, 1e9f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()};
    for (int i = 0; i < properties.mAnimations.GetSize(); ++i) {
        ParticleProperties::Animation& animation = properties.mAnimations[i];
        Check(properties.GetIndexForAnimation(animation.mName) <= i);
        if (ParticlePropertySamples* samples = animation.mpSamples) {
            Check((animation.mDataFlags.mFlags & ParticleProperties::Animation::eHasSamples) != 0);
            Check(uint64_t(samples->mSampleCount) * ParticlePropertySamples::kSampleBytes <= size);
            ParticlePropertySamples::Sample out;
            for (float p : positions) samples->SampleAt(out, p);
        }
        if (HandleObjectInfo* info = animation.mhChore.GetHandleObjectInfo())
            info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    }
}

// The members alone, as a writer that does not check them would store them.
void WriteMembersOnlySeed(const char* folder, const char* name, ParticleProperties& properties) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return;
    Meta::MetaOperation_SerializeAsync(&properties, MetaClassDescription_Typed<ParticleProperties>::GetMetaClassDescription(),
                                       nullptr, &out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    const std::string bytes = file ? StreamBytes(file) : std::string();
    if (!bytes.empty()) std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
}

void WriteParticlePropertiesSeeds(const char* folder) {
    ParticleProperties five;
    five.mTextureCount = 5;
    five.mTextureFlags.mFlags = 0x1F;
    WriteMembersOnlySeed(folder, "texture_count_five", five);
    ParticleProperties empty;
    WriteBothPhasesSeedFile(folder, "empty", empty);
    ParticleProperties properties;
    properties.mName = "dust.particle";
    ParticleProperties::Animation* animation = properties.mAnimations.Push_Back();
    animation->mName = Symbol("rise");
    animation->mDataFlags.mFlags = ParticleProperties::Animation::eHasSamples;
    animation->mpSamples = new ParticlePropertySamples();
    animation->mpSamples->Create(3);
    for (int k = 0; k < 3; ++k)
        for (int f = 0; f < 12; ++f) animation->mpSamples->GetSamples()[k].mValues[f] = 0.5f * float(k + f);
    WriteBothPhasesSeedFile(folder, "samples", properties);
    WriteSeedFile(folder, "samples_cut", properties, 90);
    animation->mDataFlags.mFlags |= ParticleProperties::Animation::eHasChore;
    animation->mhChore = properties._AddChoreToCache(new Chore(), animation->mName);
    WriteBothPhasesSeedFile(folder, "chore_and_samples", properties);
    properties.mTextureFlags.mFlags = 0x5;
    properties.mpTextures[0] = new ZqTexture();
    properties.mpTextures[2] = new ZqTexture();
    WriteBothPhasesSeedFile(folder, "two_textures", properties);
    properties.mTextureCount = 2;
    WriteBothPhasesSeedFile(folder, "texture_above_count", properties);
    if (HandleObjectInfo* info = animation->mhChore.GetHandleObjectInfo())
        info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&StartParticleReading, WriteParticlePropertiesSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.particle", data, size)) return 0;
    ParticleProperties properties;
    const MetaOpResult read = ReadBoth(properties, in);
    Check(in.GetPos() <= in.GetSize());
    CheckAndRelease(properties, size);
    if (read != eMetaOpResultSuccess) return 0;

    // Every flagged item was read, so the write has all it names.
    Ptr<DataStream> file = WriteBothPhases(properties);
    if (!file) return 0;
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ParticleProperties copy;
    Check(ReadBoth(copy, again) == eMetaOpResultSuccess);
    Check(copy.mAnimations.GetSize() == properties.mAnimations.GetSize());
    for (int i = 0; i < copy.mAnimations.GetSize(); ++i) {
        const ParticlePropertySamples* a = properties.mAnimations[i].mpSamples;
        const ParticlePropertySamples* b = copy.mAnimations[i].mpSamples;
        Check((a == nullptr) == (b == nullptr));
        Check(a == nullptr || a->mSampleCount == b->mSampleCount);
    }
    CheckAndRelease(copy, static_cast<size_t>(file->GetSize()));
    return 0;
}
