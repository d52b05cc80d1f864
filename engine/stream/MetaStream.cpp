#include "stream/MetaStream.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>

#include "foundation/threads/Thread.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/TypeNames.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStreamLegacyEncrypted.h"

// One level: a complete meta stream (header, version table, sections).
struct MetaStream::SubStreamInfo {
    SectionInfo mSection[eSection_Count];
    // A deque keeps the entries in place while the table grows, so answered entries stay valid.
    std::deque<MetaVersionInfo> mVersionInfo;
    MetaStreamParams mParams;
    int mDebugSectionDepth = 0;
    SectionType mCurrentSection = eSection_Default;
    // Reading a nested level: the parent section's position at which this level's header starts.
    uint64_t mStartPosition = 0;
    // Reading a nested level: the parent's stream version and versions-match flag, which the nested header
    // replaces while it is read and which come back when the level ends.
    int mParentStreamVersion = 0;
    uint32_t mParentVersionsMatch = 0;
};

namespace {

// Puts back a parent level's stream version and versions-match flag when a nested level ends.
void RestoreStreamVersion(MetaStream& stream, int version, uint32_t versionsMatch) {
    stream.mStreamVersion = version;
    stream.mRuntimeFlags =
        (stream.mRuntimeFlags & ~uint32_t(MetaStream::eStreamFlag_VersionsMatch)) | versionsMatch;
}

// Console lines go out only on the main thread (the console is not shared); elsewhere they are dropped.
void Diagnostic(int level, const char* text) {
    ConsoleBase* console = ConsoleBase::pgCon;
    if (console == nullptr || !Thread::IsMainThread()) return;
    const int32_t saved = console->mLevel;
    console->mLevel = level;
    console->Printf("%s", text);
    console->mLevel = saved;
}

String Format(const char* fmt, unsigned long long a, unsigned long long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    return String(text);
}

struct MagicForm {
    uint32_t mMagic;
    int mVersion;
    bool mbEnciphered;
    bool mbExtraWord;  // one u32 after the magic, read and ignored
};

constexpr MagicForm kForms[] = {
    {MetaStream::kMagicMSV5, 5, false, false},         {MetaStream::kMagicMSV4, 4, false, false},
    {MetaStream::kMagicMCOM, 3, false, true},          {MetaStream::kMagicMTRE, 3, false, false},
    {MetaStream::kMagicMBIN, 1, false, false},         {MetaStream::kMagicMBES, 1, true, false},
    {MetaStream::kMagicEnciphered2a, 2, true, false},  {MetaStream::kMagicEnciphered2b, 2, true, false},
    {MetaStream::kMagicEnciphered2c, 2, true, false},  {MetaStream::kMagicEnciphered3Extra, 3, true, true},
    {MetaStream::kMagicEnciphered3, 3, true, false},
};

const MagicForm* FindForm(uint32_t magic) {
    for (const MagicForm& form : kForms) {
        if (form.mMagic == magic) return &form;
    }
    return nullptr;
}

// The type CRC of a type named in an old version table: the name's own symbol when a class has it, else
// the internal form of the name, else the name with legacy class names substituted; an unknown name gives
// the symbol of the substituted name.
uint64_t TypeCrcOfStoredName(const String& name, bool* found) {
    *found = true;
    if (MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(Symbol(name))) {
        return type->mHash;
    }
    String internal = name;
    MakeInternalTypeName(internal);
    if (MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(Symbol(internal))) {
        return type->mHash;
    }
    const String substituted = SubstituteClassNames(internal);
    if (MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(Symbol(substituted))) {
        return type->mHash;
    }
    *found = false;
    return Symbol(substituted).mCrc64;
}

}  // namespace

// Construction and lifetime -----------------------------------------------------------------------------------

MetaStream::MetaStream() : mpBlowfish(Blowfish::Get()) {}

MetaStream::MetaStream(const Ptr<Blowfish>& cipher) : mpBlowfish(cipher) {}

MetaStream::~MetaStream() {
    if (mMode != eMetaStream_Closed && !mSubStreams.empty()) Close();
}

MetaStream::SubStreamInfo* MetaStream::CurrentLevel() const {
    return mSubStreams.empty() ? nullptr : mSubStreams.back().get();
}

void MetaStream::UpdateCurrentSection() {
    SubStreamInfo* level = CurrentLevel();
    SetCurrentSection(level ? &level->mSection[level->mCurrentSection] : nullptr);
}

void MetaStream::SelectSection(SubStreamInfo& level, SectionType type) {
    level.mCurrentSection = type;
    if (&level == CurrentLevel()) SetCurrentSection(&level.mSection[type]);
}

MetaStream::SubStreamInfo* MetaStream::PushLevel() {
    mSubStreams.push_back(std::make_unique<SubStreamInfo>());
    UpdateCurrentSection();
    return mSubStreams.back().get();
}

void MetaStream::PopLevel() {
    if (!mSubStreams.empty()) mSubStreams.pop_back();
    UpdateCurrentSection();
}

void MetaStream::ResetStream() {
    mMode = eMetaStream_Closed;
    mbSkipObjectMarkers = false;
    mbPlainBinaryReader = false;
    mpAddress = ResourceAddress();
    mpStream = nullptr;
    mSubStreams.clear();
    SetCurrentSection(nullptr);
    mStreamVersion = 0;
}

bool MetaStream::SetSection(SubStreamInfo& level, SectionType type) {
    SectionInfo& section = level.mSection[type];
    if (!section.mpStream && mMode == eMetaStream_Write && section.mbEnable) {
        section.Reset();
        section.mpStream = DataStreamFactory::CreateMemoryStream(mpAddress, kSectionPageSize, nullptr);
    }
    if (!section.mpStream) return false;
    SelectSection(level, type);
    return true;
}

namespace {
std::atomic<MetaStream::ResourceOpener> gResourceOpener{nullptr};
}  // namespace

void MetaStream::SetResourceOpener(ResourceOpener opener) {
    gResourceOpener.store(opener, std::memory_order_release);
}

bool MetaStream::Open(const ResourceAddressString& name, MetaStreamMode mode, const MetaStreamParams& params) {
    ResourceOpener opener = gResourceOpener.load(std::memory_order_acquire);
    Ptr<DataStream> stream;
    if (opener != nullptr && (mode == eMetaStream_Read || mode == eMetaStream_Write)) stream = opener(name, mode);
    return Attach(stream, mode, params);
}

// Opening and closing ---------------------------------------------------------------------------------------

bool MetaStream::Attach(const Ptr<DataStream>& stream, MetaStreamMode mode, const MetaStreamParams& params) {
    if (mode == eMetaStream_Closed || !stream) return false;
    if (mMode != eMetaStream_Closed) Close();
    mMode = mode;
    mbSkipObjectMarkers = true;
    mpAddress = stream->GetResourceAddress();
    SubStreamInfo* level = PushLevel();
    if (mode == eMetaStream_Write) {
        mStreamVersion = 5;
        level->mParams = params;
        mpStream = stream;
        if (!SetSection(*level, eSection_Default)) {
            ResetStream();
            return false;
        }
        return true;
    }
    uint64_t missing = 0;
    if (!ReadHeader(*level, stream, stream->GetSize(), &missing) || missing != 0 ||
        !MapSections(*level, nullptr, nullptr, false)) {
        ResetStream();
        return false;
    }
    mbPlainBinaryReader = GetStreamType() == 0;
    return true;
}

bool MetaStream::AttachToTempStream(const ResourceAddress& address, const MetaStreamParams& params) {
    if (mMode != eMetaStream_Closed) Close();
    mMode = eMetaStream_Write;
    mbSkipObjectMarkers = true;
    mpAddress = address;
    SubStreamInfo* level = PushLevel();
    level->mParams = params;
    mStreamVersion = 5;
    if (!SetSection(*level, eSection_Default)) {
        ResetStream();
        return false;
    }
    return true;
}

bool MetaStream::AttachToPartialStream(const Ptr<DataStream>& partial, const Ptr<DataStream>& full,
                                       uint64_t* missing) {
    if (!partial || !full) return false;
    if (mMode != eMetaStream_Closed) Close();
    mMode = eMetaStream_Read;
    mbSkipObjectMarkers = true;
    mpAddress = full->GetResourceAddress();
    SubStreamInfo* level = PushLevel();
    uint64_t lacking = 0;
    if (!ReadHeader(*level, partial, full->GetSize(), &lacking)) {
        ResetStream();
        return false;
    }
    mbPlainBinaryReader = GetStreamType() == 0;
    if (missing) *missing = lacking;
    if (lacking != 0) return true;
    // A compressed async section is read through a cached stream over the full resource, which serves
    // what the partial stream already holds from it.
    Ptr<DataStream> cached = DataStreamFactory::CreateCachedStream(WeakPtr<DataStream>(partial.get()), full);
    if (!MapSections(*level, full, cached ? cached : full, true)) {
        ResetStream();
        return false;
    }
    return true;
}

uint64_t MetaStream::GetPartialStreamSize() const {
    const SubStreamInfo* level = CurrentLevel();
    if (!level) return 0;
    return level->mSection[eSection_Header].mCompressedSize + level->mSection[eSection_Default].mCompressedSize +
           level->mSection[eSection_Debug].mCompressedSize;
}

uint64_t MetaStream::Close() {
    if (mMode == eMetaStream_Closed || mSubStreams.empty()) return 0;
    // Levels left open by a caller are dropped: only the first level forms the file.
    while (mSubStreams.size() > 1) PopLevel();
    SubStreamInfo& level = *mSubStreams.front();
    uint64_t answer = 0;
    if (mMode == eMetaStream_Write) {
        const bool finalized = FinalizeStream(level);
        WriteHeader(level);
        if (mpStream && finalized) answer = CopySections(level, mpStream.get(), 0);
    } else {
        for (const SectionInfo& section : level.mSection) answer += section.mStreamSize;
    }
    // Reported after the file is assembled, so that failures to assemble it are reported too.
    CheckForErrors();
    ResetStream();
    return answer;
}

Ptr<DataStream> MetaStream::CloseAndDetachStream() {
    if (mMode != eMetaStream_Write || mSubStreams.empty()) {
        Close();
        return nullptr;
    }
    while (mSubStreams.size() > 1) PopLevel();
    SubStreamInfo& level = *mSubStreams.front();
    Ptr<DataStream> result;
    if (FinalizeStream(level)) {
        WriteHeader(level);
        bool ok = true;
        for (int i = eSection_Header; i < eSection_Count && ok; ++i) {
            SectionInfo& section = level.mSection[i];
            if (section.mCompressedSize == 0 || !section.mpStream) continue;
            Ptr<DataStream> piece = section.mpStream;
            if (section.mStreamOffset != 0 || piece->GetSize() != section.mCompressedSize) {
                piece = piece->GetSubStream(section.mStreamOffset, section.mCompressedSize);
            }
            result = result ? result->Append(piece) : piece;
            ok = static_cast<bool>(result);
        }
    }
    CheckForErrors();
    ResetStream();
    return result;
}

Symbol MetaStream::GetName() const {
    return mpAddress.mName;
}

// Header ------------------------------------------------------------------------------------------------------

bool MetaStream::ReadHeader(SubStreamInfo& level, const Ptr<DataStream>& stream, uint64_t fullSize,
                            uint64_t* missing) {
    *missing = 0;
    const uint64_t available = stream->GetSize();
    SectionInfo& header = level.mSection[eSection_Header];
    header.Reset();
    header.mpStream = stream;
    header.mStreamSize = available;
    SelectSection(level, eSection_Header);

    auto read32 = [&](uint32_t& value) { return ReadData(&value, 4) == 4; };
    uint32_t magic = 0;
    if (available < 4 || !read32(magic)) {
        Error(eMetaStreamError_Error, String("the stream is too short for a meta stream"));
        return false;
    }
    const MagicForm* form = FindForm(magic);
    if (form == nullptr) {
        Error(eMetaStreamError_Error, Format("unknown meta stream magic 0x%08llx", magic));
        return false;
    }
    uint32_t ignored = 0;
    if (form->mbExtraWord && !read32(ignored)) return false;
    uint32_t sizes[eSection_Count] = {};
    if (form->mVersion == 5 && !read32(sizes[eSection_Default])) return false;
    if (form->mVersion >= 4 && (!read32(sizes[eSection_Debug]) || !read32(sizes[eSection_Async]))) return false;
    for (int i = eSection_Default; i < eSection_Count; ++i) {
        level.mSection[i].mbCompressed = (sizes[i] & kCompressedBit) != 0;
        sizes[i] &= ~kCompressedBit;
    }

    if (form->mbEnciphered) {
        // Everything after the magic (and the ignored word) is read through the legacy decoder, whose
        // positions are those of the input.
        const uint64_t start = header.Position();
        Ptr<DataStream> decoded(new DataStreamLegacyEncrypted(stream.get(), stream->GetResourceAddress(),
                                                              mpBlowfish, form->mVersion,
                                                              static_cast<uint32_t>(start)));
        if (!decoded) return false;
        header.mpStream = decoded;
        header.mStreamPosition = start;
        header.EmptyBuffer();
    }

    if (form->mVersion >= 4) {
        const uint64_t async = sizes[eSection_Async];
        if (async > fullSize) {
            Error(eMetaStreamError_Error, Format("async section of %llu bytes in a stream of %llu", async, fullSize));
            return false;
        }
        uint64_t required = fullSize - async;
        if (level.mSection[eSection_Async].mbCompressed) required += 8 * (async / 4096);
        if (required > available) {
            *missing = required - available;
            return true;
        }
    } else if (fullSize > available) {
        *missing = fullSize - available;
        return true;
    }

    int32_t count = 0;
    if (ReadData(&count, 4) != 4) return false;
    if (static_cast<uint32_t>(count) > static_cast<uint32_t>(kMaxVersionEntries)) {
        Error(eMetaStreamError_Error, Format("version table of %llu entries", static_cast<uint32_t>(count)));
        return false;
    }
    // Each entry takes at least 12 bytes (8 in the name forms: an empty name and the version CRC).
    const uint64_t entryBytes = form->mVersion >= 3 ? 12 : 8;
    if (uint64_t(count) * entryBytes > GetBytesLeftToRead()) {
        Error(eMetaStreamError_Error, Format("version table of %llu entries in %llu bytes", uint64_t(count),
                                             GetBytesLeftToRead()));
        return false;
    }
    bool matches = true;
    for (int32_t i = 0; i < count; ++i) {
        MetaVersionInfo entry;
        if (form->mVersion >= 3) {
            if (ReadData(&entry.mTypeSymbolCrc, 8) != 8) return false;
        } else {
            uint32_t length = 0;
            if (!read32(length) || length > GetBytesLeftToRead()) {
                Error(eMetaStreamError_Error, String("version table type name runs past the header"));
                return false;
            }
            String name;
            name.resize(length);
            if (length != 0 && ReadData(name.data(), length) != length) return false;
            bool found = false;
            entry.mTypeSymbolCrc = TypeCrcOfStoredName(name, &found);
            if (!found) {
                String line("Meta stream version table names an unknown type: ");
                line.append(name);
                line.append(std::string_view("\n"));
                Diagnostic(2, line.c_str());
            }
        }
        if (!read32(entry.mVersionCrc)) return false;
        const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(entry.mTypeSymbolCrc);
        const SerializedVersionInfo* compiled = nullptr;
        if (type != nullptr) compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
        if (compiled == nullptr || compiled->mVersionCrc != entry.mVersionCrc) matches = false;
        level.mVersionInfo.push_back(entry);
    }

    const uint64_t headerSize = header.Position();
    if (form->mVersion < 5) {
        const uint64_t others = uint64_t(sizes[eSection_Debug]) + sizes[eSection_Async];
        if (headerSize + others > fullSize) {
            Error(eMetaStreamError_Error, String("meta stream sections run past its end"));
            return false;
        }
        sizes[eSection_Default] = static_cast<uint32_t>(std::min<uint64_t>(fullSize - headerSize - others,
                                                                           ~kCompressedBit));
    }
    // The stored sizes must lie within the resource: a reader weighs counts against the sizes.
    const uint64_t stored = headerSize + uint64_t(sizes[eSection_Default]) + sizes[eSection_Debug] +
                            sizes[eSection_Async];
    if (stored > fullSize) {
        Error(eMetaStreamError_Error, Format("meta stream of %llu bytes claims %llu", fullSize, stored));
        return false;
    }
    header.mStreamSize = headerSize;
    header.mCompressedSize = headerSize;
    for (int i = eSection_Default; i < eSection_Count; ++i) level.mSection[i].mCompressedSize = sizes[i];
    mStreamVersion = form->mVersion;
    if (matches)
        mRuntimeFlags |= eStreamFlag_VersionsMatch;
    else
        mRuntimeFlags &= ~uint32_t(eStreamFlag_VersionsMatch);
    return true;
}

bool MetaStream::MapSections(SubStreamInfo& level, const Ptr<DataStream>& asyncSource,
                             const Ptr<DataStream>& compressedAsyncSource, bool keepDebug) {
    mpSymbolsWithoutTexts = nullptr;
    SectionInfo& header = level.mSection[eSection_Header];
    uint64_t offset = header.mCompressedSize;
    for (int i = eSection_Default; i < eSection_Count; ++i) {
        SectionInfo& section = level.mSection[i];
        const uint64_t stored = section.mCompressedSize;
        section.mpStream = nullptr;
        section.mStreamOffset = section.mStreamSize = section.mStreamPosition = 0;
        section.EmptyBuffer();
        if (stored == 0) continue;
        Ptr<DataStream> source = header.mpStream;
        if (i == eSection_Async && asyncSource) source = section.mbCompressed ? compressedAsyncSource : asyncSource;
        if (section.mbCompressed) {
            if (!OpenCompressedSection(section, source, offset)) {
                Error(eMetaStreamError_Error, String("a compressed meta stream section cannot be read"));
                return false;
            }
        } else {
            section.mpStream = source;
            section.mStreamOffset = offset;
            section.mStreamSize = stored;
            if (source == header.mpStream) SeedFromHeaderBuffer(header, section);
        }
        offset += stored;
    }
    if (!keepDebug) {
        SectionInfo& debug = level.mSection[eSection_Debug];
        debug.mpStream = nullptr;
        debug.mStreamOffset = debug.mStreamSize = debug.mCompressedSize = 0;
    }
    SelectSection(level, eSection_Default);
    return true;
}

bool MetaStream::FinalizeStream(SubStreamInfo& level) {
    for (int i = eSection_Default; i < eSection_Count; ++i) {
        SectionInfo& section = level.mSection[i];
        if (!FlushWrites(section)) return false;
        if (!section.mpStream || section.mStreamSize == 0) {
            section.mCompressedSize = 0;
            section.mbCompressed = false;
            continue;
        }
        // A writer that moved past its last byte left a gap at the end: give the memory stream that length,
        // so the assembled file is as long as its header says.
        if (section.mpStream->GetSize() < section.mStreamSize) {
            unsigned char zero = 0;
            DataStreamOp op;
            op.mpBuffer = &zero;
            op.mSize = 1;
            op.mPosition = section.mStreamOffset + section.mStreamSize - 1;
            if (!section.mpStream->InternalWrite(op) || op.mProcessedBytes != 1) return false;
        }
        if (level.mParams.mbCompress && section.mStreamSize > kCompressThreshold) {
            if (!CompressSection(section)) return false;
        } else {
            section.mCompressedSize = section.mStreamSize;
            section.mbCompressed = false;
        }
    }
    return true;
}

void MetaStream::WriteHeader(SubStreamInfo& level) {
    SectionInfo& header = level.mSection[eSection_Header];
    header.Reset();
    if (!SetSection(level, eSection_Header)) return;
    uint32_t magic = kMagicMSV5;
    serialize_uint(magic);
    for (int i = eSection_Default; i < eSection_Count; ++i) {
        const SectionInfo& section = level.mSection[i];
        uint32_t stored = static_cast<uint32_t>(section.mCompressedSize);
        if (section.mbCompressed) stored |= kCompressedBit;
        serialize_uint(stored);
    }
    int count = static_cast<int>(level.mVersionInfo.size());
    serialize_int(count);
    for (MetaVersionInfo& entry : level.mVersionInfo) {
        unsigned long long crc = entry.mTypeSymbolCrc;
        serialize_uint64(crc);
        serialize_uint(entry.mVersionCrc);
    }
    FlushWrites(header);
    header.mCompressedSize = header.mStreamSize;
}

uint64_t MetaStream::CopySections(SubStreamInfo& level, DataStream* dest, uint64_t destOffset) {
    uint64_t copied = 0;
    for (const SectionInfo& section : level.mSection) {
        if (section.mCompressedSize == 0 || !section.mpStream) continue;
        copied += section.mpStream->Copy(dest, destOffset + copied, section.mStreamOffset, section.mCompressedSize);
    }
    return copied;
}

bool MetaStream::CompressSection(SectionInfo& section) {
    DataStreamContainerParams params;
    params.mpSrcStream = section.mpStream->GetSubStream(section.mStreamOffset, section.mStreamSize);
    params.mpDestStream = DataStreamFactory::CreateMemoryStream(mpAddress, kSectionPageSize, nullptr);
    params.mPageSize = kContainerPageSize;
    params.mbCompress = true;
    const uint64_t stored =
        params.mpSrcStream && params.mpDestStream ? DataStreamContainer::Create(params) : 0;
    if (stored == 0 || stored > ~kCompressedBit) {
        // The section stays readable stored as it is.
        Error(eMetaStreamError_Warning, String("a section could not be compressed and is stored raw"));
        section.mCompressedSize = section.mStreamSize;
        section.mbCompressed = false;
        return true;
    }
    section.mpStream = params.mpDestStream;
    section.mStreamOffset = 0;
    section.mCompressedSize = stored;
    section.mbCompressed = true;
    return true;
}

bool MetaStream::OpenCompressedSection(SectionInfo& section, const Ptr<DataStream>& source, uint64_t offset) {
    Ptr<DataStream> stored = source->GetSubStream(offset, section.mCompressedSize);
    if (!stored) return false;
    Ptr<DataStream> reader = DataStreamContainer::Read(stored, 0, nullptr);
    if (!reader) return false;
    section.mpStream = reader;
    section.mStreamOffset = 0;
    section.mStreamSize = reader->GetSize();
    return true;
}

// Raw data ------------------------------------------------------------------------------------------------------

void MetaStream::SeedFromHeaderBuffer(const SectionInfo& header, SectionInfo& section) {
    const uint64_t fetchedEnd = header.mStreamOffset + header.mStreamPosition;
    const uint64_t fetchedStart = fetchedEnd - header.mBufferSize;
    if (section.mStreamOffset < fetchedStart || section.mStreamOffset >= fetchedEnd) return;
    const uint64_t from = section.mStreamOffset - fetchedStart;
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(fetchedEnd - section.mStreamOffset, section.mStreamSize));
    std::memcpy(section.mBuffer, header.mBuffer + from, count);
    section.mBufferOffset = 0;
    section.mBufferSize = count;
    section.mStreamPosition = count;
}

int MetaStream::RefillBuffer(SectionInfo& section) {
    section.EmptyBuffer();
    const uint64_t chunk = std::min<uint64_t>(section.mStreamSize - section.mStreamPosition, kReadBufferSize);
    if (chunk == 0) return 0;
    DataStreamOp op;
    op.mpBuffer = section.mBuffer;
    op.mSize = static_cast<uint32_t>(chunk);
    op.mPosition = section.mStreamOffset + section.mStreamPosition;
    op.mPriority = mReadPriority;
    op.mPriorityTime = mReadPriorityTime;
    op.mpJobThread = mpReadJobThread;
    if (!section.mpStream->Read(op)) return -1;
    // Only what the stream delivered is served.
    const uint32_t delivered = std::min<uint32_t>(op.mProcessedBytes, static_cast<uint32_t>(chunk));
    section.mStreamPosition += delivered;
    section.mBufferSize = delivered;
    return static_cast<int>(delivered);
}

unsigned MetaStream::ReadData(void* data, unsigned size) {
    const unsigned delivered = ReadSectionData(data, size);
    if (delivered < size && mMode == eMetaStream_Read) ++mShortReadCount;
    return delivered;
}

unsigned MetaStream::ReadSectionData(void* data, unsigned size) {
    SectionInfo* section = CurrentSection();
    if (section == nullptr || !section->mpStream || size == 0 || !FlushWrites(*section)) return 0;
    const uint64_t position = section->Position();
    if (position >= section->mStreamSize) return 0;
    const unsigned wanted = static_cast<unsigned>(std::min<uint64_t>(size, section->mStreamSize - position));
    auto* out = static_cast<unsigned char*>(data);
    // The common case: the value lies in the buffer.
    if (section->mBufferSize - section->mBufferOffset >= wanted) {
        std::memcpy(out, section->mBuffer + section->mBufferOffset, wanted);
        section->mBufferOffset += wanted;
        return wanted;
    }
    unsigned copied = 0;
    while (copied < wanted) {
        const uint32_t buffered = section->mBufferSize - section->mBufferOffset;
        if (buffered != 0) {
            const uint32_t take = std::min<uint32_t>(buffered, wanted - copied);
            std::memcpy(out + copied, section->mBuffer + section->mBufferOffset, take);
            section->mBufferOffset += take;
            copied += take;
            continue;
        }
        const unsigned rest = wanted - copied;
        if (rest >= kReadBufferSize) {
            // Large reads go straight to the caller, a whole number of buffers at a time.
            section->EmptyBuffer();
            DataStreamOp op;
            op.mpBuffer = out + copied;
            op.mSize = rest - rest % kReadBufferSize;
            op.mPosition = section->mStreamOffset + section->mStreamPosition;
            op.mPriority = mReadPriority;
            op.mPriorityTime = mReadPriorityTime;
            op.mpJobThread = mpReadJobThread;
            if (!section->mpStream->Read(op)) return 0;
            const uint32_t delivered = std::min(op.mProcessedBytes, op.mSize);
            section->mStreamPosition += delivered;
            copied += delivered;
            if (delivered < op.mSize) break;
            continue;
        }
        const int refilled = RefillBuffer(*section);
        if (refilled < 0) return 0;  // the input refused the read
        if (refilled == 0) break;    // the input ended early: answer what came
    }
    return copied;
}

bool MetaStream::FlushWrites(SectionInfo& section) {
    if (mMode != eMetaStream_Write || section.mBufferSize != 0 || section.mBufferOffset == 0) return true;
    const uint32_t pending = section.mBufferOffset;
    section.mBufferOffset = 0;
    if (!section.mpStream) return false;
    DataStreamOp op;
    op.mpBuffer = section.mBuffer;
    op.mSize = pending;
    op.mPosition = section.mStreamOffset + section.mStreamPosition;
    // Write sections are this stream's own memory streams: no job is needed to fill them.
    const bool ok = section.mpStream->InternalWrite(op) && op.mProcessedBytes == pending;
    section.mStreamPosition += pending;
    if (!ok) Error(eMetaStreamError_Error, String("a section could not be written (out of memory)"));
    return ok;
}

unsigned MetaStream::WriteData(const void* data, unsigned size) {
    SectionInfo* section = CurrentSection();
    if (section == nullptr || !section->mpStream || size == 0) return 0;
    if (mMode == eMetaStream_Write && section->mBufferSize == 0) {
        // Small writes gather in the section's buffer (its pending bytes follow mStreamPosition).
        if (size <= kReadBufferSize - section->mBufferOffset) {
            std::memcpy(section->mBuffer + section->mBufferOffset, data, size);
            section->mBufferOffset += size;
            section->mStreamSize = std::max(section->mStreamSize, section->Position());
            return size;
        }
        if (!FlushWrites(*section)) return 0;
        if (size < kReadBufferSize) return WriteData(data, size);
    }
    section->mStreamPosition = section->Position();
    section->EmptyBuffer();
    DataStreamOp op;
    op.mpBuffer = const_cast<void*>(data);
    op.mSize = size;
    op.mPosition = section->mStreamOffset + section->mStreamPosition;
    // Write sections are this stream's own memory streams: no job is needed to fill them.
    section->mpStream->InternalWrite(op);
    const uint32_t written = std::min(op.mProcessedBytes, size);
    section->mStreamPosition += written;
    section->mStreamSize = std::max(section->mStreamSize, section->mStreamPosition);
    return written;
}

Ptr<DataStream> MetaStream::ReadDataStream(uint64_t size) {
    SectionInfo* section = CurrentSection();
    if (section == nullptr || !section->mpStream || !FlushWrites(*section)) return nullptr;
    const uint64_t position = section->Position();
    if (position >= section->mStreamSize) return nullptr;
    const uint64_t n = std::min(size, section->mStreamSize - position);
    if (n == 0) return nullptr;
    Ptr<DataStream> window = section->mpStream->GetSubStream(section->mStreamOffset + position, n);
    section->mStreamPosition = position + n;
    section->EmptyBuffer();
    return window;
}

// Sections ---------------------------------------------------------------------------------------------------------

bool MetaStream::BeginAsyncSection() {
    SubStreamInfo* level = CurrentLevel();
    if (!level || level->mCurrentSection != eSection_Default) return false;
    return SetSection(*level, eSection_Async);
}

void MetaStream::EndAsyncSection() {
    SubStreamInfo* level = CurrentLevel();
    if (level && level->mCurrentSection == eSection_Async) SelectSection(*level, eSection_Default);
}

bool MetaStream::HasAsyncSection() const {
    SubStreamInfo* level = CurrentLevel();
    return level && level->mSection[eSection_Async].mpStream;
}

bool MetaStream::BeginDebugSection() {
    SubStreamInfo* level = CurrentLevel();
    if (!level) return false;
    if (level->mCurrentSection == eSection_Default && level->mDebugSectionDepth == 0) {
        if (!SetSection(*level, eSection_Debug)) return false;
        level->mDebugSectionDepth = 1;
        return true;
    }
    if (level->mCurrentSection == eSection_Debug && level->mDebugSectionDepth > 0) {
        ++level->mDebugSectionDepth;
        return true;
    }
    return false;
}

void MetaStream::EndDebugSection() {
    SubStreamInfo* level = CurrentLevel();
    if (!level || level->mCurrentSection != eSection_Debug || level->mDebugSectionDepth <= 0) return;
    if (--level->mDebugSectionDepth == 0) SelectSection(*level, eSection_Default);
}

bool MetaStream::HasDebugSection() const {
    SubStreamInfo* level = CurrentLevel();
    return level && level->mSection[eSection_Debug].mpStream;
}

void MetaStream::DisableDebugSection() {
    SubStreamInfo* level = CurrentLevel();
    if (!level) return;
    SectionInfo& debug = level->mSection[eSection_Debug];
    debug.mbEnable = false;
    debug.mpStream = nullptr;
    debug.mStreamOffset = debug.mStreamSize = debug.mStreamPosition = 0;
    debug.EmptyBuffer();
    if (level->mCurrentSection == eSection_Debug) {
        level->mDebugSectionDepth = 0;
        SelectSection(*level, eSection_Default);
    }
}

// Positions ------------------------------------------------------------------------------------------------------

uint64_t MetaStream::GetSize() const {
    const SectionInfo* section = CurrentSection();
    return section ? section->mStreamSize : 0;
}

uint64_t MetaStream::GetPos() const {
    const SectionInfo* section = CurrentSection();
    return section ? section->Position() : 0;
}

uint64_t MetaStream::SetPos(uint64_t position) {
    SectionInfo* section = CurrentSection();
    if (section == nullptr || mMode == eMetaStream_Closed) return 0;
    FlushWrites(*section);
    section->EmptyBuffer();
    if (mMode == eMetaStream_Write) {
        section->mStreamPosition = position;
        section->mStreamSize = std::max(section->mStreamSize, position);
        return position;
    }
    section->mStreamPosition = std::min(position, section->mStreamSize);
    return section->mStreamPosition;
}

void MetaStream::Advance(int count) {
    if (CurrentSection() == nullptr) return;
    const uint64_t position = GetPos();
    if (count < 0 && uint64_t(-int64_t(count)) > position) {
        SetPos(0);
        return;
    }
    SetPos(position + static_cast<uint64_t>(int64_t(count)));
}

uint64_t MetaStream::GetBytesLeftToRead() const {
    const SectionInfo* section = CurrentSection();
    if (section == nullptr || mMode != eMetaStream_Read) return 0;
    const uint64_t position = section->Position();
    return position < section->mStreamSize ? section->mStreamSize - position : 0;
}

// Blocks ---------------------------------------------------------------------------------------------------------

void MetaStream::BlockStack::Grow() {
    const uint32_t capacity = mCapacity == 0 ? 16 : mCapacity * 2;
    auto entries = std::make_unique<int64_t[]>(capacity);
    if (mSize != 0) std::memcpy(entries.get(), mpEntries.get(), sizeof(int64_t) * mSize);
    mpEntries = std::move(entries);
    mCapacity = capacity;
}

void MetaStream::BeginBlock() {
    SectionInfo* section = CurrentSection();
    if (section == nullptr || mMode == eMetaStream_Closed) return;
    const uint64_t start = section->Position();
    if (mMode == eMetaStream_Write) {
        section->mBlockStack.push_back(static_cast<int64_t>(start));
        int placeholder = static_cast<int>(start);
        serialize_int(placeholder);
        return;
    }
    int32_t size = 0;
    unsigned got = 0;
    // The common case: the size field lies in the read buffer.
    if (section->mBufferSize - section->mBufferOffset >= sizeof(size)) {
        std::memcpy(&size, section->mBuffer + section->mBufferOffset, sizeof(size));
        section->mBufferOffset += sizeof(size);
        got = sizeof(size);
    } else {
        got = ReadData(&size, sizeof(size));
    }
    const uint64_t left = section->mStreamSize - start;
    int64_t end = static_cast<int64_t>(start) + size;
    if (got != 4 || size < 4 || uint64_t(size) > left) {
        Error(eMetaStreamError_Error, Format("block of %llu bytes at position %llu", uint32_t(size), start));
        end = static_cast<int64_t>(section->mStreamSize);
    }
    section->mBlockStack.push_back(end);
}

void MetaStream::EndBlock() {
    SectionInfo* section = CurrentSection();
    if (section == nullptr || section->mBlockStack.empty() || mMode == eMetaStream_Closed) return;
    const int64_t entry = section->mBlockStack.back();
    section->mBlockStack.pop_back();
    if (mMode == eMetaStream_Write) {
        const uint64_t start = static_cast<uint64_t>(entry);
        const uint64_t end = section->Position();
        const int32_t size = static_cast<int32_t>(end - start);
        if (section->mBufferSize == 0 && start >= section->mStreamPosition &&
            start - section->mStreamPosition <= section->mBufferOffset &&
            section->mBufferOffset - (start - section->mStreamPosition) >= sizeof(size)) {
            // The size field is still among the gathered bytes: patch it there.
            std::memcpy(section->mBuffer + (start - section->mStreamPosition), &size, sizeof(size));
            return;
        }
        if (section->mBufferSize == 0 && section->mpStream) {
            // One flush, then the size field is written in place; the position stays at the block's end.
            FlushWrites(*section);
            DataStreamOp op;
            op.mpBuffer = const_cast<int32_t*>(&size);
            op.mSize = sizeof(size);
            op.mPosition = section->mStreamOffset + start;
            if (!section->mpStream->InternalWrite(op) || op.mProcessedBytes != sizeof(size)) {
                Error(eMetaStreamError_Error, String("a section could not be written (out of memory)"));
            }
            section->mStreamSize = std::max(section->mStreamSize, std::max(start + sizeof(size), end));
            return;
        }
        int stored = size;
        SetPos(start);
        serialize_int(stored);
        SetPos(end);
        return;
    }
    if (section->Position() != static_cast<uint64_t>(entry)) SetPos(static_cast<uint64_t>(entry));
}

void MetaStream::SkipToEndOfCurrentBlock() {
    SectionInfo* section = CurrentSection();
    // A writer is always at its open block's end already.
    if (section == nullptr || section->mBlockStack.empty() || mMode != eMetaStream_Read) return;
    SetPos(static_cast<uint64_t>(section->mBlockStack.back()));
}

// Structure markers ------------------------------------------------------------------------------------------------

void MetaStream::BeginObject(const char*, void*) {}
void MetaStream::EndObject(const char*) {}

namespace {
bool IsBlockedMember(const MetaClassDescription* type, const MetaMemberDescription* member) {
    if (type != nullptr && (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagNoBlock)) return false;
    if (member != nullptr && (member->mFlags & eMemberFlagNoBlock)) return false;
    return true;
}
}  // namespace

void MetaStream::BeginObject(const Symbol&, const MetaClassDescription* type, const MetaMemberDescription* member) {
    if (IsBlockedMember(type, member)) BeginBlock();
}

void MetaStream::EndObject(const Symbol&, const MetaClassDescription* type, const MetaMemberDescription* member) {
    if (IsBlockedMember(type, member)) EndBlock();
}

int MetaStream::BeginAnonObject(void*) {
    return 0;
}
void MetaStream::EndAnonObject(int) {}
void MetaStream::SetObjectAsArrayType() {}

// Version table ----------------------------------------------------------------------------------------------------

MetaVersionInfo* MetaStream::AddVersion(const SerializedVersionInfo* version) {
    SubStreamInfo* level = CurrentLevel();
    if (level == nullptr || version == nullptr) return nullptr;
    if (MetaVersionInfo* entry = GetStreamVersion(version->mTypeSymbolCrc)) return entry;
    MetaVersionInfo entry;
    entry.mTypeSymbolCrc = version->mTypeSymbolCrc;
    entry.mVersionCrc = version->mVersionCrc;
    level->mVersionInfo.push_back(entry);
    return &level->mVersionInfo.back();
}

MetaVersionInfo* MetaStream::GetStreamVersion(uint64_t typeSymbolCrc) {
    SubStreamInfo* level = CurrentLevel();
    if (level == nullptr) return nullptr;
    for (MetaVersionInfo& entry : level->mVersionInfo) {
        if (entry.mTypeSymbolCrc == typeSymbolCrc) return &entry;
    }
    return nullptr;
}

MetaVersionInfo* MetaStream::GetStreamVersion(const MetaClassDescription* type) {
    SubStreamInfo* level = CurrentLevel();
    if (level == nullptr || type == nullptr) return nullptr;
    for (MetaVersionInfo& entry : level->mVersionInfo) {
        if (type->MatchesHash(entry.mTypeSymbolCrc)) return &entry;
    }
    return nullptr;
}

int MetaStream::GetVersionCount() const {
    const SubStreamInfo* level = CurrentLevel();
    return level ? static_cast<int>(level->mVersionInfo.size()) : 0;
}

const MetaVersionInfo* MetaStream::GetVersionAt(int index) const {
    const SubStreamInfo* level = CurrentLevel();
    if (level == nullptr || index < 0 || index >= static_cast<int>(level->mVersionInfo.size())) return nullptr;
    return &level->mVersionInfo[static_cast<size_t>(index)];
}

// Typed values -----------------------------------------------------------------------------------------------------

template <class T>
void MetaStream::SerializeValue(T& value) {
    if (mMode == eMetaStream_Write) {
        SectionInfo* section = CurrentSection();
        if (section != nullptr && section->mBufferSize == 0 && section->mpStream &&
            kReadBufferSize - section->mBufferOffset >= sizeof(T)) {
            std::memcpy(section->mBuffer + section->mBufferOffset, &value, sizeof(T));
            section->mBufferOffset += sizeof(T);
            section->mStreamSize = std::max(section->mStreamSize, section->Position());
            return;
        }
        WriteData(&value, sizeof(T));
    } else if (mMode == eMetaStream_Read) {
        // The common case: the value lies in the read buffer (which never holds bytes past the section).
        SectionInfo* section = CurrentSection();
        if (section != nullptr && section->mBufferSize - section->mBufferOffset >= sizeof(T)) {
            std::memcpy(&value, section->mBuffer + section->mBufferOffset, sizeof(T));
            section->mBufferOffset += sizeof(T);
            return;
        }
        // A short read fills only the bytes that remained.
        ReadData(&value, sizeof(T));
    }
}

void MetaStream::serialize_float(float& value) { SerializeValue(value); }
void MetaStream::serialize_double(double& value) { SerializeValue(value); }
void MetaStream::serialize_int(int& value) { SerializeValue(value); }
void MetaStream::serialize_uint(unsigned int& value) { SerializeValue(value); }
void MetaStream::serialize_int8(char& value) { SerializeValue(value); }
void MetaStream::serialize_uint8(unsigned char& value) { SerializeValue(value); }
void MetaStream::serialize_int16(short& value) { SerializeValue(value); }
void MetaStream::serialize_uint16(unsigned short& value) { SerializeValue(value); }
void MetaStream::serialize_int32(int& value) { SerializeValue(value); }
void MetaStream::serialize_uint32(unsigned int& value) { SerializeValue(value); }
void MetaStream::serialize_int64(long long& value) { SerializeValue(value); }
void MetaStream::serialize_uint64(unsigned long long& value) { SerializeValue(value); }

void MetaStream::serialize_bytes(void* data, unsigned int count) {
    if (mMode == eMetaStream_Write)
        WriteData(data, count);
    else if (mMode == eMetaStream_Read)
        ReadData(data, count);
}

void MetaStream::serialize_String(String& value) {
    if (mMode == eMetaStream_Write) {
        uint32_t count = static_cast<uint32_t>(value.size());
        serialize_uint32(count);
        if (count != 0) WriteData(value.data(), count);
        return;
    }
    if (mMode != eMetaStream_Read) return;
    // The common read: the length and the text lie in the read buffer (which never holds bytes past the section).
    if (SectionInfo* section = CurrentSection(); section != nullptr && section->mBufferSize - section->mBufferOffset >= 4) {
        const unsigned char* bytes = section->mBuffer + section->mBufferOffset;
        uint32_t length;
        std::memcpy(&length, bytes, sizeof(length));
        if (length <= section->mBufferSize - section->mBufferOffset - 4) {
            section->mBufferOffset += 4 + length;
            // An empty text read into an empty string changes nothing. Out of memory the string stays as it was.
            if (length == 0 && value.empty()) return;
            value.assign(reinterpret_cast<const char*>(bytes + 4), length);
            if (value.size() != length) Error(eMetaStreamError_Error, String("a string's bytes could not be read"));
            return;
        }
    }
    uint32_t count = 0;
    if (ReadData(&count, 4) != 4) {
        Error(eMetaStreamError_Error, String("a string's length lies past the end of its section"));
        return;
    }
    if (count > GetBytesLeftToRead()) {
        Error(eMetaStreamError_Error, Format("a string of %llu bytes with %llu bytes left", count, GetBytesLeftToRead()));
        return;
    }
    String text;
    text.resize(count);
    if (count != 0 && ReadData(text.data(), count) != count) {
        Error(eMetaStreamError_Error, String("a string's bytes could not be read"));
        return;
    }
    value = std::move(text);
}

bool MetaStream::TakeEmptySymbolTextsChecked(uint32_t count) {
    if (mMode != eMetaStream_Read || mStreamVersion < 4 || mSubStreams.empty()) return false;
    SubStreamInfo& level = *mSubStreams.back();
    if (level.mCurrentSection != eSection_Default || level.mDebugSectionDepth != 0 ||
        mpCurrentSection != &level.mSection[eSection_Default])
        return false;
    SectionInfo& debug = level.mSection[eSection_Debug];
    if (!debug.mpStream) {
        // Holds until the current section changes.
        mpSymbolsWithoutTexts = mpCurrentSection;
        return true;
    }
    if (count > kReadBufferSize / sizeof(uint32_t) || debug.mBufferSize - debug.mBufferOffset < count * sizeof(uint32_t))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length;
        std::memcpy(&length, debug.mBuffer + debug.mBufferOffset + i * sizeof(length), sizeof(length));
        if (length != 0) return false;
    }
    debug.mBufferOffset += count * sizeof(uint32_t);
    return true;
}

void MetaStream::serialize_Symbol(Symbol& value) {
    if (mMode == eMetaStream_Closed) return;
    // A section known to store nothing but CRCs for symbols (mpSymbolsWithoutTexts, recorded by TakeEmptySymbolTexts
    // and below): the CRC alone.
    if (SectionInfo* section = mpCurrentSection; section != nullptr && section == mpSymbolsWithoutTexts &&
                                                  section->mBufferSize - section->mBufferOffset >= sizeof(uint64_t)) {
        std::memcpy(&value.mCrc64, section->mBuffer + section->mBufferOffset, sizeof(uint64_t));
        section->mBufferOffset += sizeof(uint64_t);
        return;
    }
    // The common read: the CRC lies in the default section's buffer and the debug section is absent (no text
    // length is stored) or holds an empty text length in its buffer, so no section needs to be selected.
    if (mMode == eMetaStream_Read && mStreamVersion >= 4 && !mSubStreams.empty()) {
        SubStreamInfo& level = *mSubStreams.back();
        SectionInfo& section = level.mSection[eSection_Default];
        SectionInfo& debug = level.mSection[eSection_Debug];
        if (level.mCurrentSection == eSection_Default && level.mDebugSectionDepth == 0 &&
            section.mBufferSize - section.mBufferOffset >= sizeof(uint64_t)) {
            uint32_t length = 1;
            if (!debug.mpStream) {
                length = 0;
                if (mpCurrentSection == &section) mpSymbolsWithoutTexts = mpCurrentSection;
            } else if (debug.mBufferSize - debug.mBufferOffset >= sizeof(length)) {
                std::memcpy(&length, debug.mBuffer + debug.mBufferOffset, sizeof(length));
                if (length == 0) debug.mBufferOffset += sizeof(length);
            }
            if (length == 0) {
                std::memcpy(&value.mCrc64, section.mBuffer + section.mBufferOffset, sizeof(uint64_t));
                section.mBufferOffset += sizeof(uint64_t);
                return;
            }
        }
    }
    if (mMode == eMetaStream_Write) {
        AddVersion(SerializedVersionInfo::RetrieveCompiledVersionInfo(
            MetaClassDescription_Typed<Symbol>::GetMetaClassDescription()));
    }
    unsigned long long crc = value.mCrc64;
    serialize_uint64(crc);
    if (mMode == eMetaStream_Read) value.mCrc64 = crc;
    const bool debugText = mStreamVersion >= 4;
    if (debugText && !BeginDebugSection()) return;
    uint32_t length = 0;
    serialize_uint(length);
    // A reader skips the stored text; the writer stores none.
    if (mMode == eMetaStream_Read && length != 0) SetPos(GetPos() + length);
    if (debugText) EndDebugSection();
}

void MetaStream::serialize_bool(bool& value) {
    if (mMode == eMetaStream_Write) {
        char c = value ? '1' : '0';
        serialize_bytes(&c, 1);
        return;
    }
    if (mMode != eMetaStream_Read) return;
    if (SectionInfo* section = CurrentSection(); section != nullptr && section->mBufferOffset < section->mBufferSize) {
        const unsigned char c = section->mBuffer[section->mBufferOffset];
        if (c == '1' || c == '0') {
            value = c == '1';
            ++section->mBufferOffset;
            return;
        }
    }
    unsigned char bytes[4] = {};
    if (ReadData(bytes, 1) != 1) return;
    if (bytes[0] == '1') {
        value = true;
    } else if (bytes[0] == '0') {
        value = false;
    } else {
        // The older form: four bytes, true when any is set.
        ReadData(bytes + 1, 3);
        value = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
    }
}

// Levels ---------------------------------------------------------------------------------------------------------

bool MetaStream::BeginSubStream() {
    SubStreamInfo* parent = CurrentLevel();
    if (parent == nullptr || mMode == eMetaStream_Closed) return false;
    SectionInfo& outer = parent->mSection[parent->mCurrentSection];
    if (mMode == eMetaStream_Write) {
        SubStreamInfo* level = PushLevel();
        if (!SetSection(*level, eSection_Default)) {
            PopLevel();
            return false;
        }
        return true;
    }
    if (!outer.mpStream) return false;
    const uint64_t start = outer.Position();
    if (start >= outer.mStreamSize) return false;
    Ptr<DataStream> window = outer.mpStream->GetSubStream(outer.mStreamOffset + start, outer.mStreamSize - start);
    if (!window) return false;
    SubStreamInfo* level = PushLevel();
    level->mStartPosition = start;
    level->mParentStreamVersion = mStreamVersion;
    level->mParentVersionsMatch = mRuntimeFlags & eStreamFlag_VersionsMatch;
    uint64_t missing = 0;
    // A refused nested stream leaves the parent as it was, so the caller can skip the nested data.
    if (!ReadHeader(*level, window, window->GetSize(), &missing) || missing != 0 ||
        !MapSections(*level, nullptr, nullptr, true)) {
        RestoreStreamVersion(*this, level->mParentStreamVersion, level->mParentVersionsMatch);
        PopLevel();
        return false;
    }
    return true;
}

void MetaStream::EndSubStream() {
    if (mSubStreams.size() < 2) return;
    SubStreamInfo& child = *mSubStreams.back();
    SubStreamInfo& parent = *mSubStreams[mSubStreams.size() - 2];
    SectionInfo& outer = parent.mSection[parent.mCurrentSection];
    if (mMode == eMetaStream_Write) {
        if (FinalizeStream(child)) {
            WriteHeader(child);
            FlushWrites(outer);
            const uint64_t copied = CopySections(child, outer.mpStream.get(), outer.mStreamOffset + outer.mStreamPosition);
            outer.mStreamPosition += copied;
            outer.mStreamSize = std::max(outer.mStreamSize, outer.mStreamPosition);
        } else {
            Error(eMetaStreamError_Error, String("a nested meta stream could not be assembled"));
        }
    } else {
        uint64_t end = child.mStartPosition;
        for (const SectionInfo& section : child.mSection) end += section.mCompressedSize;
        // The debug section was mapped; its stored size still counts when it was dropped.
        outer.EmptyBuffer();
        outer.mStreamPosition = std::min(end, outer.mStreamSize);
        RestoreStreamVersion(*this, child.mParentStreamVersion, child.mParentVersionsMatch);
    }
    PopLevel();
}

// Errors, contexts and callbacks -------------------------------------------------------------------------------------

void MetaStream::Error(MetaStreamErrorType type, const String& message) {
    ErrorInfo info;
    info.mType = type;
    info.mMessage = message;
    mErrors.push_back(std::move(info));
}

bool MetaStream::ReportReadFailedSince(const ReadMark& mark, const char* what) {
    if (mErrors.size() != mark.mErrors) return true;
    if (mShortReadCount == mark.mShortReads) return false;
    String message(what);
    message.append(std::string_view(" runs past the end of its section"));
    Error(eMetaStreamError_Error, message);
    return true;
}

bool MetaStream::CheckForErrors() {
    if (mErrors.empty()) return false;
    int errors = 0;
    for (const ErrorInfo& info : mErrors) {
        String line(info.mType == eMetaStreamError_Error ? "ERROR: " : "WARNING: ");
        line.append(info.mMessage);
        line.append(std::string_view("\n"));
        Diagnostic(1, line.c_str());
        if (info.mType == eMetaStreamError_Error) ++errors;
    }
    mErrors.clear();
    return errors > 0;
}

bool MetaStream::PushContext(void* context) {
    if (mContextCount >= kMaxContexts) return false;
    mContexts[mContextCount++] = context;
    return true;
}

void MetaStream::PopContext() {
    if (mContextCount <= 0) return;
    mContexts[--mContextCount] = nullptr;
}

void* MetaStream::GetContext() const {
    return mContextCount > 0 ? mContexts[mContextCount - 1] : nullptr;
}

void MetaStream::PushMissingMemberCallback(MissingMemberCallback callback, void* userData) {
    mMissingMemberCallbacks.push_back({callback, userData});
}

void MetaStream::PopMissingMemberCallback() {
    if (!mMissingMemberCallbacks.empty()) mMissingMemberCallbacks.pop_back();
}

bool MetaStream::DoMissingMemberCallback(SerializedVersionInfo::MemberDesc* member) {
    if (mMissingMemberCallbacks.empty()) return false;
    const MissingMemberEntry& entry = mMissingMemberCallbacks.back();
    return entry.mCallback != nullptr && entry.mCallback(this, member, entry.mpUserData);
}

bool MetaStream::serialize_Symbol_HandleSkippedMember(MetaStream* stream, SerializedVersionInfo::MemberDesc* member,
                                                      void*) {
    if (stream == nullptr || member == nullptr) return false;
    if (member->mName.size() != 11 || std::memcmp(member->mName.data(), "mToolString", 11) != 0) return false;
    String discarded;
    stream->serialize_String(discarded);
    return true;
}
