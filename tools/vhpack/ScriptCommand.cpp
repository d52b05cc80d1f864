// vhpack script: one Lua script enciphered into the form the engine loads.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VhpackTool.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"

namespace vhpack {

namespace {

// The largest script the engine's loader reads.
constexpr uint64_t kMaxScriptBytes = 0x7FFFFFF0u;

// Enciphers one script file with the engine's own writer: a compiled chunk keeps its signature (which the
// writer turns into the compiled-chunk marker), source text gets four zero bytes in front (the marker of
// any chunk). A file that already carries one of the enciphered markers is refused, since enciphering it
// again would give a script that loads as noise.
int Script(const char* in, const char* out) {
    if (std::string problem = InputFileProblem(in); !problem.empty())
        return Fail("%s: %s", in, problem.c_str());
    // Writing the output would replace the source with its enciphered bytes.
    if (IdentityOf(out).SameFileAs(IdentityOf(in)))
        return Refuse("script", "OUT '%s' is the input file '%s' itself", out, in);
    std::FILE* source = std::fopen(in, "rb");
    if (!source) return Fail("%s: cannot be read (%s)", in, std::strerror(errno));
    std::vector<char> bytes(4, '\0');
    char chunk[65536];
    size_t count = 0;
    bool tooLarge = false;
    while ((count = std::fread(chunk, 1, sizeof chunk, source)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + count);
        if (bytes.size() > kMaxScriptBytes) {
            tooLarge = true;
            break;
        }
    }
    const bool readError = std::ferror(source) != 0;
    std::fclose(source);
    if (readError) return Fail("%s: cannot be read", in);
    if (tooLarge) return Fail("%s: larger than the engine loads", in);

    static constexpr char kLuaSignature[4] = {'\x1b', 'L', 'u', 'a'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data() + 4, kLuaSignature, 4) == 0) {
        bytes.erase(bytes.begin(), bytes.begin() + 4);
    } else if (bytes.size() > 4 && bytes[4] == '\x1b') {
        return Fail("%s: neither Lua source text nor a compiled chunk (already enciphered?)", in);
    }
    ScriptManager::EncryptInternal(bytes.data(), static_cast<unsigned>(bytes.size()), *Blowfish::Get());

    OutputFile output;
    std::string reason;
    if (!output.Create(out, reason)) return Fail("%s: cannot be created (%s)", out, reason.c_str());
    std::FILE* dest = std::fopen(output.GetTemporaryPath().c_str(), "wb");
    if (!dest) return Fail("%s: cannot be created (%s)", out, std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), dest) == bytes.size();
    if (std::fclose(dest) != 0 || !written) return Fail("%s: writing failed", out);
    if (!output.Commit(reason)) return Fail("%s: cannot be put in place (%s)", out, reason.c_str());
    return kExitOk;
}

}  // namespace

int RunScript(const Arguments& arguments) {
    return Script(arguments.mOperands[0].c_str(), arguments.mOperands[1].c_str());
}

}  // namespace vhpack
