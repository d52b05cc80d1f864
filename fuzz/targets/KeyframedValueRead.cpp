// Reads arbitrary bytes as the stored form of keyframed values through their direct read: a binary meta stream
// whose version table lists the running layouts, and whose default section is the input after its first byte
// (which picks the value type). Damaged input must give a result, never a crash, a hang or an allocation the
// input's size does not justify.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/KeyframedValue.h"
#include "FuzzSupport.h"
#include "stream/SerializedVersionInfo.h"

namespace {

template <class T>
const MetaClassDescription* Type() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

template <class T>
void ReadAs(const uint8_t* data, size_t size) {
    const MetaClassDescription* value = Type<KeyframedValue<T>>();
    const MetaClassDescription* listed[] = {value, Type<T>(), Type<Quaternion>(), Type<Vector3>()};
    std::vector<uint8_t> file = MetaStreamFront(static_cast<uint32_t>(size), 0);
    PutU32(file, 4);
    for (const MetaClassDescription* type : listed) {
        const uint64_t hash = type->mHash;
        PutU32(file, static_cast<uint32_t>(hash));
        PutU32(file, static_cast<uint32_t>(hash >> 32));
        PutU32(file, SerializedVersionInfo::RetrieveCompiledVersionInfo(type)->mVersionCrc);
    }
    file.insert(file.end(), data, data + size);

    MetaStream stream;
    if (!AttachInput(stream, "fuzz.keyframed", file.data(), file.size())) return;
    KeyframedValue<T> object;
    const MetaOpResult result = value->GetOperationSpecialization(eMetaOpSerializeAsync)(&object, value, nullptr, &stream);
    // Every key read took at least nine bytes of the input.
    Check(uint64_t(object.mSamples.mCapacity) * 9 <= size);
    Check(result != eMetaOpResultSuccess || object.mSamples.mSize == 0 ||
          object.mSamples[object.mSamples.mSize - 1].mRecipTimeToNextSample == 1.0f);
    stream.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartStoredForms();
    (void)started;
    if (size == 0) return 0;
    switch (data[0] % 4) {
        case 0: ReadAs<float>(data + 1, size - 1); break;
        case 1: ReadAs<Transform>(data + 1, size - 1); break;
        case 2: ReadAs<String>(data + 1, size - 1); break;
        default: ReadAs<Vector3>(data + 1, size - 1); break;
    }
    return 0;
}
