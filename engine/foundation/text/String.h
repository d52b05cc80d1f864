#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The string heap: one 1 MiB region shared by all threads under one lock, managed by the segregated-fit
// allocator, with the general heap as the fallback when the region is full. Every heap block a String
// needs comes from here.
class StringAllocatorBase {
public:
    static constexpr size_t kStringHeapSize = 0x100000;

    // A block of at least n bytes. Never null for lack of string-heap room: a full heap hands out a block
    // of the general heap instead. Null only when the general heap itself has no memory.
    static void* base_allocate(size_t n);
    // Returns a block from base_allocate; null does nothing. Blocks outside the heap region go back to the
    // general heap. The size is not used.
    static void base_deallocate(void* p, size_t n);
    // Destroys the heap when it exists (the next allocation creates a fresh one). No block of the old heap
    // may be freed afterwards. Engine shutdown does not call it.
    static void Shutdown();
    // True when p lies inside the string heap's region (false while there is no heap).
    static bool IsInStringHeap(const void* p);
};

// The engine's text type: a mutable, length-counted byte string (32-bit length), always followed by a NUL
// in storage. Bytes are not interpreted; case handling touches ASCII letters only.
//
// Storage: a text of up to kInlineCapacity bytes lives inside the object and allocates nothing. A longer
// text takes one block from the string heap of (length + 16) rounded down to a multiple of 16 bytes: the
// smallest multiple of 16 larger than the length. Growth by appending or replacing at least doubles the
// capacity. Copies copy the text. An operation whose storage cannot be allocated leaves the string as it
// was.
class String {
public:
    using size_type = uint32_t;
    using value_type = char;
    using iterator = char*;
    using const_iterator = const char*;

    static constexpr size_type npos = 0xFFFFFFFFu;
    static constexpr size_type kInlineCapacity = 15;
    static constexpr size_type kMaxLength = 0xFFFFFF00u;

    // A process-wide empty string, returned by functions that have no text to give.
    static const String EmptyString;

    constexpr String() noexcept : mInline{}, mLength(0), mCapacity(kInlineCapacity) {}
    String(const String& other) : String(other.data(), other.mLength) {}
    String(String&& other) noexcept;
    String(const char* text);  // a null text gives the empty string
    String(const char* text, size_type len);
    String(const char* first, const char* last);
    String(size_type count, char c);
    explicit String(std::string_view text);

    // Number texts: "%d", "%u", "%ld", "%lu", "%llu" and "%f" (six decimals).
    explicit String(int value);
    explicit String(unsigned int value);
    explicit String(long value);
    explicit String(unsigned long value);
    explicit String(unsigned long long value);
    explicit String(float value);

    ~String();

    String& operator=(const String& other) { return assign(other.data(), other.mLength); }
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);
    String& operator=(char c) { return assign(1, c); }
    String& operator=(std::string_view text) { return assign(text.data(), Clamp(text.size())); }

    // Access.
    const char* c_str() const { return Buf(); }
    const char* data() const { return Buf(); }
    char* data() { return Buf(); }
    size_type size() const { return mLength; }
    size_type length() const { return mLength; }
    size_type capacity() const { return mCapacity; }
    static constexpr size_type max_size() { return kMaxLength; }
    bool empty() const { return mLength == 0; }
    char& operator[](size_type i) { return Buf()[i]; }
    const char& operator[](size_type i) const { return Buf()[i]; }
    char& front() { return Buf()[0]; }
    const char& front() const { return Buf()[0]; }
    char& back() { return Buf()[mLength - 1]; }
    const char& back() const { return Buf()[mLength - 1]; }
    iterator begin() { return Buf(); }
    iterator end() { return Buf() + mLength; }
    const_iterator begin() const { return Buf(); }
    const_iterator end() const { return Buf() + mLength; }
    operator std::string_view() const { return std::string_view(Buf(), mLength); }

    // Changes. Positions past the end are clamped to the end; counts to what remains.
    void clear();
    void reserve(size_type capacity);
    void resize(size_type length, char c = 0);
    void swap(String& other) noexcept;
    void push_back(char c) { append(1, c); }
    void pop_back();
    String& assign(const char* text, size_type len) { return replace(0, mLength, text, len); }
    String& assign(const char* text);
    String& assign(size_type count, char c);
    String& append(const char* text, size_type len) { return replace(mLength, 0, text, len); }
    String& append(const char* text);
    String& append(const String& s) { return append(s.data(), s.mLength); }
    String& append(std::string_view s) { return append(s.data(), Clamp(s.size())); }
    String& append(size_type count, char c);
    String& operator+=(const String& s) { return append(s); }
    String& operator+=(const char* text) { return append(text); }
    String& operator+=(std::string_view s) { return append(s); }
    String& operator+=(char c) { return append(1, c); }
    String& insert(size_type pos, const char* text, size_type len) { return replace(pos, 0, text, len); }
    String& insert(size_type pos, std::string_view s) { return insert(pos, s.data(), Clamp(s.size())); }
    String& insert(size_type pos, size_type count, char c);
    String& erase(size_type pos = 0, size_type count = npos) { return replace(pos, count, "", 0); }
    String& replace(size_type pos, size_type count, const char* text, size_type len);
    String& replace(size_type pos, size_type count, std::string_view s) {
        return replace(pos, count, s.data(), Clamp(s.size()));
    }
    String substr(size_type pos = 0, size_type count = npos) const;

    // Searches (case-sensitive); npos when not found.
    size_type find(std::string_view s, size_type pos = 0) const;
    size_type find(char c, size_type pos = 0) const;
    size_type rfind(std::string_view s, size_type pos = npos) const;
    size_type rfind(char c, size_type pos = npos) const;
    size_type find_first_of(std::string_view chars, size_type pos = 0) const;
    size_type find_last_of(std::string_view chars, size_type pos = npos) const;
    size_type find_first_not_of(std::string_view chars, size_type pos = 0) const;
    size_type find_last_not_of(std::string_view chars, size_type pos = npos) const;

    // Byte-wise, case-sensitive comparison: <0, 0 or >0; a shorter prefix orders first.
    int compare(std::string_view other) const;

    // Case handling: only bytes below 0x80 are letters.
    bool IsEquivalentTo(std::string_view other) const;
    bool IsEquivalentTo_BackCompat_DoNotUse(std::string_view other) const;
    bool StartsWith(std::string_view s) const;
    bool EndsWith(std::string_view s) const;  // false for an empty string
    bool StartsWithCaseInsensitive(std::string_view s) const;
    bool EndsWithCaseInsensitive(std::string_view s) const;
    bool HasSubstring(std::string_view s) const;
    bool HasSubstringCaseInsensitive(std::string_view s) const;  // false for an empty string
    bool HasSubstringCaseInsensitive_BackCompat_DoNotUse(std::string_view s) const;
    String& ToLower();
    String& ToUpper();

    // The standard CRC-32 of the bytes; without caseSensitive each byte is first lower-cased through
    // CRCToLower. The empty string gives 0.
    uint32_t ComputeCRC(bool caseSensitive) const;

    // printf-style formatting into the calling thread's temporary buffer; text that does not fit is cut to
    // the buffer's size less one. The empty string when the thread has no temporary buffer. Text from
    // outside must be passed as an argument of "%s", never as fmt.
    static String Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // Lower-case hexadecimal, two digits per byte, no separators.
    static String BinToString(const void* data, uint32_t len);

    // Path parts (the string is unchanged). Separators are '\' and '/'; FileName also treats '!' as one,
    // before both.
    String FileName() const;
    String FileNameWithoutExtension() const;
    String PathName() const;   // up to and including the last separator
    String DirName() const;    // the name of the containing folder
    String Extension() const;  // after the last '.', which may lie before a separator
    String RemoveTopDirectory() const;
    bool HasFilePath() const;
    String WithFinalNCharactersRemoved(size_type n) const;

    // Path edits (in place).
    String& RemoveExtension();
    String& SetExtension(const char* ext);  // one leading '.' of ext is skipped; null counts as empty
    String& RemoveAdditionalExtensions();
    String& ForwardToBackSlashes();
    String& BackSlashesToForward();
    String& SpacesToUnderscores();
    String& FileSysLegalize();  // ':', '"', '<', '>', ' ', '*' and '?' become '_'
    String& EscapeSlashes();
    String& EscapeQuotes();
    String& URLEncode();  // spaces only

    // Text edits (in place).
    String& Chomp();
    String& RemoveWhitespace();
    String& RemoveSurroundingWhitespace();
    String& RemoveMayaNamespace();
    String& RemoveAllOccurrences(std::string_view s);
    String& ReplaceAllOccurrences(std::string_view find, std::string_view replace);
    // Like ReplaceAllOccurrences, but when find ends with an identifier character (a letter, digit, '_' or
    // a character of extra) an occurrence counts only when no identifier character follows it.
    String& ReplaceAllIdentifiers(std::string_view find, std::string_view replace,
                                  const char* extra = nullptr);
    String& RemoveDelimited(const char* open, const char* close, bool trimSpaces);

    // Queries.
    bool ContainsIdentifiers(std::string_view find, const char* extra = nullptr) const;
    int CountWords() const;

private:
    static size_type Clamp(size_t n) { return n > kMaxLength ? kMaxLength : static_cast<size_type>(n); }
    bool IsInline() const { return mCapacity == kInlineCapacity; }
    char* Buf() { return IsInline() ? mInline : mpHeap; }
    const char* Buf() const { return IsInline() ? mInline : mpHeap; }
    void InitFrom(const char* text, size_type len);
    // Makes room for at least `needed` bytes, keeping the text; false when no block could be had.
    bool Grow(size_type needed);
    void Release();

    union {
        char* mpHeap;
        char mInline[kInlineCapacity + 1];
    };
    size_type mLength;
    size_type mCapacity;  // bytes the buffer holds before its NUL; kInlineCapacity while inline
};

inline bool operator==(const String& a, const String& b) {
    return a.size() == b.size() && std::string_view(a) == std::string_view(b);
}
inline bool operator==(const String& a, const char* b) {
    return std::string_view(a) == std::string_view(b ? b : "");
}
// Byte order (unsigned), inline: ordered maps and sets of texts compare keys many times per lookup.
inline std::strong_ordering operator<=>(const String& a, const String& b) {
    return std::string_view(a).compare(std::string_view(b)) <=> 0;
}
inline std::strong_ordering operator<=>(const String& a, const char* b) {
    return std::string_view(a).compare(std::string_view(b ? b : "")) <=> 0;
}

String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);
String operator+(const String& a, char b);
