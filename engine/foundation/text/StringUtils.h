#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/StringMask.h"

// Functions over NUL-terminated text: tokenizing a command line, matching against a list of search
// masks, bounded copies and formatting, number conversion, hexadecimal decoding and GUID shapes.
namespace StringUtils {

// The default token delimiters: space, tab, LF and CR.
const String& DefaultTokenDelimiters();

// Calls sink(context, token) for each token of text, in order; delimiters null means the default
// set. Quoted tokens (single or double quotes) keep their delimiters.
void TokenizeInto(const String& text, const String* delimiters, void (*sink)(void* context, String& token),
                  void* context);

// Appends the tokens of text to out (out is not cleared first): the reflected array of String
// (Push_Back) or any array with push_back.
template <class Array>
void Tokenize(const String& text, Array& out, const String* delimiters) {
    TokenizeInto(
        text, delimiters,
        [](void* context, String& token) {
            Array* array = static_cast<Array*>(context);
            if constexpr (requires { array->Push_Back(token); })
                array->Push_Back(token);
            else
                array->push_back(token);
        },
        &out);
}

// True when text matches the list of masks separated by ';'. A mask beginning with '-' excludes:
// when it matches, the result is false and *excluded (when given) is set. Otherwise the result is
// true when an including mask matches. An empty list matches everything.
bool MatchSearchMask(const char* text, const char* masks, StringMask::MaskMode mode, bool* excluded);
bool MatchSearchMask(const String& text, const String& masks, StringMask::MaskMode mode, bool* excluded);

// strtoull / strtoll in the given base; no error report.
uint64_t Parse_uint64(const char* text, int base);
int64_t Parse_int64(const char* text, int base);
// The value in the base (2 to 36) with lower-case digits, no prefix; empty for another base.
String uint64_ToString(uint64_t value, int base);

// Decodes count bytes from 2*count hexadecimal characters; false at the first pair that is not
// hexadecimal (bytes decoded so far stay written). A count of 0 or less writes nothing.
bool HexStringToBinary(void* out, const char* hex, int count);

// Copies at most size-1 bytes and a terminating NUL; returns the bytes copied. A size of 0 or less
// writes nothing and returns 0.
int Copy(char* dst, const char* src, int size);

// vsnprintf into buf; returns the characters stored (the smaller of the full length and size-1), or
// the negative result of vsnprintf. A size of 0 or less writes nothing and returns 0.
int Formatf(char* buf, int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int Formatv(char* buf, int size, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));

// True for 38 bytes shaped like "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (the x are not checked).
bool IsGUID(const String& s);

}  // namespace StringUtils
