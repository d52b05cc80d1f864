// Parses arbitrary text as a resource address with several default kinds. Every result must be a
// well-formed address: a kind of 0 to 10, a parent chain of interned entries that ends, a text form, and
// a bare-name reading that is either refused or a kind-1 name without parent.
#include "resource/address/ResourceAddress.h"

#include <cstdint>
#include <cstdlib>

namespace {

void CheckParsed(const ResourceAddressString& parsed) {
    if (parsed.mKind < 0 || parsed.mKind >= ResourceAddress::kNumKinds) std::abort();
    int depth = 0;
    for (const ResourceAddress* at = parsed.mpParent; at; at = at->mpParent) {
        if (at->mKind <= 0 || at->mKind >= ResourceAddress::kNumKinds || ++depth > 1000) std::abort();
        if (ResourceAddress::InsertParent(*at) != at) std::abort();
    }
    const ResourceAddress hashed(parsed);
    if (hashed.mName != Symbol(parsed.mName) || hashed.mpParent != parsed.mpParent) std::abort();
    (void)hashed._AsStringImpl();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const String text(reinterpret_cast<const char*>(data), static_cast<String::size_type>(size));
    for (int defaultKind : {0, 1, 5}) {
        ResourceAddressString parsed;
        (void)parsed.Parse(text, defaultKind);
        CheckParsed(parsed);
    }
    const ResourceAddress bare = ResourceAddress::FromDataName(text);
    if (bare.mpParent || (bare.mKind != 0 && bare.mKind != ResourceAddress::kLocator)) std::abort();
    for (int kind = 0; kind < ResourceAddress::kNumKinds; ++kind) {
        const ResourceAddress created = ResourceAddress::Create(text, kind, false);
        if (kind != 0 && created.mKind != 0 && created.mKind != kind) std::abort();
    }
    return 0;
}
