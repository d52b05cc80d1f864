#pragma once
// Collects the process console's lines while it lives (the console the engine prints to is put back after).
#include <string>
#include <vector>

#include "foundation/text/TextBuffer.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"

class ConsoleLineCapture {
public:
    ConsoleLineCapture() {
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<ConsoleLineCapture, void(const TextBuffer::Line&)>(this,
                                                                                      &ConsoleLineCapture::OnLine));
        mpPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
    }
    ~ConsoleLineCapture() { ConsoleBase::pgCon = mpPrevious; }
    ConsoleLineCapture(const ConsoleLineCapture&) = delete;
    ConsoleLineCapture& operator=(const ConsoleLineCapture&) = delete;
    const std::vector<std::string>& Lines() const { return mLines; }
    void Clear() { mLines.clear(); }

private:
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
    ConsoleBase mConsole;
    std::vector<std::string> mLines;
    ConsoleBase* mpPrevious = nullptr;
};
