#include "animation/SingleValues.h"

#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"
#include "foundation/math/MathUtil.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

const float SingleVector3Value::kMaxBounds[3] = {1.0f, 1.5f, 2.0f};

MetaClassDescription* SingleVector3Value::GetValueClassDescription() {
    return MetaClassDescription_Typed<Vector3>::GetMetaClassDescription();
}

MetaClassDescription* SingleVector3Value::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<SingleVector3Value>::GetMetaClassDescription();
}

void SingleVector3Value::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    KeyframedValueCore::WriteResult(*this, *static_cast<ComputedValue<Vector3>*>(out), mValue, contribution[0]);
}

Vector3 SingleVector3Value::Unpack(uint32_t word) {
    const uint32_t select = word >> 30;
    const float bound = select < 3 ? kMaxBounds[select] : 0.0f;
    return {Decompress(word & 0x3FFu, 10, -bound, bound), Decompress(word >> 10 & 0x3FFu, 10, -bound, bound),
            Decompress(word >> 20 & 0x3FFu, 10, -bound, bound)};
}

MetaOpResult SingleVector3Value::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void* userData) {
    auto* value = static_cast<SingleVector3Value*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (value == nullptr || stream == nullptr) return eMetaOpResultFailure;
    MetaClassDescription* vectorType = MetaClassDescription_Typed<Vector3>::GetMetaClassDescription();
    if (stream->IsWrite()) {
        uint32_t escape = kEscape;
        stream->serialize_uint32(escape);
        return PerformMetaOperation(&value->mValue, vectorType, nullptr, eMetaOpSerializeAsync,
                                    &Meta::MetaOperation_SerializeAsync, stream);
    }
    if (stream->GetBytesLeftToRead() < 4) return eMetaOpResultFailure;
    uint32_t word = 0;
    stream->serialize_uint32(word);
    if (word != kEscape) {
        value->mValue = Unpack(word);
        return eMetaOpResultSuccess;
    }
    if (stream->GetBytesLeftToRead() < 12) return eMetaOpResultFailure;
    Vector3 full = value->mValue;
    const MetaOpResult result =
        PerformMetaOperation(&full, vectorType, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, stream);
    if (result != eMetaOpResultSuccess) return result;
    value->mValue = full;
    return eMetaOpResultSuccess;
}

void SingleVector3Value::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SingleVector3Value>(d, {.mpTypedOps = MetaClassDescription_Typed<SingleVector3Value>::GetVirtualVTable()},
                                     MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                                     META_BASE_CLASS(SingleVector3Value, AnimationValueInterfaceBase));
}

MetaClassDescription* SingleQuaternionValue::GetValueClassDescription() {
    return MetaClassDescription_Typed<Quaternion>::GetMetaClassDescription();
}

MetaClassDescription* SingleQuaternionValue::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<SingleQuaternionValue>::GetMetaClassDescription();
}

void SingleQuaternionValue::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    KeyframedValueCore::WriteResult(*this, *static_cast<ComputedValue<Quaternion>*>(out), mValue, contribution[0]);
}

MetaOpResult SingleQuaternionValue::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                                 const MetaMemberDescription*, void* userData) {
    auto* value = static_cast<SingleQuaternionValue*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (value == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (stream->IsWrite()) {
        Quaternion packed = value->mValue;
        uint32_t word = packed.Compress();
        stream->serialize_uint32(word);
        return eMetaOpResultSuccess;
    }
    if (stream->GetBytesLeftToRead() < 4) return eMetaOpResultFailure;
    uint32_t word = 0;
    stream->serialize_uint32(word);
    value->mValue.Decompress(word);
    return eMetaOpResultSuccess;
}

void SingleQuaternionValue::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SingleQuaternionValue>(
        d, {.mpTypedOps = MetaClassDescription_Typed<SingleQuaternionValue>::GetVirtualVTable()},
        MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
        META_BASE_CLASS(SingleQuaternionValue, AnimationValueInterfaceBase));
}
