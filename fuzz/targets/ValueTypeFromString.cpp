// Reads arbitrary bytes as the text of the registered value types that parse text of their own: the
// enumeration wrappers, the light type, the text alignment, the phoneme key and the HDR colour. A text
// that names nothing must fail and leave the value as it was.
#include <cstddef>
#include <cstdint>

#include "acting/PhonemeKey.h"
#include "foundation/math/Color.h"
#include "foundation/text/String.h"
#include "gamelogic/NavCam.h"
#include "mesh/LightType.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaOperations.h"
#include "font/TextAlignment.h"

namespace {

template <class T>
void Read(const String& text) {
    T value;
    PerformMetaOperation(&value, eMetaOpFromString, nullptr, const_cast<String*>(&text));
}

template <class T>
void ReadEnum(const String& text, int32_t T::*field) {
    T value;
    value.*field = -12345;
    if (PerformMetaOperation(&value, eMetaOpFromString, nullptr, const_cast<String*>(&text)) !=
            eMetaOpResultSuccess &&
        value.*field != -12345) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const String text(reinterpret_cast<const char*>(data), size);
    ReadEnum(text, &NavCam::EnumMode::mVal);
    ReadEnum(text, &EnumHTextAlignmentType::mVal);
    ReadEnum(text, &LightType::mLightType);
    ReadEnum(text, &TextAlignmentType::mAlignmentType);
    Read<PhonemeKey>(text);
    Read<ColorHDR>(text);
    return 0;
}
