#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Stored type names, composed at compile time.
//
// A type's stored name is the name the type decoder (TypeNames.h) gives for it on the platform the stored
// data was made on: "DCArray<int>", "SArray<unsigned int,3>", "Map<String,float,std::less<String>>",
// "KeyframedValue<unsigned __int64>::Sample". Its hash reaches files, so it is never taken from this
// host's run-time type information. Every reflected type names itself through MetaTypeName<T>; templates
// compose their names from their arguments' names.
//
// 64-bit integers are named "__int64" / "unsigned __int64" whatever the host calls them (long or long
// long), because the stored data came from a platform where long was 32 bits wide.

// A compile-time text of N characters and a terminator.
template <size_t N>
struct MetaName {
    char mText[N + 1] = {};

    constexpr MetaName() = default;
    constexpr MetaName(const char (&text)[N + 1]) {
        for (size_t i = 0; i < N; ++i) mText[i] = text[i];
    }
    constexpr const char* c_str() const { return mText; }
    static constexpr size_t Length() { return N; }
};

template <size_t N>
MetaName(const char (&)[N]) -> MetaName<N - 1>;

template <size_t A, size_t B>
constexpr MetaName<A + B> operator+(const MetaName<A>& a, const MetaName<B>& b) {
    MetaName<A + B> joined;
    for (size_t i = 0; i < A; ++i) joined.mText[i] = a.mText[i];
    for (size_t i = 0; i < B; ++i) joined.mText[A + i] = b.mText[i];
    return joined;
}

namespace MetaNameDetail {
constexpr size_t DigitCount(long long value) {
    size_t count = value < 0 ? 2 : 1;
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    while (magnitude >= 10) {
        magnitude /= 10;
        ++count;
    }
    return count;
}
}  // namespace MetaNameDetail

// The decimal text of a template value argument ("3" in SArray<unsigned int,3>).
template <long long V>
constexpr MetaName<MetaNameDetail::DigitCount(V)> MetaValueName() {
    constexpr size_t kCount = MetaNameDetail::DigitCount(V);
    MetaName<kCount> name;
    unsigned long long magnitude =
        V < 0 ? 0ull - static_cast<unsigned long long>(V) : static_cast<unsigned long long>(V);
    for (size_t i = kCount; i-- > 0;) {
        if (V < 0 && i == 0) {
            name.mText[0] = '-';
        } else {
            name.mText[i] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
    }
    return name;
}

namespace MetaNameDetail {
// A member name given as plain text (a type below reflection, which cannot name MetaName) becomes a MetaName.
template <size_t N>
constexpr MetaName<N - 1> AsMetaName(const char (&text)[N]) {
    return MetaName<N - 1>(text);
}
template <size_t N>
constexpr const MetaName<N>& AsMetaName(const MetaName<N>& name) {
    return name;
}
}  // namespace MetaNameDetail

// The stored name of T: a specialisation with `static constexpr auto value` (a MetaName), or a member
// `kMetaTypeName`: a MetaName (a class nested in a template, which a specialisation cannot reach, composes
// one) or plain text (`static constexpr char kMetaTypeName[] = "Vector3";`, for the value types of the
// folders below reflection). A type that is reflected without naming itself does not compile.
template <class T>
struct MetaTypeName {
    static_assert(
        requires { T::kMetaTypeName; }, "this type has no stored name");
    static constexpr auto value = MetaNameDetail::AsMetaName(T::kMetaTypeName);
};

// The name text of T, with static storage.
template <class T>
constexpr const char* GetMetaTypeName() {
    return MetaTypeName<T>::value.c_str();
}

// Names a type by its spelling: DEFINE_META_TYPE_NAME(PropertySet::KeyInfo). Use at global scope.
#define DEFINE_META_TYPE_NAME(Type)             \
    template <>                                 \
    struct MetaTypeName<Type> {                 \
        static constexpr MetaName value{#Type}; \
    }

// Names a type by a given text: DEFINE_META_TYPE_NAME_AS(Type, "Text").
#define DEFINE_META_TYPE_NAME_AS(Type, Text)   \
    template <>                                \
    struct MetaTypeName<Type> {                \
        static constexpr MetaName value{Text}; \
    }

DEFINE_META_TYPE_NAME(bool);
DEFINE_META_TYPE_NAME(char);
DEFINE_META_TYPE_NAME_AS(unsigned char, "unsigned char");
DEFINE_META_TYPE_NAME(short);
DEFINE_META_TYPE_NAME_AS(unsigned short, "unsigned short");
DEFINE_META_TYPE_NAME(int);
DEFINE_META_TYPE_NAME_AS(unsigned int, "unsigned int");
DEFINE_META_TYPE_NAME_AS(long, "__int64");
DEFINE_META_TYPE_NAME_AS(unsigned long, "unsigned __int64");
DEFINE_META_TYPE_NAME_AS(long long, "__int64");
DEFINE_META_TYPE_NAME_AS(unsigned long long, "unsigned __int64");
DEFINE_META_TYPE_NAME(float);
DEFINE_META_TYPE_NAME(double);
// For untyped object pointers (a Set<void*> names the objects whose callbacks are called).
DEFINE_META_TYPE_NAME(void);

static_assert(sizeof(long) == 8, "the names of long above assume a 64-bit host");

template <class T>
struct MetaTypeName<T*> {
    static constexpr auto value = MetaTypeName<T>::value + MetaName{"*"};
};

template <class T>
struct MetaTypeName<const T> {
    static constexpr auto value = MetaTypeName<T>::value + MetaName{" const"};
};

template <class T>
struct MetaTypeName<std::less<T>> {
    static constexpr auto value = MetaName{"std::less<"} + MetaTypeName<T>::value + MetaName{">"};
};
