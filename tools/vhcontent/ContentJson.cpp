#include "ContentJson.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "core/MetaInitialize.h"
#include "foundation/text/Base64.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"
#include "stream/JsonText.h"
#include "stream/MetaStream.h"
#include "stream/MetaStream_JSON.h"
#include "stream/ZqJSonObjectInfo.h"

namespace vhcontent {

namespace {

constexpr char kStreamDataKey[] = "Stream Data";
constexpr char kVersionInfoKey[] = "_metaVersionInfo";
constexpr char kSymbolPrefix[] = "symbol:";
// "#N": the key of the N-th anonymous object (the symbol of the text N).
constexpr char kAnonymousMark = '#';

std::string Decimal(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
}

bool IsDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// A key as the meta stream stores it: digits are a symbol's decimal text already, "#N" is the N-th
// anonymous object, "Stream Data" and the version table's key stay; any other key is a name.
std::string StoredKeyOf(const std::string& key) {
    if (IsDigits(key.c_str()) || key == kStreamDataKey || key == kVersionInfoKey) return key;
    if (key.size() > 1 && key[0] == kAnonymousMark && IsDigits(key.c_str() + 1))
        return Decimal(Symbol(key.c_str() + 1).GetCRC());
    return Decimal(Symbol(key.c_str()).GetCRC());
}

bool IsVersionTableKey(const std::string& storedKey) {
    return storedKey == kVersionInfoKey || storedKey == Decimal(Symbol(kVersionInfoKey).GetCRC());
}

// The Base64 text of a 64-bit value, most significant byte first (the JSON meta stream's form).
std::string Base64Of(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    uint32_t size = 0;
    char* text = Base64::Encode(bytes, 8, size);
    std::string out = text != nullptr ? std::string(text, size) : std::string();
    delete[] text;
    return out;
}

// Builds the tree of a document and, when rewriting, the text in the meta stream's form.
class SourceBuilder final : public JsonTextHandler {
public:
    SourceBuilder(const char* text, SourceDocument& out, bool rewrite) : mpText(text), mOut(out), mbRewrite(rewrite) {}

    std::string mProblem;  // why a handler stopped the parse

    int Line() {
        // Offsets only grow during a parse: count the new line breaks since the last event.
        for (; mCounted < mParsedBytes; ++mCounted)
            if (mpText[mCounted] == '\n') ++mLine;
        return mLine;
    }

    bool OnNull() override {
        SourceNode* n = Value(SourceNode::eNull);
        if (n) mWriter.Null();
        return n != nullptr;
    }
    bool OnBool(bool value) override {
        SourceNode* n = Value(SourceNode::eBool);
        if (!n) return false;
        n->mBool = value;
        mWriter.Bool(value);
        return true;
    }
    bool OnInteger(long long value) override {
        SourceNode* n = Value(SourceNode::eInteger);
        if (!n) return false;
        n->mInteger = value;
        mWriter.Integer(value);
        return true;
    }
    bool OnDouble(double value) override {
        SourceNode* n = Value(SourceNode::eDouble);
        if (!n) return false;
        n->mDouble = value;
        char text[32];
        const size_t length = FormatJsonDouble(value, text);
        if (length == 0) {
            mProblem = "a number that is not finite";
            return false;
        }
        mWriter.NumberText(text, length);
        return true;
    }
    bool OnString(const char* text, size_t length) override {
        SourceNode* n = Value(SourceNode::eString);
        if (!n) return false;
        n->mText.assign(text, length);
        if (mbRewrite && n->mText.compare(0, sizeof kSymbolPrefix - 1, kSymbolPrefix) == 0)
            n->mText = Base64Of(Symbol(n->mText.c_str() + sizeof kSymbolPrefix - 1).GetCRC());
        mWriter.String(n->mText.data(), n->mText.size());
        return true;
    }
    bool OnStartMap() override { return Open(SourceNode::eObject); }
    bool OnMapKey(const char* text, size_t length) override {
        mKey.assign(text, length);
        mStoredKey = mbRewrite ? StoredKeyOf(mKey) : mKey;
        mWriter.String(mStoredKey.data(), mStoredKey.size());
        return true;
    }
    bool OnEndMap() override {
        mWriter.EndMap();
        mStack.pop_back();
        return true;
    }
    bool OnStartArray() override { return Open(SourceNode::eArray); }
    bool OnEndArray() override {
        mWriter.EndArray();
        mStack.pop_back();
        return true;
    }

    bool Finish() {
        size_t length = 0;
        const char* text = mWriter.GetText(&length);
        if (!mWriter.IsGood() || text == nullptr) return false;
        mOut.mStreamText.assign(text, length);
        return true;
    }

private:
    // The node a value or container goes to: the root first, then a member or element of the innermost
    // container.
    SourceNode* Place(SourceNode::Kind kind) {
        if (++mNodes > kMaxSourceNodes) {
            mProblem = "more than " + std::to_string(kMaxSourceNodes) + " values";
            return nullptr;
        }
        SourceNode* node;
        if (mStack.empty()) {
            if (mbHaveRoot || kind != SourceNode::eObject) {
                mProblem = "the document must be one JSON object";
                return nullptr;
            }
            mbHaveRoot = true;
            node = &mOut.mRoot;
        } else {
            SourceNode* parent = mStack.back();
            parent->mChildren.emplace_back();
            node = &parent->mChildren.back();
            if (parent->mKind == SourceNode::eObject) {
                node->mKey = mKey;
                node->mStoredKey = mStoredKey;
            }
        }
        node->mKind = kind;
        node->mLine = Line();
        return node;
    }
    SourceNode* Value(SourceNode::Kind kind) { return Place(kind); }
    bool Open(SourceNode::Kind kind) {
        if (static_cast<int>(mStack.size()) >= kMaxSourceDepth) {
            mProblem = "nested deeper than " + std::to_string(kMaxSourceDepth) + " levels";
            return false;
        }
        SourceNode* node = Place(kind);
        if (!node) return false;
        mStack.push_back(node);
        if (kind == SourceNode::eObject)
            mWriter.BeginMap();
        else
            mWriter.BeginArray();
        return true;
    }

    const char* mpText;
    SourceDocument& mOut;
    bool mbRewrite;
    bool mbHaveRoot = false;
    size_t mCounted = 0;
    size_t mNodes = 0;
    int mLine = 1;
    std::string mKey;
    std::string mStoredKey;
    std::vector<SourceNode*> mStack;
    JsonTextWriter mWriter;
};

// What a document the engine wrote shows in the author's form: member names by their stored key (from
// every registered type), anonymous objects as "#N", and the Base64 text of a type's or member's symbol as
// "symbol:NAME".
struct KnownNames {
    std::map<std::string, std::string> mKeys;
    std::map<std::string, std::string> mSymbols;
};
const KnownNames& Names() {
    static KnownNames names;
    static int count = -1;
    const int now = MetaClassDescription::GetDescriptionCount();
    if (now != count) {
        names = KnownNames();
        char internal[512];
        for (int i = 0; i < now; ++i) {
            const MetaClassDescription* d = MetaClassDescription::GetDescriptionAt(i);
            if (d == nullptr) continue;
            if (d->mpTypeName && d->GetInternalName(internal, sizeof internal) > 0)
                names.mSymbols.emplace(Base64Of(d->mHash), std::string(kSymbolPrefix) + internal);
            for (const MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember) {
                if (!m->mpName) continue;
                names.mKeys.emplace(StoredKeyOf(m->mpName), m->mpName);
                names.mSymbols.emplace(Base64Of(Symbol(m->mpName).GetCRC()), std::string(kSymbolPrefix) + m->mpName);
            }
        }
        names.mKeys.emplace(StoredKeyOf("DCArray"), "DCArray");
        for (int k = 1; k <= 4096; ++k)
            names.mKeys.emplace(StoredKeyOf(kAnonymousMark + std::to_string(k)), kAnonymousMark + std::to_string(k));
        count = now;
    }
    return names;
}

const char* KindName(SourceNode::Kind kind) {
    switch (kind) {
        case SourceNode::eObject: return "an object";
        case SourceNode::eArray: return "an array";
        case SourceNode::eInteger: return "a whole number";
        case SourceNode::eDouble: return "a number";
        case SourceNode::eString: return "a string";
        case SourceNode::eBool: return "true or false";
        case SourceNode::eNull: return "null";
    }
    return "a value";
}

bool IsNumber(const SourceNode& n) {
    return n.mKind == SourceNode::eInteger || n.mKind == SourceNode::eDouble;
}
double NumberOf(const SourceNode& n) {
    return n.mKind == SourceNode::eInteger ? static_cast<double>(n.mInteger) : n.mDouble;
}

// Compares what the author wrote (`in`) with what the type wrote back after reading it (`out`): every
// member the author gave must be one the type has, every value of the kind it reads and taken unchanged.
class SourceCheck {
public:
    std::string mError;

    bool Compare(const SourceNode& in, const SourceNode& out, const std::string& field) {
        if (in.mKind == SourceNode::eObject || in.mKind == SourceNode::eArray) {
            if (out.mKind != in.mKind) return Fail(in, field, std::string("expected ") + KindName(out.mKind) + ", found " + KindName(in.mKind));
            if (in.mKind == SourceNode::eArray) {
                for (size_t i = 0; i < in.mChildren.size(); ++i) {
                    const std::string element = field + "[" + std::to_string(i) + "]";
                    if (i >= out.mChildren.size())
                        return Fail(in.mChildren[i], element, "not read (the type took " + std::to_string(out.mChildren.size()) + " elements here)");
                    if (!Compare(in.mChildren[i], out.mChildren[i], element)) return false;
                }
                return true;
            }
            std::vector<bool> used(out.mChildren.size(), false);
            for (const SourceNode& member : in.mChildren) {
                const std::string name = field.empty() ? member.mKey : field + "." + member.mKey;
                if (&in == mpRoot && IsVersionTableKey(member.mStoredKey)) continue;
                size_t match = out.mChildren.size();
                bool seen = false;
                for (size_t i = 0; i < out.mChildren.size() && match == out.mChildren.size(); ++i) {
                    if (out.mChildren[i].mStoredKey != member.mStoredKey) continue;
                    seen = true;
                    if (!used[i]) match = i;
                }
                if (match == out.mChildren.size())
                    return Fail(member, name, seen ? "given twice" : "not a member the type has");
                used[match] = true;
                if (!Compare(member, out.mChildren[match], name)) return false;
            }
            return true;
        }
        const std::string found = std::string(", found ") + KindName(in.mKind);
        switch (out.mKind) {
            case SourceNode::eObject:
            case SourceNode::eArray:
                return Fail(in, field, std::string("expected ") + KindName(out.mKind) + found);
            case SourceNode::eInteger:
                if (!IsNumber(in)) return Fail(in, field, "expected a whole number" + found);
                if (in.mKind == SourceNode::eDouble && in.mDouble != std::floor(in.mDouble))
                    return Fail(in, field, "expected a whole number, found a fraction");
                if (!SameInteger(NumberOf(in), out.mInteger))
                    return Fail(in, field, "given as " + NumberText(NumberOf(in)) + ", which the type reads back as " +
                                               std::to_string(out.mInteger) + " (out of its range, or set by the type)");
                return true;
            case SourceNode::eDouble:
                if (!IsNumber(in) && in.mKind != SourceNode::eNull) return Fail(in, field, "expected a number" + found);
                return true;
            case SourceNode::eNull:  // a value that is not finite, or one the type left alone
                if (!IsNumber(in) && in.mKind != SourceNode::eNull) return Fail(in, field, "expected a number" + found);
                return true;
            case SourceNode::eBool:
                if (in.mKind != SourceNode::eBool) return Fail(in, field, "expected true or false" + found);
                return true;
            case SourceNode::eString:
                if (in.mKind != SourceNode::eString) return Fail(in, field, "expected a string" + found);
                if (in.mText != out.mText)
                    return Fail(in, field, "not taken as written (64-bit values and symbols are Base64 text of 8 bytes, or \"symbol:NAME\")");
                return true;
        }
        return true;
    }

    const SourceNode* mpRoot = nullptr;

private:
    // Numbers the stream stored in 32 bits: an unsigned 32-bit value comes back as the signed number of the
    // same bits.
    static bool SameInteger(double in, long long out) {
        if (in == static_cast<double>(out)) return true;
        return out < 0 && in >= 2147483648.0 && in <= 4294967295.0 &&
               static_cast<uint32_t>(static_cast<long long>(in)) == static_cast<uint32_t>(out);
    }

    // A whole number as the source gave it (the integers a double holds exactly print without a fraction).
    static std::string NumberText(double value) {
        char text[64];
        if (std::fabs(value) < 9007199254740992.0)
            std::snprintf(text, sizeof text, "%.0f", value);
        else
            std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }

    bool Fail(const SourceNode& at, const std::string& field, const std::string& reason) {
        mError = "line " + std::to_string(at.mLine) + ": " + (field.empty() ? std::string("(document)") : field) + ": " + reason;
        return false;
    }
};

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string StreamErrors(MetaStream& stream) {
    for (const MetaStream::ErrorInfo& e : stream.GetErrors())
        if (e.mType == eMetaStreamError_Error) return e.mMessage.c_str();
    return std::string();
}

bool SerializeBoth(MetaStream& stream, const MetaClassDescription* type, void* object) {
    return PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) == eMetaOpResultSuccess &&
           PerformMetaOperation(object, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &stream) == eMetaOpResultSuccess;
}

bool ReadWholeStream(const Ptr<DataStream>& stream, std::string& bytes) {
    bytes.assign(static_cast<size_t>(stream->GetSize()), '\0');
    if (bytes.empty()) return true;
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    op.mPosition = 0;
    return stream->Read(op) && op.mProcessedBytes == bytes.size();
}

// The object written through the JSON meta stream (every value, the version table first).
bool ObjectToStreamText(const MetaClassDescription* type, void* object, std::string& text, std::string& error) {
    Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol(), nullptr);
    MetaStream_JSON json(MetaStream_JSON::eJSONMode_StreamData);
    if (!target || !json.Attach(target, eMetaStream_Write, MetaStreamParams())) {
        error = "the JSON form could not be made";
        return false;
    }
    if (!SerializeBoth(json, type, object)) {
        error = "the type could not be written as JSON";
        return false;
    }
    if (json.Close() == ~uint64_t(0) || !ReadWholeStream(target, text)) {
        error = "the JSON form could not be made";
        return false;
    }
    return true;
}

void Indent(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

void AppendQuoted(std::string& out, const std::string& text) {
    JsonTextWriter writer;
    writer.String(text.data(), text.size());
    size_t length = 0;
    const char* quoted = writer.GetText(&length);
    if (quoted) out.append(quoted, length);
}

void Render(const SourceNode& node, int depth, std::string& out) {
    const KnownNames& names = Names();
    switch (node.mKind) {
        case SourceNode::eObject:
        case SourceNode::eArray: {
            const bool object = node.mKind == SourceNode::eObject;
            out += object ? '{' : '[';
            bool first = true;
            for (const SourceNode& child : node.mChildren) {
                if (depth == 0 && IsVersionTableKey(child.mKey)) continue;
                if (!first) out += ',';
                first = false;
                Indent(out, depth + 1);
                if (object) {
                    const auto name = names.mKeys.find(child.mKey);
                    AppendQuoted(out, name != names.mKeys.end() ? name->second : child.mKey);
                    out += ": ";
                }
                Render(child, depth + 1, out);
            }
            if (!first) Indent(out, depth);
            out += object ? '}' : ']';
            return;
        }
        case SourceNode::eInteger: out += std::to_string(node.mInteger); return;
        case SourceNode::eDouble: {
            char text[32];
            const size_t length = FormatJsonDouble(node.mDouble, text);
            out.append(length ? text : "null", length ? length : 4);
            return;
        }
        case SourceNode::eString: {
            const auto symbol = names.mSymbols.find(node.mText);
            AppendQuoted(out, symbol != names.mSymbols.end() ? symbol->second : node.mText);
            return;
        }
        case SourceNode::eBool: out += node.mBool ? "true" : "false"; return;
        case SourceNode::eNull: out += "null"; return;
    }
}

}  // namespace

bool ParseSource(const char* text, size_t size, SourceDocument& out, std::string& error, bool rewrite) {
    out = SourceDocument();
    if (size > kMaxSourceBytes) {
        error = "larger than " + std::to_string(kMaxSourceBytes >> 20) + " MiB";
        return false;
    }
    SourceBuilder builder(text, out, rewrite);
    String message;
    if (!ParseJsonText(text, size, builder, true, &message)) {
        const int line = builder.Line();
        std::string reason = !builder.mProblem.empty() ? builder.mProblem : FirstLine(message.c_str());
        if (reason.empty()) reason = "malformed JSON";
        error = "line " + std::to_string(line) + ": " + reason;
        return false;
    }
    if (!builder.Finish()) {
        error = size == 0 ? "empty, not a JSON object" : "the document could not be rewritten";
        return false;
    }
    return true;
}

const char* NotBuiltFromSource(const MetaClassDescription* type) {
    if (type && type->mpExtension && strcasecmp(type->mpExtension, "wav") == 0)
        return "a sound is its sound file itself (a WAV or Ogg Vorbis file: 'vhcontent voice' speaks one, 'vhpack soundbank' "
               "packs them), not a JSON source";
    return nullptr;
}

const MetaClassDescription* FindContentType(const std::string& name) {
    if (name.empty()) return nullptr;
    char internal[512];
    for (int i = 0, n = MetaClassDescription::GetDescriptionCount(); i < n; ++i) {
        const MetaClassDescription* d = MetaClassDescription::GetDescriptionAt(i);
        if (d == nullptr || d->mpTypeName == nullptr) continue;
        d->GetInternalName(internal, sizeof internal);
        if (strcasecmp(d->mpTypeName, name.c_str()) == 0 || strcasecmp(internal, name.c_str()) == 0) return d;
    }
    const std::string ext = name[0] == '.' ? name.substr(1) : name;
    return ext.find_first_of("<>, ") == std::string::npos ? MetaClassDescription::FindMetaClassDescriptionByExtension(ext.c_str()) : nullptr;
}

std::string TypeNameOf(const MetaClassDescription* type) {
    return type && type->mpTypeName ? type->mpTypeName : "?";
}

ContentServices::ContentServices() {
    Meta::Initialize();
    ResourceFinder::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
}

ContentServices::~ContentServices() {
    HandleBase::Shutdown();
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(
        [](HandleObjectInfo* info, void*) {
            info->mLockCount = 0;
            info->LockAsNotUnloadable(false);
            info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
            info->Unload();
            return static_cast<int>(HandleObjectInfoCache::eVisitRemoveContinue);
        },
        nullptr);
    HandleObjectInfoCache::Destroy();
}

void ObjectDeleter::operator()(void* object) const {
    if (object && mpType) mpType->Delete(object);
}

ObjectPtr NewObject(const MetaClassDescription* type) {
    return ObjectPtr(type ? type->New() : nullptr, ObjectDeleter{type});
}

ObjectPtr ObjectFromSource(const MetaClassDescription* type, const SourceDocument& source, std::string& error) {
    ObjectPtr object = NewObject(type);
    if (!object) {
        error = "the type " + TypeNameOf(type) + " cannot be made by itself";
        return nullptr;
    }
    std::string problem;
    {
        std::string text = source.mStreamText;
        Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol(), text.data(), text.size());
        // Versions come from the compiled records unless the document carries its own table.
        MetaStream_JSON json(MetaStream_JSON::eJSONMode_NamedValues);
        if (!input || !json.Attach(input, eMetaStream_Read, MetaStreamParams())) {
            error = "the document could not be read as a meta stream";
            return nullptr;
        }
        const bool read = SerializeBoth(json, type, object.get());
        problem = StreamErrors(json);
        if (problem.find("stream data is missing") != std::string::npos)
            problem = "a \"Stream Data\" value the type reads is missing (the form 'vhcontent describe' shows has them all)";
        if (!read && problem.empty()) problem = "the type refused the document";
    }
    // What the type took, written back: a member or value the author gave that is not there was not taken.
    std::string written;
    SourceDocument canonical;
    if (!ObjectToStreamText(type, object.get(), written, error)) return nullptr;
    if (!ParseSource(written.data(), written.size(), canonical, error, false)) {
        error = "the type's own JSON form did not parse: " + error;
        return nullptr;
    }
    SourceCheck check;
    check.mpRoot = &source.mRoot;
    if (!check.Compare(source.mRoot, canonical.mRoot, std::string())) {
        error = check.mError;
        return nullptr;
    }
    if (!problem.empty()) {
        error = problem;
        return nullptr;
    }
    return object;
}

bool StoreObject(const MetaClassDescription* type, void* object, std::string& bytes, std::string& error) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) {
        error = "the stored form could not be started";
        return false;
    }
    if (!SerializeBoth(out, type, object)) {
        error = "the type could not be stored";
        return false;
    }
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file || !ReadWholeStream(file, bytes)) {
        error = "the stored form could not be made";
        return false;
    }
    return true;
}

ObjectPtr LoadObject(const MetaClassDescription* type, const std::string& bytes, std::string& error) {
    ObjectPtr object = NewObject(type);
    if (!object) {
        error = "the type " + TypeNameOf(type) + " cannot be made by itself";
        return nullptr;
    }
    std::string copy = bytes;
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol(), copy.data(), copy.size());
    MetaStream in;
    if (!input || !in.Attach(input, eMetaStream_Read, MetaStreamParams())) {
        error = "not a meta stream the engine reads";
        return nullptr;
    }
    const bool read = SerializeBoth(in, type, object.get());
    const std::string problem = StreamErrors(in);
    in.Close();
    if (!read || !problem.empty()) {
        error = "the engine's loader refused it" + (problem.empty() ? std::string() : ": " + problem);
        return nullptr;
    }
    return object;
}

bool ObjectToSourceText(const MetaClassDescription* type, void* object, std::string& text, std::string& error) {
    std::string written;
    if (!ObjectToStreamText(type, object, written, error)) return false;
    SourceDocument doc;
    if (!ParseSource(written.data(), written.size(), doc, error, false)) return false;
    text.clear();
    Render(doc.mRoot, 0, text);
    text += '\n';
    return true;
}

bool BuildFromSource(const MetaClassDescription* type, const char* text, size_t size, std::string& bytes,
                     std::string& error) {
    SourceDocument source;
    if (!ParseSource(text, size, source, error)) return false;
    ObjectPtr object = ObjectFromSource(type, source, error);
    if (!object) return false;
    if (!StoreObject(type, object.get(), bytes, error)) return false;
    // The file is only good when the engine reads it back to the same object.
    ObjectPtr loaded = LoadObject(type, bytes, error);
    if (!loaded) return false;
    std::string again;
    if (!StoreObject(type, loaded.get(), again, error)) return false;
    if (again != bytes) {
        error = "the engine's loader read back a different object";
        return false;
    }
    return true;
}

}  // namespace vhcontent
