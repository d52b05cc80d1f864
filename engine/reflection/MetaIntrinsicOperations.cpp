#include "reflection/MetaIntrinsicOperations.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/math/Color.h"
#include "foundation/text/CRC64.h"
#include "foundation/text/DebugString.h"
#include "foundation/text/String.h"
#include "reflection/Flags.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

namespace {

const String& TextOf(void* userData) {
    static const String kEmpty;
    return userData != nullptr ? *static_cast<const String*>(userData) : kEmpty;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// ---- ConvertFrom ----

template <class T>
MetaOpResult ConvertFromFlagsOrBool(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                    void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (info->mpSourceDescription == MetaClassDescription_Typed<Flags>::GetMetaClassDescription()) {
        *static_cast<T*>(obj) = static_cast<T>(static_cast<const Flags*>(info->mpSource)->mFlags);
        return eMetaOpResultSuccess;
    }
    if (info->mpSourceDescription == GetMetaClassDescription_bool()) {
        *static_cast<T*>(obj) = *static_cast<const bool*>(info->mpSource) ? 1 : 0;
        return eMetaOpResultSuccess;
    }
    return eMetaOpResultFailure;
}

MetaOpResult FloatConvertFrom(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                              void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (info->mpSourceDescription != nullptr &&
        info->mpSourceDescription->mHash == CRC64_CaseInsensitive(0, "ColorHDR")) {
        *static_cast<float*>(obj) = static_cast<const ColorHDR*>(info->mpSource)->intensity;
        return eMetaOpResultSuccess;
    }
    return eMetaOpResultFailure;
}

MetaOpResult RefuseConvertFrom(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultFailure;
}

// ---- FromString ----

MetaOpResult StringFromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                              void* userData) {
    *static_cast<String*>(obj) = TextOf(userData);
    return eMetaOpResultSuccess;
}

MetaOpResult BoolFromStringOp(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                              void* userData) {
    Meta::BoolFromString(TextOf(userData).c_str(), *static_cast<bool*>(obj));
    return eMetaOpResultSuccess;
}

template <class T>
MetaOpResult SignedFromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                              void* userData) {
    *static_cast<T*>(obj) = static_cast<T>(Meta::Int32FromString(TextOf(userData).c_str()));
    return eMetaOpResultSuccess;
}

template <class T>
MetaOpResult UnsignedFromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                void* userData) {
    *static_cast<T*>(obj) = static_cast<T>(Meta::UInt32FromString(TextOf(userData).c_str()));
    return eMetaOpResultSuccess;
}

// The 64-bit forms: a text the parser refuses fails and leaves the value as it was.
template <class T, bool (*kParse)(const char*, T&)>
MetaOpResult CheckedFromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                               void* userData) {
    T value = 0;
    if (!kParse(TextOf(userData).c_str(), value)) return eMetaOpResultFailure;
    *static_cast<T*>(obj) = value;
    return eMetaOpResultSuccess;
}

template <class T>
MetaOpResult RealFromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                            void* userData) {
    *static_cast<T*>(obj) = static_cast<T>(std::strtod(TextOf(userData).c_str(), nullptr));
    return eMetaOpResultSuccess;
}

// ---- Equivalence ----

template <size_t N>
MetaOpResult BytesEquivalence(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                              void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual = std::memcmp(obj, info->mpOther, N) == 0;
    return eMetaOpResultSuccess;
}

MetaOpResult StringEquivalence(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                               void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    const String& a = *static_cast<const String*>(obj);
    const String& b = *static_cast<const String*>(info->mpOther);
    info->mbEqual = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
    return eMetaOpResultSuccess;
}

// ---- Comparison ----

template <class T>
MetaOpResult Compare(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::ComparisonInfo*>(userData);
    const T a = *static_cast<const T*>(obj);
    const T b = *static_cast<const T*>(info->mpOther);
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) || std::isnan(b)) {
            // One unordered comparison decides every flag: unordered reads as equal and less.
            info->mbEqual = true;
            info->mbLess = true;
            info->mbGreater = false;
            return eMetaOpResultSuccess;
        }
    }
    info->mbEqual = a == b;
    info->mbGreater = a > b;
    info->mbLess = a < b;
    return eMetaOpResultSuccess;
}

// ---- Arithmetic ----

template <class T>
MetaOpResult Arithmetic(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                        void* userData) {
    auto* info = static_cast<Meta::ArithmeticInfo*>(userData);
    const T a = *static_cast<const T*>(obj);
    const T b = *static_cast<const T*>(info->mpOther);
    T* result = static_cast<T*>(info->mpResult);
    // Integers wrap at their width: compute modulo 2^64, then cut to the width.
    using Wide = std::conditional_t<std::is_integral_v<T>, uint64_t, T>;
    const Wide wa = static_cast<Wide>(a);
    const Wide wb = static_cast<Wide>(b);
    switch (info->mOperation) {
        case Meta::ArithmeticInfo::eAdd:
            *result = static_cast<T>(static_cast<Wide>(wa + wb));
            break;
        case Meta::ArithmeticInfo::eSubtract:
            *result = static_cast<T>(static_cast<Wide>(wa - wb));
            break;
        case Meta::ArithmeticInfo::eMultiply:
            *result = static_cast<T>(static_cast<Wide>(wa * wb));
            break;
        case Meta::ArithmeticInfo::eMaximum:
            if constexpr (std::is_same_v<T, float>) {
                *result = !(a - b < 0.0f) ? a : b;
            } else {
                *result = a > b ? a : b;
            }
            break;
        case Meta::ArithmeticInfo::eMinimum:
            if constexpr (std::is_same_v<T, float>) {
                *result = !(a - b < 0.0f) ? b : a;
            } else {
                *result = a < b ? a : b;
            }
            break;
        default:
            break;
    }
    return eMetaOpResultSuccess;
}

void Install(MetaClassDescription* d, MetaOperationDescription& record) {
    d->InstallSpecializedMetaOperation(&record);
}

// Installs operation `id` on the eight numeric types, in this order: int8, uint8, int16, uint16, int32,
// uint32, float, double. fnOf(T{}) gives the function for type T. Every caller passes its own lambda, so
// each caller has its own static records, made on its first call.
template <class FnOf>
void InstallOnNumbers(int32_t id, FnOf fnOf) {
    static MetaOperationDescription records[8] = {
        {id, fnOf(int8_t{}), nullptr},   {id, fnOf(uint8_t{}), nullptr}, {id, fnOf(int16_t{}), nullptr},
        {id, fnOf(uint16_t{}), nullptr}, {id, fnOf(int32_t{}), nullptr}, {id, fnOf(uint32_t{}), nullptr},
        {id, fnOf(float{}), nullptr},    {id, fnOf(double{}), nullptr},
    };
    MetaClassDescription* (*const types[8])() = {
        &GetMetaClassDescription_int8,   &GetMetaClassDescription_uint8,  &GetMetaClassDescription_int16,
        &GetMetaClassDescription_uint16, &GetMetaClassDescription_int32,  &GetMetaClassDescription_uint32,
        &GetMetaClassDescription_float,  &GetMetaClassDescription_double,
    };
    for (int i = 0; i < 8; ++i) Install(types[i](), records[i]);
}

}  // namespace

bool Meta::BoolFromString(const char* text, bool& out) {
    static constexpr const char* kTrue[] = {"true", "1", "True", "TRUE", "t", "T"};
    out = false;
    for (const char* t : kTrue) {
        if (std::strcmp(text, t) == 0) {
            out = true;
            break;
        }
    }
    return true;
}

int32_t Meta::Int32FromString(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    // The conversion saturates at the range of a 32-bit long, as the stored data's platform did.
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

uint32_t Meta::UInt32FromString(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    if (!IsDigit(*text)) return 0;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text, nullptr, 10);
    // A magnitude beyond 32 bits saturates, whatever the sign, as a 32-bit unsigned long conversion does;
    // otherwise a minus sign negates modulo 2^32.
    if (errno == ERANGE || magnitude > std::numeric_limits<uint32_t>::max()) {
        return std::numeric_limits<uint32_t>::max();
    }
    const uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

bool Meta::UInt64FromString(const char* text, uint64_t& out) {
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsDigit(*p)) return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

bool Meta::Int64FromString(const char* text, int64_t& out) {
    const bool negative = *text == '-';
    uint64_t magnitude = 0;
    if (!UInt64FromString(negative ? text + 1 : text, magnitude)) return false;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1u : 0u);
    if (magnitude > limit) return false;
    out = negative ? static_cast<int64_t>(0u - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

void Meta::MetaConvertFrom_InitializeIntrinsics() {
    static MetaOperationDescription int8Op{eMetaOpConvertFrom, &RefuseConvertFrom, nullptr};
    static MetaOperationDescription int16Op{eMetaOpConvertFrom, &RefuseConvertFrom, nullptr};
    static MetaOperationDescription int32Op{eMetaOpConvertFrom, &ConvertFromFlagsOrBool<int32_t>, nullptr};
    static MetaOperationDescription int64Op{eMetaOpConvertFrom, &RefuseConvertFrom, nullptr};
    static MetaOperationDescription uint8Op{eMetaOpConvertFrom, &RefuseConvertFrom, nullptr};
    static MetaOperationDescription uint16Op{eMetaOpConvertFrom, &RefuseConvertFrom, nullptr};
    static MetaOperationDescription uint32Op{eMetaOpConvertFrom, &ConvertFromFlagsOrBool<uint32_t>, nullptr};
    static MetaOperationDescription uint64Op{eMetaOpConvertFrom, &RefuseConvertFrom, nullptr};
    static MetaOperationDescription floatOp{eMetaOpConvertFrom, &FloatConvertFrom, nullptr};
    static MetaOperationDescription stringOp{eMetaOpConvertFrom, &RefuseConvertFrom, nullptr};
    Install(GetMetaClassDescription_int8(), int8Op);
    Install(GetMetaClassDescription_int16(), int16Op);
    Install(GetMetaClassDescription_int32(), int32Op);
    Install(GetMetaClassDescription_int64(), int64Op);
    Install(GetMetaClassDescription_uint8(), uint8Op);
    Install(GetMetaClassDescription_uint16(), uint16Op);
    Install(GetMetaClassDescription_uint32(), uint32Op);
    Install(GetMetaClassDescription_uint64(), uint64Op);
    Install(GetMetaClassDescription_float(), floatOp);
    Install(MetaClassDescription_Typed<String>::GetMetaClassDescription(), stringOp);
}

void Meta::MetaFromString_InitializeIntrinsics() {
    static MetaOperationDescription stringOp{eMetaOpFromString, &StringFromString, nullptr};
    static MetaOperationDescription debugStringOp{eMetaOpFromString, &StringFromString, nullptr};
    static MetaOperationDescription boolOp{eMetaOpFromString, &BoolFromStringOp, nullptr};
    static MetaOperationDescription int8Op{eMetaOpFromString, &SignedFromString<int8_t>, nullptr};
    static MetaOperationDescription int16Op{eMetaOpFromString, &SignedFromString<int16_t>, nullptr};
    static MetaOperationDescription int32Op{eMetaOpFromString, &SignedFromString<int32_t>, nullptr};
    static MetaOperationDescription int64Op{eMetaOpFromString,
                                            &CheckedFromString<int64_t, &Meta::Int64FromString>, nullptr};
    static MetaOperationDescription uint8Op{eMetaOpFromString, &UnsignedFromString<uint8_t>, nullptr};
    static MetaOperationDescription uint16Op{eMetaOpFromString, &UnsignedFromString<uint16_t>, nullptr};
    static MetaOperationDescription uint32Op{eMetaOpFromString, &UnsignedFromString<uint32_t>, nullptr};
    static MetaOperationDescription uint64Op{eMetaOpFromString,
                                             &CheckedFromString<uint64_t, &Meta::UInt64FromString>, nullptr};
    static MetaOperationDescription floatOp{eMetaOpFromString, &RealFromString<float>, nullptr};
    static MetaOperationDescription doubleOp{eMetaOpFromString, &RealFromString<double>, nullptr};
    Install(MetaClassDescription_Typed<String>::GetMetaClassDescription(), stringOp);
    Install(MetaClassDescription_Typed<DebugString>::GetMetaClassDescription(), debugStringOp);
    Install(GetMetaClassDescription_bool(), boolOp);
    Install(GetMetaClassDescription_int8(), int8Op);
    Install(GetMetaClassDescription_int16(), int16Op);
    Install(GetMetaClassDescription_int32(), int32Op);
    Install(GetMetaClassDescription_int64(), int64Op);
    Install(GetMetaClassDescription_uint8(), uint8Op);
    Install(GetMetaClassDescription_uint16(), uint16Op);
    Install(GetMetaClassDescription_uint32(), uint32Op);
    Install(GetMetaClassDescription_uint64(), uint64Op);
    Install(GetMetaClassDescription_float(), floatOp);
    Install(GetMetaClassDescription_double(), doubleOp);
}

void Meta::MetaEquivalence_InitializeIntrinsics() {
    static MetaOperationDescription boolOp{eMetaOpEquivalence, &BytesEquivalence<1>, nullptr};
    static MetaOperationDescription stringOp{eMetaOpEquivalence, &StringEquivalence, nullptr};
    Install(GetMetaClassDescription_bool(), boolOp);
    InstallOnNumbers(eMetaOpEquivalence, [](auto v) { return &BytesEquivalence<sizeof(v)>; });
    Install(MetaClassDescription_Typed<String>::GetMetaClassDescription(), stringOp);
}

void Meta::MetaComparison_InitializeIntrinsics() {
    InstallOnNumbers(eMetaOpComparison, [](auto v) { return &Compare<decltype(v)>; });
}

void Meta::MetaArithmetic_InitializeIntrinsics() {
    InstallOnNumbers(eMetaOpArithmetic, [](auto v) { return &Arithmetic<decltype(v)>; });
}

void Meta::MetaCreateKeyFramedValue_InitializeIntrinsics() {}

void Meta::MetaAllocHandleObjectInfo_Initialize() {}
