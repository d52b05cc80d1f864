// Reads arbitrary bytes as a ".locreg" meta stream into a localization registry. Damaged input must give a
// failed read, never a crash or a hang; a registry that reads must hold mirrored maps within indices 0-23,
// and registering and reading flag text over it must keep it so.
#include <cstddef>
#include <cstdint>

#include "localization/LocalizationRegistry.h"
#include "localization/LocalizeInfo.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartPropertySetReading();
    (void)ready;
    MetaStream in;
    if (!AttachInput(in, "fuzz.locreg", data, size)) return 0;
    LocalizationRegistry registry;
    registry.Register(Symbol("present"));
    const MetaOpResult result =
        PerformMetaOperation(&registry, MetaClassDescription_Typed<LocalizationRegistry>::GetMetaClassDescription(),
                             nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    Check(in.GetPos() <= in.GetSize());
    Check(registry.IsConsistent());
    if (result != eMetaOpResultSuccess) Check(registry.mFlagIndexMap.empty());
    registry.Register(Symbol("added"));
    Check(registry.IsConsistent());
    LocalizeInfo info;
    info.FromText(registry, "english;added;", ';');
    LocalizationRegistry target;
    info.Translate(registry, target, true);
    Check(target.IsConsistent());
    return 0;
}
