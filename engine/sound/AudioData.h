#pragma once

#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// An older audio record: a file name and its length.
class AudioData {
public:
    static constexpr char kMetaTypeName[] = "AudioData";

    String mFilename;
    float mLength = 0.0f;  // seconds

    // Members mFilename and mLength.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
