#pragma once

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/ResourceConcreteLocation.h"
#include "sound/FileName.h"

// The stand-in object of a bank of sound events (".bank"): where the bank file lies and its name. The file
// itself is never read here; the audio runtime loads banks by name and location.
class SoundEventBankDummy {
public:
    static constexpr char kMetaTypeName[] = "SoundEventBankDummy";

    Ptr<ResourceConcreteLocation> mpLocation;
    Symbol mName;

    // No members; class flags 0x04000000 and not loaded asynchronously; Load and GetVersion (1).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(Load);
    META_DECLARE_OPERATION(GetVersion);
};

// Which banks of sound events to load (".soundeventbankmap"): bank names (without ".bank") per key.
class SoundEventBankMap {
public:
    static constexpr char kMetaTypeName[] = "SoundEventBankMap";
    // The owner under which the globally loaded banks are held.
    static constexpr Symbol kGlobalBankCategory{"GLOBALLY LOADED BANKS"};

    Map<String, DCArray<String>> mBankMap;
    bool mbLoadAllBanksGlobally = false;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SetObjectName);
};

extern template class FileName<SoundEventBankDummy>;
