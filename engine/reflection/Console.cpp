#include "reflection/Console.h"

#include <cstdio>

ConsoleBase* ConsoleBase::pgCon = nullptr;

ConsoleBase::ConsoleStreamBuf::int_type ConsoleBase::ConsoleStreamBuf::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) mpConsole->AddChar(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

int ConsoleBase::ConsoleStreamBuf::sync() {
    return 0;
}

std::streamsize ConsoleBase::ConsoleStreamBuf::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) mpConsole->AddChar(text[i]);
    return count;
}

// The stream is built over a stream buffer that is a member: the virtual base is constructed
// first, so it is given the buffer's address, which is valid storage, and uses it only for output.
ConsoleBase::ConsoleBase() : std::ostream(&mStreamBuf) {
    setf(std::ios_base::unitbuf);
}

ConsoleBase::~ConsoleBase() {
    if (pgCon == this) pgCon = nullptr;
}

void ConsoleBase::DeliverCurrentLine() {
    TextBuffer::Line* line = mLineBuffer.GetCurLine();
    if (!line) return;
    line->mpCategory = mpCategory;
    line->mLevel = mLevel;
    mLineCallbacks.Call(line, CallbackArgMetaClassDescription<TextBuffer::Line>());
}

bool ConsoleBase::AddChar(char c) {
    if (c == '\n') DeliverCurrentLine();
    mLineBuffer.AddChar(c);
    return true;
}

void ConsoleBase::AddLine(const char* text) {
    while (*text) AddChar(*text++);
}

void ConsoleBase::CompletedLine() {
    DeliverCurrentLine();
}

ConsoleBase& ConsoleBase::VPrintf(const char* fmt, va_list args) {
    char text[kMaxPrintLength + 1];
    const int length = std::vsnprintf(text, sizeof(text), fmt, args);
    if (length <= 0) return *this;
    const int count = length < kMaxPrintLength ? length : kMaxPrintLength;
    for (int i = 0; i < count; ++i) AddChar(text[i]);
    return *this;
}

ConsoleBase& ConsoleBase::Printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    VPrintf(fmt, args);
    va_end(args);
    return *this;
}

void ConsoleBase::Clear() {
    mLineBuffer.Reset();
}

void ConsoleBase::SetTags(int32_t level, const char* category) {
    if (pgCon == nullptr) return;
    pgCon->mLevel = level;
    pgCon->mpCategory = category;
    if (spOnTags) spOnTags(level, category);
}

void Console_Printf(const char* fmt, ...) {
    ConsoleBase* console = ConsoleBase::pgCon;
    if (!console) return;
    console->mLevel = 0;
    console->mpCategory = nullptr;
    va_list args;
    va_start(args, fmt);
    console->VPrintf(fmt, args);
    va_end(args);
}
