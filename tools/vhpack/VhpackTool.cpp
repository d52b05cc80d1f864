#include "VhpackTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vhpack {

namespace {

const char* gToolName = "vhpack";

void PrintLine(const char* prefix, const char* format, va_list arguments, const char* suffix = "") {
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputs(suffix, stderr);
    std::fputc('\n', stderr);
}

// The temporary file to remove when a signal stops the process (empty when there is none); a plain array,
// since the handler may only call async-signal-safe functions.
char gPendingTemporary[4096];

void RemovePendingTemporary(int signal) {
    if (gPendingTemporary[0]) unlink(gPendingTemporary);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void SetPendingTemporary(const std::string& path) {
    static bool handlersInstalled = false;
    if (!handlersInstalled) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemovePendingTemporary);
        handlersInstalled = true;
    }
    gPendingTemporary[0] = '\0';
    if (path.size() < sizeof gPendingTemporary) std::memcpy(gPendingTemporary, path.c_str(), path.size() + 1);
}

}  // namespace

void SetToolName(const char* name) {
    gToolName = name;
}

int Fail(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string prefix = std::string(gToolName) + ": ";
    PrintLine(prefix.c_str(), format, arguments);
    va_end(arguments);
    return kExitFailed;
}

int Refuse(const char* command, const char* format, ...) {
    std::fprintf(stderr, "%s %s: ", gToolName, command);
    va_list arguments;
    va_start(arguments, format);
    const std::string hint = std::string(" (see '") + gToolName + " help " + command + "')";
    PrintLine("", format, arguments, hint.c_str());
    va_end(arguments);
    return kExitUsage;
}

void Note(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string prefix = std::string(gToolName) + ": note: ";
    PrintLine(prefix.c_str(), format, arguments);
    va_end(arguments);
}

bool Arguments::Has(const char* option) const {
    return Value(option) != nullptr;
}

const std::string* Arguments::Value(const char* option) const {
    const std::string* value = nullptr;
    for (const auto& [name, given] : mOptions)
        if (name == option) value = &given;
    return value;
}

FileIdentity IdentityOf(const char* path) {
    FileIdentity identity;
    struct stat status;
    if (stat(path, &status) != 0) return identity;
    identity.mExists = true;
    identity.mIsFolder = S_ISDIR(status.st_mode);
    identity.mDevice = status.st_dev;
    identity.mInode = status.st_ino;
    return identity;
}

std::string InputFileProblem(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        return std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) return "is a folder, not a file";
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::strerror(errno);
    close(descriptor);
    return std::string();
}

std::string Printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, c == '\\' ? "\\\\" : "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown;
}

std::string ShortSize(uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

OutputFile::~OutputFile() {
    if (mTemporary.empty()) return;
    unlink(mTemporary.c_str());
    gPendingTemporary[0] = '\0';
}

bool OutputFile::Create(const std::string& path, std::string& error) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "." + name + ".vhpack-XXXXXX";
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        error = errno == ENOENT ? "no such folder" : std::strerror(errno);
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    const bool ok = fchmod(descriptor, 0666 & ~mask) == 0;
    if (!ok) error = std::strerror(errno);
    close(descriptor);
    mPath = path;
    mTemporary = pattern;
    SetPendingTemporary(mTemporary);
    return ok;
}

bool OutputFile::Commit(std::string& error, bool replace) {
    bool moved;
    if (replace) {
        moved = std::rename(mTemporary.c_str(), mPath.c_str()) == 0;
    } else {
        moved = renameat2(AT_FDCWD, mTemporary.c_str(), AT_FDCWD, mPath.c_str(), RENAME_NOREPLACE) == 0;
        // File systems that cannot rename without replacing can still refuse through a hard link.
        if (!moved && (errno == EINVAL || errno == ENOSYS) && link(mTemporary.c_str(), mPath.c_str()) == 0) {
            unlink(mTemporary.c_str());
            moved = true;
        }
    }
    if (!moved) {
        error = errno == EEXIST ? "a file of that name appeared meanwhile" : std::strerror(errno);
        return false;
    }
    mTemporary.clear();
    gPendingTemporary[0] = '\0';
    return true;
}

bool WriteWholeFile(const std::string& path, const void* bytes, size_t size, std::string& error) {
    OutputFile output;
    if (!output.Create(path, error)) return false;
    std::FILE* file = std::fopen(output.GetTemporaryPath().c_str(), "wb");
    const bool written = file && (size == 0 || std::fwrite(bytes, 1, size, file) == size);
    if ((file && std::fclose(file) != 0) || !written) {
        error = std::strerror(errno);
        return false;
    }
    return output.Commit(error);
}

}  // namespace vhpack
