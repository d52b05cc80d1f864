#pragma once

#include <cstddef>

#include "containers/DArray.h"
#include "foundation/text/String.h"

// Type names and type hashes.
//
// A stored type is identified by the hash of its internal name. Names come in three forms:
// - the encoded name of the compiler's run-time type information ("3SetI6SymbolNSt3__14lessIS0_EEE"),
// - the decoded name ("Set<Symbol,std::less<Symbol>>"), which a description keeps as its type name,
// - the internal name, which is hashed: the decoded name with every "class ", "struct ", "enum " and
//   "std::" removed, then every space removed ("Set<Symbol,less<Symbol>>").

// Longest decoded name, with its terminator.
constexpr size_t kTypeNameBufferSize = 2048;

// One substitution candidate of the decoder: a stretch of the text decoded so far.
struct TemplateParamEntry {
    const char* mpText = nullptr;
    int mLength = 0;
};

// Decodes one type from `in` into `out`, advancing both. `start` marks where the text of the enclosing
// substitution candidate begins. `outEnd` is the last byte of the output buffer that may be written (kept
// for the terminator). Returns false when the text is not a type this decoder knows, is cut short, or
// its decoding would not fit: decoding then stops where it is.
bool ParseTypeName(char*& out, char* outEnd, const char*& in, const char* start,
                   DArray<TemplateParamEntry>& subs);

// Decodes a compiler type name. The result lives in the reflection heap until shutdown. A name that does
// not decode completely gives null.
const char* Demangle(const char* encoded);

// Writes the internal name of `name` into `out` (at most outSize - 1 characters and a terminator) and
// returns its length; a name too long for `out` is cut. outSize 0 writes nothing.
size_t MakeInternalTypeName(const char* name, char* out, size_t outSize);

// Turns a name into its internal name in place.
void MakeInternalTypeName(String& name);

// Legacy class names. Old data may name a type by a name that no longer exists; SubstituteClassNames
// maps it to the current name: for each (old, new) pair in a fixed order, the first occurrence of the
// old name (case-sensitive) is replaced by the new one. ReverseSubstituteClassNames maps back.
String SubstituteClassNames(const String& name);
String ReverseSubstituteClassNames(const String& name);
