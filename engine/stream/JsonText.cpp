#include "stream/JsonText.h"

#include <yajl/yajl_parse.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/text/String.h"

namespace {

// Integral texts (no '.', no exponent) beyond this magnitude would read back as a truncated 32-bit
// integer: they are written with an exponent instead.
constexpr double kLargestPlainIntegral = 2147483647.0;

bool IsPlainIntegral(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.' || c == 'e' || c == 'E') return false;
    }
    return true;
}

template <class T>
size_t FormatShortest(T value, char* out) {
    if (!std::isfinite(value)) return 0;
    constexpr size_t kRoom = 32;
    std::to_chars_result r = std::to_chars(out, out + kRoom - 1, value, std::chars_format::general);
    if (r.ec != std::errc()) return 0;
    size_t length = static_cast<size_t>(r.ptr - out);
    if (IsPlainIntegral(out, length) && std::fabs(static_cast<double>(value)) > kLargestPlainIntegral) {
        r = std::to_chars(out, out + kRoom - 1, value, std::chars_format::scientific);
        if (r.ec != std::errc()) return 0;
        length = static_cast<size_t>(r.ptr - out);
    }
    out[length] = '\0';
    return length;
}

}  // namespace

size_t FormatJsonDouble(double value, char* out) {
    return FormatShortest(value, out);
}

size_t FormatJsonFloat(float value, char* out) {
    return FormatShortest(value, out);
}

// Writer -----------------------------------------------------------------------------------------------------

JsonTextWriter::~JsonTextWriter() {
    std::free(mpText);
}

bool JsonTextWriter::Reserve(size_t more) {
    if (mbFailed) return false;
    if (mCapacity - mLength >= more) return true;
    size_t capacity = mCapacity < 4096 ? 4096 : mCapacity;
    while (capacity - mLength < more) {
        if (capacity > (SIZE_MAX >> 1)) {
            mbFailed = true;
            return false;
        }
        capacity *= 2;
    }
    char* text = static_cast<char*>(std::realloc(mpText, capacity));
    if (text == nullptr) {
        mbFailed = true;
        return false;
    }
    mpText = text;
    mCapacity = capacity;
    return true;
}

void JsonTextWriter::Put(const char* text, size_t length) {
    if (length > 0) std::memcpy(mpText + mLength, text, length);
    mLength += length;
}

bool JsonTextWriter::BeforeValue() {
    if (mbFailed) return false;
    switch (mPlaces[mDepth]) {
        case eTop:
        case eMapValue:
        case eArrayFirst:
            return true;
        case eArrayNext:
            if (!Reserve(1)) return false;
            Put(',');
            return true;
        case eTopDone:
        case eMapKey:
        case eMapFirstKey:
            break;
    }
    mbFailed = true;  // a value where only a key (or nothing) may go
    return false;
}

void JsonTextWriter::AfterValue() {
    Place& place = mPlaces[mDepth];
    switch (place) {
        case eTop: place = eTopDone; break;
        case eMapValue: place = eMapKey; break;
        case eArrayFirst: place = eArrayNext; break;
        default: break;
    }
}

bool JsonTextWriter::Open(Place inner) {
    if (!BeforeValue() || !Reserve(1)) return false;
    if (mDepth >= kMaxDepth) {
        mbFailed = true;
        return false;
    }
    Put(inner == eMapFirstKey ? '{' : '[');
    mPlaces[++mDepth] = inner;
    return true;
}

void JsonTextWriter::Close(bool map) {
    if (mbFailed) return;
    const Place place = mPlaces[mDepth];
    const bool ok = mDepth > 0 && (map ? (place == eMapKey || place == eMapFirstKey)
                                       : (place == eArrayFirst || place == eArrayNext));
    if (!ok || !Reserve(1)) {
        mbFailed = true;
        return;
    }
    Put(map ? '}' : ']');
    --mDepth;
    AfterValue();
}

void JsonTextWriter::BeginMap() {
    Open(eMapFirstKey);
}
void JsonTextWriter::EndMap() {
    Close(true);
}
void JsonTextWriter::BeginArray() {
    Open(eArrayFirst);
}
void JsonTextWriter::EndArray() {
    Close(false);
}

void JsonTextWriter::String(const char* text, size_t length) {
    if (mbFailed) return;
    Place& place = mPlaces[mDepth];
    const bool key = place == eMapKey || place == eMapFirstKey;
    if (key) {
        if (!Reserve(1)) return;
        if (place == eMapKey) Put(',');
    } else if (!BeforeValue()) {
        return;
    }
    // Worst case: every byte a six-character escape, plus the quotes and a colon.
    if (length > (SIZE_MAX - 3) / 6 || !Reserve(length * 6 + 3)) {
        mbFailed = true;
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    Put('"');
    size_t run = 0;  // bytes copied as they are, in one piece
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        Put(text + run, i - run);
        run = i + 1;
        Put('\\');
        switch (c) {
            case '"': Put('"'); break;
            case '\\': Put('\\'); break;
            case '\b': Put('b'); break;
            case '\f': Put('f'); break;
            case '\n': Put('n'); break;
            case '\r': Put('r'); break;
            case '\t': Put('t'); break;
            default:
                Put("u00", 3);
                Put(kHex[c >> 4]);
                Put(kHex[c & 15]);
                break;
        }
    }
    Put(text + run, length - run);
    Put('"');
    if (key) {
        Put(':');
        place = eMapValue;
    } else {
        AfterValue();
    }
}

void JsonTextWriter::Bool(bool value) {
    if (!BeforeValue() || !Reserve(5)) return;
    if (value) {
        Put("true", 4);
    } else {
        Put("false", 5);
    }
    AfterValue();
}

void JsonTextWriter::Null() {
    if (!BeforeValue() || !Reserve(4)) return;
    Put("null", 4);
    AfterValue();
}

void JsonTextWriter::NumberText(const char* text, size_t length) {
    if (!BeforeValue() || !Reserve(length)) return;
    Put(text, length);
    AfterValue();
}

void JsonTextWriter::Integer(long long value) {
    char text[24];
    const std::to_chars_result r = std::to_chars(text, text + sizeof(text), value);
    NumberText(text, static_cast<size_t>(r.ptr - text));
}

const char* JsonTextWriter::GetText(size_t* length) const {
    *length = mLength;
    return mLength > 0 ? mpText : nullptr;
}

void JsonTextWriter::Reset() {
    mLength = 0;
    mDepth = 0;
    mPlaces[0] = eTop;
    mbFailed = false;
}

// Parser -----------------------------------------------------------------------------------------------------

namespace {

// The callbacks' context: the handler, and the parser whose position each event records.
struct ParseContext {
    JsonTextHandler* mpHandler;
    yajl_handle mParser;
};

JsonTextHandler& H(void* context) {
    ParseContext& c = *static_cast<ParseContext*>(context);
    c.mpHandler->mParsedBytes = yajl_get_bytes_consumed(c.mParser);
    return *c.mpHandler;
}

int OnNull(void* c) {
    return H(c).OnNull() ? 1 : 0;
}
int OnBool(void* c, int value) {
    return H(c).OnBool(value != 0) ? 1 : 0;
}
int OnInteger(void* c, long long value) {
    return H(c).OnInteger(value) ? 1 : 0;
}
int OnDouble(void* c, double value) {
    return H(c).OnDouble(value) ? 1 : 0;
}
int OnString(void* c, const unsigned char* text, size_t length) {
    return H(c).OnString(reinterpret_cast<const char*>(text), length) ? 1 : 0;
}
int OnStartMap(void* c) {
    return H(c).OnStartMap() ? 1 : 0;
}
int OnMapKey(void* c, const unsigned char* text, size_t length) {
    return H(c).OnMapKey(reinterpret_cast<const char*>(text), length) ? 1 : 0;
}
int OnEndMap(void* c) {
    return H(c).OnEndMap() ? 1 : 0;
}
int OnStartArray(void* c) {
    return H(c).OnStartArray() ? 1 : 0;
}
int OnEndArray(void* c) {
    return H(c).OnEndArray() ? 1 : 0;
}

const yajl_callbacks kCallbacks = {
    &OnNull,     &OnBool,   &OnInteger, &OnDouble,     nullptr,     &OnString,
    &OnStartMap, &OnMapKey, &OnEndMap,  &OnStartArray, &OnEndArray,
};

}  // namespace

bool ParseJsonText(const char* text, size_t length, JsonTextHandler& handler, bool validateUtf8) {
    return ParseJsonText(text, length, handler, validateUtf8, nullptr);
}

bool ParseJsonText(const char* text, size_t length, JsonTextHandler& handler, bool validateUtf8, String* error) {
    ParseContext context{&handler, nullptr};
    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, &context);
    context.mParser = parser;
    handler.mParsedBytes = 0;
    if (parser == nullptr) {
        if (error) *error = "out of memory";
        return false;
    }
    yajl_config(parser, yajl_allow_comments, 1);
    yajl_config(parser, yajl_dont_validate_strings, validateUtf8 ? 0 : 1);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    yajl_status status = yajl_parse(parser, bytes, length);
    if (status != yajl_status_ok) {
        handler.mParsedBytes = yajl_get_bytes_consumed(parser);
    } else if ((status = yajl_complete_parse(parser)) != yajl_status_ok) {
        handler.mParsedBytes = length;  // the text ended too early
    }
    if (status != yajl_status_ok && error) {
        unsigned char* message = yajl_get_error(parser, 1, bytes, length);
        *error = message ? reinterpret_cast<const char*>(message) : "malformed JSON text";
        if (message) yajl_free_error(parser, message);
    }
    yajl_free(parser);
    return status == yajl_status_ok;
}

JsonTextChunkParser::JsonTextChunkParser(JsonTextHandler& handler, bool validateUtf8) : mHandler(handler) {
    auto* context = new ParseContext{&handler, nullptr};
    context->mParser = yajl_alloc(&kCallbacks, nullptr, context);
    handler.mParsedBytes = 0;
    mpContext = context;
    if (context->mParser == nullptr) {
        mbFailed = true;
        std::snprintf(mError, sizeof(mError), "out of memory");
        return;
    }
    yajl_config(context->mParser, yajl_allow_comments, 1);
    yajl_config(context->mParser, yajl_dont_validate_strings, validateUtf8 ? 0 : 1);
}

JsonTextChunkParser::~JsonTextChunkParser() {
    auto* context = static_cast<ParseContext*>(mpContext);
    if (context->mParser != nullptr) yajl_free(context->mParser);
    delete context;
}

void JsonTextChunkParser::Fail(const unsigned char* text, size_t length) {
    mbFailed = true;
    yajl_handle parser = static_cast<ParseContext*>(mpContext)->mParser;
    unsigned char* message = yajl_get_error(parser, 0, text, length);
    std::snprintf(mError, sizeof(mError), "%s", message ? reinterpret_cast<const char*>(message) : "malformed JSON text");
    if (message) yajl_free_error(parser, message);
}

bool JsonTextChunkParser::Parse(const char* text, size_t length) {
    if (mbFailed || mbCompleted) return false;
    if (length == 0) return true;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (yajl_parse(static_cast<ParseContext*>(mpContext)->mParser, bytes, length) != yajl_status_ok)
        Fail(bytes, length);
    return !mbFailed;
}

bool JsonTextChunkParser::Complete(bool acceptCutOff) {
    if (mbFailed || mbCompleted) return false;
    mbCompleted = true;
    yajl_handle parser = static_cast<ParseContext*>(mpContext)->mParser;
    yajl_config(parser, yajl_allow_partial_values, acceptCutOff ? 1 : 0);
    if (yajl_complete_parse(parser) != yajl_status_ok) Fail(nullptr, 0);
    return !mbFailed;
}
