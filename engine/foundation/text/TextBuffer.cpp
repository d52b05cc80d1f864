#include "foundation/text/TextBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uintptr_t kLineAlign = alignof(TextBuffer::Line);

char* AlignUp(char* p) {
    const auto v = reinterpret_cast<uintptr_t>(p);
    return p + ((kLineAlign - (v % kLineAlign)) % kLineAlign);
}

// The old record of a line that moved to the start of the block is no survivor: skip it (its
// successor link is null).
TextBuffer::Line* Survivor(TextBuffer::Line* line) {
    return line && (line->mFlags & TextBuffer::kMovedFlag) ? line->mpNext : line;
}

}  // namespace

TextBuffer::TextBuffer(int capacity) {
    // The block must hold at least one line record.
    if (capacity < kLineRecordSize) capacity = static_cast<int>(kLineRecordSize);
    mpBuffer = static_cast<char*>(std::calloc(static_cast<size_t>(capacity), 1));
    if (!mpBuffer) return;
    mCapacity = capacity;
    mpBufferEnd = mpBuffer + capacity;
    Reset();
}

TextBuffer::~TextBuffer() {
    std::free(mpBuffer);
}

void TextBuffer::MakeFresh(Line* line) {
    line->mFlags = 0;
    line->mLength = 1;
    line->GetText()[0] = '\0';
}

char* TextBuffer::PositionAfter(const Line* line) const {
    return AlignUp(const_cast<char*>(line->GetText()) + line->mLength);
}

void TextBuffer::Reset() {
    if (!mpBuffer) return;
    mpCurLine = StartLine();
    MakeFresh(mpCurLine);
    mpCurLine->mpNext = nullptr;
}

// The record at the start of the block becomes the current line; it keeps its link to the line
// written after it, which is now the oldest survivor.
void TextBuffer::Wrap() {
    mpCurLine->mpNext = nullptr;
    mpCurLine = StartLine();
    MakeFresh(mpCurLine);
    mpCurLine->mpNext = Survivor(mpCurLine->mpNext);
}

void TextBuffer::EndCurLine() {
    if (!mpBuffer) return;
    char* pos = PositionAfter(mpCurLine);
    if (pos + kLineRecordSize > mpBufferEnd) {
        Wrap();
        return;
    }
    Line* oldest = mpCurLine->mpNext;
    if (!oldest) {
        if (pos + kLineRecordSize == mpBufferEnd) {
            Wrap();
            return;
        }
    } else if (pos + kLineRecordSize > reinterpret_cast<char*>(oldest)) {
        oldest = Survivor(oldest->mpNext);
    }
    auto* fresh = reinterpret_cast<Line*>(pos);
    MakeFresh(fresh);
    fresh->mpNext = oldest;
    mpCurLine->mpNext = fresh;
    mpCurLine = fresh;
}

void TextBuffer::AppendChar(char c) {
    Line* cur = mpCurLine;
    char* newZero = cur->GetText() + cur->mLength;
    if (cur->mpNext) {
        if (newZero >= reinterpret_cast<char*>(cur->mpNext)) cur->mpNext = Survivor(cur->mpNext->mpNext);
    } else if (newZero >= mpBufferEnd) {
        if (cur == StartLine()) return;  // a line never grows beyond the whole block
        // Move the line to the start of the block and write it again there.
        const int count = cur->mLength - 1;
        char* saved = static_cast<char*>(std::malloc(static_cast<size_t>(count > 0 ? count : 1)));
        if (!saved) return;
        std::memcpy(saved, cur->GetText(), static_cast<size_t>(count));
        const uint32_t flags = cur->mFlags;
        cur->mFlags |= kMovedFlag;
        mpCurLine = StartLine();
        mpCurLine->mFlags = flags & ~kMovedFlag;
        mpCurLine->mLength = 1;
        mpCurLine->GetText()[0] = '\0';
        mpCurLine->mpNext = Survivor(mpCurLine->mpNext);
        for (int i = 0; i < count; ++i) AppendChar(saved[i]);
        std::free(saved);
        AppendChar(c);
        return;
    }
    newZero[-1] = c;
    newZero[0] = '\0';
    ++cur->mLength;
}

void TextBuffer::AddChar(char c) {
    if (!mpBuffer) return;
    if (c == '\n')
        EndCurLine();
    else
        AppendChar(c);
}

void TextBuffer::AddLine(const char* text) {
    if (text == nullptr) return;
    while (*text) AddChar(*text++);
}

const TextBuffer::Line* TextBuffer::GetOldestLine() const {
    if (!mpBuffer) return nullptr;
    return mpCurLine->mpNext ? mpCurLine->mpNext : StartLine();
}

const TextBuffer::Line* TextBuffer::GetNextLine(const Line* line) const {
    if (!line) return nullptr;
    const Line* next = line->mpNext ? line->mpNext : StartLine();
    if (next->mFlags & kMovedFlag) next = StartLine();
    return next == mpCurLine ? nullptr : next;
}

void TextBuffer::VerifyBuffer() const {
    if (!mpBuffer) return;
    const Line* line = StartLine();
    while (line && line != mpCurLine) line = line->mpNext;
}
