#pragma once

#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "foundation/text/String.h"
#include "foundation/text/TextBuffer.h"
#include "reflection/Callbacks.h"

class Symbol;

// The engine's text output channel. Text written to it is collected into a 2048-byte buffer of
// lines; when a line's LF arrives, the line (tagged with the current level and category, without
// the LF) goes to every line callback, then the LF ends it in the buffer. Main thread only.
class ConsoleBase : public virtual std::ostream {
public:
    // Hands every character written through the stream to the console's character path.
    class ConsoleStreamBuf : public std::streambuf {
    public:
        explicit ConsoleStreamBuf(ConsoleBase* console) : mpConsole(console) {}

    protected:
        int_type overflow(int_type c) override;
        int sync() override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;

    private:
        ConsoleBase* mpConsole;
    };

    static constexpr int kLineBufferSize = 2048;
    static constexpr int kMaxPrintLength = 8191;

    ConsoleBase();
    ConsoleBase(const ConsoleBase&) = delete;
    ConsoleBase& operator=(const ConsoleBase&) = delete;
    ~ConsoleBase() override;

    bool AddChar(char c);
    void AddLine(const char* text);
    void CompletedLine();
    ConsoleBase& Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    ConsoleBase& VPrintf(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
    void Clear();

    // Line callbacks take one `TextBuffer::Line const&`.
    CallbacksBase mLineCallbacks;
    TextBuffer mLineBuffer{kLineBufferSize};
    String mName{"Unnamed console"};
    int32_t mVerbosity = 0;
    int32_t mLevel = 0;
    const char* mpCategory = nullptr;
    bool mbOutputEnabled = true;

    // The process's console, made at engine start-up.
    static ConsoleBase* pgCon;

    // Sets the level and category that tag the lines printed next on the process's console; nothing
    // when there is no console.
    static void SetTags(int32_t level, const char* category);
    // Told of every SetTags while a console exists (a test's probe of the reports); null normally.
    static inline void (*spOnTags)(int32_t level, const char* category) = nullptr;

private:
    void DeliverCurrentLine();

    ConsoleStreamBuf mStreamBuf{this};
};

// Symbols have no text of their own: writing one to the console adds nothing. (A template, so that
// text that could convert to a Symbol still goes to the stream's own operators.)
template <class T>
requires std::same_as<T, Symbol> ConsoleBase& operator<<(ConsoleBase& console, const T&) {
    return console;
}

// Prints through ConsoleBase::pgCon with level 0 and no category; nothing when there is no console.
void Console_Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
