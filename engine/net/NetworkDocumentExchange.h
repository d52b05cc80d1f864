#pragma once
// The named JSON documents of one request to the back end and of its answer. On the way out it builds the
// bulk body (a JSON object of named documents); on the way back it parses the bulk answer, keeps each
// document it carries in memory, and records from the answer's manifest whether the back end accepted each
// document. Answers carry secrets (the account token, the account's fields), so nothing received reaches a
// file unless a caller asks for one document's file (`WriteReceivedFile`, the resource manager's downloads).
// One thread at a time; no lock.
#include <cstdint>
#include <map>
#include <memory>

#include "foundation/text/String.h"
#include "resource/address/ResourceAddress.h"

class DataStream;

struct NetworkDocument {
    enum Flags : uint32_t { eReceived = 0x2, eFailed = 0x4 };

    explicit NetworkDocument(const String& name) : mName(name) {}

    uint32_t mFlags = 0;
    ResourceAddressString mAddress;  // the received file; empty until WriteReceivedFile wrote one
    String mName;
    String mText;  // the received text
    String mStatus;  // the manifest's status texts of a failed document
};

class NetworkDocumentExchange {
public:
    NetworkDocumentExchange() : mBulkJSON("{") {}
    ~NetworkDocumentExchange() { Clear(); }
    NetworkDocumentExchange(const NetworkDocumentExchange&) = delete;
    NetworkDocumentExchange& operator=(const NetworkDocumentExchange&) = delete;

    // Starts the body again; the documents stay.
    void Setup() { mBulkJSON = "{"; }
    // Deletes the documents and starts the body again. The exchange made no file but those handed to callers
    // by WriteReceivedFile, which are theirs.
    void Clear();

    // False for the empty name and for a name holding "!", "*", "/", "<", ">", "?", a double quote, a
    // backslash or a control byte.
    static bool IsValidDocumentName(const String& name);
    // The whole content of a stream as text, up to its first zero byte; false when it cannot be read in
    // full or is empty.
    static bool ReadStreamText(DataStream& stream, String& text);
    // The same appended to `text`; false, and `text` as it was, when it cannot be read in full or is empty.
    static bool AppendStreamText(DataStream& stream, String& text);
    // Appends a member of the given JSON text (not checked) under the name, escaped; false, and nothing
    // appended, for a name that is not valid. A document already held under the name is replaced.
    bool PushDocument(const String& name, const String& text);
    // The same with the content of a resource (up to its first zero byte); false when it cannot be read or
    // is empty. The name is not checked, only escaped.
    bool PushDocument(const String& name, const ResourceAddress& address);
    // Appends "}" and answers the body.
    String& FinalizeAndReturnBulkDocumentJSON();

    // Parses an answer whose members are named by the item key followed by a document name: "" on success,
    // else "Parse Error", "Missing Body" or "Missing Manifest". A member whose name is not one plain path
    // component is a "Parse Error". Received texts stay in memory.
    String ParseBulkResponse(const String& body, const String& itemKey);
    // Writes a received document's text to "IN_" and its name in "<Temp>/" and records its address; from
    // then on the file is the caller's to delete. "" on success; "Missing" for no received document of that
    // name, no "<Temp>/", a file that cannot be written, or one the folder already lists under a name that
    // differs only in case (another document's: names that differ only in case never share a file).
    String WriteReceivedFile(const String& name);
    // Deletes the "IN_" files a run left in "<Temp>/" (a run that ended before its records deleted them).
    static void RemoveReceivedFilesLeftBehind();
    // The address of a document's received file (empty when none was written); "Missing" when there is no
    // document of that name.
    String PullDocument(const String& name, ResourceAddressString& address);
    // The received text of a document; "Missing" when there is none or nothing was received for it.
    String PullDocument(const String& name, String& text);

    const NetworkDocument* GetDocument(const String& name) const;
    size_t GetDocumentCount() const { return mDocuments.size(); }
    const std::map<String, std::unique_ptr<NetworkDocument>>& GetDocuments() const { return mDocuments; }
    // The smallest document name (byte order); empty when there are none.
    String GetFirstDocumentName() const { return mDocuments.empty() ? String() : mDocuments.begin()->first; }

private:
    // Appends the separator, the name as a JSON string and the colon: the member's value follows.
    void AppendKey(const String& name);
    NetworkDocument* Store(const String& name);
    String ReadManifest(const char* manifest, int64_t length);

    String mBulkJSON;
    std::map<String, std::unique_ptr<NetworkDocument>> mDocuments;
};
