#include "bindings/ScriptBindings.h"

#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

// The part collections, one per binding file. Naming them here keeps each file's object in every
// program that links the engine library and calls Install.
extern LuaFunctionCollection gLuaCollectionLuaAgent;
extern LuaFunctionCollection gLuaCollectionLuaAgentTransform;
extern LuaFunctionCollection gLuaCollectionLuaAgentAttach;

// Agent properties and appearance.
extern LuaFunctionCollection gLuaCollectionLuaAgentProperties;

extern LuaFunctionCollection gLuaCollectionLuaScene;
// Rendering as a whole and overlays; shading and light groups; meshes and textures; the effect and material
// slots, which hold no functions.
extern LuaFunctionCollection gLuaCollectionLuaRender;
extern LuaFunctionCollection gLuaCollectionLuaOverlay;
extern LuaFunctionCollection gLuaCollectionLuaShader;
extern LuaFunctionCollection gLuaCollectionLuaMesh;
extern LuaFunctionCollection gLuaCollectionLuaTexture;
extern LuaFunctionCollection gLuaCollectionLuaEffect;
extern LuaFunctionCollection gLuaCollectionLuaMaterial;
// An agent's particle emitter: live particles and the spawn counter.
extern LuaFunctionCollection gLuaCollectionLuaParticle;

// Picking and screen positions (agent slot), cameras, paths, walk boxes and physics.
extern LuaFunctionCollection gLuaCollectionLuaAgentPicking;
extern LuaFunctionCollection gLuaCollectionLuaCamera;
extern LuaFunctionCollection gLuaCollectionLuaPath;
extern LuaFunctionCollection gLuaCollectionLuaWalkBoxes;
extern LuaFunctionCollection gLuaCollectionLuaPhysics;
// Chores, animations and playback controllers.
extern LuaFunctionCollection gLuaCollectionLuaChore;
extern LuaFunctionCollection gLuaCollectionLuaAnimation;
extern LuaFunctionCollection gLuaCollectionLuaPlaybackController;

// Subtitles, languages and localizations.
extern LuaFunctionCollection gLuaCollectionLuaSubtitle;
extern LuaFunctionCollection gLuaCollectionLuaLanguage;
extern LuaFunctionCollection gLuaCollectionLuaLocalization;

// Node-graph dialogs: runs, callbacks, choices and preloads; navigation, evaluation and edits; node content.
extern LuaFunctionCollection gLuaCollectionLuaDlg;
extern LuaFunctionCollection gLuaCollectionLuaDlgNavigate;
extern LuaFunctionCollection gLuaCollectionLuaDlgContent;

// Legacy dialogs: runs, waits, choices, content queries, callbacks and behaviour switches.
extern LuaFunctionCollection gLuaCollectionLuaDialog;

// Acting: agent map names, style idle switches and mood-group idles.
extern LuaFunctionCollection gLuaCollectionLuaActing;

// The mail interface of a platform without mail.
extern LuaFunctionCollection gLuaCollectionLuaMail;

// ---- HTTP requests, JSON text and the back end's documents.
extern LuaFunctionCollection gLuaCollectionLuaHttp;
// ---- End of HTTP requests, JSON text and the back end's documents.

// Synchronized file systems; credentials and cloud synchronization.
extern LuaFunctionCollection gLuaCollectionLuaSyncFs;
extern LuaFunctionCollection gLuaCollectionLuaNetworkAPI;

// ---- Text on agents and idle slot defaults.
extern LuaFunctionCollection gLuaCollectionLuaText;
extern LuaFunctionCollection gLuaCollectionLuaIdle;
// ---- End of text on agents and idle slot defaults.

// Event logs: named stored logs, script events, queries, session logs and their upload.
extern LuaFunctionCollection gLuaCollectionLuaEventLog;

const std::vector<ScriptBindings::Part>& ScriptBindings::Parts() {
    // Parts of one slot are entered in this order.
    static const std::vector<Part> parts = {
        {"LuaAgent", &gLuaCollectionLuaAgent},
        {"LuaAgent", &gLuaCollectionLuaAgentTransform},
        {"LuaAgent", &gLuaCollectionLuaAgentAttach},
        {"LuaAgent", &gLuaCollectionLuaAgentProperties},
        {"LuaAgent", &gLuaCollectionLuaAgentPicking},

        {"LuaScene", &gLuaCollectionLuaScene},
        {"LuaRender", &gLuaCollectionLuaRender},
        {"LuaOverlay", &gLuaCollectionLuaOverlay},
        {"LuaShader", &gLuaCollectionLuaShader},
        {"LuaMesh", &gLuaCollectionLuaMesh},
        {"LuaTexture", &gLuaCollectionLuaTexture},
        {"LuaEffect", &gLuaCollectionLuaEffect},
        {"LuaMaterial", &gLuaCollectionLuaMaterial},
        {"LuaParticle", &gLuaCollectionLuaParticle},

        {"LuaCamera", &gLuaCollectionLuaCamera},
        {"LuaPath", &gLuaCollectionLuaPath},
        {"LuaWalkBoxes", &gLuaCollectionLuaWalkBoxes},
        {"LuaPhysics", &gLuaCollectionLuaPhysics},
        {"LuaChore", &gLuaCollectionLuaChore},
        {"LuaAnimation", &gLuaCollectionLuaAnimation},
        {"LuaPlaybackController", &gLuaCollectionLuaPlaybackController},

        {"LuaSubtitle", &gLuaCollectionLuaSubtitle},
        {"LuaLanguage", &gLuaCollectionLuaLanguage},
        {"LuaLocalization", &gLuaCollectionLuaLocalization},

        {"LuaDlg", &gLuaCollectionLuaDlg},
        {"LuaDlg", &gLuaCollectionLuaDlgNavigate},
        {"LuaDlg", &gLuaCollectionLuaDlgContent},

        {"LuaDialog", &gLuaCollectionLuaDialog},
        {"LuaActing", &gLuaCollectionLuaActing},
        {"LuaMail", &gLuaCollectionLuaMail},
        {"LuaSyncFs", &gLuaCollectionLuaSyncFs},
        {"LuaNetworkAPI", &gLuaCollectionLuaNetworkAPI},

        // ---- Text on agents and idle slot defaults.
        {"LuaText", &gLuaCollectionLuaText},
        {"LuaIdle", &gLuaCollectionLuaIdle},
        // ---- End of text on agents and idle slot defaults.

        {"LuaEventLog", &gLuaCollectionLuaEventLog},
        // ---- HTTP requests, JSON text and the back end's documents.
        {"LuaHttp", &gLuaCollectionLuaHttp},
        // ---- End of HTTP requests, JSON text and the back end's documents.
    };
    return parts;
}

void ScriptBindings::Install() {
    for (const Part& part : Parts()) ScriptManager::InstallCollection(part.mpSlot, part.mpCollection);
}
