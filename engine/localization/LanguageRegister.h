#pragma once

#include "foundation/UID.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

// A unique-id generator stored as a resource ("lanreg"): it hands out increasing ints for the production of
// localized dialogs; the game preferences name the register to use. Its stored form is the generator's own
// (the next id, int32). The engine itself never calls it.
//
// Its description is built the first time it is needed (GetLanguageRegister, or a register's own
// reflection query), not at start-up: until then the resource system does not know "lanreg".
class LanguageRegister : public UID::Generator {
public:
    static constexpr char kMetaTypeName[] = "LanguageRegister";
    // The key of the game preferences whose String value names the register resource.
    static const Symbol msSystemRegisterKey;

    LanguageRegister() = default;
    ~LanguageRegister() override = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    void* GetMetaClassObjPointer() override { return this; }

    // Extension "lanreg", the one member "Baseclass_UID::Generator".
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// The register the game preferences name (key "Language Register Name"): the empty handle without
// preferences; a handle for the empty name when the key is missing or holds no String. A name that is not a
// bare resource name ('/', '\\', ':' or a control character) gives the empty handle and a console line.
// Main thread.
Handle<LanguageRegister> GetLanguageRegister();

// Whether the text is a bare resource name: no folder or location separators ('/', '\\', ':') and no control
// characters, so that a name read from data can only name a resource, never a path.
bool IsBareResourceName(const String& name);
