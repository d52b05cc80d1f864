#include "platform/sdl/ShellHelpers.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bindings/ScriptBindings.h"
#include "core/BuildInfo.h"
#include "core/GameWindow.h"
#include "dialog/runtime/DlgManager.h"
#include "eventlog/session/EventLogUploader.h"
#include "eventlog/syncfs/SyncFsManager.h"
#include "net/Http.h"
#include "net/NetworkCloudSync.h"
#include "net/NetworkResourceMgr.h"
#include "net/VHGMail.h"
#include "platform/VHPlatform.h"
#include "platform/linux/BoxPacing.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/DialogBox_SDL.h"
#include "platform/sdl/GameWindow_Linux.h"
#include "platform/sdl/Platform_Linux.h"
#include "render/shadow/RenderShadowMaps.h"
#include "script/ScriptManagerRuntime.h"

namespace {

std::string sResourceFolder;

SdlDialogProvider sShipped;
DialogProvider* sProvider = &sShipped;

DialogAnswer sAuth;
DialogAnswer sGeneric;

enum class BoxKind { None, SignIn, Text };
BoxKind sOpenBox = BoxKind::None;
BoxPacing sBoxPacing;
bool sBoxRefusing = false;  // the last request was refused: one line for a run of refusals

// What a box changed for its time up, put back when it closes.
struct BoxSavedState {
    bool video = false;
    SDL_bool relative = SDL_FALSE;
    int cursor = SDL_ENABLE;
    SDL_Window* game = nullptr;
    bool leftFullScreen = false;
};
BoxSavedState sBoxSaved;

// Releases and shows the pointer; the text box takes the game out of full screen and minimizes it.
void BeginBox(bool signIn) {
    sBoxSaved = BoxSavedState();
    sBoxSaved.video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (sBoxSaved.video) {
        sBoxSaved.relative = SDL_GetRelativeMouseMode();
        sBoxSaved.cursor = SDL_ShowCursor(SDL_QUERY);
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
    }
    sBoxSaved.game = sBoxSaved.video ? Application_SDL::GetWindow() : nullptr;
    sBoxSaved.leftFullScreen = !signIn && sBoxSaved.game != nullptr && Application_SDL::IsFullScreen();
    if (sBoxSaved.leftFullScreen) {
        SDL_SetWindowFullscreen(sBoxSaved.game, 0);
        SDL_MinimizeWindow(sBoxSaved.game);
    }
}

// Keeps the answer of the box that was up and puts back what BeginBox changed.
void FinishBox(DialogAnswer answer) {
    if (!answer.ok) answer = DialogAnswer();  // a cancelled box answers nothing
    (sOpenBox == BoxKind::SignIn ? sAuth : sGeneric) = answer;
    sOpenBox = BoxKind::None;
    // The game window may have gone while the box was up.
    SDL_Window* game = sBoxSaved.video ? Application_SDL::GetWindow() : nullptr;
    if (game != nullptr && game == sBoxSaved.game) {
        if (sBoxSaved.leftFullScreen) SDL_SetWindowFullscreen(game, SDL_WINDOW_FULLSCREEN);
        SDL_RestoreWindow(game);
    }
    if (sBoxSaved.video && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_SetRelativeMouseMode(sBoxSaved.relative);
        SDL_ShowCursor(sBoxSaved.cursor);
    }
    sBoxSaved = BoxSavedState();
}

void RefuseBox(BoxKind kind, const char* why) {
    if (!sBoxRefusing) std::fprintf(stderr, "%s box refused: %s\n", kind == BoxKind::SignIn ? "Sign-in" : "Text", why);
    sBoxRefusing = true;
}

bool OpenBox(const DialogRequest& request, BoxKind kind) {
    DialogAnswer& result = kind == BoxKind::SignIn ? sAuth : sGeneric;
    if (sOpenBox != BoxKind::None) {
        // The box that is up keeps its own result coming.
        if (sOpenBox != kind) result = DialogAnswer();
        RefuseBox(kind, "another box is up");
        return false;
    }
    result = DialogAnswer();
    if (!sBoxPacing.Allow(BoxPacing::Now())) {
        RefuseBox(kind, "too many boxes in a short while");
        return false;
    }
    sBoxRefusing = false;
    BeginBox(request.signIn);
    sOpenBox = kind;
    DialogAnswer answer;
    if (sProvider->Start(request, answer)) FinishBox(answer);
    return true;
}

}  // namespace

const char* Apple_GetBundleResourceDirectory() {
    static char sPath[2048];
    if (sResourceFolder.empty()) {
        char cwd[2048];
        if (getcwd(cwd, sizeof cwd) != nullptr) sResourceFolder = cwd;
    }
    std::string folder = sResourceFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    std::snprintf(sPath, sizeof sPath, "%s", folder.c_str());
    return sPath;
}

void Apple_SetBundleResourceDirectory(const char* folder) { sResourceFolder = folder != nullptr ? folder : ""; }

void Mac_GetBuildVersion(char* out, int size) {
    if (out == nullptr || size < 1) return;
    std::snprintf(out, static_cast<size_t>(size), "%s.%s.%s-%.7s", BuildInfo::kYear, BuildInfo::kMonth, BuildInfo::kDay,
                  BuildInfo::kRevision);
}

bool Mac_OpenAuthDialog(const char* user, const char* message, bool showVerify) {
    DialogRequest request;
    request.signIn = true;
    request.user = user != nullptr ? user : "";
    request.message = message != nullptr ? message : "";
    request.showVerify = showVerify;
    return OpenBox(request, BoxKind::SignIn);
}

bool Mac_AuthDialogReady() { return sOpenBox != BoxKind::SignIn; }
bool Mac_AuthDialogSuccess() { return sOpenBox != BoxKind::SignIn && sAuth.ok; }
void Mac_AuthUsername(char* out, int* size) { LinuxSystem::CopyDialogText(sAuth.username.c_str(), out, size); }
void Mac_AuthPassword(char* out, int* size) { LinuxSystem::CopyDialogText(sAuth.password.c_str(), out, size); }
void Mac_AuthVerifyPassword(char* out, int* size) {
    LinuxSystem::CopyDialogText(sAuth.passwordVerify.c_str(), out, size);
}

bool Mac_OpenGenericDialog(const char* text, const char* message) {
    DialogRequest request;
    request.signIn = false;
    request.user = text != nullptr ? text : "";
    request.message = message != nullptr ? message : "";
    return OpenBox(request, BoxKind::Text);
}

bool Mac_GenericDialogReady() { return sOpenBox != BoxKind::Text; }
bool Mac_GenericDialogSuccess() { return sOpenBox != BoxKind::Text && sGeneric.ok; }
void Mac_GenericValue(char* out, int* size) { LinuxSystem::CopyDialogText(sGeneric.username.c_str(), out, size); }

bool Shell_DialogOpen() { return sOpenBox != BoxKind::None; }

bool Shell_DialogEvent(const SDL_Event& event) { return sOpenBox != BoxKind::None && sProvider->TakeEvent(event); }

void Shell_UpdateDialogs() {
    if (sOpenBox == BoxKind::None) return;
    DialogAnswer answer;
    if (sProvider->Poll(answer)) FinishBox(answer);
}

void Shell_CloseDialogs() {
    if (sOpenBox == BoxKind::None) return;
    sProvider->Cancel();
    FinishBox(DialogAnswer());
}

void SetDialogProvider(DialogProvider* provider) {
    Shell_CloseDialogs();
    sProvider = provider != nullptr ? provider : &sShipped;
    sBoxPacing.Reset();
    sBoxRefusing = false;
}

void Shell_InstallEngineServices() {
    VHPlatform::spCreatePlatform = &Platform_Linux::Create;
    GameWindow::spCreatePlatformWindow = &GameWindow_Linux::Create;
    ScriptManagerRuntime::Install();
    ScriptBindings::Install();
    DlgManager::InstallEngineHooks();
    Http::InstallEngineServices();
    NetworkResourceMgr::InstallEngineServices();
    EventLogUploader::InstallEngineServices();
    VHGMail::InstallEngineServices();
    NetworkCloudSync::InstallEngineServices();
    SyncFs::Manager::InstallEngineServices();
    RenderShadowMaps::Install();
}
