// vhpack scene and vhpack prefs. scene: the smallest scene a game can open and draw, one camera agent that makes itself the scene's
// view camera, written by the engine's own scene and property-set code and meta stream, beside the camera
// module's set that the agent's record names as its class; with a caption, also a styled-text agent in
// front of the camera, beside the styled-text module's set. prefs: a game's own preferences file, whose keys the
// engine moves into its preferences at start-up.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "StoredObjectFile.h"
#include "VhpackTool.h"
#include "foundation/EngineConstants.h"
#include "font/Font.h"
#include "font/RenderObject_Text2.h"
#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "stream/MetaStream.h"

namespace vhpack {

namespace {

// Both serialization phases of `object` into the file `path` (replaced only when whole).
template <class T>
bool WriteSceneObject(const std::string& path, T& object) {
    return WriteStoredObjectFile(path, object);
}

// A module's defaults, caught from its writer into the cached set the record's class names.
PropertySet* gModuleTarget = nullptr;
void CatchDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gModuleTarget != nullptr) *gModuleTarget = defaults;
}

// The set named `name` in the cache, filled with the defaults that `write` hands to the module writer; null
// when it cannot be made.
PropertySet* ModuleSet(const String& name, void (*write)(const Ptr<ResourceConcreteLocation>&),
                       Handle<PropertySet>& handle) {
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    handle = Handle<PropertySet>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type));
    PropertySet* set = PropertySet::ResolveParent(handle);
    if (set == nullptr) return nullptr;
    const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
    AgentModules::spGenerateProps = &CatchDefaults;
    gModuleTarget = set;
    write(nullptr);
    gModuleTarget = nullptr;
    AgentModules::spGenerateProps = saved;
    return set;
}

// The caption's own settings over the module's defaults: centred, in the default font, four times its size,
// with a one-unit shadow, low in the picture of the camera at the origin (which looks along +z).
void SetCaption(PropertySet& props, const std::string& text) {
    props.SetKeyValue<String>(Symbol("Text String"), String(text.c_str()));
    Handle<Font> font;
    font.SetObject(ResourceAddress(String("default.font")), MetaClassDescription_Typed<Font>::GetMetaClassDescription());
    props.SetKeyValue<Handle<Font>>(Symbol("Text Font"), font);
    EnumHTextAlignmentType centred;
    centred.mVal = 2;
    props.SetKeyValue<EnumHTextAlignmentType>(Symbol("Text Alignment Horizontal"), centred);
    props.SetKeyValue<float>(Symbol("Text Scale"), 4.0f);
    props.SetKeyValue<float>(Symbol("Text Shadow Height"), 1.0f);
}

bool PlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// "R,G,B", each a whole number 0..255.
bool ParseColor(const std::string& text, int rgb[3]) {
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        if (value > 255 || end - p > 3) return false;
        rgb[i] = static_cast<int>(value);
        p = end;
        if (i < 2 && *p++ != ',') return false;
    }
    return *p == '\0';
}

// Handles that name resources need the object cache; nothing is loaded. Every object the command added to
// the cache is unloaded and removed with it.
struct CacheServices {
    CacheServices() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    ~CacheServices() {
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                info->mLockCount = 0;
                info->LockAsNotUnloadable(false);
                info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
                info->Unload();
                return static_cast<int>(HandleObjectInfoCache::eVisitRemoveContinue);
            },
            nullptr);
        HandleObjectInfoCache::Destroy();
    }
};

}  // namespace

int RunPrefs(const Arguments& arguments) {
    const std::string& out = arguments.mOperands[0];
    const std::string* background = arguments.Value("--background-color");
    int rgb[3] = {0, 0, 0};
    if (background != nullptr && !ParseColor(*background, rgb))
        return Refuse("prefs", "--background-color takes R,G,B, each a whole number from 0 to 255");
    const CacheServices services;
    PropertySet prefs;
    // Exact in eight bits: the window shows these bytes.
    if (background != nullptr)
        prefs.SetKeyValue(Symbol("Background Color"), Color(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f));
    if (!WriteSceneObject(out, prefs)) return Fail("%s: could not be written", Printable(out).c_str());
    return kExitOk;
}

int RunScene(const Arguments& arguments) {
    const std::string& folder = arguments.mOperands[0];
    const std::string& name = arguments.mOperands[1];
    const std::string* cameraOption = arguments.Value("--camera");
    const std::string* caption = arguments.Value("--caption");
    const std::string camera = cameraOption != nullptr ? *cameraOption : "cam_" + name;
    if (!PlainName(name)) return Refuse("scene", "NAME must be a bare name (no folder separator)");
    if (!PlainName(camera)) return Refuse("scene", "AGENT must be a bare name");
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Fail("%s: not a folder", Printable(folder).c_str());

    const CacheServices services;
    int result = kExitOk;
    {  // everything that holds handles ends before the cache
        Handle<PropertySet> module;
        PropertySet* moduleSet = ModuleSet(kCameraPropName, &Camera::CreateModuleProps, module);
        if (moduleSet == nullptr) return Fail("the camera module's set could not be made");

        Scene scene;
        scene.mName = String(name.c_str());
        Scene::AgentInfo* record = scene.AddAgent(String(camera.c_str()), module);
        // Set up, the camera pushes itself onto the scene's camera layer: the scene's view camera.
        record->mAgentSceneProps.SetKeyValue<bool>(Symbol("Camera Push"), true);

        Handle<PropertySet> textModule;
        PropertySet* textModuleSet = nullptr;
        if (caption != nullptr) {
            textModuleSet = ModuleSet(kText2PropName, &Text2::CreateModuleProps, textModule);
            if (textModuleSet == nullptr) return Fail("the styled-text module's set could not be made");
            const std::string agent = "caption_" + name;
            Scene::AgentInfo* text = scene.AddAgent(String(agent.c_str()), textModule, Vector3(0.0f, -1.5f, 5.0f),
                                                    Quaternion(), false, false, Map<String, String>());
            SetCaption(text->mAgentSceneProps, *caption);
        }

        const std::string scenePath = folder + "/" + name + ".scene";
        const std::string modulePath = folder + "/" + std::string(kCameraPropName.c_str());
        const std::string textModulePath = folder + "/" + std::string(kText2PropName.c_str());
        if (!WriteSceneObject(modulePath, *moduleSet)) result = Fail("%s: could not be written", Printable(modulePath).c_str());
        else if (textModuleSet != nullptr && !WriteSceneObject(textModulePath, *textModuleSet))
            result = Fail("%s: could not be written", Printable(textModulePath).c_str());
        else if (!WriteSceneObject(scenePath, scene)) result = Fail("%s: could not be written", Printable(scenePath).c_str());
    }
    return result;
}

}  // namespace vhpack
