#include "platform/sdl/ShellHelpers.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bindings/ScriptBindings.h"
#include "core/BuildInfo.h"
#include "core/GameWindow.h"
#include "dialog/runtime/DlgManager.h"
#include "platform/VHPlatform.h"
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

// Runs a box with the pointer released and shown, then restores the pointer as it was.
DialogAnswer RunBox(const DialogRequest& request) {
    const bool video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    SDL_bool relative = SDL_FALSE;
    int cursor = SDL_ENABLE;
    if (video) {
        relative = SDL_GetRelativeMouseMode();
        cursor = SDL_ShowCursor(SDL_QUERY);
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_ShowCursor(SDL_ENABLE);
    }
    // The text box takes the game out of full screen and minimizes it while the box is up.
    SDL_Window* game = video ? Application_SDL::GetWindow() : nullptr;
    const bool leftFullScreen = !request.signIn && game != nullptr && Application_SDL::IsFullScreen();
    if (leftFullScreen) {
        SDL_SetWindowFullscreen(game, 0);
        SDL_MinimizeWindow(game);
    }
    DialogAnswer answer = sProvider->Run(request);
    if (leftFullScreen) SDL_SetWindowFullscreen(game, SDL_WINDOW_FULLSCREEN);
    if (game != nullptr) SDL_RestoreWindow(game);
    if (!answer.ok) answer = DialogAnswer();  // a cancelled box answers nothing
    if (video) {
        SDL_SetRelativeMouseMode(relative);
        SDL_ShowCursor(cursor);
    }
    return answer;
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

void Mac_OpenAuthDialog(const char* user, const char* message, bool showVerify) {
    sAuth = DialogAnswer();
    DialogRequest request;
    request.signIn = true;
    request.user = user != nullptr ? user : "";
    request.message = message != nullptr ? message : "";
    request.showVerify = showVerify;
    sAuth = RunBox(request);
}

bool Mac_AuthDialogReady() { return true; }
bool Mac_AuthDialogSuccess() { return sAuth.ok; }
void Mac_AuthUsername(char* out, int* size) { LinuxSystem::CopyDialogText(sAuth.username.c_str(), out, size); }
void Mac_AuthPassword(char* out, int* size) { LinuxSystem::CopyDialogText(sAuth.password.c_str(), out, size); }
void Mac_AuthVerifyPassword(char* out, int* size) {
    LinuxSystem::CopyDialogText(sAuth.passwordVerify.c_str(), out, size);
}

void Mac_OpenGenericDialog(const char* text, const char* message) {
    sGeneric = DialogAnswer();
    DialogRequest request;
    request.signIn = false;
    request.user = text != nullptr ? text : "";
    request.message = message != nullptr ? message : "";
    sGeneric = RunBox(request);
}

bool Mac_GenericDialogReady() { return true; }
bool Mac_GenericDialogSuccess() { return sGeneric.ok; }
void Mac_GenericValue(char* out, int* size) { LinuxSystem::CopyDialogText(sGeneric.username.c_str(), out, size); }

void SetDialogProvider(DialogProvider* provider) { sProvider = provider != nullptr ? provider : &sShipped; }

void Shell_InstallEngineServices() {
    VHPlatform::spCreatePlatform = &Platform_Linux::Create;
    GameWindow::spCreatePlatformWindow = &GameWindow_Linux::Create;
    ScriptManagerRuntime::Install();
    ScriptBindings::Install();
    DlgManager::InstallEngineHooks();
    RenderShadowMaps::Install();
}
