#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VectorStream.h"
#include "containers/Map.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamLegacyEncrypted.h"
#include "stream/MetaStream.h"

namespace {

using StreamTestSupport::AsVector;
using StreamTestSupport::MakeVector;

// Little-endian stored bytes, built field by field.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& str(const std::string& s) {
        u32(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& append(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes.at(at + i)) << (8 * i);
    return v;
}

// A type known only under a name that old version tables spell differently.
struct RenamedTexture {
    static constexpr auto kMetaTypeName = MetaName{"ZqTexture"};
};

uint64_t SymbolTypeCrc() {
    return MetaClassDescription_Typed<Symbol>::GetMetaClassDescription()->mHash;
}

class MetaStreamTest : public ::testing::Test {
protected:
    StreamTestSupport::StreamServices mServices{0};

    // Runs `write` on a stream attached for writing and answers the assembled file.
    template <class F>
    std::vector<uint8_t> Write(F write, MetaStreamParams params = {}) {
        Ptr<DataStream> target = MakeVector({});
        MetaStream stream;
        EXPECT_TRUE(stream.Attach(target, eMetaStream_Write, params));
        write(stream);
        stream.Close();
        return AsVector(target).mBytes;
    }
};

TEST_F(MetaStreamTest, ReadsTheSmallestStream) {
    const std::vector<uint8_t> bytes = {0x35, 0x56, 0x53, 0x4d, 4, 0, 0, 0, 0, 0, 0, 0,
                                        0,    0,    0,    0,    0, 0, 0, 0, 0x2a, 0, 0, 0};
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(MakeVector(bytes), eMetaStream_Read, {}));
    EXPECT_EQ(stream.mStreamVersion, 5);
    EXPECT_EQ(stream.GetSize(), 4u);
    EXPECT_TRUE(stream.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch);  // an empty table matches
    int value = 0;
    stream.serialize_int(value);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(stream.Close(), 24u);

    // The writer produces exactly those bytes.
    EXPECT_EQ(Write([](MetaStream& s) {
                  int v = 42;
                  s.serialize_int(v);
              }),
              bytes);
}

TEST_F(MetaStreamTest, HeaderIsTwentyBytesPlusTwelvePerVersionEntry) {
    SerializedVersionInfo a, b;
    a.mTypeSymbolCrc = 0x1122334455667788ull;
    a.mVersionCrc = 0xAABBCCDD;
    b.mTypeSymbolCrc = 7;
    b.mVersionCrc = 9;
    const std::vector<uint8_t> file = Write([&](MetaStream& s) {
        EXPECT_EQ(s.AddVersion(&a), s.AddVersion(&a));  // each type enters once
        s.AddVersion(&b);
        int v = 5;
        s.serialize_int(v);
    });
    ASSERT_EQ(file.size(), 20u + 2 * 12 + 4);
    EXPECT_EQ(Read32(file, 4), 4u);   // default
    EXPECT_EQ(Read32(file, 8), 0u);   // debug
    EXPECT_EQ(Read32(file, 12), 0u);  // async
    EXPECT_EQ(Read32(file, 16), 2u);
    EXPECT_EQ(Read32(file, 20), 0x55667788u);
    EXPECT_EQ(Read32(file, 28), 0xAABBCCDDu);

    MetaStream reader;
    ASSERT_TRUE(reader.Attach(MakeVector(file), eMetaStream_Read, {}));
    ASSERT_EQ(reader.GetVersionCount(), 2);
    EXPECT_EQ(reader.GetStreamVersion(a.mTypeSymbolCrc)->mVersionCrc, 0xAABBCCDDu);
    EXPECT_EQ(reader.GetStreamVersion(uint64_t(8)), nullptr);
    EXPECT_FALSE(reader.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch);  // unregistered types
}

TEST_F(MetaStreamTest, SymbolWritesItsTextLengthToTheDebugSectionUntilDisabled) {
    Symbol written("some name");
    const std::vector<uint8_t> file = Write([&](MetaStream& s) { s.serialize_Symbol(written); });
    // Version entry of Symbol, 8-byte CRC in the default section, a zero length in the debug section.
    ASSERT_EQ(file.size(), 20u + 12 + 8 + 4);
    EXPECT_EQ(Read32(file, 4), 8u);
    EXPECT_EQ(Read32(file, 8), 4u);
    EXPECT_EQ(Read32(file, 40), 0u);

    const std::vector<uint8_t> bare = Write([&](MetaStream& s) {
        s.DisableDebugSection();
        EXPECT_FALSE(s.BeginDebugSection());
        s.serialize_Symbol(written);
    });
    ASSERT_EQ(bare.size(), 20u + 12 + 8);
    EXPECT_EQ(Read32(bare, 8), 0u);

    // A reader never enters the debug section and reads the bare CRC.
    MetaStream reader;
    ASSERT_TRUE(reader.Attach(MakeVector(file), eMetaStream_Read, {}));
    EXPECT_FALSE(reader.HasDebugSection());
    EXPECT_FALSE(reader.BeginDebugSection());
    Symbol read;
    reader.serialize_Symbol(read);
    EXPECT_EQ(read, written);
    EXPECT_EQ(reader.GetPos(), 8u);
    EXPECT_TRUE(reader.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch);
}

TEST_F(MetaStreamTest, RoundTripsEveryValueEncoding) {
    float f = 1.5f;
    double d = -2.25;
    int i = -7;
    unsigned u = 0xFFFFFFF0u;
    char i8 = -3;
    unsigned char u8 = 200;
    short i16 = -300;
    unsigned short u16 = 60000;
    int i32 = 123456;
    unsigned u32 = 654321;
    long long i64 = -(1ll << 40);
    unsigned long long u64 = 0xFEDCBA9876543210ull;
    String text("hello");
    String empty;
    Symbol sym("value");
    bool yes = true, no = false;
    unsigned char raw[3] = {9, 8, 7};
    const std::vector<uint8_t> file = Write([&](MetaStream& s) {
        s.serialize_float(f);
        s.serialize_double(d);
        s.serialize_int(i);
        s.serialize_uint(u);
        s.serialize_int8(i8);
        s.serialize_uint8(u8);
        s.serialize_int16(i16);
        s.serialize_uint16(u16);
        s.serialize_int32(i32);
        s.serialize_uint32(u32);
        s.serialize_int64(i64);
        s.serialize_uint64(u64);
        s.serialize_String(text);
        s.serialize_String(empty);
        s.serialize_Symbol(sym);
        s.serialize_bool(yes);
        s.serialize_bool(no);
        s.serialize_bytes(raw, 3);
    });
    // 4+8+4+4+1+1+2+2+4+4+8+8 + (4+5) + 4 + 8 + 1 + 1 + 3 bytes, no tags or padding.
    EXPECT_EQ(Read32(file, 4), 76u);
    const size_t body = 20 + 12;
    EXPECT_EQ(Read32(file, body + 50), 5u);
    EXPECT_EQ(std::string(file.begin() + body + 54, file.begin() + body + 59), "hello");
    EXPECT_EQ(file[body + 71], '1');
    EXPECT_EQ(file[body + 72], '0');

    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
    float f2 = 0;
    double d2 = 0;
    int i2 = 0, i32b = 0;
    unsigned u2 = 0, u32b = 0;
    char i8b = 0;
    unsigned char u8b = 0;
    short i16b = 0;
    unsigned short u16b = 0;
    long long i64b = 0;
    unsigned long long u64b = 0;
    String text2("x"), empty2("not empty");
    Symbol sym2;
    bool yes2 = false, no2 = true;
    unsigned char raw2[3] = {};
    r.serialize_float(f2);
    r.serialize_double(d2);
    r.serialize_int(i2);
    r.serialize_uint(u2);
    r.serialize_int8(i8b);
    r.serialize_uint8(u8b);
    r.serialize_int16(i16b);
    r.serialize_uint16(u16b);
    r.serialize_int32(i32b);
    r.serialize_uint32(u32b);
    r.serialize_int64(i64b);
    r.serialize_uint64(u64b);
    r.serialize_String(text2);
    r.serialize_String(empty2);
    r.serialize_Symbol(sym2);
    r.serialize_bool(yes2);
    r.serialize_bool(no2);
    r.serialize_bytes(raw2, 3);
    EXPECT_EQ(f2, f);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(u2, u);
    EXPECT_EQ(i8b, i8);
    EXPECT_EQ(u8b, u8);
    EXPECT_EQ(i16b, i16);
    EXPECT_EQ(u16b, u16);
    EXPECT_EQ(i32b, i32);
    EXPECT_EQ(u32b, u32);
    EXPECT_EQ(i64b, i64);
    EXPECT_EQ(u64b, u64);
    EXPECT_EQ(text2, text);
    EXPECT_TRUE(empty2.empty());
    EXPECT_EQ(sym2, sym);
    EXPECT_TRUE(yes2);
    EXPECT_FALSE(no2);
    EXPECT_EQ(std::memcmp(raw, raw2, 3), 0);
    EXPECT_EQ(r.GetBytesLeftToRead(), 0u);
    EXPECT_TRUE(r.GetErrors().empty());
}

std::vector<uint8_t> Msv5(const std::vector<uint8_t>& body) {
    return Bytes().u32(MetaStream::kMagicMSV5).u32(uint32_t(body.size())).u32(0).u32(0).u32(0).append(body).b;
}

TEST_F(MetaStreamTest, LargeAndSmallWritesInterleaveAcrossBlocks) {
    std::vector<unsigned char> blob(1500);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 13);
    String text;
    for (int i = 0; i < 700; ++i) text.append(std::string_view(i % 2 ? "a" : "b"));
    const std::vector<uint8_t> file = Write([&](MetaStream& s) {
        s.BeginBlock();
        for (int i = 0; i < 300; ++i) s.serialize_int(i);
        s.serialize_bytes(blob.data(), unsigned(blob.size()));
        s.BeginBlock();
        s.serialize_String(text);
        s.EndBlock();
        s.EndBlock();
        int last = -1;
        s.serialize_int(last);
    });
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
    EXPECT_EQ(r.GetSize(), 4u + 1200 + 1500 + 4 + 4 + 700 + 4);
    r.BeginBlock();
    for (int i = 0; i < 300; ++i) {
        int v = 0;
        r.serialize_int(v);
        ASSERT_EQ(v, i);
    }
    std::vector<unsigned char> blob2(blob.size());
    r.serialize_bytes(blob2.data(), unsigned(blob2.size()));
    EXPECT_EQ(blob2, blob);
    r.BeginBlock();
    String text2;
    r.serialize_String(text2);
    EXPECT_EQ(text2, text);
    r.EndBlock();
    r.EndBlock();
    int last = 0;
    r.serialize_int(last);
    EXPECT_EQ(last, -1);
    EXPECT_TRUE(r.GetErrors().empty());
}

TEST_F(MetaStreamTest, BoolReadsTheOlderFourByteForm) {
    struct Case {
        std::vector<uint8_t> stored;
        bool value;
        uint64_t consumed;
    };
    const Case cases[] = {
        {{0x30, 9, 9, 9}, false, 1},
        {{0x31, 0, 0, 0}, true, 1},
        {{0x02, 0, 0, 0}, true, 4},
        {{0x00, 0, 0, 0}, false, 4},
        {{0x00, 0, 0, 1}, true, 4},
    };
    for (const Case& c : cases) {
        MetaStream r;
        ASSERT_TRUE(r.Attach(MakeVector(Msv5(c.stored)), eMetaStream_Read, {}));
        bool value = !c.value;
        r.serialize_bool(value);
        EXPECT_EQ(value, c.value) << int(c.stored[0]);
        EXPECT_EQ(r.GetPos(), c.consumed) << int(c.stored[0]);
    }
}

TEST_F(MetaStreamTest, EndBlockSkipsTheRestOrMovesBackToTheBlockEnd) {
    const std::vector<uint8_t> file = Write([](MetaStream& s) {
        s.BeginBlock();
        for (int v : {1, 2, 3}) s.serialize_int(v);
        s.BeginBlock();  // nested, empty
        s.EndBlock();
        s.EndBlock();
        int after = 99;
        s.serialize_int(after);
    });
    ASSERT_EQ(Read32(file, 4), 4u + 12 + 4 + 4);
    EXPECT_EQ(Read32(file, 20), 20u);  // the size counts itself, the content and the nested block
    EXPECT_EQ(Read32(file, 36), 4u);

    for (int reads : {0, 1, 5}) {
        MetaStream r;
        ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
        r.BeginBlock();
        int v = 0;
        for (int i = 0; i < reads; ++i) r.serialize_int(v);  // 5 reads run past the block
        r.EndBlock();
        EXPECT_EQ(r.GetPos(), 20u) << reads;
        r.serialize_int(v);
        EXPECT_EQ(v, 99) << reads;
        EXPECT_TRUE(r.GetErrors().empty());
    }

    // A writer is at its block's end already: skipping there moves nothing.
    const std::vector<uint8_t> skipped = Write([](MetaStream& s) {
        s.BeginBlock();
        int v = 1;
        s.serialize_int(v);
        s.SkipToEndOfCurrentBlock();
        v = 2;
        s.serialize_int(v);
        s.EndBlock();
    });
    EXPECT_EQ(Read32(skipped, 20), 12u);
    EXPECT_EQ(Read32(skipped, 28), 2u);

    // SkipToEndOfCurrentBlock lands on the block's end while the block stays open.
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
    r.BeginBlock();
    r.SkipToEndOfCurrentBlock();
    EXPECT_EQ(r.GetPos(), 20u);
    r.EndBlock();
    EXPECT_EQ(r.GetPos(), 20u);
}

// A block's size field read from the buffer, split across two buffer fills, or starting a fresh one.
TEST_F(MetaStreamTest, BlockSizeReadsAcrossTheReadBufferEdge) {
    const unsigned edge = MetaStream::kReadBufferSize;
    for (unsigned pad : {edge - 8, edge - 4, edge - 3, edge - 1, edge}) {
        std::vector<unsigned char> padding(pad, 0x5A);
        const std::vector<uint8_t> file = Write([&](MetaStream& s) {
            s.serialize_bytes(padding.data(), pad);
            s.BeginBlock();
            int inside = 7;
            s.serialize_int(inside);
            s.EndBlock();
            int after = 99;
            s.serialize_int(after);
        });
        MetaStream r;
        ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
        std::vector<unsigned char> read(pad);
        r.serialize_bytes(read.data(), pad);
        r.BeginBlock();
        r.EndBlock();  // skips the unread content
        EXPECT_EQ(r.GetPos(), uint64_t(pad) + 8) << pad;
        int after = 0;
        r.serialize_int(after);
        EXPECT_EQ(after, 99) << pad;
        EXPECT_TRUE(r.GetErrors().empty()) << pad;
    }
}

// Strings and bools read from the read buffer, split across two buffer fills, or starting a fresh one, and a
// string longer than the buffer: each reads back as written and the reader ends where the writer did.
TEST_F(MetaStreamTest, StringsAndBoolsReadAcrossTheReadBufferEdge) {
    const unsigned edge = MetaStream::kReadBufferSize;
    const std::string longText(edge + 100, 'q');
    for (unsigned pad : {edge - 9, edge - 5, edge - 4, edge - 2, edge - 1, edge}) {
        for (const std::string& text : {std::string(), std::string("abcdefgh"), longText}) {
            std::vector<unsigned char> padding(pad, 0x5A);
            const std::vector<uint8_t> file = Write([&](MetaStream& s) {
                s.serialize_bytes(padding.data(), pad);
                String value(text.c_str());
                s.serialize_String(value);
                bool yes = true;
                s.serialize_bool(yes);
                s.serialize_String(value);
                bool no = false;
                s.serialize_bool(no);
                int after = 99;
                s.serialize_int(after);
            });
            MetaStream r;
            ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
            std::vector<unsigned char> read(pad);
            r.serialize_bytes(read.data(), pad);
            String first("old"), second("old");
            bool yes = false, no = true;
            r.serialize_String(first);
            r.serialize_bool(yes);
            r.serialize_String(second);
            r.serialize_bool(no);
            int after = 0;
            r.serialize_int(after);
            EXPECT_EQ(std::string(first.c_str()), text) << pad << " " << text.size();
            EXPECT_EQ(std::string(second.c_str()), text) << pad << " " << text.size();
            EXPECT_TRUE(yes) << pad;
            EXPECT_FALSE(no) << pad;
            EXPECT_EQ(after, 99) << pad << " " << text.size();
            EXPECT_TRUE(r.GetErrors().empty()) << pad;
        }
    }
}

TEST_F(MetaStreamTest, DamagedBlockSizeIsAnErrorAndEndsAtTheSectionEnd) {
    for (int32_t size : {0, 3, -8, 13, 0x7fffffff}) {
        MetaStream r;
        ASSERT_TRUE(
            r.Attach(MakeVector(Msv5(Bytes().u32(uint32_t(size)).u32(1).u32(2).b)), eMetaStream_Read, {}));
        r.BeginBlock();
        EXPECT_EQ(r.GetErrors().size(), 1u) << size;
        r.EndBlock();
        EXPECT_EQ(r.GetPos(), 12u) << size;
    }
    // A size that fits exactly is fine.
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(Msv5(Bytes().u32(12).u32(1).u32(2).b)), eMetaStream_Read, {}));
    r.BeginBlock();
    r.EndBlock();
    EXPECT_TRUE(r.GetErrors().empty());
    EXPECT_EQ(r.GetPos(), 12u);
}

// A reader's inline block functions end where BeginBlock / EndBlock end: sound and damaged sizes, a size
// field split across the read buffer's edge, a reader that stops early, reads exactly or runs past the block.
TEST_F(MetaStreamTest, InlineReadBlockFunctionsMatchTheVirtualOnes) {
    const unsigned edge = MetaStream::kReadBufferSize;
    struct Case {
        const char* name;
        unsigned pad;
        int32_t size;
    };
    const Case cases[] = {
        {"sound", 0, 12},          {"sound, size split at the edge", edge - 2, 12},
        {"too small", 0, 3},       {"past the section", 0, 0x7fffffff},
        {"negative", 0, -8},       {"damaged, size split at the edge", edge - 1, 3},
    };
    for (const Case& c : cases) {
        Bytes body;
        body.b.assign(c.pad, 0x5A);
        const std::vector<uint8_t> file = Msv5(body.u32(uint32_t(c.size)).u32(1).u32(2).u32(3).b);
        for (int reads : {0, 2, 3}) {
            struct Outcome {
                uint64_t position;
                int sum;
                size_t errors;
                bool operator==(const Outcome&) const = default;
            };
            auto run = [&](bool inlined) {
                MetaStream r;
                EXPECT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
                std::vector<unsigned char> padding(c.pad);
                if (c.pad != 0) r.serialize_bytes(padding.data(), c.pad);
                inlined ? r.ReadBlockBegin() : r.BeginBlock();
                int sum = 0;
                for (int i = 0; i < reads; ++i) {
                    int v = 0;
                    r.serialize_int(v);
                    sum += v;
                }
                inlined ? r.ReadBlockEnd() : r.EndBlock();
                return Outcome{r.GetPos(), sum, r.GetErrors().size()};
            };
            const Outcome inlined = run(true), virtualOnes = run(false);
            EXPECT_TRUE(inlined == virtualOnes) << c.name << ", " << reads << " reads: at " << inlined.position
                                                << " / " << virtualOnes.position;
        }
    }
}

// A nested level keeps its debug section: its symbols' text lengths are read there, an empty one straight from
// the buffer, a stored text skipped, across the buffer's edge.
TEST_F(MetaStreamTest, NestedSymbolsReadTheirTextLengthsFromTheDebugSection) {
    std::vector<Symbol> written;
    for (int i = 0; i < 200; ++i) written.push_back(Symbol(String(i)));
    const std::vector<uint8_t> file = Write([&](MetaStream& s) {
        ASSERT_TRUE(s.BeginSubStream());
        for (Symbol& sym : written) s.serialize_Symbol(sym);
        int last = 77;
        s.serialize_int(last);
        s.EndSubStream();
        int after = 5;
        s.serialize_int(after);
    });
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
    ASSERT_TRUE(r.BeginSubStream());
    ASSERT_TRUE(r.HasDebugSection());
    for (const Symbol& expected : written) {
        Symbol read;
        r.serialize_Symbol(read);
        ASSERT_EQ(read, expected);
    }
    int last = 0;
    r.serialize_int(last);
    EXPECT_EQ(last, 77);
    EXPECT_EQ(r.GetPos(), 200u * 8 + 4);
    ASSERT_TRUE(r.BeginDebugSection());
    EXPECT_EQ(r.GetPos(), 200u * 4);  // every length taken
    r.EndDebugSection();
    r.EndSubStream();
    int after = 0;
    r.serialize_int(after);
    EXPECT_EQ(after, 5);

    // Written by hand: a nested level whose first symbol carries the text "abc" in the debug section.
    const std::vector<uint8_t> nested = Bytes()
                                            .u32(MetaStream::kMagicMSV5)
                                            .u32(16)
                                            .u32(4 + 3 + 4)
                                            .u32(0)
                                            .u32(0)
                                            .u64(Symbol("abc").mCrc64)
                                            .u64(Symbol("d").mCrc64)
                                            .str("abc")
                                            .u32(0)
                                            .b;
    MetaStream h;
    ASSERT_TRUE(h.Attach(MakeVector(Msv5(nested)), eMetaStream_Read, {}));
    ASSERT_TRUE(h.BeginSubStream());
    Symbol first, second;
    h.serialize_Symbol(first);
    h.serialize_Symbol(second);
    EXPECT_EQ(first, Symbol("abc"));
    EXPECT_EQ(second, Symbol("d"));
    ASSERT_TRUE(h.BeginDebugSection());
    EXPECT_EQ(h.GetPos(), 11u);  // the text skipped, both lengths taken
    h.EndDebugSection();
    EXPECT_TRUE(h.GetErrors().empty());
}

// The answer that a section stores no symbol texts holds for that section only: not for a nested level that has
// a debug section, nor for the async section, and it comes back with the section.
TEST_F(MetaStreamTest, EmptySymbolTextsAreAnsweredForTheCurrentSectionOnly) {
    const std::vector<uint8_t> file = Write([](MetaStream& s) {
        ASSERT_TRUE(s.BeginSubStream());
        Symbol a("a"), b("b");
        s.serialize_Symbol(a);
        s.serialize_Symbol(b);
        s.EndSubStream();
        ASSERT_TRUE(s.BeginAsyncSection());
        int v = 1;
        s.serialize_int(v);
        s.EndAsyncSection();
    });
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
    EXPECT_TRUE(r.TakeEmptySymbolTexts(3));  // the top level keeps no debug section
    EXPECT_TRUE(r.TakeEmptySymbolTexts(3));
    ASSERT_TRUE(r.BeginSubStream());
    Symbol a;
    r.serialize_Symbol(a);  // fills the debug section's read buffer
    EXPECT_EQ(a, Symbol("a"));
    EXPECT_FALSE(r.TakeEmptySymbolTexts(2));  // only one length left
    EXPECT_TRUE(r.TakeEmptySymbolTexts(1));
    EXPECT_FALSE(r.TakeEmptySymbolTexts(1));
    ASSERT_TRUE(r.BeginDebugSection());
    EXPECT_EQ(r.GetPos(), 8u);
    r.EndDebugSection();
    r.EndSubStream();
    EXPECT_TRUE(r.TakeEmptySymbolTexts(1));
    ASSERT_TRUE(r.BeginAsyncSection());
    EXPECT_FALSE(r.TakeEmptySymbolTexts(1));
    r.EndAsyncSection();
    EXPECT_TRUE(r.TakeEmptySymbolTexts(1));
    r.Close();
    EXPECT_FALSE(r.TakeEmptySymbolTexts(1));

    // A nested level whose first symbol stores a text, entered after the top level was answered.
    const std::vector<uint8_t> nested = Bytes()
                                            .u32(MetaStream::kMagicMSV5)
                                            .u32(8)
                                            .u32(4 + 3)
                                            .u32(0)
                                            .u32(0)
                                            .u64(Symbol("abc").mCrc64)
                                            .str("abc")
                                            .b;
    MetaStream h;
    ASSERT_TRUE(h.Attach(MakeVector(Msv5(nested)), eMetaStream_Read, {}));
    EXPECT_TRUE(h.TakeEmptySymbolTexts(1));
    ASSERT_TRUE(h.BeginSubStream());
    EXPECT_FALSE(h.TakeEmptySymbolTexts(1));
    Symbol read;
    h.serialize_Symbol(read);
    EXPECT_EQ(read, Symbol("abc"));
    EXPECT_TRUE(h.GetErrors().empty());
}

TEST_F(MetaStreamTest, StringLongerThanWhatRemainsIsAnErrorNotAnAllocation) {
    for (uint32_t length : {4u, 1000u, 0xFFFFFFFFu}) {
        MetaStream r;
        ASSERT_TRUE(r.Attach(MakeVector(Msv5(Bytes().u32(length).u8('a').u8('b').u8('c').b)), eMetaStream_Read, {}));
        String value("kept");
        r.serialize_String(value);
        EXPECT_EQ(value, String("kept")) << length;
        ASSERT_EQ(r.GetErrors().size(), 1u) << length;
        EXPECT_EQ(r.GetErrors()[0].mType, eMetaStreamError_Error);
    }
}

TEST_F(MetaStreamTest, ReadingPastTheSectionEndDeliversWhatRemains) {
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(Msv5({1, 2, 3, 4, 5, 6})), eMetaStream_Read, {}));
    int v = 0;
    r.serialize_int(v);
    v = 0x7F7F7F7F;
    r.serialize_int(v);  // two bytes remain: only they change
    EXPECT_EQ(uint32_t(v), 0x7F7F0605u);
    unsigned char buffer[4];
    EXPECT_EQ(r.ReadData(buffer, 4), 0u);
    EXPECT_EQ(r.SetPos(1000), 6u);
    EXPECT_EQ(r.GetPos(), 6u);
    r.Advance(-4);
    EXPECT_EQ(r.GetPos(), 2u);
}

// A stream that delivers at most a few bytes per read, as a slow device may.
class TrickleStream final : public DataStream {
public:
    explicit TrickleStream(std::vector<uint8_t> bytes)
        : DataStream(ResourceAddress(Symbol("trickle"))), mBytes(std::move(bytes)) {}
    bool InternalRead(DataStreamOp& op) override {
        uint64_t count = 0;
        if (op.mPosition < mBytes.size()) count = std::min<uint64_t>({op.mSize, mBytes.size() - op.mPosition, 5});
        std::memset(op.mpBuffer, 0xEE, op.mSize);  // a device may scribble beyond what it delivers
        if (count) std::memcpy(op.mpBuffer, mBytes.data() + op.mPosition, count);
        op.mProcessedBytes = static_cast<uint32_t>(count);
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mBytes.size(); }
    std::vector<uint8_t> mBytes;
};

TEST_F(MetaStreamTest, ReadBufferServesOnlyTheBytesDelivered) {
    Bytes body;
    for (uint32_t i = 0; i < 300; ++i) body.u32(i * 3 + 1);
    MetaStream r;
    ASSERT_TRUE(r.Attach(Ptr<DataStream>(new TrickleStream(Msv5(body.b))), eMetaStream_Read, {}));
    for (uint32_t i = 0; i < 300; ++i) {
        unsigned v = 0;
        r.serialize_uint(v);
        ASSERT_EQ(v, i * 3 + 1) << i;
    }
}

TEST_F(MetaStreamTest, FailedInputReadAnswersZero) {
    // More than the header's read fetched: the values past it need reads of their own, which fail.
    Bytes body;
    for (uint32_t i = 0; i < 1000; ++i) body.u32(i + 1);
    Ptr<DataStream> input = MakeVector(Msv5(body.b));
    MetaStream r;
    ASSERT_TRUE(r.Attach(input, eMetaStream_Read, {}));
    AsVector(input).mbFailReads = true;
    uint32_t i = 0;
    for (; i < 1000; ++i) {
        uint32_t v = 0;
        if (r.ReadData(&v, 4) == 0) break;
        ASSERT_EQ(v, i + 1);  // what came before the failure is the stream's
    }
    EXPECT_LT(i, 1000u);
}

// A stream whose header and body fit in one read buffer is read once: the body's first bytes come from
// what the header's read fetched. A longer one is read on from where that left off.
TEST_F(MetaStreamTest, BodyStartsWithWhatTheHeadersReadFetched) {
    struct Case {
        uint32_t words;
        int reads;
    };
    for (const Case c : {Case{1, 1}, Case{100, 1}, Case{300, 3}}) {
        Bytes body;
        for (uint32_t i = 0; i < c.words; ++i) body.u32(i * 5 + 7);
        Ptr<DataStream> input = MakeVector(Msv5(body.b));
        MetaStream r;
        ASSERT_TRUE(r.Attach(input, eMetaStream_Read, {}));
        for (uint32_t i = 0; i < c.words; ++i) {
            uint32_t v = 0;
            r.serialize_uint32(v);
            ASSERT_EQ(v, i * 5 + 7) << c.words << " words, word " << i;
        }
        EXPECT_EQ(r.GetBytesLeftToRead(), 0u);
        EXPECT_EQ(AsVector(input).mReadCalls.load(), c.reads) << c.words << " words";
    }
}

// Older forms: each builds the bytes of a stream holding one version entry and the int 42.
struct OldForm {
    const char* name;
    int version;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> TableAndValue(int version, uint64_t crc) {
    Bytes b;
    b.u32(1);
    if (version >= 3)
        b.u64(crc);
    else
        b.str("Symbol");
    return b.u32(0x12345678).u32(42).b;
}

TEST_F(MetaStreamTest, ReadsTheOlderForms) {
    const uint64_t sym = SymbolTypeCrc();
    const OldForm forms[] = {
        {"MBIN", 1, Bytes().u32(MetaStream::kMagicMBIN).append(TableAndValue(1, sym)).b},
        {"MTRE", 3, Bytes().u32(MetaStream::kMagicMTRE).append(TableAndValue(3, sym)).b},
        {"MCOM", 3, Bytes().u32(MetaStream::kMagicMCOM).u32(0xDEAD).append(TableAndValue(3, sym)).b},
        {"MSV4", 4, Bytes().u32(MetaStream::kMagicMSV4).u32(2).u32(0).append(TableAndValue(4, sym)).u8(7).u8(7).b},
    };
    for (const OldForm& form : forms) {
        MetaStream r;
        ASSERT_TRUE(r.Attach(MakeVector(form.bytes), eMetaStream_Read, {})) << form.name;
        EXPECT_EQ(r.mStreamVersion, form.version) << form.name;
        EXPECT_EQ(r.GetSize(), 4u) << form.name;  // MSV4: the stream less header and debug bytes
        ASSERT_EQ(r.GetVersionCount(), 1) << form.name;
        EXPECT_EQ(r.GetVersionAt(0)->mTypeSymbolCrc, sym) << form.name;
        EXPECT_EQ(r.GetVersionAt(0)->mVersionCrc, 0x12345678u) << form.name;
        int v = 0;
        r.serialize_int(v);
        EXPECT_EQ(v, 42) << form.name;
    }
}

TEST_F(MetaStreamTest, OldSymbolsCarryTheirTextInline) {
    // Version 3: the CRC, then the text length and the text in the same section.
    const std::vector<uint8_t> bytes =
        Bytes().u32(MetaStream::kMagicMTRE).u32(0).u64(77).str("name").u32(5).b;
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(bytes), eMetaStream_Read, {}));
    Symbol s;
    r.serialize_Symbol(s);
    EXPECT_EQ(s.mCrc64, 77u);
    int v = 0;
    r.serialize_int(v);
    EXPECT_EQ(v, 5);
}

TEST_F(MetaStreamTest, OldTableNamesResolveThroughInternalAndSubstitutedNames) {
    const uint64_t renamed = MetaClassDescription_Typed<RenamedTexture>::GetMetaClassDescription()->mHash;
    struct Case {
        const char* stored;
        uint64_t crc;
    };
    const Case cases[] = {
        {"Symbol", SymbolTypeCrc()},
        {"class Symbol", SymbolTypeCrc()},
        {"D3DTexture", renamed},
        {"NoSuchType", Symbol("NoSuchType").mCrc64},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes =
            Bytes().u32(MetaStream::kMagicMBIN).u32(1).str(c.stored).u32(0).u32(42).b;
        MetaStream r;
        ASSERT_TRUE(r.Attach(MakeVector(bytes), eMetaStream_Read, {})) << c.stored;
        ASSERT_EQ(r.GetVersionCount(), 1);
        EXPECT_EQ(r.GetVersionAt(0)->mTypeSymbolCrc, c.crc) << c.stored;
        EXPECT_FALSE(r.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch);  // version CRC 0 differs
    }
}

TEST_F(MetaStreamTest, MatchingVersionsSetTheFlag) {
    const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(
        MetaClassDescription_Typed<Symbol>::GetMetaClassDescription());
    ASSERT_NE(compiled, nullptr);
    MetaStream r;
    r.mRuntimeFlags = 0;
    ASSERT_TRUE(r.Attach(MakeVector(Bytes()
                                        .u32(MetaStream::kMagicMSV5)
                                        .u32(0).u32(0).u32(0)
                                        .u32(1)
                                        .u64(compiled->mTypeSymbolCrc)
                                        .u32(compiled->mVersionCrc)
                                        .b),
                         eMetaStream_Read, {}));
    EXPECT_TRUE(r.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch);
}

// The old enciphered forms: blocks from the data start on, coded like the legacy writer did.
std::vector<uint8_t> Encipher(std::vector<uint8_t> plain, int type, const Blowfish& cipher) {
    const DataStreamLegacyEncrypted::Layout layout = DataStreamLegacyEncrypted::GetLayout(type);
    for (size_t start = 0; start + layout.mBlockSize <= plain.size(); start += layout.mBlockSize) {
        const size_t index = start / layout.mBlockSize;
        uint8_t* block = plain.data() + start;
        if (index % layout.mCipherPeriod == 0)
            cipher.Encrypt(block, layout.mBlockSize);
        else if (index % layout.mPlainPeriod != 0)
            for (uint32_t i = 0; i < layout.mBlockSize; ++i) block[i] = uint8_t(~block[i]);
    }
    return plain;
}

TEST_F(MetaStreamTest, ReadsTheEncipheredForms) {
    Ptr<Blowfish> cipher(new Blowfish("meta stream test key"));
    const uint64_t sym = SymbolTypeCrc();
    // Enough values that several blocks of each layout are involved.
    Bytes values;
    for (int i = 0; i < 400; ++i) values.u32(uint32_t(i * 11));
    struct Case {
        uint32_t magic;
        int version;
        bool extra;
    };
    const Case cases[] = {
        {MetaStream::kMagicMBES, 1, false},         {MetaStream::kMagicEnciphered2a, 2, false},
        {MetaStream::kMagicEnciphered2b, 2, false}, {MetaStream::kMagicEnciphered2c, 2, false},
        {MetaStream::kMagicEnciphered3Extra, 3, true}, {MetaStream::kMagicEnciphered3, 3, false},
    };
    for (const Case& c : cases) {
        Bytes plain;
        plain.u32(1);
        if (c.version >= 3)
            plain.u64(sym);
        else
            plain.str("Symbol");
        plain.u32(3).append(values.b);
        Bytes file;
        file.u32(c.magic);
        if (c.extra) file.u32(0xABCD);
        file.append(Encipher(plain.b, c.version, *cipher));
        MetaStream r(cipher);
        ASSERT_TRUE(r.Attach(MakeVector(file.b), eMetaStream_Read, {})) << std::hex << c.magic;
        EXPECT_EQ(r.mStreamVersion, c.version);
        ASSERT_EQ(r.GetVersionCount(), 1);
        EXPECT_EQ(r.GetVersionAt(0)->mTypeSymbolCrc, sym);
        EXPECT_EQ(r.GetSize(), 1600u);
        for (int i = 0; i < 400; ++i) {
            unsigned v = 0;
            r.serialize_uint(v);
            ASSERT_EQ(v, uint32_t(i * 11)) << std::hex << c.magic << " " << i;
        }
    }
}

TEST_F(MetaStreamTest, VersionCountLimits) {
    struct Case {
        int32_t count;
        bool accepted;
    };
    for (const Case c : {Case{1000, true}, Case{1001, false}, Case{-1, false}}) {
        Bytes b;
        b.u32(MetaStream::kMagicMSV5).u32(0).u32(0).u32(0).u32(uint32_t(c.count));
        for (int i = 0; i < 1001; ++i) b.u64(uint64_t(i) + 1).u32(0);
        b.b.resize(20 + 12 * size_t(std::max(c.count, 0)));
        MetaStream r;
        EXPECT_EQ(r.Attach(MakeVector(b.b), eMetaStream_Read, {}), c.accepted) << c.count;
        if (c.accepted) {
            EXPECT_EQ(r.GetVersionCount(), 1000);
        }
    }
    // A count larger than the header's remaining bytes can hold is refused before anything is reserved.
    MetaStream r;
    EXPECT_FALSE(r.Attach(MakeVector(Bytes().u32(MetaStream::kMagicMBIN).u32(900).u64(1).u32(0).b),
                          eMetaStream_Read, {}));
    EXPECT_FALSE(r.GetErrors().empty());
}

TEST_F(MetaStreamTest, AttachRefusesWhatIsNotACompleteMetaStream) {
    MetaStream r;
    EXPECT_FALSE(r.Attach(nullptr, eMetaStream_Read, {}));
    EXPECT_FALSE(r.Attach(MakeVector(Msv5({1, 2, 3, 4})), eMetaStream_Closed, {}));
    EXPECT_FALSE(r.Attach(MakeVector({0x35, 0x56, 0x53}), eMetaStream_Read, {}));
    EXPECT_FALSE(r.Attach(MakeVector(Bytes().u32(0x12345678).u32(0).b), eMetaStream_Read, {}));
    // Sections that claim more bytes than the stream holds: missing bytes, or sizes past the end.
    std::vector<uint8_t> cut = Msv5({1, 2, 3, 4});
    cut.pop_back();
    EXPECT_FALSE(r.Attach(MakeVector(cut), eMetaStream_Read, {}));
    EXPECT_FALSE(r.Attach(MakeVector(Bytes().u32(MetaStream::kMagicMSV5).u32(0x7FFFFFF0).u32(0).u32(0).u32(0).u32(1).b),
                          eMetaStream_Read, {}));
    EXPECT_EQ(r.GetMode(), eMetaStream_Closed);
    // A closed stream does nothing.
    int v = 5;
    r.serialize_int(v);
    r.BeginBlock();
    r.EndBlock();
    EXPECT_EQ(v, 5);
    EXPECT_EQ(r.GetPos(), 0u);
    EXPECT_EQ(r.GetSize(), 0u);
    EXPECT_EQ(r.Close(), 0u);
}

TEST_F(MetaStreamTest, SectionsOfAWrittenStream) {
    const std::vector<uint8_t> file = Write([](MetaStream& s) {
        int a = 1;
        s.serialize_int(a);
        EXPECT_TRUE(s.BeginAsyncSection());
        EXPECT_FALSE(s.BeginDebugSection());  // not from the async section
        int b = 2;
        s.serialize_int(b);
        s.serialize_int(b);
        s.EndAsyncSection();
        EXPECT_TRUE(s.BeginDebugSection());
        EXPECT_TRUE(s.BeginDebugSection());
        int c = 3;
        s.serialize_int(c);
        s.EndDebugSection();
        s.EndDebugSection();
        s.serialize_int(c);
    });
    EXPECT_EQ(Read32(file, 4), 8u);
    EXPECT_EQ(Read32(file, 8), 4u);
    EXPECT_EQ(Read32(file, 12), 8u);
    ASSERT_EQ(file.size(), 20u + 8 + 4 + 8);
    EXPECT_EQ(Read32(file, 28), 3u);  // the debug section follows the default one
    EXPECT_EQ(Read32(file, 32), 2u);

    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
    EXPECT_TRUE(r.HasAsyncSection());
    ASSERT_TRUE(r.BeginAsyncSection());
    int v = 0;
    r.serialize_int(v);
    EXPECT_EQ(v, 2);
    r.EndAsyncSection();
    r.serialize_int(v);
    EXPECT_EQ(v, 1);
    r.serialize_int(v);
    EXPECT_EQ(v, 3);
}

TEST_F(MetaStreamTest, CloseAndDetachAnswersTheSameBytesAsClose) {
    auto write = [](MetaStream& s) {
        Symbol sym("x");
        s.serialize_Symbol(sym);
        s.BeginAsyncSection();
        String text("async");
        s.serialize_String(text);
        s.EndAsyncSection();
        s.Advance(3);  // a gap at the end is stored as zeros
    };
    const std::vector<uint8_t> file = Write(write);
    MetaStream s;
    ASSERT_TRUE(s.AttachToTempStream(ResourceAddress(Symbol("temp"), ResourceAddress::kMemory), {}));
    write(s);
    Ptr<DataStream> detached = s.CloseAndDetachStream();
    ASSERT_TRUE(detached);
    EXPECT_EQ(s.GetMode(), eMetaStream_Closed);
    ASSERT_EQ(detached->GetSize(), file.size());
    std::vector<uint8_t> bytes(file.size());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    ASSERT_TRUE(detached->Read(op));
    EXPECT_EQ(bytes, file);
    EXPECT_EQ(Read32(file, 4), 8u + 3);
    EXPECT_EQ(file.size(), 32u + 11 + 4 + 9);  // the trailing gap is stored, as the header says
}

// Writes `bytes` bytes of a pattern into the default section (and a sub-stream as large when asked).
std::vector<uint8_t> PatternSection(MetaStream& s, uint32_t bytes) {
    std::vector<uint8_t> pattern = StreamTestSupport::Pattern(bytes);
    s.serialize_bytes(pattern.data(), bytes);
    return pattern;
}

TEST_F(MetaStreamTest, LargeSectionsAreCompressedWhenAsked) {
    const MetaStreamParams compress{true};
    const std::vector<uint8_t> atLimit = Write([](MetaStream& s) { PatternSection(s, 0x8000); }, compress);
    EXPECT_EQ(Read32(atLimit, 4), 0x8000u);
    EXPECT_EQ(atLimit.size(), 20u + 0x8000);

    std::vector<uint8_t> pattern;
    const std::vector<uint8_t> above = Write([&](MetaStream& s) { pattern = PatternSection(s, 0x8001); }, compress);
    const uint32_t stored = Read32(above, 4);
    EXPECT_TRUE(stored & 0x80000000u);
    EXPECT_EQ(above.size(), 20u + (stored & 0x7FFFFFFFu));  // the stored size counts the container's bytes
    EXPECT_LT(above.size(), 0x8001u);

    // Without the request the same section is stored raw.
    EXPECT_EQ(Read32(Write([](MetaStream& s) { PatternSection(s, 0x8001); }), 4), 0x8001u);

    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(above), eMetaStream_Read, {}));
    EXPECT_GE(r.GetSize(), 0x8001u);  // the decompressed size (whole container pages)
    std::vector<uint8_t> read(0x8001);
    EXPECT_EQ(r.ReadData(read.data(), 0x8001), 0x8001u);
    EXPECT_EQ(read, pattern);

    // Detaching answers the same bytes, compressed section included.
    MetaStream t;
    ASSERT_TRUE(t.AttachToTempStream(ResourceAddress(Symbol("temp"), ResourceAddress::kMemory), compress));
    PatternSection(t, 0x8001);
    Ptr<DataStream> detached = t.CloseAndDetachStream();
    ASSERT_TRUE(detached);
    std::vector<uint8_t> bytes(detached->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    ASSERT_TRUE(detached->Read(op));
    EXPECT_EQ(bytes, above);
}

TEST_F(MetaStreamTest, NestedLevelsAreNeverCompressed) {
    std::vector<uint8_t> pattern;
    const std::vector<uint8_t> file = Write(
        [&](MetaStream& s) {
            ASSERT_TRUE(s.BeginSubStream());
            pattern = PatternSection(s, 0x9000);
            s.EndSubStream();
            int after = 5;
            s.serialize_int(after);
        },
        MetaStreamParams{true});
    // The top level's default section (the nested stream) is compressed; inside it the nested default
    // section is stored raw.
    ASSERT_TRUE(Read32(file, 4) & 0x80000000u);
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
    ASSERT_TRUE(r.BeginSubStream());
    EXPECT_EQ(r.GetSize(), 0x9000u);
    std::vector<uint8_t> read(0x9000);
    EXPECT_EQ(r.ReadData(read.data(), 0x9000), 0x9000u);
    EXPECT_EQ(read, pattern);
    r.EndSubStream();
    int after = 0;
    r.serialize_int(after);
    EXPECT_EQ(after, 5);
}

TEST_F(MetaStreamTest, PartialStreamReadsACompressedAsyncSectionFromTheFullStream) {
    std::vector<uint8_t> pattern;
    const std::vector<uint8_t> file = Write(
        [&](MetaStream& s) {
            int v = 1;
            s.serialize_int(v);
            ASSERT_TRUE(s.BeginAsyncSection());
            pattern = PatternSection(s, 0x9000);
            s.EndAsyncSection();
        },
        MetaStreamParams{true});
    const uint32_t async = Read32(file, 12);
    ASSERT_TRUE(async & 0x80000000u);
    // The partial stream must also hold 8 bytes per 4096 of the compressed async section (its page table).
    const size_t stored = async & 0x7FFFFFFFu;
    const size_t before = file.size() - stored + 8 * (stored / 4096);
    ASSERT_LT(before, file.size());
    MetaStream cut;
    uint64_t lacking = 0;
    ASSERT_TRUE(cut.AttachToPartialStream(MakeVector({file.begin(), file.begin() + long(before) - 1}),
                                          MakeVector(file), &lacking));
    EXPECT_EQ(lacking, 1u);
    MetaStream r;
    uint64_t missing = 1;
    ASSERT_TRUE(r.AttachToPartialStream(MakeVector({file.begin(), file.begin() + long(before)}), MakeVector(file),
                                        &missing));
    EXPECT_EQ(missing, 0u);
    ASSERT_TRUE(r.BeginAsyncSection());
    std::vector<uint8_t> read(0x9000);
    EXPECT_EQ(r.ReadData(read.data(), 0x9000), 0x9000u);
    EXPECT_EQ(read, pattern);
}

TEST_F(MetaStreamTest, SubStreamEndsWhereItsReaderResumesTheParent) {
    const std::vector<uint8_t> file = Write(
        [](MetaStream& s) {
            int v = 1;
            s.serialize_int(v);
            ASSERT_TRUE(s.BeginSubStream());
            EXPECT_EQ(s.GetLevelCount(), 2);
            Symbol sym("nested");
            s.serialize_Symbol(sym);
            v = 2;
            s.serialize_int(v);
            s.EndSubStream();
            v = 3;
            s.serialize_int(v);
        },
        MetaStreamParams{true});
    // Nested: 20 + 12 header, 12 default, 4 debug.
    EXPECT_EQ(Read32(file, 4), 4u + 48 + 4);

    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(file), eMetaStream_Read, {}));
    int v = 0;
    r.serialize_int(v);
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(r.BeginSubStream());  // begun with parent bytes still buffered
    EXPECT_TRUE(r.HasDebugSection());  // a nested level keeps its debug section mapped
    Symbol sym;
    r.serialize_Symbol(sym);
    EXPECT_EQ(sym, Symbol("nested"));
    EXPECT_EQ(r.GetVersionCount(), 1);
    r.EndSubStream();
    r.serialize_int(v);
    EXPECT_EQ(v, 3);
}

// A nested stream's own version table decides only while it is read: the parent's versions-match flag
// and stream version come back when it ends.
TEST_F(MetaStreamTest, SubStreamVersionsHoldOnlyInsideIt) {
    // The nested stream's table names an unknown type, so its versions do not match; the parent's is empty.
    const std::vector<uint8_t> nested =
        Bytes().u32(MetaStream::kMagicMSV5).u32(4).u32(0).u32(0).u32(1).u64(0x0123456789ABCDEFull).u32(0xDEAD).u32(42).b;
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(Msv5(Bytes().append(nested).u32(7).b)), eMetaStream_Read, {}));
    ASSERT_NE(r.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch, 0u);
    ASSERT_TRUE(r.BeginSubStream());
    EXPECT_EQ(r.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch, 0u);
    int v = 0;
    r.serialize_int(v);
    EXPECT_EQ(v, 42);
    r.EndSubStream();
    EXPECT_NE(r.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch, 0u);
    EXPECT_EQ(r.mStreamVersion, 5);
    r.serialize_int(v);
    EXPECT_EQ(v, 7);
}

TEST_F(MetaStreamTest, RefusedSubStreamLeavesTheParentReadable) {
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(Msv5(Bytes().u32(0xBAD).u32(7).b)), eMetaStream_Read, {}));
    EXPECT_FALSE(r.BeginSubStream());
    EXPECT_EQ(r.GetLevelCount(), 1);
    int v = 0;
    r.serialize_int(v);
    EXPECT_EQ(v, 0xBAD);
}

TEST_F(MetaStreamTest, PartialStreamReportsMissingBytesOrMapsEverythingBeforeTheAsyncSection) {
    const std::vector<uint8_t> file = Write([](MetaStream& s) {
        for (int v : {1, 2, 3, 4}) s.serialize_int(v);
        s.BeginAsyncSection();
        int a = 77;
        s.serialize_int(a);
        s.EndAsyncSection();
    });
    ASSERT_EQ(file.size(), 20u + 16 + 4);
    Ptr<DataStream> full = MakeVector(file);

    MetaStream cut;
    uint64_t missing = 0;
    ASSERT_TRUE(cut.AttachToPartialStream(MakeVector({file.begin(), file.begin() + 30}), full, &missing));
    EXPECT_EQ(missing, 6u);
    cut.Close();

    MetaStream r;
    ASSERT_TRUE(r.AttachToPartialStream(MakeVector({file.begin(), file.begin() + 36}), full, &missing));
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(r.GetPartialStreamSize(), 36u);
    int v = 0;
    r.serialize_int(v);
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(r.BeginAsyncSection());
    r.serialize_int(v);
    EXPECT_EQ(v, 77);

    MetaStream bad;
    EXPECT_FALSE(bad.AttachToPartialStream(MakeVector({1, 2}), full, &missing));
}

TEST_F(MetaStreamTest, OpenGoesThroughTheInstalledOpener) {
    static std::vector<uint8_t> stored;
    static Ptr<DataStream> created;
    MetaStream s;
    EXPECT_FALSE(s.Open(ResourceAddressString("thing.bin"), eMetaStream_Read, {}));  // no opener yet
    MetaStream::SetResourceOpener([](const ResourceAddressString& name, MetaStreamMode mode) -> Ptr<DataStream> {
        if (name.mName != String("thing.bin")) return nullptr;
        if (mode == eMetaStream_Write) return created = MakeVector({});
        return MakeVector(stored);
    });
    ASSERT_TRUE(s.Open(ResourceAddressString("thing.bin"), eMetaStream_Write, {}));
    int v = 11;
    s.serialize_int(v);
    s.Close();
    stored = AsVector(created).mBytes;
    ASSERT_TRUE(s.Open(ResourceAddressString("thing.bin"), eMetaStream_Read, {}));
    v = 0;
    s.serialize_int(v);
    EXPECT_EQ(v, 11);
    s.Close();
    EXPECT_FALSE(s.Open(ResourceAddressString("other.bin"), eMetaStream_Read, {}));
    EXPECT_FALSE(s.Open(ResourceAddressString("thing.bin"), eMetaStream_Closed, {}));
    MetaStream::SetResourceOpener(nullptr);
    created = nullptr;
}

TEST_F(MetaStreamTest, ErrorsAreReportedOnceWithTheirVerdict) {
    MetaStream s;
    s.Error(eMetaStreamError_Warning, String("one"));
    s.Error(MetaStreamErrorType(5), String("two"));
    EXPECT_FALSE(s.CheckForErrors());
    EXPECT_TRUE(s.GetErrors().empty());
    s.Error(eMetaStreamError_Error, String("bad"));
    s.Error(eMetaStreamError_Warning, String("meh"));
    EXPECT_TRUE(s.CheckForErrors());
    EXPECT_FALSE(s.CheckForErrors());
}

TEST_F(MetaStreamTest, ContextStackHoldsEight) {
    MetaStream s;
    EXPECT_EQ(s.GetContext(), nullptr);
    int slots[9];
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(s.PushContext(&slots[i]));
    EXPECT_FALSE(s.PushContext(&slots[8]));
    EXPECT_EQ(s.GetContext(), &slots[7]);
    s.PopContext();
    EXPECT_EQ(s.GetContext(), &slots[6]);
    for (int i = 0; i < 10; ++i) s.PopContext();
    EXPECT_EQ(s.GetContext(), nullptr);
}

TEST_F(MetaStreamTest, OnlyTheInnermostMissingMemberCallbackIsAsked) {
    static int outerCalls = 0;
    MetaStream s;
    SerializedVersionInfo::MemberDesc member;
    EXPECT_FALSE(s.DoMissingMemberCallback(&member));
    auto outer = [](MetaStream*, SerializedVersionInfo::MemberDesc*, void*) {
        ++outerCalls;
        return true;
    };
    auto inner = [](MetaStream*, SerializedVersionInfo::MemberDesc*, void* user) { return user != nullptr; };
    s.PushMissingMemberCallback(outer, nullptr);
    s.PushMissingMemberCallback(inner, nullptr);
    EXPECT_FALSE(s.DoMissingMemberCallback(&member));
    EXPECT_EQ(outerCalls, 0);
    s.PopMissingMemberCallback();
    EXPECT_TRUE(s.DoMissingMemberCallback(&member));
    EXPECT_EQ(outerCalls, 1);
}

TEST_F(MetaStreamTest, SkippedToolStringMemberIsConsumed) {
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(Msv5(Bytes().str("tool").u32(9).b)), eMetaStream_Read, {}));
    SerializedVersionInfo::MemberDesc member;
    for (const char* name : {"mToolStringX", "mToolStrin", ""}) {
        member.mName = name;
        EXPECT_FALSE(MetaStream::serialize_Symbol_HandleSkippedMember(&r, &member, nullptr)) << name;
    }
    EXPECT_EQ(r.GetPos(), 0u);
    member.mName = "mToolString";
    EXPECT_TRUE(MetaStream::serialize_Symbol_HandleSkippedMember(&r, &member, nullptr));
    int v = 0;
    r.serialize_int(v);
    EXPECT_EQ(v, 9);
}

// The int reader delivers what remains of a cut-short value and answers success: the map itself sees that a key
// stored as its memory image has fewer bytes left than its size, and makes no entry for it.
TEST_F(MetaStreamTest, AMapWhoseSecondKeyIsCutShortHoldsOnlyTheFirstEntry) {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    MetaStream r;
    ASSERT_TRUE(r.Attach(MakeVector(Msv5(Bytes().u32(2).u32(1).u32(10).u8(2).u8(0).b)), eMetaStream_Read, {}));
    Map<int, int> map;
    EXPECT_EQ(PerformMetaOperation(&map, eMetaOpSerializeAsync, nullptr, &r), eMetaOpResultFailure);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, 1);
    EXPECT_EQ(map.begin()->second, 10);
}

}  // namespace
