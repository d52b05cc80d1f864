#include "foundation/text/String.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory/ChargedBlocks.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/SegregatedFit.h"
#include "foundation/memory/StaticOrder.h"
#include "foundation/text/CRC32.h"
#include "foundation/text/CRC64.h"
#include "foundation/threads/CriticalLock.h"

// ---------------------------------------------------------------------------------------------------------
// The string heap
// ---------------------------------------------------------------------------------------------------------

namespace {

// The string lock: created on first use and never destroyed, so that strings released by static
// destructors that run after the end of main still find it.
CriticalLock& GetStringLock() {
    alignas(CriticalLock) static unsigned char storage[sizeof(CriticalLock)];
    static CriticalLock* sLock = new (storage) CriticalLock();
    return *sLock;
}

// The region and its allocator, written under the lock. The region's address is also read without the
// lock by the range test of base_deallocate: the heap never moves once created.
std::atomic<char*> sgStringHeapMemory{nullptr};
tlsf_t sgStringHeap = nullptr;

}  // namespace

void* StringAllocatorBase::base_allocate(size_t n) {
    CriticalLock& lock = GetStringLock();
    lock.Enter();
    if (!sgStringHeap) {
        // The region is the process's, whichever call first needs it: never charged to that call's budget.
        ChargedBlocks::Scope uncharged(false);
        char* memory = new (AlignedHeap{eHeapType_FixedRegion, 32}) char[kStringHeapSize];
        if (memory) {
            sgStringHeap = tlsf_create_with_pool(memory, kStringHeapSize);
            if (sgStringHeap)
                sgStringHeapMemory.store(memory, std::memory_order_release);
            else
                delete[] memory;
        }
    }
    void* p = sgStringHeap ? tlsf_malloc(sgStringHeap, n) : nullptr;
    lock.Leave();
    if (p) return p;
    // The string heap is full (or could not be made): the general heap serves the block, outside the
    // string lock.
    return new (eHeapType_Pool) char[n ? n : 1];
}

void StringAllocatorBase::base_deallocate(void* p, size_t) {
    if (!p) return;
    if (!IsInStringHeap(p)) {
        delete[] static_cast<char*>(p);
        return;
    }
    CriticalLock& lock = GetStringLock();
    lock.Enter();
    tlsf_free(sgStringHeap, p);
    lock.Leave();
}

void StringAllocatorBase::Shutdown() {
    CriticalLock& lock = GetStringLock();
    lock.Enter();
    if (sgStringHeap) {
        tlsf_destroy(sgStringHeap);
        sgStringHeap = nullptr;
        delete[] sgStringHeapMemory.exchange(nullptr, std::memory_order_acq_rel);
    }
    lock.Leave();
}

bool StringAllocatorBase::IsInStringHeap(const void* p) {
    const char* memory = sgStringHeapMemory.load(std::memory_order_acquire);
    if (!memory || !p) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p), from = reinterpret_cast<uintptr_t>(memory);
    return at >= from && at < from + kStringHeapSize;
}

// ---------------------------------------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------------------------------------

namespace {

// The block for a text of len bytes: the smallest multiple of 16 larger than len.
inline size_t BlockSizeFor(size_t len) {
    return (len + 16) & ~size_t(15);
}

inline char FoldLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
inline char FoldUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

bool EqualFolded(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (FoldLower(a[i]) != FoldLower(b[i])) return false;
    return true;
}

// Position of the first folded match of needle in hay at or after 0, or npos.
size_t FindFolded(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (EqualFolded(hay.data() + i, needle.data(), needle.size())) return i;
    return std::string_view::npos;
}

inline String::size_type ToSize(size_t pos) {
    return pos == std::string_view::npos ? String::npos : static_cast<String::size_type>(pos);
}

}  // namespace

VH_STATIC_GROUP(4) constinit const String String::EmptyString;

void String::InitFrom(const char* text, size_type len) {
    mLength = 0;
    mCapacity = kInlineCapacity;
    mInline[0] = 0;
    if (len > kMaxLength) return;
    if (len > kInlineCapacity) {
        const size_t block = BlockSizeFor(len);
        char* p = static_cast<char*>(StringAllocatorBase::base_allocate(block));
        if (!p) return;
        mpHeap = p;
        mCapacity = static_cast<size_type>(block - 1);
    }
    char* buf = Buf();
    if (len) std::memcpy(buf, text, len);
    buf[len] = 0;
    mLength = len;
}

String::String(String&& other) noexcept : mLength(other.mLength), mCapacity(other.mCapacity) {
    if (other.IsInline()) {
        std::memcpy(mInline, other.mInline, sizeof mInline);
    } else {
        mpHeap = other.mpHeap;
        other.mCapacity = kInlineCapacity;
    }
    other.mLength = 0;
    other.mInline[0] = 0;
}

String::String(const char* text) {
    InitFrom(text ? text : "", text ? Clamp(std::strlen(text)) : 0);
}
String::String(const char* text, size_type len) {
    InitFrom(text, text ? len : 0);
}
String::String(const char* first, const char* last) {
    InitFrom(first, first && last > first ? Clamp(size_t(last - first)) : 0);
}
String::String(size_type count, char c) {
    InitFrom("", 0);
    assign(count, c);
}
String::String(std::string_view text) {
    InitFrom(text.data(), Clamp(text.size()));
}

namespace {
template <typename T>
void PrintNumber(char (&buf)[64], const char* fmt, T value, int& n) {
    n = std::snprintf(buf, sizeof buf, fmt, value);
    if (n < 0) n = 0;
    if (n >= int(sizeof buf)) n = int(sizeof buf) - 1;
}
}  // namespace

#define VH_NUMBER_CTOR(Type, Fmt, Cast) \
    String::String(Type value) {        \
        char buf[64];                   \
        int n = 0;                      \
        PrintNumber(buf, Fmt, Cast, n); \
        InitFrom(buf, size_type(n));    \
    }
VH_NUMBER_CTOR(int, "%d", value)
VH_NUMBER_CTOR(unsigned int, "%u", value)
VH_NUMBER_CTOR(long, "%ld", value)
VH_NUMBER_CTOR(unsigned long, "%lu", value)
VH_NUMBER_CTOR(unsigned long long, "%llu", value)
VH_NUMBER_CTOR(float, "%f", double(value))
#undef VH_NUMBER_CTOR

String::~String() {
    Release();
}

void String::Release() {
    if (!IsInline()) StringAllocatorBase::base_deallocate(mpHeap, size_t(mCapacity) + 1);
    mCapacity = kInlineCapacity;
    mLength = 0;
    mInline[0] = 0;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        Release();
        new (this) String(static_cast<String&&>(other));
    }
    return *this;
}

String& String::operator=(const char* text) {
    return assign(text);
}

bool String::Grow(size_type needed) {
    if (needed <= mCapacity) return true;
    if (needed > kMaxLength) return false;
    const size_t wanted = std::min<size_t>(std::max<size_t>(needed, size_t(mCapacity) * 2), kMaxLength);
    const size_t block = BlockSizeFor(wanted);
    char* p = static_cast<char*>(StringAllocatorBase::base_allocate(block));
    if (!p) return false;
    std::memcpy(p, Buf(), size_t(mLength) + 1);
    const size_type length = mLength;
    Release();
    mpHeap = p;
    mCapacity = static_cast<size_type>(block - 1);
    mLength = length;
    return true;
}

void String::clear() {
    mLength = 0;
    Buf()[0] = 0;
}

void String::reserve(size_type capacity) {
    Grow(capacity);
}

void String::resize(size_type length, char c) {
    if (length <= mLength) {
        mLength = length;
        Buf()[length] = 0;
    } else {
        append(length - mLength, c);
    }
}

void String::swap(String& other) noexcept {
    String t(static_cast<String&&>(other));
    other = static_cast<String&&>(*this);
    *this = static_cast<String&&>(t);
}

void String::pop_back() {
    if (mLength) Buf()[--mLength] = 0;
}

String& String::assign(const char* text) {
    return assign(text ? text : "", text ? Clamp(std::strlen(text)) : 0);
}

String& String::assign(size_type count, char c) {
    clear();
    return append(count, c);
}

String& String::append(const char* text) {
    return append(text ? text : "", text ? Clamp(std::strlen(text)) : 0);
}

String& String::append(size_type count, char c) {
    return insert(mLength, count, c);
}

String& String::insert(size_type pos, size_type count, char c) {
    if (pos > mLength) pos = mLength;
    if (size_t(mLength) + count > kMaxLength || !Grow(mLength + count)) return *this;
    char* buf = Buf();
    std::memmove(buf + pos + count, buf + pos, size_t(mLength - pos) + 1);
    std::memset(buf + pos, c, count);
    mLength += count;
    return *this;
}

String& String::replace(size_type pos, size_type count, const char* text, size_type len) {
    if (!text) len = 0;
    if (pos > mLength) pos = mLength;
    count = std::min(count, size_type(mLength - pos));
    const size_t newLength = size_t(mLength) - count + len;
    if (newLength > kMaxLength) return *this;
    char* buf = Buf();
    const uintptr_t at = reinterpret_cast<uintptr_t>(text), from = reinterpret_cast<uintptr_t>(buf);
    if (len && at >= from && at <= from + mLength) {
        // The new text lies inside this string: work from a copy.
        String copy(text, len);
        if (copy.size() != len) return *this;
        return replace(pos, count, copy.data(), len);
    }
    if (newLength > mCapacity) {
        const size_t wanted =
            std::min<size_t>(std::max<size_t>(newLength, size_t(mCapacity) * 2), kMaxLength);
        const size_t block = BlockSizeFor(wanted);
        char* p = static_cast<char*>(StringAllocatorBase::base_allocate(block));
        if (!p) return *this;
        std::memcpy(p, buf, pos);
        if (len) std::memcpy(p + pos, text, len);
        std::memcpy(p + pos + len, buf + pos + count, size_t(mLength - pos - count));
        p[newLength] = 0;
        Release();
        mpHeap = p;
        mCapacity = static_cast<size_type>(block - 1);
    } else {
        std::memmove(buf + pos + len, buf + pos + count, size_t(mLength - pos - count));
        if (len) std::memcpy(buf + pos, text, len);
        buf[newLength] = 0;
    }
    mLength = static_cast<size_type>(newLength);
    return *this;
}

String String::substr(size_type pos, size_type count) const {
    if (pos > mLength) pos = mLength;
    return String(Buf() + pos, std::min(count, size_type(mLength - pos)));
}

// ---------------------------------------------------------------------------------------------------------
// Searching and comparison
// ---------------------------------------------------------------------------------------------------------

String::size_type String::find(std::string_view s, size_type pos) const {
    return ToSize(std::string_view(*this).find(s, pos));
}
String::size_type String::find(char c, size_type pos) const {
    return ToSize(std::string_view(*this).find(c, pos));
}
String::size_type String::rfind(std::string_view s, size_type pos) const {
    return ToSize(std::string_view(*this).rfind(s, pos == npos ? std::string_view::npos : pos));
}
String::size_type String::rfind(char c, size_type pos) const {
    return ToSize(std::string_view(*this).rfind(c, pos == npos ? std::string_view::npos : pos));
}
String::size_type String::find_first_of(std::string_view chars, size_type pos) const {
    return ToSize(std::string_view(*this).find_first_of(chars, pos));
}
String::size_type String::find_last_of(std::string_view chars, size_type pos) const {
    return ToSize(std::string_view(*this).find_last_of(chars, pos == npos ? std::string_view::npos : pos));
}
String::size_type String::find_first_not_of(std::string_view chars, size_type pos) const {
    return ToSize(std::string_view(*this).find_first_not_of(chars, pos));
}
String::size_type String::find_last_not_of(std::string_view chars, size_type pos) const {
    return ToSize(
        std::string_view(*this).find_last_not_of(chars, pos == npos ? std::string_view::npos : pos));
}

int String::compare(std::string_view other) const {
    const int c = std::string_view(*this).compare(other);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool String::IsEquivalentTo(std::string_view other) const {
    return mLength == other.size() && EqualFolded(Buf(), other.data(), mLength);
}

bool String::IsEquivalentTo_BackCompat_DoNotUse(std::string_view other) const {
    String a(*this), b(other);
    a.ToLower();
    b.ToLower();
    return a == b;
}

bool String::StartsWith(std::string_view s) const {
    return std::string_view(*this).substr(0, s.size()) == s;
}

bool String::EndsWith(std::string_view s) const {
    if (mLength == 0 || s.size() > mLength) return false;
    return std::string_view(*this).substr(mLength - s.size()) == s;
}

bool String::StartsWithCaseInsensitive(std::string_view s) const {
    return s.size() <= mLength && EqualFolded(Buf(), s.data(), s.size());
}

bool String::EndsWithCaseInsensitive(std::string_view s) const {
    return s.size() <= mLength && EqualFolded(Buf() + mLength - s.size(), s.data(), s.size());
}

bool String::HasSubstring(std::string_view s) const {
    return std::string_view(*this).find(s) != std::string_view::npos;
}

bool String::HasSubstringCaseInsensitive(std::string_view s) const {
    if (mLength == 0) return false;
    return FindFolded(*this, s) != std::string_view::npos;
}

bool String::HasSubstringCaseInsensitive_BackCompat_DoNotUse(std::string_view s) const {
    String a(*this), b(s);
    a.ToLower();
    b.ToLower();
    return a.HasSubstring(b);
}

String& String::ToLower() {
    char* p = Buf();
    for (size_type i = 0; i < mLength; ++i) p[i] = FoldLower(p[i]);
    return *this;
}

String& String::ToUpper() {
    char* p = Buf();
    for (size_type i = 0; i < mLength; ++i) p[i] = FoldUpper(p[i]);
    return *this;
}

uint32_t String::ComputeCRC(bool caseSensitive) const {
    if (mLength == 0) return 0;
    if (caseSensitive) return CRC32(0, Buf(), mLength);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(Buf());
    uint32_t r = 0xFFFFFFFFu;
    for (size_type i = 0; i < mLength; ++i) r = (r >> 8) ^ CRCTable[(r ^ CRCToLower[p[i]]) & 0xFF];
    return ~r;
}

// ---------------------------------------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------------------------------------

String String::Format(const char* fmt, ...) {
    if (!fmt || !Memory::ExistTempBuffer() || Memory::IsTempBufferLocked()) return EmptyString;
    // The rest of the temporary buffer, locked for the call.
    const int size = Memory::GetTempBufferSize();
    char* buf = static_cast<char*>(Memory::LockTempBuffer());
    if (!buf || size <= 0) {
        Memory::ReleaseTempBuffer();
        return EmptyString;
    }
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, size_t(size), fmt, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n > size - 1) n = size - 1;
    String result(buf, size_type(n));
    Memory::ReleaseTempBuffer();
    return result;
}

String String::BinToString(const void* data, uint32_t len) {
    static const char kDigits[] = "0123456789abcdef";
    String out;
    if (!data || len == 0 || size_t(len) * 2 > kMaxLength) return out;
    out.resize(len * 2);
    if (out.size() != len * 2) return String();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    char* o = out.data();
    for (uint32_t i = 0; i < len; ++i) {
        o[2 * i] = kDigits[p[i] >> 4];
        o[2 * i + 1] = kDigits[p[i] & 15];
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Joining
// ---------------------------------------------------------------------------------------------------------

String operator+(const String& a, const String& b) {
    String r;
    r.reserve(a.size() + b.size());
    return r.append(a).append(b);
}
String operator+(const String& a, const char* b) {
    String r(a);
    return r.append(b);
}
String operator+(const char* a, const String& b) {
    String r(a);
    return r.append(b);
}
String operator+(const String& a, char b) {
    String r(a);
    return r.append(1, b);
}
