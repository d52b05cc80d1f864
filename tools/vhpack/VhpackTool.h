#pragma once

// The pieces the vhpack commands share: the exit statuses and one-line messages, a command's parsed
// arguments, the identity of the file a path names, and output files that appear under their names only
// once they are whole.
//
// Every refusal is one line on standard error that names the argument and the reason: "vhpack: PATH:
// REASON" for a file that cannot be used (exit 1), "vhpack COMMAND: REASON" for a usage error (exit 2).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vhpack {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The name messages start with ("vhpack" unless another tool that shares these pieces sets its own).
void SetToolName(const char* name);
// Prints "vhpack: TEXT" as one line on standard error; answers kExitFailed.
int Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints "vhpack COMMAND: TEXT (see 'vhpack help COMMAND')" as one line on standard error; answers
// kExitUsage.
int Refuse(const char* command, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints "vhpack: note: TEXT" as one line on standard error.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A command's arguments after the parser took out the options it knows: the operands in order, and each
// option given with its value (empty for an option that takes none).
struct Arguments {
    std::vector<std::string> mOperands;
    std::vector<std::pair<std::string, std::string>> mOptions;

    bool Has(const char* option) const;
    // The value of the option's last occurrence; null when it was not given.
    const std::string* Value(const char* option) const;
};

int RunCreate(const Arguments& arguments);
int RunList(const Arguments& arguments);
int RunExtract(const Arguments& arguments);
int RunCheck(const Arguments& arguments);
int RunScript(const Arguments& arguments);
int RunDialog(const Arguments& arguments);
int RunSoundBank(const Arguments& arguments);
int RunTexture(const Arguments& arguments);
int RunFont(const Arguments& arguments);
int RunMesh(const Arguments& arguments);
int RunMaterial(const Arguments& arguments);
int RunScene(const Arguments& arguments);
int RunPrefs(const Arguments& arguments);

// Which file a path names (after following links); mExists is false when stat fails.
struct FileIdentity {
    bool mExists = false;
    bool mIsFolder = false;
    dev_t mDevice = 0;
    ino_t mInode = 0;

    bool SameFileAs(const FileIdentity& other) const {
        return mExists && other.mExists && mDevice == other.mDevice && mInode == other.mInode;
    }
};
FileIdentity IdentityOf(const char* path);

// Why `path` cannot be read as an input file ("no such file", "is a folder, not a file", or the system's
// reason), or the empty text when it can be opened for reading.
std::string InputFileProblem(const char* path);

// Text as printed in a message: bytes outside printable ASCII appear as \xNN, so a hostile name cannot
// steer the terminal.
std::string Printable(const std::string& text);

// Bytes as a short size: "812 B", "12.4 KiB", "421.0 MiB".
std::string ShortSize(uint64_t bytes);

// A file written under a temporary name in the folder of its final path and renamed over that path once
// whole, so a failure leaves neither a partial file nor a changed old one. Until Commit, the temporary
// file is removed when the object goes, and also when the process is stopped by SIGINT, SIGTERM or
// SIGHUP. One output file at a time.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Makes the empty temporary file (permissions 0666 less the umask); false with the reason in
    // `error` when the folder of `path` cannot take it.
    bool Create(const std::string& path, std::string& error);
    const std::string& GetTemporaryPath() const { return mTemporary; }
    // Renames the temporary file to the final path, replacing a file there only when `replace` is set
    // (a link at the final path is replaced itself, never written through); false with the reason in
    // `error`.
    bool Commit(std::string& error, bool replace = true);

private:
    std::string mPath;
    std::string mTemporary;
};

// Writes `size` bytes to `path` through an OutputFile (a temporary file renamed into place); false with the
// reason in `error`.
bool WriteWholeFile(const std::string& path, const void* bytes, size_t size, std::string& error);
inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    return WriteWholeFile(path, bytes.data(), bytes.size(), error);
}
inline bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
    return WriteWholeFile(path, bytes.data(), bytes.size(), error);
}

}  // namespace vhpack
