#include "platform/linux/LinuxSystem.h"

#include <SDL.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/linux/BoxPacing.h"

namespace {

std::string sNetworkHost = "www.vornholmgames.com";
int sNetworkPort = 443;
std::string sSharedDataFolder;

void CopyText(char* out, size_t capacity, const std::string& text) {
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string FolderFromEnv(const char* xdgName, const char* homeSuffix) {
    const char* xdg = std::getenv(xdgName);
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/Vornholm Games/";
    // A relative HOME would put the folder under whatever the working folder is: no folder then.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::string();
    return std::string(home) + homeSuffix + "/Vornholm Games/";
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- The shared-data file: one flat JSON object of texts. ---

void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct Reader {
    const std::string& s;
    size_t i = 0;
    void SkipSpace() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    bool Hex4(unsigned& v) {
        if (i + 4 > s.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    bool String(std::string& out) {
        SkipSpace();
        if (i >= s.size() || s[i] != '"') return false;
        ++i;
        while (i < s.size()) {
            const char c = s[i++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= s.size()) return false;
            const char e = s[i++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        unsigned low = 0;
                        if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
                        i += 2;
                        if (!Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return false;
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
};

// An empty or absent file is an empty object; anything but a flat object of texts fails.
bool ParseObject(const std::string& text, std::map<std::string, std::string>& values) {
    Reader r{text};
    r.SkipSpace();
    if (r.i == text.size()) return true;
    if (text[r.i] != '{') return false;
    ++r.i;
    r.SkipSpace();
    if (r.i < text.size() && text[r.i] == '}') {
        ++r.i;
    } else {
        for (;;) {
            std::string key;
            std::string value;
            if (!r.String(key)) return false;
            r.SkipSpace();
            if (r.i >= text.size() || text[r.i] != ':') return false;
            ++r.i;
            if (!r.String(value)) return false;
            values[key] = value;
            r.SkipSpace();
            if (r.i >= text.size()) return false;
            if (text[r.i] == ',') {
                ++r.i;
                continue;
            }
            if (text[r.i] != '}') return false;
            ++r.i;
            break;
        }
    }
    r.SkipSpace();
    return r.i == text.size();
}

void WriteString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;  // UTF-8 bytes stay as they are
        }
    }
    out += '"';
}

std::string SharedDataFolder() {
    if (!sSharedDataFolder.empty()) {
        std::string folder = sSharedDataFolder;
        if (folder.back() != '/') folder += '/';
        return folder;
    }
    return FolderFromEnv("XDG_DATA_HOME", "/.local/share");
}

// Creates each missing folder of path (mode 0700).
bool MakeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Holds a flock on the folder's lock file for its lifetime.
class SharedLock {
public:
    SharedLock(const std::string& folder, int operation) {
        mFd = open((folder + "shared-data.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (mFd < 0) return;
        while (flock(mFd, operation) != 0) {
            if (errno != EINTR) {
                close(mFd);
                mFd = -1;
                return;
            }
        }
    }
    ~SharedLock() {
        if (mFd >= 0) close(mFd);  // closing releases the lock
    }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;
    bool Held() const { return mFd >= 0; }

private:
    int mFd = -1;
};

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The bytes an entry takes in the written file, with the separator before it (one more than the first
// entry takes).
size_t EntrySize(const std::string& name, const std::string& value) {
    std::string text;
    WriteString(text, name);
    text += ": ";
    WriteString(text, value);
    return text.size() + 4;
}

// The shared file as this process read or wrote it last: a game that sets many values does not read and
// parse the whole file again for each while no other program changed it (a replaced file is a new inode).
struct SharedCache {
    std::mutex mLock;
    std::string mPath;
    struct stat mStatus{};
    std::map<std::string, std::string> mValues;
    size_t mSize = 0;
    bool mbValid = false;

    static bool Same(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    // The file's values (none for a missing file); false when it does not parse.
    bool Load(const std::string& path) {
        struct stat status{};
        const bool exists = stat(path.c_str(), &status) == 0;
        if (mbValid && exists && path == mPath && Same(status, mStatus)) return true;
        mbValid = false;
        mValues.clear();
        const std::string text = ReadFile(path.c_str());
        if (!ParseObject(text, mValues)) return false;
        // As this process would write it (another program may lay it out otherwise).
        mSize = LinuxSystem::WriteTextObject(mValues).size();
        if (exists) {
            mPath = path;
            mStatus = status;
            mbValid = true;
        }
        return true;
    }
    // After this process wrote the file: its values are those in memory.
    void Remember(const std::string& path) {
        mbValid = stat(path.c_str(), &mStatus) == 0;
        mPath = path;
        mSize = static_cast<size_t>(mStatus.st_size);
    }
    void Forget() { mbValid = false; }
};
SharedCache sSharedCache;

const char* Apple_GetBundleCacheDirectory() {
    static char sPath[1024];
    CopyText(sPath, sizeof sPath, FolderFromEnv("XDG_CACHE_HOME", "/.cache"));
    return sPath;
}

const char* Apple_GetOSString() {
    static char sText[1024];
    struct utsname name{};
    if (uname(&name) != 0) {
        std::snprintf(sText, sizeof sText, "Mac: %s, %s", "", "");
    } else {
        std::snprintf(sText, sizeof sText, "Mac: %s, %s", name.sysname, name.release);
    }
    return sText;
}

const char* Apple_GetCPUString() {
    static char sText[1024];
    std::string model;
    int family = 0;
    int modelNumber = 0;
    double mhz = 0.0;
    std::istringstream info(ReadFile("/proc/cpuinfo"));
    std::string line;
    while (std::getline(info, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (!model.empty()) break;  // end of the first processor's block
            continue;
        }
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        if (name == "model name" && model.empty()) model = value;
        else if (name == "cpu family") family = std::atoi(value.c_str());
        else if (name == "model") modelNumber = std::atoi(value.c_str());
        else if (name == "cpu MHz" && mhz == 0.0) mhz = std::atof(value.c_str());
    }
    const long khzMax = std::atol(ReadFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq").c_str());
    const double ghz = khzMax > 0 ? static_cast<double>(khzMax / 1000) * 0.001 : static_cast<double>(static_cast<long>(mhz)) * 0.001;
    std::snprintf(sText, sizeof sText, "%s %d:%d %4.2fGhz", model.c_str(), family, modelNumber, ghz);
    return sText;
}

const char* Apple_GetGPUString() { return ""; }

void Apple_GetSystemLanguage(char* out) {
    if (out == nullptr) return;
    out[0] = '\0';
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        std::string text(value);
        if (std::strcmp(name, "LANGUAGE") == 0) text = text.substr(0, text.find(':'));
        if (text.empty()) continue;
        CopyText(out, 1024, text);
        return;
    }
}

double Apple_GetMilliseconds() {
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

bool Apple_IsNetworkAvailable() {
    // Under the HTTP transport's loopback guard (VH_NETWORK=loopback: tests, benchmarks, fuzz replays) the
    // probe reaches nothing but a host a test named at 127.0.0.1.
    const char* network = std::getenv("VH_NETWORK");
    if (network != nullptr && std::strcmp(network, "loopback") == 0 && sNetworkHost != "127.0.0.1") return false;
    return LinuxSystem::CanConnect(sNetworkHost.c_str(), sNetworkPort, 2000);
}

bool Apple_OpenURL(const char* url) {
    if (!LinuxSystem::IsWebAddress(url)) return false;
    return SDL_OpenURL(url) == 0;
}

void Apple_Alert(const char* message, const char* title) {
    const char* caption = title != nullptr ? title : "Vornholm Games";
    const char* text = message != nullptr ? message : "";
    // The box holds the calling thread until it is answered: alerts asked for again and again go to the
    // error stream instead once the pacing refuses them.
    static BoxPacing sPacing;
    if (!sPacing.Allow(BoxPacing::Now()) ||
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
}

bool Apple_GlobalData_Set(const char* group, const char* key, const char* value) {
    if (group == nullptr || key == nullptr || value == nullptr) return false;
    return LinuxSystem::GlobalDataSet(group, key, value);
}

bool Apple_GlobalData_Set_Int(const char* group, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return Apple_GlobalData_Set(group, key, text);
}

bool Apple_GlobalData_Get(const char* group, const char* key, char* out) {
    if (group == nullptr || key == nullptr || out == nullptr) return false;
    std::string value;
    // A value the buffer cannot hold whole (written by another program) is not handed out cut.
    if (!LinuxSystem::GlobalDataGet(group, key, value) || value.size() > LinuxSystem::kSharedValueMax) return false;
    CopyText(out, LinuxSystem::kSharedValueMax + 1, value);
    return true;
}

namespace LinuxSystem {

bool GlobalDataSet(const std::string& group, const std::string& key, const std::string& value) {
    const std::string name = group + ":" + key;
    // Refused rather than stored in a form a reader would have to cut: too long, or holding a zero byte.
    if (name.size() > kSharedKeyMax || value.size() > kSharedValueMax) return false;
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return false;
    const std::string folder = SharedDataFolder();
    if (folder.empty() || !MakeFolders(folder)) return false;
    SharedLock lock(folder, LOCK_EX);
    if (!lock.Held()) return false;
    const std::string path = folder + "shared-data.json";
    std::lock_guard<std::mutex> guard(sSharedCache.mLock);
    if (!sSharedCache.Load(path)) return false;  // never overwrite what we cannot read
    std::map<std::string, std::string>& values = sSharedCache.mValues;
    // One game could otherwise fill the file every game of the maker reads and rewrites on each change. The
    // size is judged before anything is written out: the entry's own bytes against those it replaces.
    const auto existing = values.find(name);
    const bool added = existing == values.end();
    const size_t before = sSharedCache.mSize - (added ? 0 : EntrySize(name, existing->second));
    static std::atomic<bool> sReported{false};
    if ((added && values.size() >= kSharedKeysMax) || before + EntrySize(name, value) > kSharedFileMax) {
        if (!sReported.exchange(true))
            std::fprintf(stderr,
                         "Shared data: refused to store a value: the shared file keeps at most %zu keys and "
                         "%zu bytes\n",
                         kSharedKeysMax, kSharedFileMax);
        return false;
    }
    const std::string previous = added ? std::string() : existing->second;
    values[name] = value;
    if (!ReplaceFile(path, WriteTextObject(values))) {
        if (added) values.erase(name);
        else values[name] = previous;
        sSharedCache.Forget();
        return false;
    }
    sSharedCache.Remember(path);
    return true;
}

bool GlobalDataGet(const std::string& group, const std::string& key, std::string& value) {
    const std::string folder = SharedDataFolder();
    if (folder.empty()) return false;
    std::map<std::string, std::string> values;
    {
        SharedLock lock(folder, LOCK_SH);
        if (!lock.Held()) return false;
        if (!ParseObject(ReadFile((folder + "shared-data.json").c_str()), values)) return false;
    }
    const auto found = values.find(group + ":" + key);
    if (found == values.end()) return false;
    value = found->second;
    return true;
}

void SetNetworkTestHost(const char* host, int port) {
    sNetworkHost = host != nullptr ? host : "";
    sNetworkPort = port;
}

bool CanConnect(const char* host, int port, int timeoutMs) {
    if (host == nullptr || host[0] == '\0' || port <= 0 || port > 65535) return false;
    struct addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host, service.c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    for (struct addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            struct pollfd p{fd, POLLOUT, 0};
            int ready = 0;
            do {
                ready = poll(&p, 1, timeoutMs);
            } while (ready < 0 && errno == EINTR);
            int error = 0;
            socklen_t length = sizeof error;
            connected = ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return connected;
}

bool IsWebAddress(const char* url) {
    if (url == nullptr || strncasecmp(url, "https://", 8) != 0) return false;
    const size_t length = strnlen(url, kMaxOpenedAddress + 1);
    if (length > kMaxOpenedAddress || length == 8 || url[8] == '/') return false;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(url[i]) <= 0x20 || url[i] == 0x7f) return false;
    return true;
}

bool ParseTextObject(const std::string& text, std::map<std::string, std::string>& values) {
    return ParseObject(text, values);
}

std::string WriteTextObject(const std::map<std::string, std::string>& values) {
    std::string text = "{";
    bool first = true;
    for (const auto& [k, v] : values) {
        text += first ? "\n  " : ",\n  ";
        first = false;
        WriteString(text, k);
        text += ": ";
        WriteString(text, v);
    }
    text += "\n}\n";
    return text;
}

bool ReplaceFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string ReadWholeFile(const std::string& path) { return ReadFile(path.c_str()); }

void SetSharedDataFolder(const char* folder) { sSharedDataFolder = folder != nullptr ? folder : ""; }

void CopyDialogText(const char* text, char* out, int* size) {
    if (size == nullptr) return;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (out == nullptr) {
        *size = static_cast<int>(length + 1);
        return;
    }
    if (*size < 1) return;
    const size_t room = static_cast<size_t>(*size) - 1;
    const size_t n = length < room ? length : room;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
}

std::string WhyNoFolder(const std::string& path) {
    if (path.empty() || path[0] != '/') return std::string();
    // Each part from the root: the first that is no folder, or is missing, says why.
    std::string parent = "/";
    for (size_t at = 1; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) {
            const std::string part = path.substr(0, end);
            struct stat info {};
            if (stat(part.c_str(), &info) != 0) {
                if (errno != ENOENT) return std::strerror(errno);
                // Missing: could its parent take it?
                if (access(parent.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
                return std::string();
            }
            if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
            parent = part;
        }
        at = end + 1;
    }
    if (access(parent.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return std::string();
}

}  // namespace LinuxSystem
