// Opens a meta stream for reading over arbitrary bytes (any accepted form, enciphered ones included) and
// reads values of several kinds, blocks, an array of ints, a string, a nested level and the async section.
// Damaged input must give errors or default values, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "containers/DCArray.h"
#include "stream/Blowfish.h"
#include "FuzzSupport.h"

namespace {

// Position and size of the current section stay consistent whatever was read.
void CheckPosition(const MetaStream& stream) {
    Check(stream.GetPos() <= stream.GetSize());
    Check(stream.GetBytesLeftToRead() == stream.GetSize() - stream.GetPos());
}

void ReadValues(MetaStream& stream) {
    // Nothing read can be larger than the section it came from.
    const uint64_t sectionSize = stream.GetSize();
    int i = 0;
    float f = 0;
    bool b = false;
    unsigned long long u64 = 0;
    Symbol symbol;
    String text;
    stream.serialize_int(i);
    stream.serialize_bool(b);
    stream.serialize_Symbol(symbol);
    stream.BeginBlock();
    stream.serialize_float(f);
    stream.BeginBlock();
    stream.serialize_uint64(u64);
    stream.EndBlock();
    stream.SkipToEndOfCurrentBlock();
    stream.EndBlock();
    CheckPosition(stream);
    DCArray<int> array;
    PerformMetaOperation(&array, MetaClassDescription_Typed<DCArray<int>>::GetMetaClassDescription(), nullptr,
                         eMetaOpSerializeAsync, nullptr, &stream);
    // The array weighs its stored count against the bytes left (at least one byte per element).
    Check(uint64_t(array.mSize) <= sectionSize);
    // Strings go element by element (ints above go in one piece).
    DCArray<String> strings;
    PerformMetaOperation(&strings, MetaClassDescription_Typed<DCArray<String>>::GetMetaClassDescription(), nullptr,
                         eMetaOpSerializeAsync, nullptr, &stream);
    Check(uint64_t(strings.mSize) <= sectionSize);
    stream.serialize_String(text);
    Check(text.size() <= sectionSize);
    CheckPosition(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartStoredForms();
    static Ptr<Blowfish> cipher(new Blowfish("meta stream fuzz key"));
    (void)ready;
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(ResourceAddress(Symbol("fuzz"), ResourceAddress::kMemory),
                                                                  const_cast<uint8_t*>(data), size);
    if (!input) return 0;
    MetaStream stream(cipher);
    if (!stream.Attach(input, eMetaStream_Read, MetaStreamParams{})) return 0;
    ReadValues(stream);
    if (stream.BeginSubStream()) {
        ReadValues(stream);
        stream.EndSubStream();
    }
    CheckPosition(stream);
    if (stream.BeginAsyncSection()) {
        Ptr<DataStream> window = stream.ReadDataStream(64);
        if (window) Check(window->GetSize() <= 64);
        ReadValues(stream);
        stream.EndAsyncSection();
    }
    stream.Close();
    return 0;
}
