#pragma once

// The binary meta stream: the serializer through which reflected objects are stored in and read back from
// a DataStream. See docs/meta-stream.md for how to open one, blocks, errors and contexts.
//
// Writing gathers the bytes in one memory stream per section (small writes collect in a 512-byte buffer
// per section first) and assembles the file on Close: the
// header (magic "MSV5", the three section sizes, the version table), then the default, debug and async
// sections. Reading parses the header of any accepted form, maps each section onto the input (a
// compressed section through the container reader) and serves bytes through a 512-byte buffer per
// section. Failures are recorded in the error list (Error / CheckForErrors) or answered, never thrown.
//
// A stream belongs to one thread at a time and takes no locks. Every operation is safe on a closed
// stream (and on a derived test double that sets a mode but never attaches): it changes nothing, and
// position and size queries answer 0.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "resource/address/ResourceAddress.h"
#include "stream/DataStream.h"
#include "stream/SerializedVersionInfo.h"

class Blowfish;
class JobThread;
class MetaClassDescription;
class MetaMemberDescription;
struct AsyncLoadInfo;

// Direction of a meta stream. Serializers treat every mode other than write as reading.
enum MetaStreamMode : int32_t {
    eMetaStream_Closed = 0,
    eMetaStream_Read = 1,
    eMetaStream_Write = 2,
};

// Attach parameters. mbCompress asks for sections larger than 0x8000 bytes to be stored as compressed
// containers when the stream is closed (top level only; nested levels are never compressed).
struct MetaStreamParams {
    bool mbCompress = false;
};

// Kind of a recorded error: 0 is an error, any other value a warning.
enum MetaStreamErrorType : int32_t {
    eMetaStreamError_Error = 0,
    eMetaStreamError_Warning = 1,
};

// The serializer handed to every SerializeAsync / SerializeMain operation (the JSON stream derives from
// it and overrides the virtual operations). Every typed serialize_ operation works both ways: in write
// mode it stores the value, in read mode it overwrites it, closed it does nothing.
class MetaStream {
public:
    enum SectionType : int32_t {
        eSection_Header = 0,
        eSection_Default = 1,
        eSection_Debug = 2,
        eSection_Async = 3,
        eSection_Count = 4,
    };

    // Bits of mRuntimeFlags.
    enum RuntimeFlags : uint32_t {
        // A member was read through a conversion from an older stored type.
        eStreamFlag_MembersConverted = 1,
        // Set by the header reader when every version-table entry names a registered type whose compiled
        // version CRC equals the stored one (an empty table matches); the default serialization then skips
        // its per-object version lookups.
        eStreamFlag_VersionsMatch = 2,
    };

    // Stream magics (u32, first letter most significant; stored little-endian).
    static constexpr uint32_t kMagicMSV5 = 0x4D535635;
    static constexpr uint32_t kMagicMSV4 = 0x4D535634;
    static constexpr uint32_t kMagicMCOM = 0x4D434F4D;
    static constexpr uint32_t kMagicMTRE = 0x4D545245;
    static constexpr uint32_t kMagicMBIN = 0x4D42494E;
    static constexpr uint32_t kMagicMBES = 0x4D424553;
    static constexpr uint32_t kMagicEnciphered2a = 0xFB4A1764;
    static constexpr uint32_t kMagicEnciphered2b = 0xEB794091;
    static constexpr uint32_t kMagicEnciphered2c = 0x64AFDEFB;
    static constexpr uint32_t kMagicEnciphered3Extra = 0x64AFDEBB;  // one ignored u32 follows the magic
    static constexpr uint32_t kMagicEnciphered3 = 0x64AFDEAA;

    static constexpr int kMaxVersionEntries = 1000;
    static constexpr uint32_t kReadBufferSize = 512;
    static constexpr uint64_t kCompressThreshold = 0x8000;  // a section must be larger to be compressed
    static constexpr uint64_t kSectionPageSize = 0x40000;
    static constexpr uint32_t kContainerPageSize = 0x10000;
    static constexpr int kMaxContexts = 8;
    static constexpr uint32_t kCompressedBit = 0x80000000u;

    struct ErrorInfo {
        MetaStreamErrorType mType = eMetaStreamError_Error;
        String mMessage;
    };

    // Asked when a stored member no longer exists in the compiled class (the default serialization's
    // older-layout walk) with the stored member. True means the callback consumed the member's bytes.
    using MissingMemberCallback = bool (*)(MetaStream* stream, SerializedVersionInfo::MemberDesc* member,
                                           void* userData);

    // Closed; the cipher handed to older enciphered forms is the engine's (Blowfish::Get).
    MetaStream();
    // Closed, with the given cipher (may be null: enciphered forms then fail to read).
    explicit MetaStream(const Ptr<Blowfish>& cipher);
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;
    // Closes an attached stream: a written stream is assembled into its target.
    virtual ~MetaStream();

    MetaStreamMode GetMode() const { return mMode; }
    bool IsWrite() const { return mMode == eMetaStream_Write; }
    bool IsRead() const { return mMode == eMetaStream_Read; }

    // 0: binary.
    virtual int GetStreamType() const { return 0; }

    // Opening and closing ---------------------------------------------------------------------------------
    // Opens a named resource for reading (mode 1) or creates it for writing (mode 2). The resource system,
    // which this folder does not include, installs the opener; it answers null when no location holds the
    // name or the resource cannot be opened or created.
    using ResourceOpener = Ptr<DataStream> (*)(const ResourceAddressString& name, MetaStreamMode mode);
    static void SetResourceOpener(ResourceOpener opener);
    // Opens through the installed opener and attaches the answer (virtually). False without an opener,
    // for a mode other than read or write, or when the resource cannot be had or attached.
    virtual bool Open(const ResourceAddressString& name, MetaStreamMode mode, const MetaStreamParams& params);
    // Attaches `stream` for reading (parses the header and maps the sections) or writing (the file goes
    // into `stream` on Close). False, leaving the stream closed, for mode 0, a null stream, an unknown magic,
    // a refused or incomplete header.
    virtual bool Attach(const Ptr<DataStream>& stream, MetaStreamMode mode, const MetaStreamParams& params);
    // Attaches for writing without a target; take the file with CloseAndDetachStream.
    virtual bool AttachToTempStream(const ResourceAddress& address, const MetaStreamParams& params);
    // Attaches for reading from `partial`, the available beginning of `full`. False only when the header
    // is refused; when bytes are missing it answers true with *missing set and the sections unmapped.
    bool AttachToPartialStream(const Ptr<DataStream>& partial, const Ptr<DataStream>& full, uint64_t* missing);
    // Header, default and debug sizes of the current level: what precedes the async section.
    uint64_t GetPartialStreamSize() const;
    // Ends the stream: reports the error list, assembles a written file into its target. Answers the bytes
    // copied into the target (write) or the sum of the sections' sizes (read); 0 when closed.
    virtual uint64_t Close();
    // Write mode: ends the stream and answers the assembled file as one stream (no byte copied); null
    // otherwise.
    virtual Ptr<DataStream> CloseAndDetachStream();
    // The resource name of the attached stream's address.
    virtual Symbol GetName() const;

    // Raw data -------------------------------------------------------------------------------------------
    // Reads up to `size` bytes of the current section; answers the bytes delivered (fewer at the section's
    // end; 0 when the input read fails).
    virtual unsigned ReadData(void* data, unsigned size);
    // How many reads so far asked for bytes the section no longer held (a value read past the end is left
    // as it was, so a reader compares this count before and after an object to tell damage from data).
    uint32_t GetShortReadCount() const { return mShortReadCount; }
    // Writes at the current position; answers the bytes written.
    virtual unsigned WriteData(const void* data, unsigned size);
    // A window over the next `size` bytes of the current section (clamped to its end); the position moves
    // past them. Null when closed or when nothing remains.
    virtual Ptr<DataStream> ReadDataStream(uint64_t size);

    // Sections --------------------------------------------------------------------------------------------
    virtual bool BeginAsyncSection();
    virtual void EndAsyncSection();
    virtual bool HasAsyncSection() const;
    // Nestable; false when the debug section is disabled or absent (always when reading).
    virtual bool BeginDebugSection();
    virtual void EndDebugSection();
    virtual bool HasDebugSection() const;
    // Writers skip their debug data from now on (BeginDebugSection answers false).
    void DisableDebugSection();

    // Positions (logical positions in the current section of the current level) ---------------------------
    virtual uint64_t GetSize() const;
    virtual uint64_t GetPos() const;
    // Reading: clamped to the section's size. Writing: may move past the end (the size follows).
    virtual uint64_t SetPos(uint64_t position);
    // Moves by a signed count of bytes (a reader skips, a writer leaves a gap).
    virtual void Advance(int count);
    // Bytes a reader can still take from the current section; containers check stored counts against it
    // before they allocate. 0 when writing or closed.
    virtual uint64_t GetBytesLeftToRead() const;

    // Blocks: an i32 size that counts its own four bytes, then the content; blocks nest --------------------
    // Reading: a stored size below 4 or past the section's end records an error and makes the block end at
    // the section's end (the damaged rest is skipped).
    virtual void BeginBlock();
    // Reading: moves to the block's end whether the reader stopped early or read too far.
    virtual void EndBlock();
    virtual void SkipToEndOfCurrentBlock();
    // BeginBlock / EndBlock of this class for a reader, answered inline while the size field lies in the read
    // buffer and is sound and the reader stands at the block's end; anything else goes through the virtual
    // functions. For serializers that know the stream is this class's own binary reader (SkipsObjectMarkers
    // while reading, stream type 0).
    void ReadBlockBegin();
    void ReadBlockEnd();
    // Reading: the next `size` bytes of the current section when the read buffer holds them all, the position
    // moved past them; null otherwise.
    const unsigned char* TakeBuffered(uint32_t size) {
        SectionInfo* section = mpCurrentSection;
        if (section == nullptr || mMode != eMetaStream_Read || section->mBufferSize - section->mBufferOffset < size)
            return nullptr;
        const unsigned char* bytes = section->mBuffer + section->mBufferOffset;
        section->mBufferOffset += size;
        return bytes;
    }

    // Reading: the next `size` bytes of the current section when the read buffer holds them all; the position
    // stays. Null otherwise.
    const unsigned char* PeekBuffered(uint32_t size) const {
        const SectionInfo* section = mpCurrentSection;
        if (section == nullptr || mMode != eMetaStream_Read || section->mBufferSize - section->mBufferOffset < size)
            return nullptr;
        return section->mBuffer + section->mBufferOffset;
    }
    // Reading: true when `count` Symbol reads in a row would each take only their 64-bit CRC from the current
    // section (version 4 or later, the default section current, and the debug section absent or holding `count`
    // empty text lengths in its read buffer); the empty lengths are then taken. False, nothing changed, otherwise.
    bool TakeEmptySymbolTexts(uint32_t count) {
        // The current section was found to store nothing but CRCs for symbols (see mpSymbolsWithoutTexts).
        if (mpCurrentSection != nullptr && mpCurrentSection == mpSymbolsWithoutTexts) return true;
        return TakeEmptySymbolTextsChecked(count);
    }

    // Structure markers: the binary stream stores nothing for them --------------------------------------------
    // True while the stream is attached through this class's own Open / Attach functions: then the named and
    // anonymous object markers below do nothing, and serializers may leave them out (read it once per object,
    // not per member). A stream that overrides those markers attaches through its own functions, or leaves
    // this false.
    bool SkipsObjectMarkers() const { return mbSkipObjectMarkers; }
    // True while the stream is this class's own binary reader: attached for reading through this class's own
    // Open / Attach functions, its stream type 0. Then the object markers do nothing, the memory image of a plain
    // value is its stored form and the inline buffer functions above (ReadBlockBegin, TakeBuffered) serve it;
    // one test instead of the mode, the markers and the (virtual) stream type.
    bool IsPlainBinaryReader() const { return mbPlainBinaryReader; }
    virtual void BeginObject(const char* name, void* object);
    virtual void EndObject(const char* name);
    // An object named by a symbol (the entries of a map keyed by Symbol). A stream that does not tell the
    // two apart gets the symbol's decimal text.
    virtual void BeginSymbolObject(const Symbol& name, void* object) { BeginObject(name.CRCAsCstr(), object); }
    virtual void EndSymbolObject(const Symbol& name) { EndObject(name.CRCAsCstr()); }
    // A member object: BeginBlock unless the class has class flag 0x2 or the member has member flag 0x2.
    virtual void BeginObject(const Symbol& name, const MetaClassDescription* type,
                             const MetaMemberDescription* member);
    virtual void EndObject(const Symbol& name, const MetaClassDescription* type, const MetaMemberDescription* member);
    virtual int BeginAnonObject(void* object);
    virtual void EndAnonObject(int token);
    virtual void SetObjectAsArrayType();

    // Version table of the current level -----------------------------------------------------------------
    // Records the record's (type CRC, version CRC) unless the type is listed already; answers the entry
    // (valid until the level ends). Null when closed or for a null record.
    virtual MetaVersionInfo* AddVersion(const SerializedVersionInfo* version);
    // The entry with that type CRC, or null.
    virtual MetaVersionInfo* GetStreamVersion(uint64_t typeSymbolCrc);
    // The first entry whose type CRC the class matches, or null.
    virtual MetaVersionInfo* GetStreamVersion(const MetaClassDescription* type);
    // Number of entries and the entry at an index (tests, tools).
    int GetVersionCount() const;
    const MetaVersionInfo* GetVersionAt(int index) const;

    // Typed values ----------------------------------------------------------------------------------------
    virtual void serialize_float(float& value);
    virtual void serialize_double(double& value);
    virtual void serialize_int(int& value);
    virtual void serialize_uint(unsigned int& value);
    virtual void serialize_int8(char& value);
    virtual void serialize_uint8(unsigned char& value);
    virtual void serialize_int16(short& value);
    virtual void serialize_uint16(unsigned short& value);
    virtual void serialize_int32(int& value);
    virtual void serialize_uint32(unsigned int& value);
    virtual void serialize_int64(long long& value);
    virtual void serialize_uint64(unsigned long long& value);
    // A u32 byte count, then the bytes. Reading: a count larger than what remains records an error and
    // leaves the string unchanged.
    virtual void serialize_String(String& value);
    // The 64-bit CRC; then a u32 text length and its text (the writer stores length 0), in the debug section
    // for stream version 4 and later, after the CRC for older streams.
    virtual void serialize_Symbol(Symbol& value);
    // One byte "1"/"0"; a reader meeting any other byte takes the older four-byte form.
    virtual void serialize_bool(bool& value);
    virtual void serialize_bytes(void* data, unsigned int count);

    // Sub-stream levels: a complete meta stream nested in the current section --------------------------------
    // Reading: false when the nested header is refused or incomplete (skip the nested data, do not call
    // EndSubStream).
    bool BeginSubStream();
    void EndSubStream();
    // Number of levels (0 when closed).
    int GetLevelCount() const { return static_cast<int>(mSubStreams.size()); }

    // Errors ----------------------------------------------------------------------------------------------
    void Error(MetaStreamErrorType type, const String& message);
    // Issues each recorded entry as a console line ("ERROR: " / "WARNING: " + message), empties the list
    // and answers whether one of them was an error. Close and CloseAndDetachStream call it.
    bool CheckForErrors();
    const std::vector<ErrorInfo>& GetErrors() const { return mErrors; }
    // What a reader has met so far: the entries recorded and the reads that found their section used up. A
    // reader marks before its fields and asks ReadFailedSince after them.
    struct ReadMark {
        size_t mErrors = 0;
        uint32_t mShortReads = 0;
    };
    ReadMark MarkRead() const { return {mErrors.size(), mShortReadCount}; }
    // True when an entry was recorded or a read ran short since `mark`. A short read that no entry reports
    // yet is recorded now as an error, "<what> runs past the end of its section", so that the failed read
    // carries its reason.
    bool ReadFailedSince(const ReadMark& mark, const char* what) {
        if (mErrors.size() == mark.mErrors && mShortReadCount == mark.mShortReads) return false;
        return ReportReadFailedSince(mark, what);
    }
    // ReadFailedSince's answer once something happened since `mark` (out of line: the rare path).
    bool ReportReadFailedSince(const ReadMark& mark, const char* what);

    // Contexts: a stack of at most 8 caller pointers ------------------------------------------------------
    // False (and nothing pushed) when 8 are pushed already.
    bool PushContext(void* context);
    void PopContext();
    // The top pointer, or null.
    void* GetContext() const;

    // Missing-member callbacks: only the innermost is asked ---------------------------------------------------
    void PushMissingMemberCallback(MissingMemberCallback callback, void* userData);
    void PopMissingMemberCallback();
    // False with no callback pushed; otherwise the innermost callback's answer.
    bool DoMissingMemberCallback(SerializedVersionInfo::MemberDesc* member);
    // A callback readers may push: consumes a stored member named exactly "mToolString" by reading one
    // String and dropping it.
    static bool serialize_Symbol_HandleSkippedMember(MetaStream* stream, SerializedVersionInfo::MemberDesc* member,
                                                    void* userData);

    // 5 while writing, the version of the magic while reading, 0 before a stream is attached.
    int mStreamVersion = 0;
    ResourceAddress mpAddress;
    // The target of a written stream.
    Ptr<DataStream> mpStream;
    Ptr<Blowfish> mpBlowfish;
    uint32_t mRuntimeFlags = 0;
    // The asynchronous load this stream reads for; set and read by the asynchronous loader only.
    AsyncLoadInfo* mpAsyncLoadContext = nullptr;
    // Copied into every read request the stream issues.
    DataStreamPriority mReadPriority = kDefaultDataStreamPriority;
    float mReadPriorityTime = 0.0f;
    JobThread* mpReadJobThread = nullptr;

protected:
    MetaStreamMode mMode = eMetaStream_Closed;
    bool mbSkipObjectMarkers = false;
    bool mbPlainBinaryReader = false;

private:
    // The open blocks of a section. Growing is out of line, so the inline block reads stay small.
    class BlockStack {
    public:
        bool empty() const { return mSize == 0; }
        int64_t back() const { return mpEntries[mSize - 1]; }
        void pop_back() { --mSize; }
        void clear() { mSize = 0; }
        bool HasRoom() const { return mSize != mCapacity; }
        // Only while HasRoom().
        void PushWithRoom(int64_t entry) { mpEntries[mSize++] = entry; }
        void push_back(int64_t entry) {
            if (mSize == mCapacity) Grow();
            mpEntries[mSize++] = entry;
        }

    private:
        void Grow();

        std::unique_ptr<int64_t[]> mpEntries;
        uint32_t mSize = 0;
        uint32_t mCapacity = 0;
    };

    // One section of one level: where its bytes are, the open blocks and the read buffer.
    struct SectionInfo {
        Ptr<DataStream> mpStream;
        uint64_t mStreamOffset = 0;
        uint64_t mStreamSize = 0;
        // Reading: bytes of the section fetched so far (into the buffer or straight to a caller). Writing: the
        // write position.
        uint64_t mStreamPosition = 0;
        uint64_t mCompressedSize = 0;  // the stored size
        // Writing: the position of each open block's size field. Reading: the position where each block ends.
        BlockStack mBlockStack;
        bool mbEnable = true;
        bool mbCompressed = false;
        // Reading: mBuffer holds mBufferSize bytes fetched from the section, mBufferOffset of them consumed.
        // Writing: mBuffer gathers mBufferOffset bytes not yet written, which belong at mStreamPosition
        // (mBufferSize stays 0), so the logical position is mStreamPosition + mBufferOffset either way.
        uint32_t mBufferOffset = 0;
        uint32_t mBufferSize = 0;
        unsigned char mBuffer[kReadBufferSize];

        uint64_t Position() const { return mStreamPosition - mBufferSize + mBufferOffset; }
        void EmptyBuffer() {
            mBufferOffset = 0;
            mBufferSize = 0;
        }
        void Reset() {
            mpStream = nullptr;
            mStreamOffset = mStreamSize = mStreamPosition = mCompressedSize = 0;
            mBlockStack.clear();
            mbCompressed = false;
            EmptyBuffer();
        }
    };
    struct SubStreamInfo;
    struct MissingMemberEntry {
        MissingMemberCallback mCallback;
        void* mpUserData;
    };

    SubStreamInfo* CurrentLevel() const;
    // The current section of the current level, kept in mpCurrentSection: the typed values and blocks ask
    // for it on every call.
    SectionInfo* CurrentSection() const { return mpCurrentSection; }
    // Recomputes mpCurrentSection after the levels changed.
    void UpdateCurrentSection();
    // Makes `type` the current section of `level` (and the stream's, when `level` is the current level).
    void SelectSection(SubStreamInfo& level, SectionType type);
    SubStreamInfo* PushLevel();
    void PopLevel();
    bool SetSection(SubStreamInfo& level, SectionType section);
    bool ReadHeader(SubStreamInfo& level, const Ptr<DataStream>& stream, uint64_t fullSize, uint64_t* missing);
    // Maps default, debug and async over the level's input from the header's end on. The async section comes
    // from `asyncSource` when given (a compressed one from `compressedAsyncSource`).
    bool MapSections(SubStreamInfo& level, const Ptr<DataStream>& asyncSource,
                     const Ptr<DataStream>& compressedAsyncSource, bool keepDebug);
    bool FinalizeStream(SubStreamInfo& level);
    void WriteHeader(SubStreamInfo& level);
    uint64_t CopySections(SubStreamInfo& level, DataStream* dest, uint64_t destOffset);
    // Fills the read buffer from the section's position: the bytes delivered, -1 when the read failed.
    int RefillBuffer(SectionInfo& section);
    // Gives a section read from the header's stream the bytes of its start that the header's buffer
    // already fetched, so that a small stream is read once, not once for its header and again for its body.
    static void SeedFromHeaderBuffer(const SectionInfo& header, SectionInfo& section);
    // Writes the bytes gathered in a written section's buffer; false (an error recorded) when they could not
    // all be written.
    bool FlushWrites(SectionInfo& section);
    unsigned ReadSectionData(void* data, unsigned size);
    // Replaces a written section by a compressed container of its bytes.
    bool CompressSection(SectionInfo& section);
    // Maps a stored compressed section (stored size in mCompressedSize, at `offset` in `source`).
    bool OpenCompressedSection(SectionInfo& section, const Ptr<DataStream>& source, uint64_t offset);
    void ResetStream();
    // Sets the current section (null when no level is open) and forgets what was learned about the previous one.
    void SetCurrentSection(SectionInfo* section) {
        mpCurrentSection = section;
        mpSymbolsWithoutTexts = nullptr;
    }
    // TakeEmptySymbolTexts with every condition checked.
    bool TakeEmptySymbolTextsChecked(uint32_t count);
    template <class T>
    void SerializeValue(T& value);

    std::vector<std::unique_ptr<SubStreamInfo>> mSubStreams;
    // Null when no level is open. Levels are held by pointer, so the section stays in place while
    // levels are pushed above it.
    SectionInfo* mpCurrentSection = nullptr;
    // The current section when TakeEmptySymbolTexts last found that a symbol read from it stores only its CRC
    // there (a reader at version 4 or later in the default section of a level without a debug section), so the
    // next asks answer at once; null otherwise. Whatever changes the current section (levels, sections, attach
    // and close) clears it, and mapping a level's sections does too.
    SectionInfo* mpSymbolsWithoutTexts = nullptr;
    std::vector<MissingMemberEntry> mMissingMemberCallbacks;
    std::vector<ErrorInfo> mErrors;
    uint32_t mShortReadCount = 0;
    void* mContexts[kMaxContexts] = {};
    int mContextCount = 0;
};

// Inline in the member walks that call them, which read many short blocks.
[[gnu::always_inline]] inline void MetaStream::ReadBlockBegin() {
    SectionInfo* section = mpCurrentSection;
    if (section != nullptr && mMode == eMetaStream_Read && section->mBufferSize - section->mBufferOffset >= 4) {
        int32_t size;
        std::memcpy(&size, section->mBuffer + section->mBufferOffset, sizeof(size));
        const uint64_t start = section->Position();
        // 4 <= size <= the bytes left, in one test: the buffer holds the size field, so at least 4 bytes are
        // left, and a size below 4 wraps round to a very large number.
        if (uint64_t(int64_t(size) - 4) <= section->mStreamSize - start - 4 && section->mBlockStack.HasRoom()) {
            section->mBufferOffset += 4;
            section->mBlockStack.PushWithRoom(static_cast<int64_t>(start) + size);
            return;
        }
    }
    BeginBlock();
}

[[gnu::always_inline]] inline void MetaStream::ReadBlockEnd() {
    SectionInfo* section = mpCurrentSection;
    if (section != nullptr && mMode == eMetaStream_Read && !section->mBlockStack.empty() &&
        section->Position() == static_cast<uint64_t>(section->mBlockStack.back())) {
        section->mBlockStack.pop_back();
        return;
    }
    EndBlock();
}
