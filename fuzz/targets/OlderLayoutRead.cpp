// Reads arbitrary bytes as an object of an older stored layout: the input holds a version-record file
// and the object's stored bytes, and the default serialization walks the record over those bytes
// (matching, converted, missing and skipped members). Damaged input must give a result, never a crash,
// a hang or an unbounded allocation.
//
// Input: as OlderLayout.h says. A version's record is read from the first input that names it and kept,
// as in the engine.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "reflection/MetaIntrinsicOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/SerializedVersionInfo.h"
#include "OlderLayout.h"

namespace {

std::vector<uint8_t> gVers;

Ptr<DataStream> LocateCurrent(const String&) {
    if (gVers.empty()) return Ptr<DataStream>();
    return DataStreamFactory::CreateMemoryStream(Symbol("fuzz.vers"), gVers.data(), gVers.size());
}

bool Setup() {
    StartStoredForms();
    Meta::MetaConvertFrom_InitializeIntrinsics();
    SerializedVersionInfo::SetVersLocator(&LocateCurrent);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    OlderLayoutInput input;
    if (!SplitOlderLayoutInput(data, size, input)) return 0;
    gVers.assign(input.mpVers, input.mpVers + input.mVersSize);
    ReadStoredLayout(input);
    gVers.clear();
    return 0;
}
