#include "stream/JsonText.h"

#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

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

JsonTextWriter::JsonTextWriter() : mpGenerator(yajl_gen_alloc(nullptr)) {}

JsonTextWriter::~JsonTextWriter() {
    if (mpGenerator != nullptr) yajl_gen_free(mpGenerator);
}

void JsonTextWriter::Check(int status) {
    if (status != yajl_gen_status_ok) mbFailed = true;
}

void JsonTextWriter::BeginMap() {
    if (mpGenerator) Check(yajl_gen_map_open(mpGenerator));
}
void JsonTextWriter::EndMap() {
    if (mpGenerator) Check(yajl_gen_map_close(mpGenerator));
}
void JsonTextWriter::BeginArray() {
    if (mpGenerator) Check(yajl_gen_array_open(mpGenerator));
}
void JsonTextWriter::EndArray() {
    if (mpGenerator) Check(yajl_gen_array_close(mpGenerator));
}
void JsonTextWriter::String(const char* text, size_t length) {
    if (mpGenerator) Check(yajl_gen_string(mpGenerator, reinterpret_cast<const unsigned char*>(text), length));
}
void JsonTextWriter::Bool(bool value) {
    if (mpGenerator) Check(yajl_gen_bool(mpGenerator, value ? 1 : 0));
}
void JsonTextWriter::Null() {
    if (mpGenerator) Check(yajl_gen_null(mpGenerator));
}
void JsonTextWriter::NumberText(const char* text, size_t length) {
    if (mpGenerator) Check(yajl_gen_number(mpGenerator, text, length));
}
void JsonTextWriter::Integer(long long value) {
    if (mpGenerator) Check(yajl_gen_integer(mpGenerator, value));
}

const char* JsonTextWriter::GetText(size_t* length) const {
    *length = 0;
    if (mpGenerator == nullptr) return nullptr;
    const unsigned char* text = nullptr;
    if (yajl_gen_get_buf(mpGenerator, &text, length) != yajl_gen_status_ok) {
        *length = 0;
        return nullptr;
    }
    return reinterpret_cast<const char*>(text);
}

void JsonTextWriter::Reset() {
    if (mpGenerator != nullptr) yajl_gen_free(mpGenerator);
    mpGenerator = yajl_gen_alloc(nullptr);
    mbFailed = false;
}

// Parser -----------------------------------------------------------------------------------------------------

namespace {

JsonTextHandler& H(void* context) {
    return *static_cast<JsonTextHandler*>(context);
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
    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, &handler);
    if (parser == nullptr) return false;
    yajl_config(parser, yajl_allow_comments, 1);
    yajl_config(parser, yajl_dont_validate_strings, validateUtf8 ? 0 : 1);
    yajl_status status = yajl_parse(parser, reinterpret_cast<const unsigned char*>(text), length);
    if (status == yajl_status_ok) status = yajl_complete_parse(parser);
    yajl_free(parser);
    return status == yajl_status_ok;
}
