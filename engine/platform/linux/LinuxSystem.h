#pragma once

#include <cstddef>
#include <map>
#include <string>

// System helpers of the Linux build, under the names the platform object and the storefront layer call.
// Texts come back in static buffers of their own; each call overwrites the previous result. Main thread
// only, except the shared game data, which takes a file lock and may be used from several processes.

// $XDG_CACHE_HOME (when absolute) or $HOME/.cache, followed by "/Vornholm Games/".
const char* Apple_GetBundleCacheDirectory();
// "Mac: <system name>, <release>" from uname (the text callers parse keeps its historic prefix).
const char* Apple_GetOSString();
// "<model name> <family>:<model> <max clock>Ghz" from /proc/cpuinfo and cpufreq; empty parts when unknown.
const char* Apple_GetCPUString();
const char* Apple_GetGPUString();
// The first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES, LANG that is set; at most 1023 bytes
// into a buffer of 1024, always terminated; empty when none is set.
void Apple_GetSystemLanguage(char* out);
// Wall-clock milliseconds since 1970.
double Apple_GetMilliseconds();

// True when the network-test host resolves and accepts one TCP connection within two seconds.
// With VH_NETWORK=loopback in the environment it is false unless that host is "127.0.0.1"
// (LinuxSystem::SetNetworkTestHost): nothing is looked up or connected then.
bool Apple_IsNetworkAvailable();
// Opens http and https addresses in the user's browser; false for any other scheme or when the opener fails.
bool Apple_OpenURL(const char* url);
// A modal message box (title null: "Vornholm Games"); the message is shown literally. Without a display,
// and for alerts past the pacing of boxes (BoxPacing: a few within a short while), the message goes to
// the standard error stream instead.
void Apple_Alert(const char* message, const char* title);

// Data shared by all of the maker's games: one JSON object of texts, key "group:key", in
// $XDG_DATA_HOME/Vornholm Games/shared-data.json (else $HOME/.local/share/...), file mode 0600, written
// under an exclusive lock of shared-data.lock through a temporary file and a rename.
// Set answers false when nothing was stored (no folder, unreadable or damaged file, failed write, or a
// key or value beyond the limits of LinuxSystem::GlobalDataSet). Values are kept whole, never cut.
bool Apple_GlobalData_Set(const char* group, const char* key, const char* value);
bool Apple_GlobalData_Set_Int(const char* group, const char* key, int value);
// Copies the whole text (at most 1023 bytes, terminated: out holds 1024) and answers true; false and out
// untouched when the key is not set or its value is longer than out can hold.
bool Apple_GlobalData_Get(const char* group, const char* key, char* out);

namespace LinuxSystem {
// The shared data's limits: the stored key ("group:key") and the value, in bytes.
constexpr size_t kSharedKeyMax = 2047;
constexpr size_t kSharedValueMax = 1023;
// The file itself, shared by every game of the maker and rewritten whole on each change: at most this
// many keys and bytes.
constexpr size_t kSharedKeysMax = 1024;
constexpr size_t kSharedFileMax = 256 * 1024;
// The shared data by byte strings: Set refuses (false) a key or value beyond the limits or holding a zero
// byte, and a change that would leave the file past its limits (one line on the error stream when such
// refusals begin; a change stored ends them); otherwise it stores the value whole. Get
// answers the whole stored value.
bool GlobalDataSet(const std::string& group, const std::string& key, const std::string& value);
bool GlobalDataGet(const std::string& group, const std::string& key, std::string& value);
// The host and port the network test connects to (default: the maker's web server, port 443).
void SetNetworkTestHost(const char* host, int port);
// One TCP connection to host:port within timeoutMs; false when the name does not resolve or no address accepts.
bool CanConnect(const char* host, int port, int timeoutMs);
// The longest address the platform opens: a game's script names it, so it may not carry much data.
constexpr size_t kMaxOpenedAddress = 2048;
// Whether url is an https address the system may open: "https://" (scheme letters in any case) and a
// host, at most kMaxOpenedAddress bytes, no space or control character.
bool IsWebAddress(const char* url);
// The folder of the shared game data; empty: the default above. Tests point it at a scratch folder.
void SetSharedDataFolder(const char* folder);
// Two-call copy of a dialog text: with out null, *size becomes the text's length + 1; with out given,
// at most *size - 1 bytes are copied and out is terminated. Nothing happens without size or with
// *size < 1 when out is given.
void CopyDialogText(const char* text, char* out, int* size);

// A flat JSON object of texts (UTF-8 kept as it is). Parsing an empty text gives no entries; anything but
// such an object fails.
bool ParseTextObject(const std::string& text, std::map<std::string, std::string>& values);
std::string WriteTextObject(const std::map<std::string, std::string>& values);
// Writes text to path through a temporary file beside it and a rename, file mode 0600.
bool ReplaceFile(const std::string& path, const std::string& text);
std::string ReadWholeFile(const std::string& path);
// Why the folder at path (absolute) cannot be used or made, as the system says it: the reason of the first
// part of the path that is not a folder, or of the missing one whose parent takes no new entry ("Not a
// directory", "Read-only file system", "Permission denied"), or of the folder itself when it takes no file.
// Empty when nothing on the path says why. Only looks: nothing is made.
std::string WhyNoFolder(const std::string& path);
}  // namespace LinuxSystem
