#pragma once

// The content builder's core: a reflected type's object made from an author's JSON document (the engine's
// JSON meta stream form, keys written as names), checked against what the type took, stored in its binary
// form and read back by the engine's loader. No type has a writer of its own here: every step goes through
// the type's reflection (SerializeAsync and SerializeMain).
//
// Every failure answers false with one line in `error`: "line N: FIELD: REASON" (or "REASON" for the
// whole document); callers prefix the file name.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MetaClassDescription;

namespace vhcontent {

// One node of an author's document, with the line it starts on.
struct SourceNode {
    enum Kind : uint8_t { eObject, eArray, eInteger, eDouble, eString, eBool, eNull };
    Kind mKind = eNull;
    bool mBool = false;
    int mLine = 0;
    long long mInteger = 0;
    double mDouble = 0.0;
    std::string mKey;        // as the author wrote it ("" for array elements and the root)
    std::string mStoredKey;  // the key the meta stream uses (the decimal text of the name's symbol)
    std::string mText;       // a string value, after "symbol:" rewriting
    std::vector<SourceNode> mChildren;  // members of an object, elements of an array
};

// A parsed author's document: the tree and the text in the meta stream's own form.
struct SourceDocument {
    SourceNode mRoot;
    std::string mStreamText;
};

// Larger documents are refused before they are read.
constexpr uint64_t kMaxSourceBytes = 32u << 20;
// Objects and arrays nested deeper are refused.
constexpr int kMaxSourceDepth = 512;
// Documents of more values, objects and arrays are refused (the tree holds each with its line).
constexpr size_t kMaxSourceNodes = size_t(1) << 20;

// Parses an author's document. Keys that are not all digits are names, rewritten to the decimal text of
// their symbol ("Stream Data" and "_metaVersionInfo" stay as they are); a string value "symbol:TEXT" is
// rewritten to the Base64 form of TEXT's symbol (how 64-bit values and symbols travel). `rewrite` false
// keeps the text as it is (a document the engine wrote).
bool ParseSource(const char* text, size_t size, SourceDocument& out, std::string& error, bool rewrite = true);

// The registered type a name gives: a type name ("Scene", "PropertySet", "DCArray<int>") or a resource
// extension ("scene", "prop"). Null when none.
const MetaClassDescription* FindContentType(const std::string& name);

// Why a type with an extension is not built from a JSON source, or null when it is: a sound's stored form
// is the sound file itself (a WAV or Ogg Vorbis file; `vhcontent voice` speaks one, `vhpack soundbank`
// packs them), and its meta stream alone would hold no sound.
const char* NotBuiltFromSource(const MetaClassDescription* type);

// Engine services the conversions need (reflection registered at start-up, the object cache for handles),
// held for the lifetime of the object. One at a time, after the tool's engine start-up (ToolEngine).
class ContentServices {
public:
    ContentServices();
    ~ContentServices();
    ContentServices(const ContentServices&) = delete;
    ContentServices& operator=(const ContentServices&) = delete;
};

// An object of a described type, deleted with it.
struct ObjectDeleter {
    const MetaClassDescription* mpType;
    void operator()(void* object) const;
};
using ObjectPtr = std::unique_ptr<void, ObjectDeleter>;
ObjectPtr NewObject(const MetaClassDescription* type);

// Reads `source` into a new object of `type` through the JSON meta stream, then checks that the type took
// every member and value the author wrote, as written (names it has, kinds it reads, values in range).
ObjectPtr ObjectFromSource(const MetaClassDescription* type, const SourceDocument& source, std::string& error);

// The object's stored form (a binary meta stream, uncompressed: the same object gives the same bytes).
bool StoreObject(const MetaClassDescription* type, void* object, std::string& bytes, std::string& error);

// Reads stored bytes back as the engine loads them, into a new object; null with the reason.
ObjectPtr LoadObject(const MetaClassDescription* type, const std::string& bytes, std::string& error);

// The object as JSON in the author's form: keys as member names (where one is known), indented.
bool ObjectToSourceText(const MetaClassDescription* type, void* object, std::string& text, std::string& error);

// The whole path of one source: parse, read, store, load back and compare. On success `bytes` holds the
// stored file.
bool BuildFromSource(const MetaClassDescription* type, const char* text, size_t size, std::string& bytes,
                     std::string& error);

// The stored type name and extension of a description, for messages.
std::string TypeNameOf(const MetaClassDescription* type);

}  // namespace vhcontent
