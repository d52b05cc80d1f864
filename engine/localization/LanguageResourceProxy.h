#pragma once

#include "foundation/text/String.h"

// Language resources reached by id. So far only the pair of texts that a modified resource keeps; the
// proxy itself comes with the localization subsystem.
class LanguageResourceProxy {
public:
    static constexpr char kMetaTypeName[] = "LanguageResourceProxy";

    // Two texts, empty by default. Described with its size and lifecycle, no members.
    struct ModRes {
        static constexpr char kMetaTypeName[] = "LanguageResourceProxy::ModRes";

        String mText1;
        String mText2;
    };
};
