#pragma once

#include <string>

// The shell-side system helpers of the Linux build: the game-data folder, the build version and the two
// dialogs (sign-in box and text box) that the script bindings open and read. Main thread only.

// The game-data folder the shell entered, with "/" appended (at most 2047 bytes); set by the executable
// at start, the working folder at the first call otherwise.
const char* Apple_GetBundleResourceDirectory();
void Apple_SetBundleResourceDirectory(const char* folder);
// What the shell hands the engine before its start-up: the maker of this build's platform object, the
// maker of its game window, the script manager as the engine's script runtime (and input's script
// interface), the script functions of the binding floor (ScriptBindings::Install) and the dialog manager's
// life cycle (started only with the newer dialog system). The executable and the tests that boot the
// engine as it does call this.
void Shell_InstallEngineServices();
// "<year>.<month>.<day>-<first 7 digits of the revision>", at most size - 1 bytes, always terminated.
void Mac_GetBuildVersion(char* out, int size);

// The sign-in and text boxes. A box does not hold the frame loop: Mac_Open*Dialog opens it and returns,
// the shell's loop hands it its events (Shell_DialogEvent) and updates it each pass (Shell_UpdateDialogs),
// and Mac_*DialogReady answers false until it has closed. At most one box is up at a time, and the boxes
// are paced (platform/linux/BoxPacing.h): a request while a box is up, or past the pacing, is refused and
// answers false; a refused box of a kind that is not up leaves that kind's result cancelled. Opening a
// box clears its kind's previous result first.
bool Mac_OpenAuthDialog(const char* user, const char* message, bool showVerify);
bool Mac_AuthDialogReady();
bool Mac_AuthDialogSuccess();
// Two-call copies: with out null, *size becomes the text's length + 1; with out given, at most *size - 1
// bytes are copied and out is terminated.
void Mac_AuthUsername(char* out, int* size);
void Mac_AuthPassword(char* out, int* size);
void Mac_AuthVerifyPassword(char* out, int* size);
bool Mac_OpenGenericDialog(const char* text, const char* message);
bool Mac_GenericDialogReady();
bool Mac_GenericDialogSuccess();
void Mac_GenericValue(char* out, int* size);

union SDL_Event;
// True while a box is up.
bool Shell_DialogOpen();
// Offers an event to the box that is up; true when the box took it (every key and text event does while
// a box is up, and the events of its own window).
bool Shell_DialogEvent(const SDL_Event& event);
// Draws the box that is up and, once it has closed, keeps its answer and gives the pointer and the game
// window back as they were.
void Shell_UpdateDialogs();
// Cancels a box that is up (the shell is ending).
void Shell_CloseDialogs();

// What runs a dialog and answers its fields. The shipped provider is a small window of the shell
// (platform/sdl/DialogBox_SDL.h) that stays up across passes of the loop; tests script one that answers at
// once.
struct DialogRequest {
    bool signIn = true;      // false: the text box
    std::string user;        // the preset user name (text box: the preset text)
    std::string message;     // empty: none
    bool showVerify = false; // sign-in box: the password-repeat field is shown
};
struct DialogAnswer {
    bool ok = false;  // the box was confirmed (Enter), not cancelled (Escape)
    std::string username;
    std::string password;
    std::string passwordVerify;
};
class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // Opens a box: true when it was answered at once (answer filled in), false while it stays up, to be
    // answered by Poll. By default the box is answered at once by Run.
    virtual bool Start(const DialogRequest& request, DialogAnswer& answer) {
        answer = Run(request);
        return true;
    }
    // A provider that answers at once.
    virtual DialogAnswer Run(const DialogRequest& request) {
        (void)request;
        return DialogAnswer();
    }
    // With a box up: offered each event (true: taken), and updated once a pass (true once it has closed,
    // with its answer); Cancel closes it at once.
    virtual bool TakeEvent(const SDL_Event& event) {
        (void)event;
        return false;
    }
    virtual bool Poll(DialogAnswer& answer) {
        (void)answer;
        return true;
    }
    virtual void Cancel() {}
};
// Installs a provider (null: the shipped one) and starts afresh: a box still up is cancelled and the
// pacing forgets the boxes shown. The caller keeps the provider alive while installed.
void SetDialogProvider(DialogProvider* provider);
