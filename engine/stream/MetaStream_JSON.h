#pragma once

#include <cstdint>
#include <memory>

#include "stream/MetaStream.h"

class ZqJSonObjectInfo;

// The JSON form of a meta stream: the same serializer interface as the binary MetaStream, so any
// reflected object can be written to or read from a JSON document by its SerializeAsync. See
// docs/meta-stream.md ("The JSON meta stream") for the document's form.
//
// Writing collects the values in a tree (stream/ZqJSonObjectInfo.h) and writes the whole document into
// the attached stream on Close. Reading parses the whole document on Attach and then answers the
// serializer's calls from the tree: objects are found by key (members may be read in any order), values
// come out in order, and a member the document lacks keeps its value.
//
// Keys are the decimal text of the symbol of the name a serializer gives; 64-bit integers travel as the
// Base64 text of their eight bytes, most significant first; uint32 as the signed number of the same bits;
// float and double as the shortest text that reads back exactly (NaN and infinities as null).
//
// A stream belongs to one thread at a time; streams share no state.
class MetaStream_JSON : public MetaStream {
public:
    enum eJSONMode : int32_t {
        // Every value is written, and the version table first; reading answers versions from the document.
        eJSONMode_StreamData = 1,
        // Only objects with exactly one value, no children and a key write their value; no version table;
        // versions are answered from the compiled records.
        eJSONMode_NamedValues = 2,
    };

    // Documents larger than this are refused when reading (the whole document and its tree are held in
    // memory).
    static constexpr uint64_t kMaxDocumentSize = 32u << 20;
    // Objects and arrays nested deeper than this fail the parse.
    static constexpr int kMaxNestingDepth = 512;

    explicit MetaStream_JSON(eJSONMode mode);
    // A stream still writing writes its document first.
    ~MetaStream_JSON() override;

    // On (the default) a document whose strings are not valid UTF-8 is refused by Attach. Turn it off
    // only for documents this engine wrote itself (its texts are bytes and may hold any of them).
    bool mbValidateUtf8 = true;

    // 1: JSON.
    int GetStreamType() const override { return 1; }

    // Read (1): reads and parses the whole stream; false (stream closed) for a null or empty stream, one
    // above kMaxDocumentSize, a failed read, or a document that does not parse. Write (2): keeps the stream
    // for Close. False for mode 0.
    bool Attach(const Ptr<DataStream>& stream, MetaStreamMode mode, const MetaStreamParams& params) override;
    // Not available for JSON documents: false.
    bool AttachToTempStream(const ResourceAddress& address, const MetaStreamParams& params) override;
    // Write mode: writes the document into the attached stream at position 0 and answers its length, or
    // ~0 (all bits set, -1 as a signed number) when it could not be generated or written (an error is then
    // recorded). Other modes: 0. The stream is closed afterwards.
    uint64_t Close() override;
    // Not available for JSON documents: null, nothing closed.
    Ptr<DataStream> CloseAndDetachStream() override;

    // Raw bytes: written as one Base64 value; read from the next value (at most `size` bytes; answers the
    // bytes delivered, 0 when there is no value or it is not Base64 text).
    unsigned ReadData(void* data, unsigned size) override;
    unsigned WriteData(const void* data, unsigned size) override;
    // A memory stream over `size` bytes decoded from the next values (zeros where they run out). Its bytes
    // belong to this JSON stream and die with it. Null when `size` exceeds the document's size or when not
    // reading.
    Ptr<DataStream> ReadDataStream(uint64_t size) override;

    // The document has no sections or blocks.
    bool BeginAsyncSection() override { return false; }
    void EndAsyncSection() override {}
    bool HasAsyncSection() const override { return false; }
    bool BeginDebugSection() override { return false; }
    void EndDebugSection() override {}
    bool HasDebugSection() const override { return false; }
    void BeginBlock() override {}
    void EndBlock() override {}
    void SkipToEndOfCurrentBlock() override {}

    // Positions count values: GetPos is the number of values written or read so far. A write after SetPos
    // back to an earlier position replaces the value written there.
    uint64_t GetSize() const override { return 0; }
    uint64_t GetPos() const override;
    uint64_t SetPos(uint64_t position) override;
    void Advance(int) override {}
    // Reading: the document's byte size, a bound on how many elements or bytes it can still hold. 0
    // otherwise.
    uint64_t GetBytesLeftToRead() const override;

    // Objects: named by the decimal text of the symbol of `name`.
    void BeginObject(const char* name, void* object) override;
    void EndObject(const char* name) override;
    void BeginSymbolObject(const Symbol& name, void* object) override;
    void EndSymbolObject(const Symbol& name) override;
    // Member markers of the default serialization carry nothing here (the member's named object does).
    void BeginObject(const Symbol&, const MetaClassDescription*, const MetaMemberDescription*) override {}
    void EndObject(const Symbol&, const MetaClassDescription*, const MetaMemberDescription*) override {}
    // Writing: a child keyed by its 1-based index among the anonymous children, unless the current object
    // is still empty (then it is shared: 0). Reading: enters the first remaining child when it is the next
    // anonymous one; otherwise 0 and nothing entered.
    int BeginAnonObject(void* object) override;
    void EndAnonObject(int token) override;
    void SetObjectAsArrayType() override;

    MetaVersionInfo* AddVersion(const SerializedVersionInfo* version) override;
    // Mode 1: the table's entry, or null. Mode 2: a record of this stream holding the compiled version CRC
    // of the registered type (type hash 0), valid until the next such call; null for an unknown type.
    MetaVersionInfo* GetStreamVersion(uint64_t typeSymbolCrc) override;
    MetaVersionInfo* GetStreamVersion(const MetaClassDescription* type) override;
    // The version table (tests, tools).
    int GetJsonVersionCount() const;
    const MetaVersionInfo* GetJsonVersionAt(int index) const;

    void serialize_float(float& value) override;
    void serialize_double(double& value) override;
    void serialize_int(int& value) override;
    void serialize_uint(unsigned int& value) override;
    void serialize_int8(char& value) override;
    void serialize_uint8(unsigned char& value) override;
    void serialize_int16(short& value) override;
    void serialize_uint16(unsigned short& value) override;
    void serialize_int32(int& value) override;
    void serialize_uint32(unsigned int& value) override;
    void serialize_int64(long long& value) override;
    void serialize_uint64(unsigned long long& value) override;
    void serialize_String(String& value) override;
    void serialize_Symbol(Symbol& value) override;
    void serialize_bool(bool& value) override;
    void serialize_bytes(void* data, unsigned int count) override;

    // The tree (tests, tools): the root object, whose members are the document's top-level members.
    ZqJSonObjectInfo& GetRoot();

    struct Impl;

private:
    std::unique_ptr<Impl> mpImpl;
};
