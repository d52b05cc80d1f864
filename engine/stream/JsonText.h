#pragma once

#include <cstddef>
#include <cstdint>

class String;

// The engine's narrow door to JSON text: a writer that assembles one document and a parser that reports
// one document's events. The parser is the JSON library's; its headers stay in JsonText.cpp.
//
// Numbers are handed to the writer as text the caller formatted (FormatJsonDouble below), so the engine
// decides how numbers look; strings and keys are escaped by the writer.

// Formats a finite double as the shortest text that reads back to the same double ("0.1", "1e+300",
// "-2.5"). An integral value beyond the 32-bit range is written with an exponent ("5e+09"), so that a
// reader that takes digits without a fraction as a 32-bit integer never meets it. `out` needs 32 bytes.
// Answers the text length; 0 for a NaN or an infinity, which JSON cannot hold.
size_t FormatJsonDouble(double value, char* out);
// The same for a float: the shortest text that reads back to the same float.
size_t FormatJsonFloat(float value, char* out);

// Builds one document in a growing buffer, as the JSON library's generator formats it: no white space,
// members and elements separated by single commas, strings escaped the same way (quote, backslash, the
// short escapes \b \f \n \r \t, other bytes below 0x20 as \u00XX with upper-case digits; every other byte
// as it is). Calls must form a valid document (a key before every member value of a map, one top-level
// value); a call that breaks that rule, or a growth that finds no memory, marks the writer failed and is
// otherwise ignored.
class JsonTextWriter {
public:
    JsonTextWriter() = default;
    ~JsonTextWriter();
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    // False when a call failed since the last Reset.
    bool IsGood() const { return !mbFailed; }

    void BeginMap();
    void EndMap();
    void BeginArray();
    void EndArray();
    // A JSON string of these bytes (a key where a key is expected).
    void String(const char* text, size_t length);
    void Bool(bool value);
    void Null();
    // Number text as FormatJsonDouble or an integer formatter made it.
    void NumberText(const char* text, size_t length);
    void Integer(long long value);

    // The text generated so far (not NUL-terminated); null when nothing was generated.
    const char* GetText(size_t* length) const;
    // Empties the text and makes the writer ready for a new document.
    void Reset();

private:
    // Where the next token goes: in a map, keys and values alternate.
    enum Place : uint8_t { eTop, eTopDone, eMapKey, eMapFirstKey, eMapValue, eArrayFirst, eArrayNext };
    static constexpr int kMaxDepth = 4096;

    // Writes the separator a value needs here; false (writer failed) where no value may go.
    bool BeforeValue();
    void AfterValue();
    bool Open(Place inner);
    void Close(bool map);
    bool Reserve(size_t more);
    void Put(char c) { mpText[mLength++] = c; }
    void Put(const char* text, size_t length);

    char* mpText = nullptr;
    size_t mLength = 0;
    size_t mCapacity = 0;
    Place mPlaces[kMaxDepth + 1] = {};
    int mDepth = 0;
    bool mbFailed = false;
};

// The events of one parse, in document order. A handler answers false to stop the parse (which then
// fails).
class JsonTextHandler {
public:
    virtual ~JsonTextHandler() = default;
    virtual bool OnNull() = 0;
    virtual bool OnBool(bool value) = 0;
    // A number without fraction or exponent.
    virtual bool OnInteger(long long value) = 0;
    // A number with a fraction or an exponent.
    virtual bool OnDouble(double value) = 0;
    virtual bool OnString(const char* text, size_t length) = 0;
    virtual bool OnStartMap() = 0;
    virtual bool OnMapKey(const char* text, size_t length) = 0;
    virtual bool OnEndMap() = 0;
    virtual bool OnStartArray() = 0;
    virtual bool OnEndArray() = 0;

    // Bytes of the text the parser has taken: during a callback, the end of the token reported; after a
    // failed parse, where the parse stopped (a tool turns it into a line number).
    size_t mParsedBytes = 0;
};

// Parses exactly one document (comments allowed, nothing but white space after it). With
// `validateUtf8`, strings that are not valid UTF-8 fail the parse. True when the whole text parsed and no
// handler stopped it; false for malformed text, an integer outside the 64-bit range, or a stop.
bool ParseJsonText(const char* text, size_t length, JsonTextHandler& handler, bool validateUtf8);
// The same; on failure `error` (when not null) receives the parser's verbose message, which quotes the text
// around the error and marks where it is.
bool ParseJsonText(const char* text, size_t length, JsonTextHandler& handler, bool validateUtf8, String* error);

// Parses one document handed over in pieces, as it arrives (comments allowed; with `validateUtf8`, strings
// that are not valid UTF-8 fail). Tokens may be split anywhere between pieces. Once a piece fails, or a
// handler stops the parse, every later call answers false and nothing more is reported.
class JsonTextChunkParser {
public:
    JsonTextChunkParser(JsonTextHandler& handler, bool validateUtf8);
    ~JsonTextChunkParser();
    JsonTextChunkParser(const JsonTextChunkParser&) = delete;
    JsonTextChunkParser& operator=(const JsonTextChunkParser&) = delete;

    // Parses the next piece; false once the text is malformed or a handler stopped it.
    bool Parse(const char* text, size_t length);
    // Ends the input. With `acceptCutOff`, text that ends early (no value yet, or inside a value or a
    // container) is accepted; the caller sees the open containers through its handler. Otherwise only one
    // whole document is. False as Parse.
    bool Complete(bool acceptCutOff);
    // False once a call failed.
    bool IsGood() const { return !mbFailed; }
    // The parser's message for the first failure (without the quoted text); empty while good.
    const char* GetError() const { return mError; }

private:
    void Fail(const unsigned char* text, size_t length);

    JsonTextHandler& mHandler;
    void* mpContext = nullptr;  // the callbacks' context, which owns the library's parser
    bool mbFailed = false;
    bool mbCompleted = false;
    char mError[128] = {};
};
