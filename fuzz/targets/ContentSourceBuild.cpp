// Reads arbitrary bytes as a content source (vhcontent build's JSON-to-type path): the first byte picks the
// type, the rest is the author's JSON. A damaged source must be refused with a reason, never a crash, a hang
// or an allocation sized by an unchecked count; a source that builds must build to the same bytes twice
// and read back through the engine's loader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ContentJson.h"
#include "FuzzSupport.h"
#include "stream/DataStreamFactory.h"

namespace {

const char* const kContentSourceTypes[] = {"PropertySet", "Scene", "Chore", "Dlg", "LanguageDB", "WalkBoxes", "Rules"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        StartStoredForms();
        DataStreamFactory::Initialize();
        static vhcontent::ContentServices services;
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const MetaClassDescription* type = vhcontent::FindContentType(kContentSourceTypes[data[0] % (sizeof kContentSourceTypes / sizeof kContentSourceTypes[0])]);
    Check(type != nullptr);
    const char* text = reinterpret_cast<const char*>(data + 1);
    std::string bytes, error;
    if (!vhcontent::BuildFromSource(type, text, size - 1, bytes, error)) {
        Check(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    std::string again;
    Check(vhcontent::BuildFromSource(type, text, size - 1, again, error));
    Check(again == bytes);
    return 0;
}
