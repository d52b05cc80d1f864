#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "font/Font.h"
#include "foundation/text/Symbol.h"
#include "reflection/EnumBase.h"

// The font tool's settings. So far only the value types it names in stored data.
class FontTool {
public:
    // The language set that keys the font configurations of a font.
    struct EnumLanguageSet : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"FontTool::EnumLanguageSet"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
        friend bool operator<(const EnumLanguageSet& a, const EnumLanguageSet& b) { return a.mVal < b.mVal; }
        friend bool operator==(const EnumLanguageSet& a, const EnumLanguageSet& b) { return a.mVal == b.mVal; }
    };
};

// One font configuration of the font tool: where a font built with the parameters goes, under which name.
// The engine reads none of it; the first two fields are kept (and copied) but not described, so not stored.
struct FontConfig {
    static constexpr char kMetaTypeName[] = "FontConfig";
    bool mbUnlisted = true;
    Symbol mUnlisted;
    Symbol mExportLocation;
    Symbol mExportName;
    Font::FontCreateParam mCreateParams;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The font configurations of each language set. Registered at start-up; its value type and the record are
// described on the way.
using FontConfigsByLanguageSet = Map<FontTool::EnumLanguageSet, DCArray<FontConfig>>;
