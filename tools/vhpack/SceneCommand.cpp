// vhpack scene and vhpack prefs. scene: the smallest scene a game can open and draw, one camera agent that makes itself the scene's
// view camera, written by the engine's own scene and property-set code and meta stream, beside the camera
// module's set that the agent's record names as its class; with a caption, also a styled-text agent in
// front of the camera, beside the styled-text module's set; with a sun, a shadow light and the scene's own
// agent turning its after effects on, beside the scene module's set. prefs: a game's own preferences file, whose keys the
// engine moves into its preferences at start-up.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "StoredObjectFile.h"
#include "VhpackTool.h"
#include "foundation/EngineConstants.h"
#include "font/Font.h"
#include "font/RenderObject_Text2.h"
#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "mesh/D3DMesh.h"
#include "mesh/Light.h"
#include "mesh/LightType.h"
#include "mesh/Renderable.h"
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
// with a one-unit shadow, low in the picture of the camera at the origin (which looks along +z). It draws after
// the scene's post effects, as an overlay does, so a vignette or tone curve never tints the text.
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
    props.SetKeyValue<bool>(Symbol("Text Render After Post-Effects"), true);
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

// "X,Y,Z", three decimal numbers.
bool ParsePosition(const std::string& text, Vector3& at) {
    float v[3];
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        v[i] = std::strtof(p, &end);
        if (end == p || !std::isfinite(v[i])) return false;
        p = end;
        if (i < 2 && *p++ != ',') return false;
    }
    if (*p != '\0') return false;
    at = Vector3(v[0], v[1], v[2]);
    return true;
}

// One placed agent of the options: "AGENT@X,Y,Z" (a light) or "AGENT=MESH@X,Y,Z" (a mesh, MESH a bare
// ".d3dmesh" name).
struct PlacedAgent {
    std::string mName;
    std::string mMesh;
    Vector3 mAt;
};
bool ParsePlaced(const std::string& text, bool mesh, PlacedAgent& out) {
    const size_t at = text.rfind('@');
    if (at == std::string::npos || !ParsePosition(text.substr(at + 1), out.mAt)) return false;
    std::string head = text.substr(0, at);
    if (mesh) {
        const size_t equals = head.find('=');
        if (equals == std::string::npos) return false;
        out.mMesh = head.substr(equals + 1);
        head = head.substr(0, equals);
        const std::string ext = ".d3dmesh";
        if (!PlainName(out.mMesh) || out.mMesh.size() <= ext.size() ||
            out.mMesh.compare(out.mMesh.size() - ext.size(), ext.size(), ext) != 0)
            return false;
    }
    out.mName = head;
    return PlainName(out.mName);
}

// "AGENT@X,Y,Z>X,Y,Z": a light at the first point shining towards the second (a different point).
bool ParseAimed(const std::string& text, PlacedAgent& out, Vector3& target) {
    const size_t aim = text.rfind('>');
    if (aim == std::string::npos || !ParsePosition(text.substr(aim + 1), target)) return false;
    if (!ParsePlaced(text.substr(0, aim), false, out)) return false;
    return (target - out.mAt).Length() > 1e-4f;
}

// The rotation that turns the agent's forward axis (+z) to `direction` (of length 1).
Quaternion Facing(const Vector3& direction) {
    const Vector3 forward(0.0f, 0.0f, 1.0f);
    const float cosine = std::max(-1.0f, std::min(1.0f, forward.Dot(direction)));
    Vector3 axis = forward.Cross(direction);
    if (axis.Length() < 1e-6f) axis = Vector3(0.0f, 1.0f, 0.0f);  // straight ahead or straight back
    axis = axis * (1.0f / axis.Length());
    const float angle = std::acos(cosine);
    const Quaternion turn(axis, angle);
    // Whichever sense of the angle the rotation takes, the one that lands on the direction is kept.
    return (forward * turn - direction).Length() < 1e-3f ? turn : Quaternion(axis, -angle);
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
    std::vector<PlacedAgent> meshes, lights, suns;
    std::vector<Vector3> sunTargets;
    std::vector<std::string> casters;
    for (const auto& [option, value] : arguments.mOptions) {
        if (option == "--cast-shadow") {
            if (!PlainName(value)) return Refuse("scene", "--cast-shadow takes the bare name of a mesh agent");
            casters.push_back(value);
            continue;
        }
        if (option == "--sun") {
            PlacedAgent sun;
            Vector3 target;
            if (!ParseAimed(value, sun, target))
                return Refuse("scene", "--sun takes AGENT@X,Y,Z>X,Y,Z (a bare name, two different points)");
            suns.push_back(sun);
            sunTargets.push_back(target);
            continue;
        }
        const bool mesh = option == "--mesh";
        if (!mesh && option != "--point-light") continue;
        PlacedAgent placed;
        if (!ParsePlaced(value, mesh, placed))
            return Refuse("scene", mesh ? "--mesh takes AGENT=MESH.d3dmesh@X,Y,Z (bare names, three numbers)"
                                        : "--point-light takes AGENT@X,Y,Z (a bare name, three numbers)");
        (mesh ? meshes : lights).push_back(placed);
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Fail("%s: not a folder", Printable(folder).c_str());

    const CacheServices services;
    int result = kExitOk;
    {  // everything that holds handles ends before the cache
        Handle<PropertySet> module, renderable, light;
        PropertySet* moduleSet = ModuleSet(kCameraPropName, &Camera::CreateModuleProps, module);
        if (moduleSet == nullptr) return Fail("the camera module's set could not be made");
        PropertySet* renderableSet = nullptr;
        PropertySet* lightSet = nullptr;
        if (!meshes.empty() &&
            (renderableSet = ModuleSet(kRenderablePropName, &Renderable::CreateModuleProps, renderable)) == nullptr)
            return Fail("the renderable module's set could not be made");
        if ((!lights.empty() || !suns.empty()) &&
            (lightSet = ModuleSet(kLightPropName, &Light::CreateModuleProps, light)) == nullptr)
            return Fail("the light module's set could not be made");

        Scene scene;
        scene.mName = String(name.c_str());
        Scene::AgentInfo* record = scene.AddAgent(String(camera.c_str()), module);
        // Set up, the camera pushes itself onto the scene's camera layer: the scene's view camera.
        record->mAgentSceneProps.SetKeyValue<bool>(Symbol("Camera Push"), true);
        // A new agent record at `at`; null when the name is taken.
        auto add = [&](const std::string& agent, const Handle<PropertySet>& kind, const Vector3& at) -> Scene::AgentInfo* {
            if (scene.FindAgentInfo(Symbol(agent.c_str())) != nullptr) return nullptr;
            return scene.AddAgent(String(agent.c_str()), kind, at, Quaternion(), false, false, Map<String, String>());
        };
        for (const PlacedAgent& mesh : meshes) {
            Scene::AgentInfo* agent = add(mesh.mName, renderable, mesh.mAt);
            if (agent == nullptr) return Refuse("scene", "two agents have one name");
            Handle<D3DMesh> handle;
            handle = Symbol(mesh.mMesh.c_str());
            agent->mAgentSceneProps.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), handle);
        }
        for (const PlacedAgent& lamp : lights) {
            Scene::AgentInfo* agent = add(lamp.mName, light, lamp.mAt);
            if (agent == nullptr) return Refuse("scene", "two agents have one name");
            // White, full strength within 1 unit, fading out at 12.
            agent->mAgentSceneProps.SetKeyValue<Color>(Symbol("Light Color"), Color(1.0f, 1.0f, 1.0f, 1.0f));
            agent->mAgentSceneProps.SetKeyValue<float>(Symbol("Light Min Distance"), 1.0f);
            agent->mAgentSceneProps.SetKeyValue<float>(Symbol("Light Max Distance"), 12.0f);
        }

        for (size_t i = 0; i < suns.size(); ++i) {
            const Vector3 offset = sunTargets[i] - suns[i].mAt;
            const Vector3 direction = offset * (1.0f / offset.Length());
            if (scene.FindAgentInfo(Symbol(suns[i].mName.c_str())) != nullptr)
                return Refuse("scene", "two agents have one name");
            Scene::AgentInfo* agent = scene.AddAgent(String(suns[i].mName.c_str()), light, suns[i].mAt,
                                                     Facing(direction), false, false, Map<String, String>());
            agent->mAgentSceneProps.SetKeyValue<Color>(Symbol("Light Color"), Color(1.0f, 1.0f, 1.0f, 1.0f));
            agent->mAgentSceneProps.SetKeyValue<LightType>(Symbol("Light Type"), LightType{3});  // Directional shadows
        }
        for (const std::string& caster : casters) {
            bool found = false;
            for (const PlacedAgent& mesh : meshes) found = found || mesh.mName == caster;
            Scene::AgentInfo* agent = found ? scene.FindAgentInfo(Symbol(caster.c_str())) : nullptr;
            if (agent == nullptr) return Refuse("scene", "--cast-shadow names an agent that no --mesh makes");
            agent->mAgentSceneProps.SetKeyValue<bool>(Symbol("Cast Shadow"), true);
        }
        // Shadows are drawn on the after-effect path, which the scene's own agent turns on.
        Handle<PropertySet> sceneModule;
        PropertySet* sceneModuleSet = nullptr;
        if (!suns.empty()) {
            if (scene.FindAgentInfo(Symbol(name.c_str())) != nullptr)
                return Refuse("scene", "two agents have one name");
            sceneModuleSet = ModuleSet(kScenePropName, &Scene::CreateModuleProps, sceneModule);
            if (sceneModuleSet == nullptr) return Fail("the scene module's set could not be made");
            Scene::AgentInfo* own = scene.AddAgent(String(name.c_str()), sceneModule);
            own->mAgentSceneProps.SetKeyValue<bool>(Symbol("After Effects Enabled"), true);
        }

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
        auto write = [&](const String& file, PropertySet* set) {
            if (result != kExitOk || set == nullptr) return;
            const std::string path = folder + "/" + std::string(file.c_str());
            if (!WriteSceneObject(path, *set)) result = Fail("%s: could not be written", Printable(path).c_str());
        };
        write(kCameraPropName, moduleSet);
        write(kRenderablePropName, renderableSet);
        write(kLightPropName, lightSet);
        write(kText2PropName, textModuleSet);
        write(kScenePropName, sceneModuleSet);
        if (result == kExitOk && !WriteSceneObject(scenePath, scene))
            result = Fail("%s: could not be written", Printable(scenePath).c_str());
    }
    return result;
}

}  // namespace vhpack
