#pragma once

// Facts about this build, fixed when the engine is configured and compiled into one generated source
// (BuildInfo.cpp.in): the build date, the build time and the source revision and branch.
namespace BuildInfo {
extern const char kYear[];      // four digits
extern const char kMonth[];     // two digits
extern const char kDay[];       // two digits
extern const char kTime[];      // "hh:mm:ss"
extern const char kRevision[];  // 40 hexadecimal digits
extern const char kBranch[];
}  // namespace BuildInfo
