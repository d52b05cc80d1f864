#pragma once

#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"

// One wave of a dialog sound bank: its length and the file that holds it.
struct SoundBankWaveMapEntry {
    static constexpr char kMetaTypeName[] = "SoundBankWaveMapEntry";

    float fLengthSeconds = 0.0f;
    String strFileName;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The waves of one dialog sound bank (".bankwavemap"), keyed by the wave key of a dialog line (the voice
// resource's name, or the line's resource id in decimal followed by ".wav").
class SoundBankWaveMap : public RefCountObj_DebugPtr {
public:
    static constexpr char kMetaTypeName[] = "SoundBankWaveMap";

    Map<Symbol, SoundBankWaveMapEntry> mWaveMap;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // Does nothing and succeeds: a wave map keeps no name of its own.
    META_DECLARE_OPERATION(SetObjectName);
};

// Counted: the last release deletes the map.
void PtrModifyRefCount(SoundBankWaveMap* map, int delta);
