// The line a test of code chosen by the processor's features prints to say which widths it ran on this
// machine, e.g. "[  WIDTHS  ] pose lanes run: 4 8 (16: processor lacks AVX-512)". It is information for
// the log (scripts/run-tests repeats every such line after the run), never a skip: the test still compares
// the widths that ran. One line per program.
#pragma once

#include <cstdio>
#include <string>

class WidthsRun {
public:
    explicit WidthsRun(const char* what) : mWhat(what) {}
    // A width that ran, or one the processor lacks and why.
    void Ran(const std::string& width) { mRan += (mRan.empty() ? "" : " ") + width; }
    void Lacked(const std::string& width, const char* why) {
        mLacked += (mLacked.empty() ? "" : "; ") + width + ": " + why;
    }
    void Print() const {
        std::printf("[  WIDTHS  ] %s run: %s%s%s%s\n", mWhat.c_str(), mRan.c_str(),
                    mLacked.empty() ? "" : " (", mLacked.c_str(), mLacked.empty() ? "" : ")");
        std::fflush(stdout);
    }

private:
    std::string mWhat, mRan, mLacked;
};
