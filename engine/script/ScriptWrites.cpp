#include "script/ScriptWrites.h"

#include <string_view>

#include "reflection/Console.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/StartupFiles.h"

namespace {

bool Refused(const char* function, const String& name, const char* why) {
    // Printing clears the console's tags: the script's error is set after the line.
    Console_Printf("%s: refused \"%.120s\": %s\n", function, name.c_str(), why);
    ConsoleBase::SetTags(0, "ScriptError");
    return true;
}

bool RefuseSymbol(const char* function, const Symbol& symbol, const String& name) {
    if (ResourceConcreteLocation::IsEngineFileSymbol(symbol)) return Refused(function, name, "the engine's own file");
    if (StartupFiles::IsStartupFileSymbol(symbol))
        return Refused(function, name, "a file start-up reads; scripts do not write it");
    return false;
}

}  // namespace

bool ScriptWrites::RefuseName(const char* function, const String& name) {
    // A folder's lookup stops at a NUL: such a name would reach the file of the shorter text.
    if (std::string_view(name.data(), name.size()).find('\0') != std::string_view::npos)
        return Refused(function, name, "the name holds a NUL");
    if (ResourceConcreteLocation::IsEngineFileName(name)) return Refused(function, name, "the engine's own file");
    if (StartupFiles::IsStartupFileName(name)) return Refused(function, name, StartupFiles::RefusalReason(name));
    return false;
}

bool ScriptWrites::MayWrite(const char* function, ResourceConcreteLocation* location, const String& name) {
    if (location == nullptr || !ResourceFolderRoots::MayScriptWrite(location))
        return !Refused(function, name, "scripts write only in the user's folders");
    return MayTakeName(function, *location, name);
}

bool ScriptWrites::MayTakeName(const char* function, ResourceConcreteLocation& location, const String& name) {
    if (RefuseName(function, name)) return false;
    const Symbol symbol(name);
    bool mayTake = location.MayTakeName(name);
    if (mayTake) {
        // The file found first by the symbol, wherever it lies, is the one a new file of this name would hide.
        if (Ptr<ResourceConcreteLocation> first = ResourceFinder::LocateResource(symbol))
            mayTake = ResourceConcreteLocation::MayTakeNameHeldAs(name, first->GetResourceName(symbol));
    }
    return mayTake || !Refused(function, name, "the name would reach a file of another name");
}

bool ScriptWrites::MayWriteThrough(const char* function, HandleObjectInfo* info, const String& text) {
    if (info == nullptr) return false;
    if (!info->GetLocation()) info->RefreshLocation();
    const Ptr<ResourceConcreteLocation> location = info->GetLocation();
    const String held = location ? location->GetResourceName(info->mObjectName) : String();
    const String& shown = !text.empty() ? text : held;
    if (RefuseSymbol(function, info->mObjectName, shown)) return false;
    if (!text.empty() && RefuseName(function, text)) return false;
    if (!held.empty() && RefuseName(function, held)) return false;
    if (!location) return true;
    if (!ResourceFolderRoots::MayScriptWrite(location.get()))
        return !Refused(function, shown, "scripts write only in the user's folders");
    if (!text.empty() && !held.empty() && !ResourceConcreteLocation::MayTakeNameHeldAs(text, held))
        return !Refused(function, text, "the name would reach a file of another name");
    return true;
}
