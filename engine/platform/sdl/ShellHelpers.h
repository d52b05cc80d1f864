#pragma once

#include <string>

// The shell-side system helpers of the Linux build: the game-data folder, the build version and the two
// modal dialogs (sign-in box and text box) that the script bindings open and read. Main thread only.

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

void Mac_OpenAuthDialog(const char* user, const char* message, bool showVerify);
bool Mac_AuthDialogReady();
bool Mac_AuthDialogSuccess();
// Two-call copies: with out null, *size becomes the text's length + 1; with out given, at most *size - 1
// bytes are copied and out is terminated.
void Mac_AuthUsername(char* out, int* size);
void Mac_AuthPassword(char* out, int* size);
void Mac_AuthVerifyPassword(char* out, int* size);
void Mac_OpenGenericDialog(const char* text, const char* message);
bool Mac_GenericDialogReady();
bool Mac_GenericDialogSuccess();
void Mac_GenericValue(char* out, int* size);

// What runs a dialog and answers its fields. The shipped provider is a small modal window of the shell
// (core/DialogBox_SDL.h); tests script one.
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
    virtual DialogAnswer Run(const DialogRequest& request) = 0;
};
// Installs a provider (null: the shipped one); the caller keeps it alive while installed.
void SetDialogProvider(DialogProvider* provider);
