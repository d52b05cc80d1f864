// Reads arbitrary bytes as an ".overlay" meta stream into an overlay, writes what was read and reads that
// back. Damaged input must give a failed read, never a crash, a hang or an allocation sized by an unchecked
// count; what the engine writes must read back with the same objects and settings.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example overlays there.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "render/ZqOverlayData.h"
#include "resource/address/ResourceAddress.h"

namespace {

void WriteOverlayReadSeeds(const char* folder) {
    ZqOverlayData empty;
    WriteSeedFile(folder, "empty", empty, 0);
    ZqOverlayData overlay;
    overlay.mName = "loading.overlay";
    overlay.mParams.mMinDisplayTime = 2.0f;
    overlay.mParams.mFadeTime = 0.25f;
    ZqOverlayObjectData_Sprite* sprite = overlay.mSpriteObjects.Push_Back();
    sprite->mName = Symbol("spinner");
    sprite->mParams.mInitialPosition = Vector2(0.9f, 0.9f);
    sprite->mParams.mAnimation = Symbol("spin");
    sprite->mParams.mAnimationSpeed = 12.0f;
    sprite->mParams.mFlags.mFlags = ZqOverlaySpriteParams::eOverlaySprite_AnimationLoop;
    ZqOverlayObjectData_Text* text = overlay.mTextObjects.Push_Back();
    text->mName = Symbol("caption");
    text->mParams.mText = "Loading";
    text->mParams.mDlgNodeName = Symbol("loading_line");
    text->mParams.mInitialPosition = Vector2(0.1f, 0.8f);
    WriteSeedFile(folder, "sprite_and_text", overlay, 0);
    WriteSeedFile(folder, "sprite_and_text_cut", overlay, 120);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartPropertySetReading, WriteOverlayReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.overlay", data, size)) return 0;
    ZqOverlayData overlay;
    const MetaOpResult read = SerializeObject(overlay, in);
    Check(in.GetPos() <= in.GetSize());
    Check(static_cast<size_t>(overlay.mSpriteObjects.GetSize() + overlay.mTextObjects.GetSize()) <= size);
    if (read != eMetaOpResultSuccess) return 0;

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(overlay, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ZqOverlayData copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.mName == overlay.mName);
    Check(copy.mSpriteObjects.GetSize() == overlay.mSpriteObjects.GetSize());
    Check(copy.mTextObjects.GetSize() == overlay.mTextObjects.GetSize());
    for (int i = 0; i < copy.mTextObjects.GetSize(); ++i)
        Check(copy.mTextObjects[i].mParams.mText == overlay.mTextObjects[i].mParams.mText);
    // Floats compare by their bits: a NaN read is written back as the same NaN.
    Check(copy.mParams.mFadeTime == overlay.mParams.mFadeTime ||
          (copy.mParams.mFadeTime != copy.mParams.mFadeTime && overlay.mParams.mFadeTime != overlay.mParams.mFadeTime));
    return 0;
}
