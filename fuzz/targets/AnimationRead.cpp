// Reads arbitrary bytes as an ".anm" meta stream into an animation, writes what was read in the engine's
// own form and reads that back. Damaged input must give a failed read, never a crash, a hang or an
// allocation sized by an unchecked count; and what the engine writes must read back with the same values.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "resource/address/ResourceAddress.h"
#include "AnimationFuzzValues.h"
#include "FuzzSupport.h"

namespace {

MetaOpResult SerializeAnimation(Animation& animation, MetaStream& stream) {
    return PerformMetaOperation(&animation, eMetaOpSerializeAsync, nullptr, &stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartStoredForms() && RegisterAnimationFuzzValues() && RegisterCompressedTrackFuzzValues();
    (void)ready;
    MetaStream in;
    if (!AttachInput(in, "fuzz.anm", data, size)) return 0;
    Animation animation;
    const MetaOpResult read = SerializeAnimation(animation, in);
    Check(in.GetPos() <= in.GetSize());
    Check(static_cast<size_t>(animation.mValues.GetSize()) <= size);
    if (read != eMetaOpResultSuccess) return 0;
    EvaluateCompressedTracks(animation);

    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return 0;
    const MetaOpResult written = SerializeAnimation(animation, out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file || written != eMetaOpResultSuccess) return 0;
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Animation copy;
    Check(SerializeAnimation(copy, again) == eMetaOpResultSuccess);
    Check(copy.mValues.GetSize() == animation.mValues.GetSize());
    for (int i = 0; i < copy.mValues.GetSize(); ++i) {
        Check(copy.mValues[i]->mName == animation.mValues[i]->mName);
        // Older layouts store no flags; the current one marks a value that names neither property set as
        // driving the runtime set.
        int32_t flags = animation.mValues[i]->mFlags;
        if ((flags & (0x80000 | 0x100000)) == 0) flags |= 0x80000;
        Check(copy.mValues[i]->mFlags == flags);
    }
    return 0;
}
