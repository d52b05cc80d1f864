#pragma once

#include <cstddef>
#include <cstdint>

// Reflection names, declared only: the registration is in TextBufferDescription.cpp.
class MetaClassDescription;
class MetaMemberDescription;
enum MetaOpResult : int32_t;

// The most recent lines of console output in one fixed block. Lines are records packed one after
// another (each starts on an 8-byte boundary); when the block is full, writing continues at its
// start and overwrites the oldest lines.
class TextBuffer {
public:
    // A line record inside the block; its zero-terminated text follows the header directly.
    struct Line {
        static constexpr char kMetaTypeName[] = "TextBuffer::Line";
        // Text bytes that the type description counts as part of a line record.
        static constexpr uint32_t kDescribedTextBytes = 4;

        int32_t mLength;         // text bytes including the terminating zero
        uint32_t mFlags;         // kMovedFlag on the old record of a line moved to the block's start
        const char* mpCategory;  // written by the console only
        int32_t mLevel;          // written by the console only
        Line* mpNext;

        char* GetText() { return reinterpret_cast<char*>(this) + sizeof(Line); }
        const char* GetText() const { return reinterpret_cast<const char*>(this) + sizeof(Line); }

        // Size: the header and four text bytes; member mLength (int32). Its objects are made with the
        // header and those text bytes cleared; a copy takes the header only.
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    static constexpr uint32_t kMovedFlag = 0x1000;
    // Room a line record needs: its header and four text bytes.
    static constexpr std::ptrdiff_t kLineRecordSize = static_cast<std::ptrdiff_t>(sizeof(Line)) + 4;

    explicit TextBuffer(int capacity);
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer();

    void AddChar(char c);
    void EndCurLine();
    // AddChar for every character of the zero-terminated text (no line end of its own); null adds nothing.
    void AddLine(const char* text);
    void Reset();

    Line* GetCurLine() const { return mpCurLine; }
    const Line* GetOldestLine() const;
    // The line written after `line`, or null when that would be the current line (after the current line
    // comes the oldest). The walk wraps from the last record of the block to its start and skips the old
    // records of moved lines.
    const Line* GetNextLine(const Line* line) const;

    void VerifyBuffer() const;
    void Dump() const {}

    const char* GetBlock() const { return mpBuffer; }
    int GetCapacity() const { return mCapacity; }

private:
    Line* StartLine() const { return reinterpret_cast<Line*>(mpBuffer); }
    char* PositionAfter(const Line* line) const;
    static void MakeFresh(Line* line);
    void Wrap();
    void AppendChar(char c);

    char* mpBuffer = nullptr;
    char* mpBufferEnd = nullptr;
    int mCapacity = 0;
    Line* mpCurLine = nullptr;
};
