#pragma once
// The named JSON documents of one request to the back end and of its answer. On the way out it builds the
// bulk body (a JSON object of named documents); on the way back it parses the bulk answer, writes each
// document it carries to "IN_" followed by its name in "<Temp>/", and records from the answer's manifest
// whether the back end accepted each document. One thread at a time; no lock.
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
    ResourceAddressString mAddress;  // the received file; empty until one was written
    String mName;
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
    // Deletes the documents, and the temporary files of those that were not received, and starts the body
    // again.
    void Clear();

    // False for the empty name and for a name holding "!", "*", "/", "<", ">", "?", a double quote, a
    // backslash or a control byte.
    static bool IsValidDocumentName(const String& name);
    // The whole content of a stream as text, up to its first zero byte; false when it cannot be read in
    // full or is empty.
    static bool ReadStreamText(DataStream& stream, String& text);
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
    // component is a "Parse Error" and writes nothing.
    String ParseBulkResponse(const String& body, const String& itemKey);
    // The address of a document's received file (empty when none was received); "Missing" when there is no
    // document of that name.
    String PullDocument(const String& name, ResourceAddressString& address);
    // The received text of a document; "Missing" when there is none or its file cannot be read.
    String PullDocument(const String& name, String& text);

    const NetworkDocument* GetDocument(const String& name) const;
    size_t GetDocumentCount() const { return mDocuments.size(); }
    const std::map<String, std::unique_ptr<NetworkDocument>>& GetDocuments() const { return mDocuments; }
    // The smallest document name (byte order); empty when there are none.
    String GetFirstDocumentName() const { return mDocuments.empty() ? String() : mDocuments.begin()->first; }

private:
    void AppendMember(const String& name, const char* text, size_t length);
    NetworkDocument* Store(const String& name);
    String ReadManifest(const char* manifest, int64_t length);

    String mBulkJSON;
    std::map<String, std::unique_ptr<NetworkDocument>> mDocuments;
};
