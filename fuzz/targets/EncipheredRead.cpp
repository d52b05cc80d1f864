// Reads enciphered input whose plain bytes the fuzzer chooses: the harness enciphers the input first, so
// that the readers behind the decipher step (meta stream headers, deflated pages) see bytes shaped by the
// search rather than cipher noise.
//
// Input: byte 0 picks the path, the rest is plain bytes.
//   even: an older enciphered meta stream. Byte 0 / 2 picks one of the five enciphered magics; the rest is
//         the stream after its magic (and ignored word). It is enciphered block by block as the engine's
//         old writer did, then read back through DataStreamLegacyEncrypted, which must give the plain
//         bytes exactly, and through a meta stream, which must fail or read cleanly.
//   odd:  a paged container in the deflated-pages layout. Its pages are enciphered and the file read as a
//         'VHCE' container; it must read exactly as the same file read as a plain 'VHCZ' container.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "containers/DCArray.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamLegacyEncrypted.h"
#include "stream/LittleEndian.h"
#include "FuzzSupport.h"

namespace {

bool Setup() {
    StartStoredForms();
    Blowfish::Initialize();
    DataStreamContainer::InitializeCache();
    return true;
}

Ptr<DataStream> Over(std::vector<uint8_t>& bytes) {
    return DataStreamFactory::CreateMemoryStream(Symbol("fuzz"), bytes.data(), bytes.size());
}

struct LegacyForm {
    uint32_t mMagic;
    int mType;         // the block layout
    bool mbExtraWord;  // one ignored u32 after the magic
};
constexpr LegacyForm kForms[] = {
    {MetaStream::kMagicMBES, 1, false},         {MetaStream::kMagicEnciphered2a, 2, false},
    {MetaStream::kMagicEnciphered2b, 2, false}, {MetaStream::kMagicEnciphered3Extra, 3, true},
    {MetaStream::kMagicEnciphered3, 3, false},
};

// Enciphers `plain` into `out` block by block as stored legacy files are: every whole block enciphered,
// inverted or kept by its index; a short last block kept.
void EncodeLegacy(const uint8_t* plain, size_t size, int type, const Blowfish& cipher,
                  std::vector<uint8_t>& out) {
    const DataStreamLegacyEncrypted::Layout layout = DataStreamLegacyEncrypted::GetLayout(type);
    for (size_t start = 0; start < size; start += layout.mBlockSize) {
        const size_t index = start / layout.mBlockSize;
        const size_t at = out.size();
        const size_t length = std::min<size_t>(layout.mBlockSize, size - start);
        out.insert(out.end(), plain + start, plain + start + length);
        if (length != layout.mBlockSize) break;
        if (index % layout.mCipherPeriod == 0) {
            cipher.Encrypt(out.data() + at, layout.mBlockSize);
        } else if (index % layout.mPlainPeriod != 0) {
            for (size_t i = at; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
        }
    }
}

void ReadMetaValues(MetaStream& stream) {
    int i = 0;
    Symbol symbol;
    String text;
    stream.serialize_int(i);
    stream.serialize_Symbol(symbol);
    stream.BeginBlock();
    stream.serialize_String(text);
    stream.EndBlock();
    DCArray<int> array;
    PerformMetaOperation(&array, MetaClassDescription_Typed<DCArray<int>>::GetMetaClassDescription(), nullptr,
                         eMetaOpSerializeAsync, nullptr, &stream);
    Check(stream.GetPos() <= stream.GetSize());
}

void LegacyPath(uint8_t choice, const uint8_t* plain, size_t size) {
    static Ptr<Blowfish> cipher(new Blowfish("legacy fuzz key"));
    const LegacyForm& form = kForms[(choice / 2) % (sizeof kForms / sizeof kForms[0])];
    std::vector<uint8_t> file(4, 0);
    LittleEndian::StoreU32(file.data(), form.mMagic);
    if (form.mbExtraWord) file.resize(8, 0);
    const uint32_t dataStart = static_cast<uint32_t>(file.size());
    EncodeLegacy(plain, size, form.mType, *cipher, file);

    // The decoder gives back exactly the plain bytes, read in pieces of a size the input picks.
    {
        Ptr<DataStream> decoded(new DataStreamLegacyEncrypted(
            Over(file).get(), ResourceAddress(Symbol("fuzz")), cipher, form.mType, dataStart));
        Check(static_cast<bool>(decoded));
        const uint32_t piece = 1 + (size != 0 ? plain[0] : 0) % 300;
        std::vector<uint8_t> back(size + piece);
        uint64_t done = 0;
        while (done < size) {
            DataStreamOp op;
            op.mpBuffer = back.data() + done;
            op.mSize = piece;
            op.mPosition = dataStart + done;
            Check(decoded->Read(op));
            Check(op.mProcessedBytes == std::min<uint64_t>(piece, size - done));
            done += op.mProcessedBytes;
        }
        Check(std::memcmp(back.data(), plain, size) == 0);
    }

    MetaStream stream(cipher);
    if (!stream.Attach(Over(file), eMetaStream_Read, MetaStreamParams{})) return;
    ReadMetaValues(stream);
    stream.Close();
}

// Reads up to 4 MiB of a container's payload; `out` receives what was read, `ok` whether every read
// succeeded.
constexpr uint64_t kMaxEncipheredRead = 4u << 20;
void ReadPayload(const Ptr<DataStream>& container, std::vector<uint8_t>& out, bool& ok) {
    const uint64_t end = std::min(container->GetSize(), kMaxEncipheredRead);
    out.assign(end, 0);
    ok = true;
    constexpr uint32_t kPiece = 0x30000;  // whole and partial pages alike
    for (uint64_t position = 0; position < end && ok; position += kPiece) {
        DataStreamOp op;
        op.mpBuffer = out.data() + position;
        op.mSize = static_cast<uint32_t>(std::min<uint64_t>(kPiece, end - position));
        op.mPosition = position;
        ok = container->Read(op) && op.mProcessedBytes == op.mSize;
    }
}

void ContainerPath(const uint8_t* bytes, size_t size) {
    if (size < DataStreamContainer::PagedHeaderSize(1)) return;
    std::vector<uint8_t> deflated(bytes, bytes + size);
    LittleEndian::StoreU32(deflated.data(), DataStreamContainer::kMagicCompressed);
    std::vector<uint8_t> enciphered = deflated;
    LittleEndian::StoreU32(enciphered.data(), DataStreamContainer::kMagicEncrypted);
    // Encipher the whole blocks of every page the offset table describes inside the input.
    const uint32_t pageCount = LittleEndian::LoadU32(deflated.data() + 8);
    if (pageCount == 0 || DataStreamContainer::PagedHeaderSize(pageCount) > size) return;
    for (uint32_t page = 0; page < pageCount; ++page) {
        const uint64_t begin = LittleEndian::LoadU64(deflated.data() + 12 + 8 * uint64_t(page));
        const uint64_t end = LittleEndian::LoadU64(deflated.data() + 12 + 8 * uint64_t(page + 1));
        if (begin >= end || end > size) continue;
        const uint64_t whole = (end - begin) & ~uint64_t(Blowfish::kBlockSize - 1);
        if (whole > UINT32_MAX) continue;
        Blowfish::Get()->Encrypt(enciphered.data() + begin, static_cast<uint32_t>(whole));
    }

    Ptr<DataStream> plainContainer = DataStreamContainer::Read(Over(deflated), 0, nullptr);
    Ptr<DataStream> cipherContainer = DataStreamContainer::Read(Over(enciphered), 0, nullptr);
    Check(static_cast<bool>(plainContainer) == static_cast<bool>(cipherContainer));
    if (!plainContainer) return;
    Check(plainContainer->GetSize() == cipherContainer->GetSize());
    Check(DataStreamContainer::IsEncrypted(cipherContainer));
    std::vector<uint8_t> plainPayload, cipherPayload;
    bool plainOk = false, cipherOk = false;
    ReadPayload(plainContainer, plainPayload, plainOk);
    ReadPayload(cipherContainer, cipherPayload, cipherOk);
    Check(plainOk == cipherOk);
    if (plainOk) Check(plainPayload == cipherPayload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        LegacyPath(data[0], data + 1, size - 1);
    else
        ContainerPath(data + 1, size - 1);
    return 0;
}
