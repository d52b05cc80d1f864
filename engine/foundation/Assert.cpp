#include "foundation/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t gEnableAssert = 1;

namespace {

AssertCallback gAssertCallback = nullptr;

}  // namespace

bool StatusTextHasTracer(const char* statusText) {
    const char* line = statusText;
    while (line && *line) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) return std::strtol(line + 10, nullptr, 10) != 0;
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    return false;
}

bool IsDebuggerAttached() {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return false;
    char text[8192];
    const size_t size = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[size] = '\0';
    return StatusTextHasTracer(text);
}

int PresentAssert(const char* expression, const char* file, int line, const char* fmt, ...) {
    std::fprintf(stderr, "ASSERTION FAILED:\"%s\"\nLocation: %s:%d\n", expression ? expression : "",
                 file ? file : "", line);
    if (fmt) {
        va_list args;
        va_start(args, fmt);
        std::vfprintf(stderr, fmt, args);
        va_end(args);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    if (gEnableAssert == 0) return kAssertContinue;
    return IsDebuggerAttached() ? kAssertBreak : kAssertContinue;
}

int PresentAssertNoTest(const char* file, int line, const char* fmt, ...) {
    char message[4096];
    message[0] = '\0';
    if (fmt) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(message, sizeof(message), fmt, args);
        va_end(args);
    }
    return PresentAssert("Enountered Assert", file, line, "%s", message);
}

void SetAssertCallback(AssertCallback callback) {
    gAssertCallback = callback;
}

AssertCallback GetAssertCallback() {
    return gAssertCallback;
}

void SetPresentAsserts(bool) {}
