#include "foundation/text/Symbol.h"

#include <cstdio>
#include <cstring>

#include "foundation/text/String.h"
#include "foundation/threads/Thread.h"

constinit const Symbol Symbol::EmptySymbol;

namespace {

// The 45 characters a damaged name may be repaired with, in the order they are tried.
constexpr char kRecoverAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789.:-_/\\?()";
constexpr int kRecoverAlphabetSize = sizeof kRecoverAlphabet - 1;
static_assert(kRecoverAlphabetSize == 45);

bool InRecoverAlphabet(char c) {
    if (c == 0) return true;
    for (int i = 0; i < kRecoverAlphabetSize; ++i)
        if (kRecoverAlphabet[i] == c) return true;
    return false;
}

constexpr int kDecimalSlot = 21;  // 20 digits and a NUL

}  // namespace

Symbol::Symbol(const String& s) : mCrc64(CRC64_CaseInsensitive(0, s.c_str())) {}

void Symbol::SetToolString(const String& s) {
    mCrc64 = CRC64_CaseInsensitive(0, s.c_str());
}

const char* Symbol::_c_str_Impl() const {
    char* slot = nullptr;
    if (ThreadLocalStorage* storage = Thread::GetLocalStorage())
        slot = storage->TakeScratchText(kDecimalSlot);
    if (!slot) {
        // A thread without engine storage (all spare blocks taken) still gets a text of its own.
        thread_local char fallback[kDecimalSlot];
        slot = fallback;
    }
    std::snprintf(slot, kDecimalSlot, "%llu", static_cast<unsigned long long>(mCrc64));
    return slot;
}

void Symbol::LoadSymbolMap(const String&) {}
void Symbol::SaveSymbolMap(const String&) {}
void Symbol::SaveSymbolMapHumanReadable(const String&) {}

bool Symbol::RecoverSymbolString(uint64_t crc, String& text) {
    String work(text);
    for (char& c : work) c = static_cast<char>(CRCToLower[static_cast<uint8_t>(c)]);
    char* buf = work.data();
    // The hash stops at the first NUL; positions behind it cannot change the result.
    const String::size_type length = static_cast<String::size_type>(std::strlen(buf));
    for (String::size_type pos = 0; pos < length; ++pos) {
        if (InRecoverAlphabet(buf[pos])) continue;
        const char saved = buf[pos];
        // The text before the damaged position hashes the same for every candidate.
        const uint64_t prefix = CRC64(0, buf, pos);
        for (int i = 0; i < kRecoverAlphabetSize; ++i) {
            buf[pos] = kRecoverAlphabet[i];
            if (CRC64(prefix, buf + pos) == crc) {
                text = work;
                return true;
            }
        }
        buf[pos] = saved;
    }
    return false;
}

void SymbolToString(const Symbol&, String* out) {
    if (out) out->clear();
}

void SymbolFromString(Symbol& symbol, const String* text) {
    symbol = text ? Symbol(*text) : Symbol();
}
