// Drives a console text buffer with operations taken from the input (characters, line ends, whole texts,
// resets) beside a reference ring of whole lines, and checks after every operation that the buffer's lines
// are the newest finished lines in order, that the line being written holds what was written to it (all of
// it when it fits the block), and that the surviving records lie inside the block without overlapping.
//
// Input: the first byte picks the capacity (36 .. 2083 bytes), then each byte is one operation: 0-9 a line
// end, 10 EndCurLine, 11 Reset, 12 AddLine of the next (byte & 31) input bytes as letters, anything else
// AddChar of a letter (bytes are folded to 'a'..'z' so that no line end hides in text).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/text/TextBuffer.h"

namespace {

void TextBufferCheck(bool condition) {
    if (!condition) std::abort();
}

struct TextBufferModel {
    std::deque<std::string> mFinished;  // every line ended since the last reset, oldest first
    std::string mCurrent;               // what was written to the line being written
};

char TextBufferLetter(uint8_t byte) { return char('a' + byte % 26); }

void TextBufferCheckState(const TextBuffer& buffer, const TextBufferModel& model) {
    using Line = TextBuffer::Line;
    const char* block = buffer.GetBlock();
    const char* end = block + buffer.GetCapacity();
    const Line* current = buffer.GetCurLine();
    const auto inside = [&](const Line* line) {
        const char* at = reinterpret_cast<const char*>(line);
        return at >= block && at + sizeof(Line) < end && line->mLength >= 1 &&
               line->GetText() + line->mLength <= end && line->GetText()[line->mLength - 1] == '\0';
    };
    TextBufferCheck(inside(current));

    // The line being written: a prefix of what was written to it, and all of it when a line of that length
    // fits the block.
    const std::string text(current->GetText(), size_t(current->mLength - 1));
    TextBufferCheck(model.mCurrent.compare(0, text.size(), text) == 0);
    if (sizeof(Line) + model.mCurrent.size() + 1 <= size_t(buffer.GetCapacity())) TextBufferCheck(text == model.mCurrent);

    // The walk: at most as many records as fit the block, each inside it, together the newest finished lines
    // in the order they were written, none overlapping another or the line being written.
    std::vector<const Line*> walked;
    const size_t limit = size_t(buffer.GetCapacity()) / (sizeof(Line) + 1) + 1;
    for (const Line* line = buffer.GetOldestLine(); line != nullptr && line != current; line = buffer.GetNextLine(line)) {
        TextBufferCheck(walked.size() < limit);
        TextBufferCheck(inside(line));
        walked.push_back(line);
    }
    TextBufferCheck(walked.size() <= model.mFinished.size());
    const size_t first = model.mFinished.size() - walked.size();
    for (size_t i = 0; i < walked.size(); ++i) {
        const Line* line = walked[i];
        TextBufferCheck(std::string(line->GetText(), size_t(line->mLength - 1)) == model.mFinished[first + i]);
    }
    walked.push_back(current);
    std::sort(walked.begin(), walked.end());
    for (size_t i = 1; i < walked.size(); ++i) {
        const Line* before = walked[i - 1];
        TextBufferCheck(before->GetText() + before->mLength <= reinterpret_cast<const char*>(walked[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    const int capacity = int(TextBuffer::kLineRecordSize) + data[0] * 8;
    TextBuffer buffer(capacity);
    TextBufferCheck(buffer.GetCapacity() == capacity);
    TextBufferModel model;
    TextBufferCheckState(buffer, model);
    for (size_t i = 1; i < size; ++i) {
        const uint8_t op = data[i];
        if (op < 10 || op == 10) {
            // What the line holds is what the reference keeps: a line cut to the block loses its tail.
            const TextBuffer::Line* line = buffer.GetCurLine();
            model.mFinished.emplace_back(line->GetText(), size_t(line->mLength - 1));
            model.mCurrent.clear();
            if (op == 10)
                buffer.EndCurLine();
            else
                buffer.AddChar('\n');
        } else if (op == 11) {
            buffer.Reset();
            model = TextBufferModel();
        } else if (op == 12) {
            std::string text;
            const size_t count = i + 1 < size ? data[i + 1] & 31u : 0;
            for (size_t k = 0; k < count && i + 2 + k < size; ++k) text.push_back(TextBufferLetter(data[i + 2 + k]));
            i += 1 + text.size();
            buffer.AddLine(text.c_str());
            model.mCurrent += text;
        } else {
            buffer.AddChar(TextBufferLetter(op));
            model.mCurrent.push_back(TextBufferLetter(op));
        }
        TextBufferCheckState(buffer, model);
        // The reference keeps only what a walk could still show.
        while (model.mFinished.size() > size_t(capacity)) model.mFinished.pop_front();
    }
    return 0;
}
