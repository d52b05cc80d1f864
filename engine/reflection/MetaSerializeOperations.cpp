// The default SerializeAsync and SerializeMain, the per-class serialize accelerator and the intrinsic
// SerializeAsync functions.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/CriticalSection.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

// Nesting of default serializations on this thread. A stored layout may name the class itself as the
// type of a member the class no longer has; without a bound such a file would recurse until the stack
// runs out.
constexpr int kMaxSerializeDepth = 256;
thread_local int tSerializeDepth = 0;

struct DepthGuard {
    DepthGuard() { ++tSerializeDepth; }
    ~DepthGuard() { --tSerializeDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

bool HasClassFlag(const MetaClassDescription* type, uint32_t flag) {
    return (type->mClassFlags.load(std::memory_order_relaxed) & flag) != 0;
}

MetaOperation SerializeAsyncOf(const MetaClassDescription* type) {
    MetaOperation fn = type->GetOperationSpecialization(eMetaOpSerializeAsync);
    return fn != nullptr ? fn : &Meta::MetaOperation_SerializeAsync;
}

MetaSerializeAccel* AccelOf(const MetaClassDescription* type) {
    MetaSerializeAccel* accel = std::atomic_ref<MetaSerializeAccel*>(
                                    const_cast<MetaClassDescription*>(type)->mpSerializeAccel)
                                    .load(std::memory_order_acquire);
    return accel != nullptr ? accel : Meta::MetaSerialize_GenerateAccel(type);
}

const char* StreamNameOf(MetaStream* stream) {
    static thread_local char text[24];
    const Symbol name = stream->GetName();
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(name.mCrc64));
    return text;
}

MetaOpResult MemberWalk(void* obj, const MetaClassDescription* type, MetaStream* stream);

}  // namespace

// The stored form of a type as PlainReadWalk reads it, when it has a fixed size: block sizes that only
// depend on the type, plain values, bools and symbols (their CRCs, where the stream stores nothing else for
// them). Such a value is read by checking the block sizes and bool characters and copying the values, with no
// walk. Like the accelerator tables it follows, a shape takes the members and their block flags once, when it
// is recorded; it is recorded again after a description was destroyed.
struct MetaSerializeReadShape {
    // One block size field: where it lies in the stored form and the size it must hold.
    struct Block {
        uint32_t mStoredOffset;
        int32_t mSize;
    };
    // Bytes of the stored form copied into the object.
    struct Copy {
        uint32_t mStoredOffset;
        uint32_t mBytes;
        int64_t mObjectOffset;
    };
    // A bool, stored as the character '1' or '0' (any other byte is an older form, read by the walk).
    struct Bool {
        uint32_t mStoredOffset;
        int64_t mObjectOffset;
    };
    // The fixed stored form of some members in a row (all of them, or a run of them). What a read touches
    // comes first, so that it lies in as few cache lines as can be.
    struct Body {
        // Symbols among the values (each stores a text length in the debug section, when there is one).
        uint32_t mSymbols = 0;
        // Walks the reading would nest: 1 for the type's own member walk.
        int mDepth = 1;
        uint32_t mStoredBytes = 0;
        // What a read does with the lists below once they are complete (FinishBody), in a form with few
        // branches. Every block size and bool character lies in an eight-byte word of the stored form whose
        // masked bits must equal the expected ones (a bool's character, '0' or '1', with its lowest bit masked
        // out); mbWordChecks is false for a form shorter than a word, which checks the lists one by one.
        bool mbWordChecks = false;
        // The copies as moves of a fixed size (the moves of one copy may overlap): first the eight-byte ones (up
        // to mMoves8), then those of four, two and one byte; the long copies are made whole.
        uint32_t mMoves8 = 0;
        uint32_t mMoves4 = 0;
        uint32_t mMoves2 = 0;
        struct Word {
            uint32_t mStoredOffset;
            uint64_t mExpected;
            uint64_t mMask;
        };
        std::vector<Word> mWords;
        struct Move {
            uint32_t mStoredOffset;
            int64_t mObjectOffset;
        };
        std::vector<Move> mMoves;
        std::vector<Bool> mBools;
        std::vector<Copy> mLongCopies;
        std::vector<Block> mBlocks;
        std::vector<Copy> mCopies;
    };
    // When the whole has no fixed size: members in a row that each have one (at least two steps of the member
    // walk, from accelerator entry mFirst up to mEnd), read as one value.
    struct Run {
        uint32_t mFirst;
        uint32_t mEnd;
        Body mBody;
    };
    // MetaClassDescription::smDestroyCount when the shape was recorded.
    uint32_t mDestroyCount = 0;
    // False when the stored form has no fixed size (or is not read by walking the members).
    bool mbFixed = false;
    // The type's accelerator table, so a read finds both at once; null when the type had none (no serialized
    // members, or no memory for the table), which a read asks for again.
    const MetaSerializeAccel* mpAccel = nullptr;
    // In walking order; empty when the whole is fixed.
    std::vector<Run> mRuns;
    Body mBody;
    // The accelerator entries whose members have a main pass to do, in order.
    std::vector<uint32_t> mMainEntries;
};

namespace {

// Types nested deeper than this in one shape are read by walking.
constexpr int kMaxShapeDepth = 16;

void ReleaseReadShape(MetaSerializeReadShape* shape) {
    delete shape;
}

const MetaClassDescription* ShapeSymbolType() {
    static const MetaClassDescription* const symbol =
        MetaClassDescription_Typed<Symbol>::GetMetaClassDescription();
    return symbol;
}

// The Symbol type and its own SerializeAsync (installed with its description), which stores the CRC and a debug
// text length; a null function if the type had none when first asked.
struct ShapeSymbolInfo {
    const MetaClassDescription* mpType;
    MetaOperation mpSerializeAsync;
};

[[gnu::noinline]] ShapeSymbolInfo MakeShapeSymbolInfo() {
    return {ShapeSymbolType(), ShapeSymbolType()->GetOperationSpecialization(eMetaOpSerializeAsync)};
}

[[gnu::always_inline]] inline const ShapeSymbolInfo& SymbolInfo() {
    static const ShapeSymbolInfo info = MakeShapeSymbolInfo();
    return info;
}

bool RecordShape(MetaSerializeReadShape::Body& shape, const MetaClassDescription* type, int64_t objectOffset,
                 int depth);

// Appends the stored form of one step of the member walk at `accel` (a run of plain values or one member) of an
// object at `objectOffset` whose member walk is at `depth`, and moves `accel` past the step; false when the step
// has no fixed size.
bool RecordStep(MetaSerializeReadShape::Body& shape, const MetaSerializeAccel*& accel, int64_t objectOffset,
                int depth) {
    if (accel->mImageRunMembers != 0) {
        shape.mCopies.push_back({shape.mStoredBytes, accel->mImageRunBytes, objectOffset + accel->mpMember->mOffset});
        shape.mStoredBytes += accel->mImageRunBytes;
        accel += accel->mImageRunMembers;
        return true;
    }
    const MetaSerializeAccel& entry = *accel++;
    const MetaMemberDescription* m = entry.mpMember;
    const MetaClassDescription* memberType = m->mpMemberType;
    const int64_t target = objectOffset + m->mOffset;
    const bool blocked = IsMemberBlocked(m);
    const size_t block = shape.mBlocks.size();
    const uint32_t start = shape.mStoredBytes;
    if (blocked) {
        shape.mBlocks.push_back({start, 0});
        shape.mStoredBytes += 4;
    }
    if (entry.mImageBytes != 0) {
        shape.mCopies.push_back({shape.mStoredBytes, entry.mImageBytes, target});
        shape.mStoredBytes += entry.mImageBytes;
    } else if ((entry.mWalkFlags & eSerializeAccel_Bool) != 0) {
        shape.mBools.push_back({shape.mStoredBytes, target});
        shape.mStoredBytes += 1;
    } else if (memberType == ShapeSymbolType() && entry.mpSerializeAsync == SerializeAsyncOf(memberType)) {
        shape.mCopies.push_back({shape.mStoredBytes, 8, target + int64_t(offsetof(Symbol, mCrc64))});
        shape.mStoredBytes += 8;
        ++shape.mSymbols;
    } else if (entry.mpSerializeAsync == &Meta::MetaOperation_SerializeAsync &&
               !HasClassFlag(memberType, eClassFlagNotSerialized)) {
        if (!RecordShape(shape, memberType, target, depth + 1)) return false;
    } else {
        return false;
    }
    if (shape.mStoredBytes > (1u << 20)) return false;
    if (blocked) shape.mBlocks[block].mSize = static_cast<int32_t>(shape.mStoredBytes - start);
    return true;
}

// Appends the stored form of `type`'s members, the object at `objectOffset`, its member walk at `depth`; false
// when it has no fixed size.
bool RecordShape(MetaSerializeReadShape::Body& shape, const MetaClassDescription* type, int64_t objectOffset,
                 int depth) {
    if (depth > kMaxShapeDepth) return false;
    if (depth > shape.mDepth) shape.mDepth = depth;
    const MetaSerializeAccel* accel = AccelOf(type);
    if (accel == nullptr) return true;  // nothing stored
    while (accel->mpMember != nullptr)
        if (!RecordStep(shape, accel, objectOffset, depth)) return false;
    return true;
}

// The runs of `type`'s member walk whose steps each have a fixed stored form, when the whole has none: each
// run is read by one check of the read buffer instead of one per member.
void RecordRuns(MetaSerializeReadShape& shape, const MetaClassDescription* type) {
    const MetaSerializeAccel* const first = AccelOf(type);
    if (first == nullptr) return;
    const MetaSerializeAccel* accel = first;
    while (accel->mpMember != nullptr) {
        MetaSerializeReadShape::Run run{static_cast<uint32_t>(accel - first), 0, {}};
        MetaSerializeReadShape::Body& body = run.mBody;
        int steps = 0;
        while (accel->mpMember != nullptr) {
            const size_t blocks = body.mBlocks.size();
            const size_t copies = body.mCopies.size();
            const size_t bools = body.mBools.size();
            const uint32_t keptSymbols = body.mSymbols;
            const int keptDepth = body.mDepth;
            const uint32_t keptStoredBytes = body.mStoredBytes;
            const MetaSerializeAccel* step = accel;
            if (!RecordStep(body, step, 0, 1)) {
                // The step ends the run: what it appended goes again.
                body.mBlocks.resize(blocks);
                body.mCopies.resize(copies);
                body.mBools.resize(bools);
                body.mSymbols = keptSymbols;
                body.mDepth = keptDepth;
                body.mStoredBytes = keptStoredBytes;
                break;
            }
            accel = step;
            ++steps;
        }
        if (steps >= 2) {
            run.mEnd = static_cast<uint32_t>(accel - first);
            shape.mRuns.push_back(std::move(run));
        }
        // A step without a fixed size is one member (runs of plain values always have one): the walk reads it.
        if (steps == 0) ++accel;
    }
}

// Joins copies that continue each other both in the stored form and in the object (members back to back,
// such as an id and the number after it): one move instead of two.
void JoinCopies(MetaSerializeReadShape::Body& shape) {
    std::vector<MetaSerializeReadShape::Copy>& copies = shape.mCopies;
    size_t kept = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
        if (kept != 0) {
            MetaSerializeReadShape::Copy& last = copies[kept - 1];
            const MetaSerializeReadShape::Copy& next = copies[i];
            if (next.mStoredOffset == last.mStoredOffset + last.mBytes &&
                next.mObjectOffset == last.mObjectOffset + int64_t(last.mBytes)) {
                last.mBytes += next.mBytes;
                continue;
            }
        }
        copies[kept++] = copies[i];
    }
    copies.resize(kept);
}

// The copies of a copy longer than this are made whole, not by eight-byte moves.
constexpr uint32_t kMaxMovedCopy = 64;

// Fills the read form of a complete body (see Body::mWords and the moves).
void FinishBody(MetaSerializeReadShape::Body& body) {
    using Body = MetaSerializeReadShape::Body;
    struct Field {
        uint32_t mOffset;
        uint32_t mBytes;
        uint32_t mExpected;
        uint32_t mMask;
    };
    std::vector<Field> fields;
    for (const MetaSerializeReadShape::Block& block : body.mBlocks)
        fields.push_back({block.mStoredOffset, 4, static_cast<uint32_t>(block.mSize), 0xFFFFFFFFu});
    for (const MetaSerializeReadShape::Bool& value : body.mBools) fields.push_back({value.mStoredOffset, 1, '0', 0xFEu});
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.mOffset < b.mOffset; });
    body.mbWordChecks = body.mStoredBytes >= 8;
    if (body.mbWordChecks) {
        for (const Field& field : fields) {
            if (body.mWords.empty() || field.mOffset + field.mBytes > body.mWords.back().mStoredOffset + 8)
                body.mWords.push_back({std::min(field.mOffset, body.mStoredBytes - 8), 0, 0});
            Body::Word& word = body.mWords.back();
            const uint32_t shift = (field.mOffset - word.mStoredOffset) * 8;
            const uint64_t mask = field.mBytes == 4 ? 0xFFFFFFFFull : 0xFFull;
            word.mExpected |= (uint64_t(field.mExpected) & mask & field.mMask) << shift;
            word.mMask |= (uint64_t(field.mMask) & mask) << shift;
        }
    }
    for (const uint32_t size : {8u, 4u, 2u, 1u}) {
        for (const MetaSerializeReadShape::Copy& copy : body.mCopies) {
            const uint32_t n = copy.mBytes;
            const uint32_t moved = n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
            if (n > kMaxMovedCopy || moved != size) continue;
            for (uint32_t at = 0; at < n; at += size) {
                const uint32_t from = std::min(at, n - size);
                body.mMoves.push_back({copy.mStoredOffset + from, copy.mObjectOffset + int64_t(from)});
            }
        }
        const uint32_t made = static_cast<uint32_t>(body.mMoves.size());
        if (size == 8) body.mMoves8 = made;
        if (size == 4) body.mMoves4 = made;
        if (size == 2) body.mMoves2 = made;
    }
    for (const MetaSerializeReadShape::Copy& copy : body.mCopies)
        if (copy.mBytes > kMaxMovedCopy) body.mLongCopies.push_back(copy);
}

// Records the read shape of `type` in its description (replacing `stale`); null when out of memory.
[[gnu::noinline]] const MetaSerializeReadShape* RecordReadShape(const MetaClassDescription* type,
                                                                MetaSerializeReadShape* stale, uint32_t destroyed) {
    std::atomic_ref<MetaSerializeReadShape*> slot(const_cast<MetaClassDescription*>(type)->mpSerializeReadShape);
    MetaSerializeReadShape* shape = stale;
    auto* recorded = new (std::nothrow) MetaSerializeReadShape;
    if (recorded == nullptr) return nullptr;
    recorded->mDestroyCount = destroyed;
    recorded->mbFixed = RecordShape(recorded->mBody, type, 0, 1);
    if (!recorded->mbFixed) {
        recorded->mBody = MetaSerializeReadShape::Body{};
        RecordRuns(*recorded, type);
    }
    JoinCopies(recorded->mBody);
    FinishBody(recorded->mBody);
    for (MetaSerializeReadShape::Run& run : recorded->mRuns) {
        JoinCopies(run.mBody);
        FinishBody(run.mBody);
    }
    recorded->mpAccel = AccelOf(type);
    if (const MetaSerializeAccel* accel = recorded->mpAccel)
        for (uint32_t i = 0; accel[i].mpMember != nullptr; ++i)
            if (accel[i].mpSerializeMain != nullptr) recorded->mMainEntries.push_back(i);
    // The descriptions' hook for freeing their shapes is set once, by whichever thread records first: threads
    // recording shapes at once would otherwise all write it.
    static const bool hooked = (MetaClassDescription::smpReleaseReadShape = &ReleaseReadShape, true);
    (void)hooked;
    MetaSerializeReadShape* expected = shape;
    if (!slot.compare_exchange_strong(expected, recorded, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        delete recorded;
        return expected;
    }
    if (shape != nullptr) {
        // Recorded again after a description was destroyed; another thread may still be reading the old one.
        static CriticalSection lock;
        static std::vector<MetaSerializeReadShape*> retired;
        CriticalSectionGuard guard(&lock);
        retired.push_back(shape);
    }
    return recorded;
}

// Copies `size` bytes of a stored value; the common sizes of plain values as fixed-size moves.
inline void CopyPlainValue(char* target, const unsigned char* bytes, uint32_t size) {
    switch (size) {
        case 1:
            std::memcpy(target, bytes, 1);
            return;
        case 2:
            std::memcpy(target, bytes, 2);
            return;
        case 4:
            std::memcpy(target, bytes, 4);
            return;
        case 8:
            std::memcpy(target, bytes, 8);
            return;
        case 12:
            std::memcpy(target, bytes, 12);
            return;
        case 16:
            std::memcpy(target, bytes, 16);
            return;
        default:
            std::memcpy(target, bytes, size);
            return;
    }
}

// The read shape of `type` (recorded on first use); null when out of memory.
inline const MetaSerializeReadShape* ReadShapeOf(const MetaClassDescription* type) {
    MetaSerializeReadShape* shape = std::atomic_ref<MetaSerializeReadShape*>(
                                        const_cast<MetaClassDescription*>(type)->mpSerializeReadShape)
                                        .load(std::memory_order_acquire);
    const uint32_t destroyed = MetaClassDescription::smDestroyCount.load(std::memory_order_acquire);
    if (shape != nullptr && shape->mDestroyCount == destroyed) return shape;
    return RecordReadShape(type, shape, destroyed);
}

// Moves a reader back over `size` bytes it took from its read buffer.
[[gnu::noinline]] void PutBackTaken(MetaStream* stream, uint32_t size) {
    stream->SetPos(stream->GetPos() - size);
}

// Reads a value of a fixed-size stored form (after its own block size field when `blocked`) when the read
// buffer holds all of it and every block size is the expected one; false, nothing read, otherwise. The bytes are
// taken first and put back in the rare case that a check fails.
[[gnu::always_inline]] inline bool ReadByShape(char* obj, const MetaSerializeReadShape::Body& shape, bool blocked,
                                               MetaStream* stream) {
    const uint32_t total = (blocked ? 4 : 0) + shape.mStoredBytes;
    const unsigned char* bytes = stream->TakeBuffered(total);
    if (bytes == nullptr) return false;
    bool sound = true;
    if (blocked) {
        int32_t size;
        std::memcpy(&size, bytes, 4);
        sound = size == int32_t(4 + shape.mStoredBytes);
        bytes += 4;
    }
    if (shape.mbWordChecks) {
        // One test for all of them: the stored words differ from the expected ones in no masked bit.
        uint64_t differ = 0;
        for (const MetaSerializeReadShape::Body::Word& word : shape.mWords) {
            uint64_t stored;
            std::memcpy(&stored, bytes + word.mStoredOffset, 8);
            differ |= (stored ^ word.mExpected) & word.mMask;
        }
        sound = sound && differ == 0;
    } else {
        for (const MetaSerializeReadShape::Block& block : shape.mBlocks) {
            int32_t size;
            std::memcpy(&size, bytes + block.mStoredOffset, 4);
            if (size != block.mSize) sound = false;
        }
        for (const MetaSerializeReadShape::Bool& value : shape.mBools)
            if (bytes[value.mStoredOffset] != '1' && bytes[value.mStoredOffset] != '0') sound = false;
    }
    if (!sound || (shape.mSymbols != 0 && !stream->TakeEmptySymbolTexts(shape.mSymbols))) {
        PutBackTaken(stream, total);
        return false;
    }
    const MetaSerializeReadShape::Body::Move* const moves = shape.mMoves.data();
    const uint32_t moveCount = static_cast<uint32_t>(shape.mMoves.size());
    uint32_t i = 0;
    for (; i < shape.mMoves8; ++i) std::memcpy(obj + moves[i].mObjectOffset, bytes + moves[i].mStoredOffset, 8);
    for (; i < shape.mMoves4; ++i) std::memcpy(obj + moves[i].mObjectOffset, bytes + moves[i].mStoredOffset, 4);
    for (; i < shape.mMoves2; ++i) std::memcpy(obj + moves[i].mObjectOffset, bytes + moves[i].mStoredOffset, 2);
    for (; i < moveCount; ++i) std::memcpy(obj + moves[i].mObjectOffset, bytes + moves[i].mStoredOffset, 1);
    for (const MetaSerializeReadShape::Copy& copy : shape.mLongCopies)
        std::memcpy(obj + copy.mObjectOffset, bytes + copy.mStoredOffset, copy.mBytes);
    // A checked bool character is '0' or '1': its lowest bit is the value.
    for (const MetaSerializeReadShape::Bool& value : shape.mBools)
        *reinterpret_cast<bool*>(obj + value.mObjectOffset) = (bytes[value.mStoredOffset] & 1) != 0;
    return true;
}

// The member walk for this class's own binary reader (no object markers, the memory image of a plain value is
// its stored form, the stream's block functions are MetaStream's): blocks are read inline, and a member of a
// type without its own serialization is walked here while the stream's versions match. What to do with each
// member comes from the accelerator entry's walk flags. The callers that begin most walks (a type's own
// serializer reading its described members, the default serializer) take this body inline, saving a call per
// object; nested walks call PlainReadWalk. `own`, when given, is the read shape of the walked type: the runs of
// members it records are each read as one value while the versions match.
MetaOpResult PlainReadWalk(char* obj, const MetaSerializeAccel* accel, MetaStream* stream,
                           const MetaSerializeReadShape* own);

[[gnu::always_inline]] inline MetaOpResult PlainReadWalkInline(char* obj, const MetaSerializeAccel* accel,
                                                               MetaStream* stream, const MetaSerializeReadShape* own) {
    // A member's own serializer may open a nested level, but puts the flag back when the level ends.
    const bool versionsMatch = (stream->mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch) != 0;
    const MetaSerializeAccel* const first = accel;
    const MetaSerializeReadShape::Run* run = nullptr;
    const MetaSerializeReadShape::Run* runsEnd = nullptr;
    if (own != nullptr && versionsMatch) {
        run = own->mRuns.data();
        runsEnd = run + own->mRuns.size();
    }
    while (accel->mpMember != nullptr) {
        if (run != runsEnd && accel == first + run->mFirst) {
            // A run of fixed-size members: as a whole when the read buffer holds it as expected, else member by
            // member (the caller's depth guard counts this walk already).
            const MetaSerializeReadShape::Run& fixed = *run++;
            if (tSerializeDepth - 1 + fixed.mBody.mDepth <= kMaxSerializeDepth &&
                ReadByShape(obj, fixed.mBody, false, stream)) {
                accel = first + fixed.mEnd;
                continue;
            }
        }
        if (accel->mImageRunMembers != 0) {
            // A run of plain values: straight from the read buffer when it holds them.
            char* const run = obj + accel->mOffset;
            if (const unsigned char* bytes = stream->TakeBuffered(accel->mImageRunBytes))
                std::memcpy(run, bytes, accel->mImageRunBytes);
            else
                stream->serialize_bytes(run, accel->mImageRunBytes);
            accel += accel->mImageRunMembers;
            continue;
        }
        const MetaSerializeAccel& entry = *accel++;
        const uint32_t flags = entry.mWalkFlags;
        const bool blocked = (flags & eSerializeAccel_Blocked) != 0;
        char* const target = obj + entry.mOffset;
        MetaOpResult r;
        if ((flags & eSerializeAccel_DefaultSerialize) != 0 && versionsMatch) {
            // What the default SerializeAsync does here, minus the checks made already: a member of a
            // fixed-size stored form is read as a whole when it lies in the read buffer as expected, else
            // walked.
            const MetaClassDescription* memberType = entry.mpMemberType;
            const MetaSerializeReadShape* shape = ReadShapeOf(memberType);
            if (shape != nullptr && shape->mbFixed && tSerializeDepth + shape->mBody.mDepth <= kMaxSerializeDepth &&
                ReadByShape(target, shape->mBody, blocked, stream))
                continue;
            if (blocked) stream->ReadBlockBegin();
            if (tSerializeDepth >= kMaxSerializeDepth) {
                stream->Error(eMetaStreamError_Error, String("objects nested too deeply"));
                r = eMetaOpResultFailure;
            } else {
                const MetaSerializeAccel* nested =
                    shape != nullptr && shape->mpAccel != nullptr ? shape->mpAccel : AccelOf(memberType);
                DepthGuard depth;
                r = nested != nullptr ? PlainReadWalk(target, nested, stream, shape) : eMetaOpResultSuccess;
            }
        } else if ((flags & eSerializeAccel_Symbol) != 0 && stream->PeekBuffered(8) != nullptr &&
                   stream->TakeEmptySymbolTexts(1)) {
            // A symbol whose stream stores nothing but its CRC for it: the CRC, straight from the read buffer.
            std::memcpy(target + offsetof(Symbol, mCrc64), stream->TakeBuffered(8), 8);
            continue;
        } else {
            if (blocked) stream->ReadBlockBegin();
            if (entry.mImageBytes != 0) {
                // A plain value: its bytes, straight from the read buffer when it holds them.
                if (const unsigned char* bytes = stream->TakeBuffered(entry.mImageBytes))
                    CopyPlainValue(target, bytes, entry.mImageBytes);
                else
                    stream->serialize_bytes(target, entry.mImageBytes);
                r = eMetaOpResultSuccess;
            } else if ((flags & eSerializeAccel_String) != 0) {
                // The intrinsic serializers of a string and a bool call the stream's function and succeed. An
                // empty text read into an empty string changes nothing: its length is taken here.
                auto* text = reinterpret_cast<String*>(target);
                const unsigned char* length = stream->PeekBuffered(4);
                if (length != nullptr && text->empty() && length[0] == 0 && length[1] == 0 && length[2] == 0 &&
                    length[3] == 0)
                    stream->TakeBuffered(4);
                else
                    stream->serialize_String(*text);
                r = eMetaOpResultSuccess;
            } else if ((flags & eSerializeAccel_Bool) != 0) {
                // A bool is stored as the character '1' or '0'.
                const unsigned char* c = stream->PeekBuffered(1);
                if (c != nullptr && (*c == '1' || *c == '0')) {
                    *reinterpret_cast<bool*>(target) = *c == '1';
                    stream->TakeBuffered(1);
                } else {
                    stream->serialize_bool(*reinterpret_cast<bool*>(target));
                }
                r = eMetaOpResultSuccess;
            } else {
                r = entry.mpSerializeAsync(target, entry.mpMemberType, entry.mpMember, stream);
            }
        }
        if (blocked) stream->ReadBlockEnd();
        if (r != eMetaOpResultSuccess) return r;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult PlainReadWalk(char* obj, const MetaSerializeAccel* accel, MetaStream* stream,
                           const MetaSerializeReadShape* own) {
    return PlainReadWalkInline(obj, accel, stream, own);
}

// True when the default SerializeAsync of a type reads its members from `stream` by PlainReadWalk with every
// stored version matching (no version lookup, no markers).
inline bool IsPlainVersionsMatchRead(const MetaStream* stream) {
    return stream->IsPlainBinaryReader() && (stream->mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch) != 0;
}

// The members of `type` from a plain binary reader whose versions match: as a whole when the type has a fixed-size
// stored form and the nested walks would go the same way, else walked (the caller's depth guard counts this walk
// already).
MetaOpResult PlainVersionsMatchRead(void* obj, const MetaClassDescription* type, MetaStream* stream) {
    const MetaSerializeReadShape* shape = ReadShapeOf(type);
    const MetaSerializeAccel* accel = shape != nullptr && shape->mpAccel != nullptr ? shape->mpAccel : AccelOf(type);
    if (accel == nullptr) return eMetaOpResultSuccess;
    if (shape != nullptr && shape->mbFixed && tSerializeDepth - 1 + shape->mBody.mDepth <= kMaxSerializeDepth &&
        ReadByShape(static_cast<char*>(obj), shape->mBody, false, stream))
        return eMetaOpResultSuccess;
    return PlainReadWalkInline(static_cast<char*>(obj), accel, stream, shape);
}

MetaOpResult MemberWalk(void* obj, const MetaClassDescription* type, MetaStream* stream) {
    if (IsPlainVersionsMatchRead(stream)) return PlainVersionsMatchRead(obj, type, stream);
    const MetaSerializeAccel* accel = AccelOf(type);
    if (accel == nullptr) return eMetaOpResultSuccess;
    const bool markers = !stream->SkipsObjectMarkers();
    // The binary stream stores a memory-image value as its bytes, so a run of them goes in one transfer.
    const bool imageRuns = !markers && stream->GetStreamType() == 0;
    if (imageRuns && stream->IsRead()) return PlainReadWalk(static_cast<char*>(obj), accel, stream, nullptr);
    while (accel->mpMember != nullptr) {
        if (imageRuns && accel->mImageRunMembers != 0) {
            stream->serialize_bytes(static_cast<char*>(obj) + accel->mpMember->mOffset, accel->mImageRunBytes);
            accel += accel->mImageRunMembers;
            continue;
        }
        const MetaSerializeAccel& entry = *accel++;
        const MetaMemberDescription* m = entry.mpMember;
        const bool blocked = IsMemberBlocked(m);
        if (blocked) stream->BeginBlock();
        if (markers) stream->BeginObject(m->mpName, nullptr);
        const MetaOpResult r = entry.mpSerializeAsync(static_cast<char*>(obj) + m->mOffset, m->mpMemberType, m, stream);
        if (markers) stream->EndObject(m->mpName);
        if (blocked) stream->EndBlock();
        if (r != eMetaOpResultSuccess) return r;
    }
    return eMetaOpResultSuccess;
}

template <class Stored, class Passed, void (MetaStream::*kFn)(Passed&)>
MetaOpResult SerializeIntrinsic(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData);

// The walk flags of a serialized member whose type's SerializeAsync is `async`.
uint32_t AccelWalkFlagsOf(const MetaMemberDescription* m, MetaOperation async) {
    const MetaClassDescription* type = m->mpMemberType;
    const bool blocked = IsMemberBlocked(m);
    uint32_t flags = blocked ? uint32_t(eSerializeAccel_Blocked) : 0u;
    if (async == &Meta::MetaOperation_SerializeAsync) {
        flags |= eSerializeAccel_DefaultSerialize;
    } else if (type == ShapeSymbolType() && async == SymbolInfo().mpSerializeAsync && !blocked) {
        flags |= eSerializeAccel_Symbol;
    } else if (async == &SerializeIntrinsic<String, String, &MetaStream::serialize_String>) {
        flags |= eSerializeAccel_String;
    } else if (async == &SerializeIntrinsic<bool, bool, &MetaStream::serialize_bool>) {
        flags |= eSerializeAccel_Bool;
    }
    return flags;
}

// Reads one value of `type` into a temporary and drops it; false when no temporary could be made.
bool ReadAndDrop(const MetaClassDescription* type, MetaStream* stream, MetaOpResult* result) {
    void* temporary = type->New();
    if (temporary == nullptr) return false;
    const MetaOpResult r = SerializeAsyncOf(type)(temporary, type, nullptr, stream);
    if (result != nullptr) *result = r;
    type->Delete(temporary);
    return true;
}

void SkipMissingMember(SerializedVersionInfo::MemberDesc& stored, MetaStream* stream) {
    if (stored.mbBlocked) stream->BeginBlock();
    if (stream->DoMissingMemberCallback(&stored)) {
        if (stored.mbBlocked) stream->EndBlock();
        return;
    }
    if (stored.mbBlocked) {
        stream->SkipToEndOfCurrentBlock();
        stream->EndBlock();
        return;
    }
    const MetaClassDescription* storedType = MetaClassDescription::FindMetaClassDescription(stored.mTypeNameSymbolCrc);
    if (storedType != nullptr && ReadAndDrop(storedType, stream, nullptr)) return;
    // A damaged record may hold a negative size: skipping never moves backwards.
    if (stored.mSize > 0) stream->Advance(stored.mSize);
}

MetaOpResult LayoutWalk(void* obj, const MetaClassDescription* type, const MetaVersionInfo& entry,
                        MetaStream* stream) {
    SerializedVersionInfo* layout = SerializedVersionInfo::RetrieveVersionInfo(entry.mTypeSymbolCrc, entry.mVersionCrc);
    if (layout == nullptr) {
        Console_Printf("%s: no stored layout of %s version %u\n", StreamNameOf(stream),
                       type->GetToolDescriptionName().c_str(), entry.mVersionCrc);
        return eMetaOpResultFailure;
    }
    bool ok = true;
    for (SerializedVersionInfo::MemberDesc& stored : layout->mMembers) {
        const MetaMemberDescription* m = type->GetMemberDescription(stored.mName);
        if (m != nullptr && IsMemberSerialized(m)) {
            void* target = static_cast<char*>(obj) + m->mOffset;
            if (m->mpMemberType->MatchesHash(stored.mTypeNameSymbolCrc)) {
                if (stored.mbBlocked) stream->BeginBlock();
                const MetaOpResult r = SerializeAsyncOf(m->mpMemberType)(target, m->mpMemberType, m, stream);
                if (stored.mbBlocked) stream->EndBlock();
                ok = ok && r == eMetaOpResultSuccess;
                continue;
            }
            Console_Printf("%s: %s::%s changed its type; converting\n", StreamNameOf(stream),
                           type->GetToolDescriptionName().c_str(), m->mpName);
            const MetaClassDescription* storedType =
                MetaClassDescription::FindMetaClassDescription(stored.mTypeNameSymbolCrc);
            if (storedType != nullptr) {
                if (stored.mbBlocked) stream->BeginBlock();
                MetaOpResult r = eMetaOpResultFailure;
                MetaOpResult c = eMetaOpResultFailure;
                void* temporary = storedType->New();
                if (temporary != nullptr) {
                    r = SerializeAsyncOf(storedType)(temporary, storedType, nullptr, stream);
                    Meta::ConvertFromInfo info{temporary, storedType};
                    c = PerformMetaOperation(target, m->mpMemberType, nullptr, eMetaOpConvertFrom,
                                             &Meta::MetaOperation_ConvertFrom, &info);
                    storedType->Delete(temporary);
                } else if (stored.mbBlocked) {
                    stream->SkipToEndOfCurrentBlock();
                } else if (stored.mSize > 0) {
                    stream->Advance(stored.mSize);
                }
                if (stored.mbBlocked) stream->EndBlock();
                ok = ok && r == eMetaOpResultSuccess && c == eMetaOpResultSuccess;
                stream->mRuntimeFlags |= MetaStream::eStreamFlag_MembersConverted;
                continue;
            }
            ok = false;
        }
        SkipMissingMember(stored, stream);
    }
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

}  // namespace

namespace {

// Accelerator tables being made on this thread, one inside the other (a member's table is made while its
// host's is).
thread_local int tAccelNesting = 0;

// The main pass of a member of type `type` as the accelerator table keeps it: null when the pass would do
// nothing (the default pass over members whose own main passes do nothing), so the member walk skips it.
MetaOperation MainPassOf(const MetaClassDescription* type) {
    const MetaOperation own = type->GetOperationSpecialization(eMetaOpSerializeMain);
    if (own != nullptr) return own;
    if (tAccelNesting >= kMaxShapeDepth) return &Meta::MetaOperation_SerializeMain;
    ++tAccelNesting;
    const MetaSerializeAccel* accel = AccelOf(type);
    --tAccelNesting;
    for (; accel != nullptr && accel->mpMember != nullptr; ++accel) {
        if (accel->mpSerializeMain != nullptr) return &Meta::MetaOperation_SerializeMain;
    }
    return nullptr;
}

}  // namespace

MetaSerializeAccel* Meta::MetaSerialize_GenerateAccel(const MetaClassDescription* type) {
    if (type == nullptr || type->mpFirstMember == nullptr) return nullptr;
    int count = 0;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (IsMemberSerialized(m)) ++count;
    }
    if (count == 0) return nullptr;
    auto* table = new (std::nothrow) MetaSerializeAccel[static_cast<size_t>(count) + 1];
    if (table == nullptr) return nullptr;
    int i = 0;
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (!IsMemberSerialized(m)) continue;
        const MetaOperation async = SerializeAsyncOf(m->mpMemberType);
        const uint64_t size = m->mpMemberType->mClassSize;
        const uint32_t imageBytes = Meta::IsMemoryImageSerializeAsync(async) && size <= 8 ? uint32_t(size) : 0;
        table[i++] = MetaSerializeAccel{async, MainPassOf(m->mpMemberType), m, 0, 0, imageBytes,
                                        AccelWalkFlagsOf(m, async), m->mOffset, m->mpMemberType};
    }
    table[count] = MetaSerializeAccel{nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr};
    // Runs of memory-image members, back to back in the object, in stored order.
    auto image = [](const MetaSerializeAccel& e) {
        return Meta::IsMemoryImageSerializeAsync(e.mpSerializeAsync) && !IsMemberBlocked(e.mpMember);
    };
    for (int first = 0; first < count;) {
        if (!image(table[first])) {
            ++first;
            continue;
        }
        int end = first + 1;
        uint64_t bytes = table[first].mpMember->mpMemberType->mClassSize;
        while (end < count && image(table[end]) &&
               int64_t(table[end].mpMember->mOffset) == int64_t(table[first].mpMember->mOffset) + int64_t(bytes)) {
            bytes += table[end].mpMember->mpMemberType->mClassSize;
            ++end;
        }
        if (end - first >= 2 && bytes <= UINT32_MAX) {
            table[first].mImageRunBytes = static_cast<uint32_t>(bytes);
            table[first].mImageRunMembers = static_cast<uint32_t>(end - first);
        }
        first = end;
    }
    MetaSerializeAccel* expected = nullptr;
    std::atomic_ref<MetaSerializeAccel*> slot(const_cast<MetaClassDescription*>(type)->mpSerializeAccel);
    if (!slot.compare_exchange_strong(expected, table, std::memory_order_acq_rel, std::memory_order_acquire)) {
        delete[] table;
        return expected;
    }
    return table;
}

MetaOpResult Meta::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (type == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (HasClassFlag(type, eClassFlagNotSerialized)) return eMetaOpResultNotHandled;
    if (member != nullptr && (member->mFlags & eMemberFlagNotSerialized) != 0) return eMetaOpResultNotHandled;
    if (tSerializeDepth >= kMaxSerializeDepth) {
        stream->Error(eMetaStreamError_Error, String("objects nested too deeply"));
        return eMetaOpResultFailure;
    }
    DepthGuard depth;
    // The common read: no markers, no version lookup.
    if (IsPlainVersionsMatchRead(stream)) return PlainVersionsMatchRead(obj, type, stream);

    const bool markers = !stream->SkipsObjectMarkers();
    const bool named = member != nullptr && member->mpName != nullptr;
    int anonId = 0;
    if (markers && named) {
        stream->BeginObject(member->mpName, nullptr);
    } else if (markers) {
        anonId = stream->BeginAnonObject(nullptr);
    }

    MetaOpResult result = eMetaOpResultSuccess;
    if (stream->IsWrite()) {
        stream->AddVersion(SerializedVersionInfo::RetrieveCompiledVersionInfo(type));
        result = MemberWalk(obj, type, stream);
    } else if ((stream->mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch) != 0) {
        result = MemberWalk(obj, type, stream);
    } else {
        const MetaVersionInfo* entry = stream->GetStreamVersion(type);
        const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
        if (entry == nullptr) {
            Console_Printf("%s: %s is not in the stream's version table\n", StreamNameOf(stream),
                           type->GetToolDescriptionName().c_str());
            result = eMetaOpResultFailure;
        } else if (compiled != nullptr && entry->mVersionCrc == compiled->mVersionCrc) {
            result = MemberWalk(obj, type, stream);
        } else {
            const MetaVersionInfo copy = *entry;  // the table may grow while the members are read
            result = LayoutWalk(obj, type, copy, stream);
        }
    }

    if (markers && named) {
        stream->EndObject(member->mpName);
    } else if (markers) {
        stream->EndAnonObject(anonId);
    }
    return result;
}

MetaOpResult Meta::SerializeAsyncMembers(void* obj, const MetaClassDescription* type,
                                         const MetaMemberDescription* member, MetaStream* stream) {
    if (type != nullptr && stream != nullptr && IsPlainVersionsMatchRead(stream) &&
        !HasClassFlag(type, eClassFlagNotSerialized) &&
        (member == nullptr || (member->mFlags & eMemberFlagNotSerialized) == 0) &&
        tSerializeDepth < kMaxSerializeDepth) {
        DepthGuard depth;
        return PlainVersionsMatchRead(obj, type, stream);
    }
    return MetaOperation_SerializeAsync(obj, type, member, stream);
}

MetaOpResult Meta::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                               const MetaMemberDescription*, void* userData) {
    if (type == nullptr) return eMetaOpResultFailure;
    const MetaSerializeAccel* accel = AccelOf(type);
    if (accel == nullptr) return eMetaOpResultSuccess;
    auto pass = [obj, userData](const MetaSerializeAccel& entry) {
        const MetaMemberDescription* m = entry.mpMember;
        return entry.mpSerializeMain(static_cast<char*>(obj) + m->mOffset, m->mpMemberType, m, userData);
    };
    // Most members have no main pass: the recorded list names those that do.
    if (const MetaSerializeReadShape* shape = ReadShapeOf(type)) {
        for (const uint32_t i : shape->mMainEntries)
            if (const MetaOpResult r = pass(accel[i]); r != eMetaOpResultSuccess) return r;
        return eMetaOpResultSuccess;
    }
    for (; accel->mpMember != nullptr; ++accel) {
        if (accel->mpSerializeMain == nullptr) continue;
        if (const MetaOpResult r = pass(*accel); r != eMetaOpResultSuccess) return r;
    }
    return eMetaOpResultSuccess;
}

bool Meta::MembersHaveSerializeMain(const MetaClassDescription* type) {
    if (type == nullptr) return false;
    const MetaSerializeAccel* accel = AccelOf(type);
    if (accel == nullptr) return false;
    for (; accel->mpMember != nullptr; ++accel)
        if (accel->mpSerializeMain != nullptr) return true;
    return false;
}

// ---- Intrinsic SerializeAsync ----

namespace {

template <class Stored, class Passed, void (MetaStream::*kFn)(Passed&)>
MetaOpResult SerializeIntrinsic(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    static_assert(sizeof(Stored) == sizeof(Passed));
    auto* stream = static_cast<MetaStream*>(userData);
    if constexpr (std::is_same_v<Stored, Passed> || std::is_same_v<Passed, char>) {
        (stream->*kFn)(*reinterpret_cast<Passed*>(obj));
    } else {
        // Same size and representation, different type (long vs long long): go through a copy.
        Passed value;
        std::memcpy(&value, obj, sizeof(value));
        (stream->*kFn)(value);
        std::memcpy(obj, &value, sizeof(value));
    }
    return eMetaOpResultSuccess;
}

}  // namespace

bool Meta::IsMemoryImageSerializeAsync(MetaOperation fn) {
    // Stored values are little-endian, as this host's memory is.
    static_assert(std::endian::native == std::endian::little);
    return fn == &SerializeIntrinsic<float, float, &MetaStream::serialize_float> ||
           fn == &SerializeIntrinsic<double, double, &MetaStream::serialize_double> ||
           fn == &SerializeIntrinsic<signed char, char, &MetaStream::serialize_int8> ||
           fn == &SerializeIntrinsic<unsigned char, unsigned char, &MetaStream::serialize_uint8> ||
           fn == &SerializeIntrinsic<short, short, &MetaStream::serialize_int16> ||
           fn == &SerializeIntrinsic<unsigned short, unsigned short, &MetaStream::serialize_uint16> ||
           fn == &SerializeIntrinsic<int, int, &MetaStream::serialize_int32> ||
           fn == &SerializeIntrinsic<unsigned int, unsigned int, &MetaStream::serialize_uint32> ||
           fn == &SerializeIntrinsic<long, long long, &MetaStream::serialize_int64> ||
           fn == &SerializeIntrinsic<unsigned long, unsigned long long, &MetaStream::serialize_uint64>;
}

void Meta::MetaSerialize_InitializeIntrinsicsAsync() {
    static MetaOperationDescription floatOp{eMetaOpSerializeAsync,
                                            &SerializeIntrinsic<float, float, &MetaStream::serialize_float>, nullptr};
    static MetaOperationDescription doubleOp{
        eMetaOpSerializeAsync, &SerializeIntrinsic<double, double, &MetaStream::serialize_double>, nullptr};
    static MetaOperationDescription boolOp{eMetaOpSerializeAsync,
                                           &SerializeIntrinsic<bool, bool, &MetaStream::serialize_bool>, nullptr};
    static MetaOperationDescription int8Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<signed char, char, &MetaStream::serialize_int8>, nullptr};
    static MetaOperationDescription uint8Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<unsigned char, unsigned char, &MetaStream::serialize_uint8>,
        nullptr};
    static MetaOperationDescription int16Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<short, short, &MetaStream::serialize_int16>, nullptr};
    static MetaOperationDescription uint16Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<unsigned short, unsigned short, &MetaStream::serialize_uint16>,
        nullptr};
    static MetaOperationDescription int32Op{eMetaOpSerializeAsync,
                                            &SerializeIntrinsic<int, int, &MetaStream::serialize_int32>, nullptr};
    static MetaOperationDescription uint32Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<unsigned int, unsigned int, &MetaStream::serialize_uint32>,
        nullptr};
    static MetaOperationDescription int64Op{
        eMetaOpSerializeAsync, &SerializeIntrinsic<long, long long, &MetaStream::serialize_int64>, nullptr};
    static MetaOperationDescription uint64Op{
        eMetaOpSerializeAsync,
        &SerializeIntrinsic<unsigned long, unsigned long long, &MetaStream::serialize_uint64>, nullptr};
    static MetaOperationDescription stringOp{
        eMetaOpSerializeAsync, &SerializeIntrinsic<String, String, &MetaStream::serialize_String>, nullptr};
    GetMetaClassDescription_float()->InstallSpecializedMetaOperation(&floatOp);
    GetMetaClassDescription_double()->InstallSpecializedMetaOperation(&doubleOp);
    GetMetaClassDescription_bool()->InstallSpecializedMetaOperation(&boolOp);
    GetMetaClassDescription_int8()->InstallSpecializedMetaOperation(&int8Op);
    GetMetaClassDescription_uint8()->InstallSpecializedMetaOperation(&uint8Op);
    GetMetaClassDescription_int16()->InstallSpecializedMetaOperation(&int16Op);
    GetMetaClassDescription_uint16()->InstallSpecializedMetaOperation(&uint16Op);
    GetMetaClassDescription_int32()->InstallSpecializedMetaOperation(&int32Op);
    GetMetaClassDescription_uint32()->InstallSpecializedMetaOperation(&uint32Op);
    GetMetaClassDescription_int64()->InstallSpecializedMetaOperation(&int64Op);
    GetMetaClassDescription_uint64()->InstallSpecializedMetaOperation(&uint64Op);
    MetaClassDescription_Typed<String>::GetMetaClassDescription()->InstallSpecializedMetaOperation(&stringOp);
}
