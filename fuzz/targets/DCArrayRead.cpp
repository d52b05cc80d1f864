// Reads arbitrary bytes as the stored form of arrays (of 32-bit values, of strings of values and of
// arrays of arrays) through the array's SerializeAsync. Damaged input must give a result, never a crash,
// a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "containers/DCArray.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

class ByteReader : public MetaStream {
public:
    ByteReader(const uint8_t* data, size_t size) : mpData(data), mSize(size) { mMode = eMetaStream_Read; }
    void serialize_int(int& value) override { Read(reinterpret_cast<unsigned int&>(value)); }
    void serialize_uint(unsigned int& value) override { Read(value); }
    void BeginObject(const char*, void*) override {}
    void EndObject(const char*) override {}
    void SetObjectAsArrayType() override {}
    int BeginAnonObject(void*) override { return 0; }
    void EndAnonObject(int) override {}
    uint64_t GetBytesLeftToRead() const override { return mSize - mPosition; }

private:
    void Read(unsigned int& value) {
        if (mSize - mPosition < 4) return;
        value = uint32_t(mpData[mPosition]) | uint32_t(mpData[mPosition + 1]) << 8 |
                uint32_t(mpData[mPosition + 2]) << 16 | uint32_t(mpData[mPosition + 3]) << 24;
        mPosition += 4;
    }
    const uint8_t* mpData;
    size_t mSize;
    size_t mPosition = 0;
};

MetaOpResult UInt32SerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* stream) {
    static_cast<MetaStream*>(stream)->serialize_uint(*static_cast<unsigned int*>(obj));
    return eMetaOpResultSuccess;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MetaOperationDescription serialize{eMetaOpSerializeAsync, &UInt32SerializeAsync, nullptr};
    static bool installed = false;
    if (!installed) {
        GetMetaClassDescription_uint32()->InstallSpecializedMetaOperation(&serialize);
        installed = true;
    }
    {
        ByteReader reader(data, size);
        DCArray<uint32_t> array;
        PerformMetaOperation(&array, MetaClassDescription_Typed<DCArray<uint32_t>>::GetMetaClassDescription(),
                             nullptr, eMetaOpSerializeAsync, nullptr, &reader);
    }
    {
        ByteReader reader(data, size);
        DCArray<DCArray<uint32_t>> nested;
        PerformMetaOperation(
            &nested, MetaClassDescription_Typed<DCArray<DCArray<uint32_t>>>::GetMetaClassDescription(),
            nullptr, eMetaOpSerializeAsync, nullptr, &reader);
    }
    return 0;
}
