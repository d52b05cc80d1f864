#pragma once

#include <cstddef>
#include <cstdint>

// The engine's narrow door to JSON text: a generator that assembles one document and a parser that
// reports one document's events. Everything else of the JSON library stays in JsonText.cpp.
//
// Numbers are handed to the generator as text the caller formatted (FormatJsonDouble below), so the
// engine decides how numbers look; strings and keys are escaped by the generator.

// Formats a finite double as the shortest text that reads back to the same double ("0.1", "1e+300",
// "-2.5"). An integral value beyond the 32-bit range is written with an exponent ("5e+09"), so that a
// reader that takes digits without a fraction as a 32-bit integer never meets it. `out` needs 32 bytes.
// Answers the text length; 0 for a NaN or an infinity, which JSON cannot hold.
size_t FormatJsonDouble(double value, char* out);
// The same for a float: the shortest text that reads back to the same float.
size_t FormatJsonFloat(float value, char* out);

// Builds one document. Calls must form a valid document (a key before every member value of a map);
// a call that breaks that rule marks the writer failed and is otherwise ignored.
class JsonTextWriter {
public:
    JsonTextWriter();
    ~JsonTextWriter();
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    // False when the generator could not be made (no memory) or a call failed since the last Reset.
    bool IsGood() const { return mpGenerator != nullptr && !mbFailed; }

    void BeginMap();
    void EndMap();
    void BeginArray();
    void EndArray();
    // A JSON string of these bytes (a key where the generator expects a key).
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
    void Check(int status);

    struct yajl_gen_t* mpGenerator = nullptr;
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
};

// Parses exactly one document (comments allowed, nothing but white space after it). With
// `validateUtf8`, strings that are not valid UTF-8 fail the parse. True when the whole text parsed and no
// handler stopped it; false for malformed text, an integer outside the 64-bit range, or a stop.
bool ParseJsonText(const char* text, size_t length, JsonTextHandler& handler, bool validateUtf8);
