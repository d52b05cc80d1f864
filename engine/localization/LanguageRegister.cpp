#include "localization/LanguageRegister.h"

#include "reflection/Console.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"

constinit const Symbol LanguageRegister::msSystemRegisterKey("Language Register Name");

bool IsBareResourceName(const String& name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

Handle<LanguageRegister> GetLanguageRegister() {
    // Builds the description (and so makes "lanreg" known) on first use.
    MetaClassDescription_Typed<LanguageRegister>::GetMetaClassDescription();
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return Handle<LanguageRegister>();
    String name;
    if (const String* held = prefs->GetKeyValuePtr<String>(LanguageRegister::msSystemRegisterKey)) name = *held;
    if (!IsBareResourceName(name)) {
        Console_Printf("Language register name '%s' is not a bare resource name: no register is used\n",
                       name.c_str());
        return Handle<LanguageRegister>();
    }
    Handle<LanguageRegister> handle;
    handle = ResourceAddress(name);
    return handle;
}
