#include "reflection/TypeNames.h"

#include <cstring>
#include <string_view>

#include "reflection/ReflectionHeap.h"

namespace {

// Nesting deeper than this is not a type any registration uses; it also keeps hostile text from
// exhausting the stack.
constexpr int kMaxTypeNameDepth = 64;

struct Decoder {
    char*& out;
    char* outEnd;
    const char*& in;
    DArray<TemplateParamEntry>& subs;
    int depth = 0;

    bool Write(const char* text, size_t length) {
        if (length > size_t(outEnd - out)) return false;
        std::memmove(out, text, length);
        out += length;
        return true;
    }
    bool Write(const char* text) { return Write(text, std::strlen(text)); }

    bool Record(const char* from) { return subs.Push_Back(TemplateParamEntry{from, int(out - from)}); }

    // Reads decimal digits; false when there are none or the number is absurdly large.
    bool ReadNumber(long& value) {
        if (*in < '0' || *in > '9') return false;
        value = 0;
        while (*in >= '0' && *in <= '9') {
            value = value * 10 + (*in - '0');
            if (value > 1000000) return false;
            ++in;
        }
        return true;
    }

    // A decimal length and that many characters of name, copied out.
    bool LengthPrefixedName(const char* start) {
        long length = 0;
        if (!ReadNumber(length) || length == 0) return false;
        if (strnlen(in, size_t(length)) < size_t(length)) return false;
        if (!Write(in, size_t(length))) return false;
        in += length;
        return Record(start);
    }

    bool Builtin(char c) {
        switch (c) {
            case 'b':
                return Write("bool");
            case 'c':
                return Write("char");
            case 'd':
                return Write("double");
            case 'f':
                return Write("float");
            case 'h':
                return Write("unsigned char");
            case 'i':
                return Write("int");
            case 'j':
                return Write("unsigned int");
            case 'l':
                return Write("long");
            case 'm':
                return Write("unsigned long");
            case 's':
                return Write("short");
            case 't':
                return Write("unsigned short");
            case 'x':
                return Write("__int64");
            case 'y':
                return Write("unsigned __int64");
            default:
                return false;
        }
    }

    bool Type(const char* start) {
        if (++depth > kMaxTypeNameDepth) return false;
        bool ok = TypeBody(start) && TemplateArguments(start);
        --depth;
        return ok;
    }

    bool TypeBody(const char* start) {
        const char c = *in;
        if (c >= '1' && c <= '9') return LengthPrefixedName(start);
        switch (c) {
            case 'N': {
                ++in;
                bool first = true;
                while (*in != 'E') {
                    if (*in == '\0') return true;  // the end of the text ends the name too
                    if (!first && !Write("::")) return false;
                    first = false;
                    const char* before = in;
                    if (!Type(start) || in == before) return false;
                }
                ++in;
                return true;
            }
            case 'K':
                ++in;
                return Type(start) && Write(" const") && Record(start);
            case 'P':
                ++in;
                return Type(start) && Write("*") && Record(start);
            case 'S':
                return Substitution(start);
            case 'L':
                return ValueArgument();
            default:
                if (!Builtin(c)) return false;
                ++in;
                return true;
        }
    }

    bool Substitution(const char* start) {
        ++in;  // 'S'
        if (*in == 't') {
            ++in;
            if (std::strncmp(in, "3__1", 4) == 0) {
                // The library's inline namespace is dropped: "std", then the enclosing nested name
                // goes on with "::" and its next component.
                in += 4;
                if (!Write("std")) return false;
                return subs.Push_Back(TemplateParamEntry{out, 0});
            }
            return Write("std::") && LengthPrefixedName(start);
        }
        long number = -1;
        if (*in != '_' && !ReadNumber(number)) return false;
        if (*in != '_') return false;
        ++in;
        const long index = number + 1;
        if (index < 0 || index >= subs.GetSize()) return false;
        const TemplateParamEntry entry = subs[int32_t(index)];
        return Write(entry.mpText, size_t(entry.mLength));
    }

    bool ValueArgument() {
        ++in;  // 'L'
        const char kind = *in;
        if (kind != 'b' && kind != 'i' && kind != 'j') return false;
        ++in;
        const char* digits = in;
        long value = 0;
        if (!ReadNumber(value) || *in != 'E') return false;
        const size_t length = size_t(in - digits);
        ++in;
        if (kind == 'b') return Write(value != 0 ? "true" : "false");
        return Write(digits, length);
    }

    bool TemplateArguments(const char* start) {
        if (*in != 'I') return true;
        ++in;
        if (!Write("<")) return false;
        bool first = true;
        while (*in != 'E') {
            if (*in == '\0') return false;
            if (!first && !Write(",")) return false;
            first = false;
            const char* before = in;
            if (!Type(out) || in == before) return false;
        }
        ++in;
        return Write(">") && Record(start);
    }
};

}  // namespace

bool ParseTypeName(char*& out, char* outEnd, const char*& in, const char* start,
                   DArray<TemplateParamEntry>& subs) {
    if (out == nullptr || in == nullptr || outEnd < out) return false;
    Decoder decoder{out, outEnd, in, subs};
    return decoder.Type(start);
}

const char* Demangle(const char* encoded) {
    if (encoded == nullptr) return nullptr;
    char buffer[kTypeNameBufferSize] = {};
    DArray<TemplateParamEntry> subs;
    char* out = buffer;
    const char* in = encoded;
    if (!ParseTypeName(out, buffer + sizeof(buffer) - 1, in, buffer, subs) || *in != '\0') return nullptr;
    *out = '\0';
    const size_t size = size_t(out - buffer) + 1;
    char* copy = static_cast<char*>(Meta::GetGlobalHeap().Alloc(size));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, buffer, size);
    return copy;
}

size_t MakeInternalTypeName(const char* name, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    static constexpr const char* kRemoved[] = {"class ", "struct ", "enum ", "std::"};
    size_t length = 0;
    if (name != nullptr) {
        // The removals run one after another over the whole text, as separate passes would.
        length = strnlen(name, outSize - 1);
        std::memcpy(out, name, length);
    }
    out[length] = '\0';
    for (const char* removed : kRemoved) {
        const size_t removedLength = std::strlen(removed);
        char* write = out;
        for (const char* read = out; *read != '\0';) {
            if (std::strncmp(read, removed, removedLength) == 0) {
                read += removedLength;
            } else {
                *write++ = *read++;
            }
        }
        *write = '\0';
    }
    char* write = out;
    for (const char* read = out; *read != '\0'; ++read) {
        if (*read != ' ') *write++ = *read;
    }
    *write = '\0';
    return size_t(write - out);
}

void MakeInternalTypeName(String& name) {
    char buffer[kTypeNameBufferSize];
    const char* text = name.c_str();
    if (name.size() >= sizeof(buffer)) {
        // Longer than any decoded name: remove the same words and spaces without the buffer.
        String result;
        for (size_t i = 0; i < name.size();) {
            bool removed = false;
            for (const char* word : {"class ", "struct ", "enum ", "std::"}) {
                const size_t length = std::strlen(word);
                if (std::string_view(text + i, name.size() - i).substr(0, length) == word) {
                    i += length;
                    removed = true;
                    break;
                }
            }
            if (removed) continue;
            if (text[i] != ' ') result += text[i];
            ++i;
        }
        name = result;
        return;
    }
    const size_t length = MakeInternalTypeName(text, buffer, sizeof(buffer));
    name = String(buffer, length);
}

namespace {

struct LegacyClassName {
    const char* mpOld;
    const char* mpNew;
};

constexpr LegacyClassName kLegacyClassNames[] = {
    {"D3DTexture", "ZqTexture"},
    {"D3DVertexBuffer", "ZqVertexBuffer"},
    {"D3DIndexBuffer", "ZqIndexBuffer"},
    {"D3DPixelShader", "ZqPixelShader"},
    {"ZqVertexBufferSample<ZqPositionSampleData>",
     "ZqVertexBufferSample<ZqPositionSampleData,ZqHeapAllocator>"},
    {"ZqVertexBufferSample<ZqNormalSampleData>", "ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>"},
};

String Substitute(const String& name, bool reverse) {
    String result = name;
    for (const LegacyClassName& pair : kLegacyClassNames) {
        const std::string_view from = reverse ? pair.mpNew : pair.mpOld;
        const std::string_view to = reverse ? pair.mpOld : pair.mpNew;
        const std::string_view text(result.data(), result.size());
        const size_t at = text.find(from);
        if (at == std::string_view::npos) continue;
        String replaced(result.data(), at);
        replaced.append(to.data(), to.size());
        replaced.append(result.data() + at + from.size(), result.size() - at - from.size());
        result = replaced;
    }
    return result;
}

}  // namespace

String SubstituteClassNames(const String& name) {
    return Substitute(name, false);
}

String ReverseSubstituteClassNames(const String& name) {
    return Substitute(name, true);
}
