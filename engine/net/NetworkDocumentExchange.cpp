#include "net/NetworkDocumentExchange.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "containers/Set.h"
#include "foundation/text/StringMask.h"
#include "foundation/text/Symbol.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStream.h"
#include "stream/JsonText.h"

namespace {

const char kParseError[] = "Parse Error";
const char kMissing[] = "Missing";
const char kReceivedPrefix[] = "IN_";
const char kManifest[] = "manifest";
const char kDocListStart[] = "{\"doclist\":[";
constexpr int64_t kDocListStartLength = 12;

Ptr<ResourceConcreteLocation> TempLocation() { return ResourceConcreteLocation::Find(Symbol("<Temp>/")); }

// A received document's name must be one plain component of a file name.
bool IsPlainComponent(const String& name) {
    return NetworkDocumentExchange::IsValidDocumentName(name) && name != String(".") && name != String("..") &&
           std::memchr(name.c_str(), '\\', name.length()) == nullptr;
}

}  // namespace

bool NetworkDocumentExchange::ReadStreamText(DataStream& stream, String& text) {
    String read;
    if (!AppendStreamText(stream, read)) return false;
    text = std::move(read);
    return true;
}

bool NetworkDocumentExchange::AppendStreamText(DataStream& stream, String& text) {
    const String::size_type start = text.length();
    const uint64_t size = stream.GetSize();
    if (size == 0 || size >= uint64_t(String::kMaxLength - start)) return false;
    // Read straight into the text's own storage: a bulk body takes each file's bytes in one copy.
    const String::size_type end = start + String::size_type(size);
    text.resize(end);
    if (text.length() != end) return false;  // the storage could not be had
    DataStreamOp op;
    op.mpBuffer = text.data() + start;
    op.mSize = uint32_t(size);
    op.mPosition = 0;
    // A failed or short read fails: a text cut short is not the resource.
    if (!stream.Read(op) || op.mProcessedBytes != size) {
        text.resize(start);
        return false;
    }
    if (const void* zero = std::memchr(text.data() + start, 0, size_t(size)))
        text.resize(String::size_type(static_cast<const char*>(zero) - text.data()));
    return true;
}

bool NetworkDocumentExchange::IsValidDocumentName(const String& name) {
    if (name.empty()) return false;
    for (String::size_type i = 0; i < name.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (std::strchr("!*/<>?\"\\", c) != nullptr) return false;
    }
    return true;
}

void NetworkDocumentExchange::AppendKey(const String& name) {
    // The name goes as a JSON string, escaped.
    JsonTextWriter key;
    key.String(name.c_str(), name.length());
    size_t keyLength = 0;
    const char* keyText = key.GetText(&keyLength);
    if (mBulkJSON.length() > 1) mBulkJSON.append(",");
    mBulkJSON.append(keyText, String::size_type(keyLength));
    mBulkJSON.append(":");
}

NetworkDocument* NetworkDocumentExchange::Store(const String& name) {
    auto& slot = mDocuments[name];
    slot = std::make_unique<NetworkDocument>(name);
    return slot.get();
}

bool NetworkDocumentExchange::PushDocument(const String& name, const String& text) {
    if (!IsValidDocumentName(name)) return false;
    // The text is the member's value as it is.
    AppendKey(name);
    mBulkJSON.append(text.c_str(), text.length());
    Store(name);
    return true;
}

bool NetworkDocumentExchange::PushDocument(const String& name, const ResourceAddress& address) {
    const ResourceAddress* locationAddress = address.GetLocationAddress();
    if (locationAddress == nullptr) return false;
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindLocationByResourceAddress(*locationAddress);
    if (!location) return false;
    Ptr<DataStream> stream = location->Open(address.GetResource(), eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return false;
    // The member's key, then the resource's content read in after it as the value; a read that fails takes
    // the key back out.
    const String::size_type start = mBulkJSON.length();
    AppendKey(name);
    if (!AppendStreamText(*stream, mBulkJSON)) {
        mBulkJSON.resize(start);
        return false;
    }
    Store(name);
    return true;
}

String& NetworkDocumentExchange::FinalizeAndReturnBulkDocumentJSON() {
    mBulkJSON.append("}");
    return mBulkJSON;
}

String NetworkDocumentExchange::ParseBulkResponse(const String& body, const String& itemKey) {
    const std::string_view text(body.c_str(), body.length());
    if (text.size() < 2 || text[0] != '{' || text[1] != '"') return String("Missing Body");
    // The key's characters up to its first zero byte mark where each member begins.
    const std::string_view key(itemKey.c_str(), std::strlen(itemKey.c_str()));
    const int64_t length = int64_t(text.size());
    String manifest;
    int64_t position = 2;
    for (;;) {
        const int64_t nameStart = position + int64_t(itemKey.length());
        if (nameStart >= length) return String(kParseError);
        const size_t quote = text.find('"', size_t(nameStart));
        if (quote == std::string_view::npos || int64_t(quote) == nameStart) return String(kParseError);
        const String name(text.data() + nameStart, String::size_type(int64_t(quote) - nameStart));
        const int64_t valueStart = int64_t(quote) + 2;
        int64_t valueEnd = length - 1;
        int64_t next = -1;
        if (key.empty()) {
            next = valueStart;
            valueEnd = valueStart - 2;
        } else if (valueStart <= length) {
            const size_t found = text.find(key, size_t(valueStart));
            if (found != std::string_view::npos) {
                next = int64_t(found);
                valueEnd = next - 2;
            }
        }
        const int64_t valueLength = valueEnd - valueStart;
        if (valueLength < 1) return String(kParseError);
        const char* value = text.data() + valueStart;
        if (name == String(kManifest)) {
            manifest = String(value, String::size_type(valueLength));
        } else {
            if (!IsPlainComponent(name)) return String(kParseError);
            auto existing = mDocuments.find(name);
            NetworkDocument* document = nullptr;
            if (existing != mDocuments.end()) {
                document = existing->second.get();
                document->mFlags = 0;
                document->mStatus.clear();
            } else {
                document = Store(name);
            }
            document->mFlags |= NetworkDocument::eReceived;
            document->mText = String(value, String::size_type(valueLength));
        }
        if (next < 0) break;
        position = next;
    }
    if (manifest.empty()) {
        for (auto& [name, document] : mDocuments) document->mFlags |= NetworkDocument::eFailed;
        return String("Missing Manifest");
    }
    if (manifest.length() < kDocListStartLength ||
        std::memcmp(manifest.c_str(), kDocListStart, size_t(kDocListStartLength)) != 0)
        return String();
    return ReadManifest(manifest.c_str(), int64_t(manifest.length()));
}

String NetworkDocumentExchange::ReadManifest(const char* manifest, int64_t length) {
    const std::string_view text(manifest, size_t(length));
    // Each entry's name and status run from a fixed skip to the next double quote; neither may be empty.
    auto field = [&text, length](int64_t start, String& out) {
        if (start >= length) return false;
        const size_t quote = text.find('"', size_t(start));
        if (quote == std::string_view::npos || int64_t(quote) == start) return false;
        out = String(text.data() + start, String::size_type(int64_t(quote) - start));
        return true;
    };
    int64_t position = kDocListStartLength;
    for (;;) {
        String name, status;
        if (!field(position + 8, name)) return String(kParseError);
        const int64_t nameEnd = position + 8 + int64_t(name.length());
        if (!field(nameEnd + 12, status)) return String(kParseError);
        const int64_t statusEnd = nameEnd + 12 + int64_t(status.length());
        auto found = mDocuments.find(name);
        if (found != mDocuments.end()) {
            NetworkDocument& document = *found->second;
            if (status == String("success")) {
                document.mFlags &= ~uint32_t(NetworkDocument::eFailed);
                document.mStatus.clear();
            } else {
                document.mFlags |= NetworkDocument::eFailed;
                document.mStatus.append(status.c_str(), status.length());
            }
        }
        position = statusEnd + 3;
        if (position >= length - 1) break;
    }
    return String();
}

String NetworkDocumentExchange::PullDocument(const String& name, ResourceAddressString& address) {
    auto found = mDocuments.find(name);
    if (found == mDocuments.end()) return String(kMissing);
    address = found->second->mAddress;
    return String();
}

String NetworkDocumentExchange::PullDocument(const String& name, String& text) {
    auto found = mDocuments.find(name);
    if (found == mDocuments.end() || (found->second->mFlags & NetworkDocument::eReceived) == 0 ||
        found->second->mText.empty())
        return String(kMissing);
    // The text up to its first zero byte, as a file's would be read.
    const String& received = found->second->mText;
    text = String(received.c_str(), String::size_type(std::strlen(received.c_str())));
    return String();
}

String NetworkDocumentExchange::WriteReceivedFile(const String& name) {
    auto found = mDocuments.find(name);
    Ptr<ResourceConcreteLocation> temp = TempLocation();
    if (found == mDocuments.end() || (found->second->mFlags & NetworkDocument::eReceived) == 0 || !temp)
        return String(kMissing);
    NetworkDocument& document = *found->second;
    String fileName(kReceivedPrefix);
    fileName.append(name.c_str(), name.length());
    // The folder finds names without regard to case: a file listed under another spelling is another
    // document's.
    const String listed = temp->GetResourceName(Symbol(fileName));
    if (!listed.empty() && listed != fileName) return String(kMissing);
    Ptr<DataStream> stream = temp->Create(fileName, eResourceAccess_Write);
    if (!stream) return String(kMissing);
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(document.mText.data());
    op.mSize = uint32_t(document.mText.length());
    op.mPosition = 0;
    if (!stream->Write(op) || op.mProcessedBytes != op.mSize) {
        stream = nullptr;
        temp->Delete(Symbol(fileName));
        return String(kMissing);
    }
    document.mAddress = temp->GetResourceAddress().CreateChildAddressString(fileName);
    return String();
}

void NetworkDocumentExchange::RemoveReceivedFilesLeftBehind() {
    Ptr<ResourceConcreteLocation> temp = TempLocation();
    if (!temp) return;
    Set<String> names;
    const StringMask mask("IN_*");
    temp->GetResourceNames(names, &mask);
    for (const String& name : names)
        if (std::strncmp(name.c_str(), kReceivedPrefix, 3) == 0) temp->Delete(Symbol(name));
}

const NetworkDocument* NetworkDocumentExchange::GetDocument(const String& name) const {
    auto found = mDocuments.find(name);
    return found == mDocuments.end() ? nullptr : found->second.get();
}

void NetworkDocumentExchange::Clear() {
    mDocuments.clear();
    mBulkJSON = "{";
}
