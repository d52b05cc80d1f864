#include "reflection/MetaIntrinsicOperations.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/math/Color.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/text/CRC32.h"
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

// ---- ToString ----

// The whole printf text of a value, however long (the largest doubles give over 300 characters).
template <class... Args>
String PrintfText(const char* format, Args... args) {
    char small[64];
    const int n = std::snprintf(small, sizeof(small), format, args...);
    if (n < 0) return String();
    if (static_cast<size_t>(n) < sizeof(small)) return String(small, static_cast<String::size_type>(n));
    String text(static_cast<String::size_type>(n), '\0');
    std::snprintf(text.data(), static_cast<size_t>(n) + 1, format, args...);
    return text;
}

MetaOpResult StringToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                            void* userData) {
    *static_cast<String*>(userData) = *static_cast<const String*>(obj);
    return eMetaOpResultSuccess;
}

MetaOpResult BoolToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = *static_cast<const bool*>(obj) ? "True" : "False";
    return eMetaOpResultSuccess;
}

MetaOpResult CharToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    const char c = *static_cast<const char*>(obj);
    String& out = *static_cast<String*>(userData);
    if (c == '\0') {
        out = String();
    } else {
        out = String(1, c);
    }
    return eMetaOpResultSuccess;
}

// T is the stored type, P the type printf receives after the usual promotions.
template <class T, class P>
MetaOpResult NumberToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                            void* userData, const char* format) {
    *static_cast<String*>(userData) = PrintfText(format, static_cast<P>(*static_cast<const T*>(obj)));
    return eMetaOpResultSuccess;
}

#define VH_NUMBER_TO_STRING(Name, T, P, Format)                                                    \
    MetaOpResult Name(void* obj, const MetaClassDescription* type, const MetaMemberDescription* m, \
                      void* userData) {                                                           \
        return NumberToString<T, P>(obj, type, m, userData, Format);                               \
    }
VH_NUMBER_TO_STRING(UInt8ToString, uint8_t, unsigned int, "%u")
VH_NUMBER_TO_STRING(Int16ToString, int16_t, int, "%hd")
VH_NUMBER_TO_STRING(UInt16ToString, uint16_t, unsigned int, "%hu")
VH_NUMBER_TO_STRING(Int32ToString, int32_t, int, "%d")
VH_NUMBER_TO_STRING(UInt32ToString, uint32_t, unsigned int, "%u")
VH_NUMBER_TO_STRING(Int64ToString, int64_t, long long, "%lld")
VH_NUMBER_TO_STRING(UInt64ToString, uint64_t, unsigned long long, "%llu")
VH_NUMBER_TO_STRING(FloatToString, float, double, "%f")
VH_NUMBER_TO_STRING(DoubleToString, double, double, "%lf")
#undef VH_NUMBER_TO_STRING

// ---- ObjectState ----

template <size_t N>
MetaOpResult BytesObjectState(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                              void* userData) {
    auto* state = static_cast<Meta::ObjectState*>(userData);
    state->mStateValue = CRC32(state->mStateValue, obj, N);
    return eMetaOpResultSuccess;
}

MetaOpResult StringObjectState(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                               void* userData) {
    auto* state = static_cast<Meta::ObjectState*>(userData);
    const String& text = *static_cast<const String*>(obj);
    if (!text.empty()) state->mStateValue = CRC32(state->mStateValue, text.data(), text.size());
    return eMetaOpResultSuccess;
}

// ---- Interpolate ----

const Meta::InterpolateInfo& InterpolationOf(void* userData) {
    return *static_cast<const Meta::InterpolateInfo*>(userData);
}

// String and bool: the target from t = 0.5 on (and for a t that is not a number).
template <class T>
MetaOpResult StepInterpolate(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                             void* userData) {
    const Meta::InterpolateInfo& info = InterpolationOf(userData);
    if (!(info.mT < 0.5f)) *static_cast<T*>(obj) = *static_cast<const T*>(info.mpTarget);
    return eMetaOpResultSuccess;
}

// Integers move by the signed difference times t (single precision), truncated toward zero, so a value
// moves toward the target from either side. Out-of-range products saturate instead of being undefined.
template <class T>
MetaOpResult IntegerInterpolate(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                void* userData) {
    const Meta::InterpolateInfo& info = InterpolationOf(userData);
    T& v = *static_cast<T*>(obj);
    const T w = *static_cast<const T*>(info.mpTarget);
    const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(w) - static_cast<uint32_t>(v));
    const float step = static_cast<float>(difference) * info.mT;
    int32_t move = 0;
    if (std::isnan(step)) {
        move = 0;
    } else if (step >= 2147483648.0f) {
        move = std::numeric_limits<int32_t>::max();
    } else if (step <= -2147483648.0f) {
        move = std::numeric_limits<int32_t>::min();
    } else {
        move = static_cast<int32_t>(step);
    }
    v = static_cast<T>(static_cast<uint32_t>(v) + static_cast<uint32_t>(move));
    return eMetaOpResultSuccess;
}

float Lerp(float v, float w, float t) {
    return (w - v) * t + v;
}

MetaOpResult FloatInterpolate(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                              void* userData) {
    const Meta::InterpolateInfo& info = InterpolationOf(userData);
    float& v = *static_cast<float*>(obj);
    v = Lerp(v, *static_cast<const float*>(info.mpTarget), info.mT);
    return eMetaOpResultSuccess;
}

void BlendVector3(Vector3& v, const Vector3& w, float t) {
    v.x = Lerp(v.x, w.x, t);
    v.y = Lerp(v.y, w.y, t);
    v.z = Lerp(v.z, w.z, t);
}

MetaOpResult Vector3Interpolate(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                void* userData) {
    const Meta::InterpolateInfo& info = InterpolationOf(userData);
    BlendVector3(*static_cast<Vector3*>(obj), *static_cast<const Vector3*>(info.mpTarget), info.mT);
    return eMetaOpResultSuccess;
}

void BlendQuaternion(Quaternion& v, const Quaternion& w, float t) {
    Quaternion out;
    v.AnimationBlend(w, t, out);
    v = out;
}

MetaOpResult QuaternionInterpolate(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                   void* userData) {
    const Meta::InterpolateInfo& info = InterpolationOf(userData);
    BlendQuaternion(*static_cast<Quaternion*>(obj), *static_cast<const Quaternion*>(info.mpTarget), info.mT);
    return eMetaOpResultSuccess;
}

MetaOpResult TransformInterpolate(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* userData) {
    const Meta::InterpolateInfo& info = InterpolationOf(userData);
    auto& v = *static_cast<Transform*>(obj);
    const auto& w = *static_cast<const Transform*>(info.mpTarget);
    BlendQuaternion(v.mRot, w.mRot, info.mT);
    BlendVector3(v.mTrans, w.mTrans, info.mT);
    return eMetaOpResultSuccess;
}

MetaOpResult WheelSuccess(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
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

const MetaOperation Meta::kBytesEquivalenceBySize[9] = {
    nullptr, &BytesEquivalence<1>, &BytesEquivalence<2>, nullptr, &BytesEquivalence<4>,
    nullptr, nullptr,              nullptr,              &BytesEquivalence<8>,
};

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

void Meta::MetaToString_InitializeIntrinsics() {
    static MetaOperationDescription stringOp{eMetaOpToString, &StringToString, nullptr};
    static MetaOperationDescription debugStringOp{eMetaOpToString, &StringToString, nullptr};
    static MetaOperationDescription boolOp{eMetaOpToString, &BoolToString, nullptr};
    static MetaOperationDescription int8Op{eMetaOpToString, &CharToString, nullptr};
    static MetaOperationDescription uint8Op{eMetaOpToString, &UInt8ToString, nullptr};
    static MetaOperationDescription int16Op{eMetaOpToString, &Int16ToString, nullptr};
    static MetaOperationDescription uint16Op{eMetaOpToString, &UInt16ToString, nullptr};
    static MetaOperationDescription int32Op{eMetaOpToString, &Int32ToString, nullptr};
    static MetaOperationDescription uint32Op{eMetaOpToString, &UInt32ToString, nullptr};
    static MetaOperationDescription int64Op{eMetaOpToString, &Int64ToString, nullptr};
    static MetaOperationDescription uint64Op{eMetaOpToString, &UInt64ToString, nullptr};
    static MetaOperationDescription floatOp{eMetaOpToString, &FloatToString, nullptr};
    static MetaOperationDescription doubleOp{eMetaOpToString, &DoubleToString, nullptr};
    Install(MetaClassDescription_Typed<String>::GetMetaClassDescription(), stringOp);
    Install(MetaClassDescription_Typed<DebugString>::GetMetaClassDescription(), debugStringOp);
    Install(GetMetaClassDescription_bool(), boolOp);
    Install(GetMetaClassDescription_int8(), int8Op);
    Install(GetMetaClassDescription_uint8(), uint8Op);
    Install(GetMetaClassDescription_int16(), int16Op);
    Install(GetMetaClassDescription_uint16(), uint16Op);
    Install(GetMetaClassDescription_int32(), int32Op);
    Install(GetMetaClassDescription_uint32(), uint32Op);
    Install(GetMetaClassDescription_int64(), int64Op);
    Install(GetMetaClassDescription_uint64(), uint64Op);
    Install(GetMetaClassDescription_float(), floatOp);
    Install(GetMetaClassDescription_double(), doubleOp);
}

void Meta::MetaObjectState_InitializeIntrinsics() {
    static MetaOperationDescription boolOp{eMetaOpObjectState, &BytesObjectState<1>, nullptr};
    static MetaOperationDescription int8Op{eMetaOpObjectState, &BytesObjectState<1>, nullptr};
    static MetaOperationDescription uint8Op{eMetaOpObjectState, &BytesObjectState<1>, nullptr};
    static MetaOperationDescription int16Op{eMetaOpObjectState, &BytesObjectState<2>, nullptr};
    static MetaOperationDescription uint16Op{eMetaOpObjectState, &BytesObjectState<2>, nullptr};
    static MetaOperationDescription int32Op{eMetaOpObjectState, &BytesObjectState<4>, nullptr};
    static MetaOperationDescription uint32Op{eMetaOpObjectState, &BytesObjectState<4>, nullptr};
    static MetaOperationDescription floatOp{eMetaOpObjectState, &BytesObjectState<4>, nullptr};
    static MetaOperationDescription uint64Op{eMetaOpObjectState, &BytesObjectState<8>, nullptr};
    static MetaOperationDescription doubleOp{eMetaOpObjectState, &BytesObjectState<8>, nullptr};
    static MetaOperationDescription stringOp{eMetaOpObjectState, &StringObjectState, nullptr};
    Install(GetMetaClassDescription_bool(), boolOp);
    Install(GetMetaClassDescription_int8(), int8Op);
    Install(GetMetaClassDescription_uint8(), uint8Op);
    Install(GetMetaClassDescription_int16(), int16Op);
    Install(GetMetaClassDescription_uint16(), uint16Op);
    Install(GetMetaClassDescription_int32(), int32Op);
    Install(GetMetaClassDescription_uint32(), uint32Op);
    Install(GetMetaClassDescription_float(), floatOp);
    Install(GetMetaClassDescription_uint64(), uint64Op);
    Install(GetMetaClassDescription_double(), doubleOp);
    Install(MetaClassDescription_Typed<String>::GetMetaClassDescription(), stringOp);
    // int64 keeps the default on purpose: its values fold nothing.
}

void Meta::MetaInterpolate_InitializeIntrinsics() {
    static MetaOperationDescription stringOp{eMetaOpInterpolate, &StepInterpolate<String>, nullptr};
    static MetaOperationDescription boolOp{eMetaOpInterpolate, &StepInterpolate<bool>, nullptr};
    static MetaOperationDescription int32Op{eMetaOpInterpolate, &IntegerInterpolate<int32_t>, nullptr};
    static MetaOperationDescription uint32Op{eMetaOpInterpolate, &IntegerInterpolate<uint32_t>, nullptr};
    static MetaOperationDescription floatOp{eMetaOpInterpolate, &FloatInterpolate, nullptr};
    static MetaOperationDescription vector3Op{eMetaOpInterpolate, &Vector3Interpolate, nullptr};
    static MetaOperationDescription quaternionOp{eMetaOpInterpolate, &QuaternionInterpolate, nullptr};
    static MetaOperationDescription transformOp{eMetaOpInterpolate, &TransformInterpolate, nullptr};
    Install(MetaClassDescription_Typed<String>::GetMetaClassDescription(), stringOp);
    Install(GetMetaClassDescription_bool(), boolOp);
    Install(GetMetaClassDescription_int32(), int32Op);
    Install(GetMetaClassDescription_uint32(), uint32Op);
    Install(GetMetaClassDescription_float(), floatOp);
    Install(MetaClassDescription_Typed<Vector3>::GetMetaClassDescription(), vector3Op);
    Install(MetaClassDescription_Typed<Quaternion>::GetMetaClassDescription(), quaternionOp);
    Install(MetaClassDescription_Typed<Transform>::GetMetaClassDescription(), transformOp);
}

void Meta::MetaMouseWheel_InitializeIntrinsics() {
    static MetaOperationDescription int32Op{eMetaOpMouseWheel, &WheelSuccess, nullptr};
    static MetaOperationDescription floatOp{eMetaOpMouseWheel, &WheelSuccess, nullptr};
    static MetaOperationDescription boolOp{eMetaOpMouseWheel, &WheelSuccess, nullptr};
    Install(GetMetaClassDescription_int32(), int32Op);
    Install(GetMetaClassDescription_float(), floatOp);
    Install(GetMetaClassDescription_bool(), boolOp);
}

void Meta::MetaCreateKeyFramedValue_InitializeIntrinsics() {}

void Meta::MetaAllocHandleObjectInfo_Initialize() {}
