#pragma once

// The vhcontent sub-commands. Each lives in a file of its own (<Name>Command.cpp) and is listed in the
// command table of vhcontent.cpp with its help; the messages, arguments and output files are vhpack's
// (tools/vhpack/VhpackTool.h), printed under the name "vhcontent".

#include <cstdint>
#include <string>
#include <vector>

#include "../vhpack/VhpackTool.h"
#include "ContentImage.h"

namespace vhcontent {

using vhpack::Arguments;
using vhpack::kExitFailed;
using vhpack::kExitOk;
using vhpack::kExitUsage;

int RunBuild(const Arguments& arguments);
int RunDescribe(const Arguments& arguments);
int RunTexture(const Arguments& arguments);
int RunMesh(const Arguments& arguments);
int RunSkeleton(const Arguments& arguments);
int RunAnimation(const Arguments& arguments);
int RunFont(const Arguments& arguments);
int RunVoice(const Arguments& arguments);

// The PNG `in` converted to the texture file `out` (vhcontent texture); an exit status, the failure printed.
int ConvertTexture(const std::string& in, const std::string& out, MipFilter filter, bool mips);
// The same from the PNG's bytes in memory, the stored texture into `bytes` (read back, not written): `in`
// names the PNG in messages, `importName` is stored as the texture's source, `out` gives its name.
int EncodeTexture(const uint8_t* png, size_t size, const std::string& in, const std::string& importName, const std::string& out,
                  MipFilter filter, bool mips, std::vector<uint8_t>& bytes);

// A resource name as archives store it: not empty, not "." or "..", no folder separator, no control
// character.
bool IsBareResourceName(const std::string& name);

// The last component of a path (the whole path when it has no folder separator).
std::string BaseName(const std::string& path);

// Reads a whole input file of at most `limit` bytes; false with the reason ("no such file", "larger than
// ...") in `error`.
bool ReadInputFile(const std::string& path, uint64_t limit, std::string& bytes, std::string& error);

}  // namespace vhcontent
