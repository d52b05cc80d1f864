#pragma once

#include <cstdint>

// Assertion results.
constexpr int kAssertContinue = 1;
constexpr int kAssertBreak = 4;

// The assertion level: 0 disables breaking into a debugger; other code treats values of 0 or more
// as enabled for its own reports.
extern int32_t gEnableAssert;

// Writes the assertion report to standard error and returns kAssertContinue, or kAssertBreak when
// the assertion level is non-zero and a debugger traces the process. fmt may be null.
int PresentAssert(const char* expression, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Reports a formatted message (at most 4095 characters) as an assertion without an expression.
int PresentAssertNoTest(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

using AssertCallback = int (*)(const char* message);
// Stores a callback; the reporter above never calls it.
void SetAssertCallback(AssertCallback callback);
AssertCallback GetAssertCallback();
// Has no effect.
void SetPresentAsserts(bool enable);

// Whether a debugger traces this process (the TracerPid line of /proc/self/status).
bool IsDebuggerAttached();
// Whether the text of a /proc/<pid>/status file names a tracer.
bool StatusTextHasTracer(const char* statusText);
