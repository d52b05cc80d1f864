#include "resource/ResourceAddress.h"

#include <set>
#include <string_view>
#include <vector>

#include "foundation/threads/CriticalSection.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"

const ResourceAddress ResourceAddress::EmptyResourceAddress;
const ResourceAddressString ResourceAddressString::EmptyResourceAddress;

namespace {

constexpr const char* kSchemeWords[ResourceAddress::kNumKinds] = {
    "", "locator", "file", "http", "logical", "vhcache", "vharch", "bundle", "winexe", "ps3save", "memory",
};

// The interning table. Entries never move (node-based set) and are never erased while the table is live,
// so pointers to them are followed without the lock.
using AddressTable = std::set<ResourceAddress>;

// Usable from static initialisation on: the lock needs no start-up call and the table is made on first use.
CriticalSection sResourceAddressLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
AddressTable* sURLData = nullptr;
// Tables retired by Shutdown: their entries stay allocated for whoever still points at them.
std::vector<AddressTable*>* sRetiredTables = nullptr;

// The concrete location that holds a bare name, as its own address; false when no location holds it.
bool LocateHoldingLocation(const Symbol& name, ResourceAddress* locationAddress) {
    Ptr<ResourceConcreteLocation> holder = ResourceFinder::LocateResource(name);
    if (!holder) return false;
    *locationAddress = holder->GetResourceAddress();
    return true;
}

// The concrete location registered under a location name, as its own address; false when none is.
bool FindConcreteLocation(const Symbol& locationName, ResourceAddress* locationAddress) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(locationName);
    if (!location) return false;
    *locationAddress = location->GetResourceAddress();
    return true;
}

bool HasUnresolvedStep(const ResourceAddress& address) {
    for (const ResourceAddress* a = &address; a; a = a->mpParent)
        if (a->mKind == ResourceAddress::kLocator || a->mKind == ResourceAddress::kLogical) return true;
    return false;
}

std::string_view View(const String& s) {
    return std::string_view(s.data(), s.size());
}

String StripLeadingSlashes(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == '/') ++i;
    return String(text.substr(i));
}

}  // namespace

// ---- ResourceAddress -----------------------------------------------------------------------------------

bool operator<(const ResourceAddress& a, const ResourceAddress& b) {
    if (a.mKind != b.mKind) return a.mKind < b.mKind;
    if (a.mName.mCrc64 != b.mName.mCrc64) return a.mName.mCrc64 < b.mName.mCrc64;
    return std::less<const ResourceAddress*>()(a.mpParent, b.mpParent);
}

ResourceAddress::ResourceAddress(const ResourceAddressString& address)
    : mKind(address.mKind), mName(address.mName), mpParent(address.mpParent) {}

ResourceAddress::ResourceAddress(const String& text) : ResourceAddress(ResourceAddressString(text, kLocator)) {}

ResourceAddress::ResourceAddress(const char* text) : ResourceAddress(ResourceAddressString(text, kLocator)) {}

ResourceAddress::ResourceAddress(const String& text, int defaultKind)
    : ResourceAddress(ResourceAddressString(text, defaultKind)) {}

ResourceAddress::ResourceAddress(const char* text, int defaultKind)
    : ResourceAddress(ResourceAddressString(text, defaultKind)) {}

ResourceAddress& ResourceAddress::operator=(const ResourceAddressString& address) {
    return *this = ResourceAddress(address);
}

ResourceAddress& ResourceAddress::operator=(const String& text) {
    return *this = ResourceAddress(ResourceAddressString(text, kLocator));
}

const char* ResourceAddress::GetSchemeWord(int kind) {
    return (kind >= 0 && kind < kNumKinds) ? kSchemeWords[kind] : "";
}

bool ResourceAddress::IsFullyResolved() const {
    return !HasUnresolvedStep(*this);
}

bool ResourceAddress::IsParent() const {
    switch (mKind) {
    case kFile:
    case kWinExe:
    case kSaveData:
        return !mpParent && mName.mCrc64 != 0;
    case kArchive:
    case kBundle:
        return mpParent && mName.mCrc64 == 0;
    default:
        return false;
    }
}

ResourceAddress ResourceAddress::CreateResolvedAddress() const {
    if (!HasUnresolvedStep(*this)) return *this;
    if (mpParent) {
        ResourceAddress resolvedParent = mpParent->CreateResolvedAddress();
        if (!resolvedParent.IsUsable()) return ResourceAddress();
        const ResourceAddress* parent = InsertParent(resolvedParent);
        ResourceAddress result(mName, mKind == kLogical ? parent->mKind : mKind);
        result.mpParent = parent;
        return result;
    }
    ResourceAddress location;
    if (mKind == kLogical) {
        if (!FindConcreteLocation(mName, &location)) return ResourceAddress();
        return location;
    }
    if (mKind == kLocator) {
        if (!LocateHoldingLocation(mName, &location)) return ResourceAddress();
        ResourceAddress result(mName, location.mKind);
        result.mpParent = InsertParent(location);
        return result;
    }
    return ResourceAddress();
}

const ResourceAddress* ResourceAddress::GetLocationAddress() const {
    ResourceAddress resolved = CreateResolvedAddress();
    if (IsNameKind(resolved.mKind)) return &EmptyResourceAddress;
    const ResourceAddress* at = &resolved;
    while (at->mpParent && at->mName.mCrc64 != 0) at = at->mpParent;
    return InsertParent(*at);
}

ResourceAddress ResourceAddress::CreateChildAddress(const Symbol& name) const {
    if (!IsParent()) return ResourceAddress();
    ResourceAddress child(name, mKind);
    child.mpParent = InsertParent(*this);
    return child;
}

ResourceAddressString ResourceAddress::CreateChildAddressString(const String& name) const {
    if (!IsParent()) return ResourceAddressString::EmptyResourceAddress;
    ResourceAddressString child;
    child.mKind = mKind;
    child.mName = name;
    child.mpParent = InsertParent(*this);
    return child;
}

ResourceAddress ResourceAddress::CreateContainerAddress(int kind) const {
    if (!IsUsable()) return ResourceAddress();
    ResourceAddress container(Symbol(), kind);
    container.mpParent = InsertParent(*this);
    return container;
}

ResourceAddress ResourceAddress::Create(const String& text, int kind, bool resolve) {
    if (kind < 0 || kind >= kNumKinds) return ResourceAddress();
    ResourceAddress result;
    if (kind == kEmpty) {
        result = ResourceAddress(ResourceAddressString(text, kLocator));
    } else {
        String schemed(kSchemeWords[kind]);
        schemed += ':';
        schemed += text;
        result = ResourceAddress(ResourceAddressString(schemed, kLocator));
        if (result.mKind != kind) return ResourceAddress();
    }
    if (resolve && !(result == EmptyResourceAddress) && HasUnresolvedStep(result))
        result = result.CreateResolvedAddress();
    return result;
}

ResourceAddress ResourceAddress::FromDataName(const String& text) {
    std::string_view name = View(text);
    if (name.empty() || name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
        return ResourceAddress();
    if (!ResourceAddressString::IsLegalResourceName(text) || name == "." || name == "..") return ResourceAddress();
    return ResourceAddress(Symbol(text), kLocator);
}

String ResourceAddress::_AsStringImpl() const {
    if (mKind <= kEmpty || mKind >= kNumKinds) return String();
    if (IsNameKind(mKind) || !mpParent) {
        String text(kSchemeWords[mKind]);
        text += ':';
        text += mName._c_str_Impl();
        return text;
    }
    String text = mpParent->_AsStringImpl();
    int parentKind = mpParent->mKind;
    bool joinsDirectly = mKind == kFile || mKind == kHttp ||
                         (mKind == kLogical && (parentKind == kFile || parentKind == kHttp || parentKind == kLogical));
    if (!joinsDirectly) text += '!';
    text += mName._c_str_Impl();
    return text;
}

const ResourceAddress* ResourceAddress::InsertParent(const ResourceAddress& address) {
    CriticalSectionGuard guard(&sResourceAddressLock);
    if (!sURLData) sURLData = new AddressTable;
    return &*sURLData->insert(address).first;
}

void ResourceAddress::Initialize() {
    CriticalSectionGuard guard(&sResourceAddressLock);
    if (!sURLData) sURLData = new AddressTable;
}

void ResourceAddress::Shutdown() {
    CriticalSectionGuard guard(&sResourceAddressLock);
    if (!sURLData) return;
    // The cleared parents break the table's order, so the table is never searched again.
    for (const ResourceAddress& entry : *sURLData) const_cast<ResourceAddress&>(entry).mpParent = nullptr;
    if (!sRetiredTables) sRetiredTables = new std::vector<AddressTable*>;
    sRetiredTables->push_back(sURLData);
    sURLData = nullptr;
}

// ---- ResourceAddressString -----------------------------------------------------------------------------

ResourceAddressString::ResourceAddressString(const String& text) {
    Parse(text, ResourceAddress::kLocator);
}

ResourceAddressString::ResourceAddressString(const char* text) {
    Parse(String(text), ResourceAddress::kLocator);
}

ResourceAddressString::ResourceAddressString(const String& text, int defaultKind) {
    Parse(text, defaultKind);
}

ResourceAddressString::ResourceAddressString(const char* text, int defaultKind) {
    Parse(String(text), defaultKind);
}

ResourceAddressString& ResourceAddressString::operator=(const String& text) {
    ResourceAddressString parsed(text);
    return *this = parsed;
}

bool operator<(const ResourceAddressString& a, const ResourceAddressString& b) {
    if (a.mKind != b.mKind) return a.mKind < b.mKind;
    uint64_t nameA = Symbol(a.mName).mCrc64;
    uint64_t nameB = Symbol(b.mName).mCrc64;
    if (nameA != nameB) return nameA < nameB;
    return std::less<const ResourceAddress*>()(a.mpParent, b.mpParent);
}

const String& ResourceAddressString::GetResource() const {
    return (ResourceAddress::IsNameKind(mKind) || mpParent) ? mName : String::EmptyString;
}

bool ResourceAddressString::IsLegalResourceName(const String& name) {
    return View(name).find_first_of("!*/<>?") == std::string_view::npos;
}

bool ResourceAddressString::IsLegalPathName(const String& path) {
    return View(path).find("//") == std::string_view::npos;
}

String ResourceAddressString::FixUnixPath(const String& path) {
    std::string_view in = View(path);
    String out("///");
    size_t i = 0;
    while (i < in.size()) {
        while (i < in.size() && in[i] == '/') ++i;
        size_t end = in.find('/', i);
        if (end == std::string_view::npos) end = in.size();
        if (end > i) {
            out.append(in.substr(i, end - i));
            if (end < in.size()) out += '/';
        }
        i = end;
    }
    return out;
}

namespace {

// Splits a text at its last "/": the folder part keeps the "/", the name is what follows it.
void SplitAtLastSlash(std::string_view text, String* folder, String* name) {
    size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) {
        *folder = String();
        *name = String(text);
        return;
    }
    *folder = String(text.substr(0, slash + 1));
    *name = String(text.substr(slash + 1));
}

// The name of a child inside a container, from the text after a "!", and the text left after it.
void SplitChildName(std::string_view text, String* name, String* rest) {
    size_t bang = text.find('!');
    if (bang == std::string_view::npos) {
        *name = String(text);
        *rest = String();
    } else if (bang == 0) {
        *name = String();
        *rest = String();
    } else {
        *name = String(text.substr(0, bang));
        *rest = String(text.substr(bang + 1));
    }
}

const ResourceAddress* InternRoot(int kind, const String& name) {
    return ResourceAddress::InsertParent(ResourceAddress(Symbol(name), kind));
}

}  // namespace

void ResourceAddressString::ParseFixupUnixPath(const String& path) {
    if (path.EndsWith("/")) {
        mKind = ResourceAddress::kFile;
        mName = FixUnixPath(path);
        InternRoot(mKind, mName);
        return;
    }
    String folder, name;
    SplitAtLastSlash(View(path), &folder, &name);
    if (!IsLegalResourceName(name)) return;
    mKind = ResourceAddress::kFile;
    mName = name;
    mpParent = InternRoot(ResourceAddress::kFile, FixUnixPath(folder));
}

void ResourceAddressString::ParseFixupWindowsPath(const String& path) {
    std::string_view text = View(path);
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view volume = text.substr(0, colon);
    String prefix("//");
    if (volume.find('/') != std::string_view::npos) {
        size_t start = volume.find_first_not_of('/');
        std::string_view rest = start == std::string_view::npos ? std::string_view() : volume.substr(start);
        size_t slash = rest.find('/');
        if (slash != std::string_view::npos) {
            // Host and share: exactly one "/" between two non-empty parts.
            if (slash + 1 == rest.size() || rest[slash + 1] == '/') return;
            prefix.append(rest);
        } else {
            prefix += '/';
            prefix.append(rest);
        }
    } else {
        prefix += '/';
        prefix.append(volume);
    }
    prefix += ':';
    std::string_view tail = text.substr(colon + 1);
    if (!tail.empty() && tail.back() == '/') {
        mKind = ResourceAddress::kFile;
        mName = prefix;
        mName.append(tail);
        InternRoot(mKind, mName);
        return;
    }
    String folder, name;
    SplitAtLastSlash(tail, &folder, &name);
    if (!IsLegalResourceName(name) || !IsLegalPathName(folder)) return;
    String root = prefix;
    root += folder;
    mKind = ResourceAddress::kFile;
    mName = name;
    mpParent = InternRoot(ResourceAddress::kFile, root);
}

void ResourceAddressString::ParseFixupLocalPath(const String& path) {
    std::string_view text = View(path);
    size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        if (colon > 0 && colon + 1 < text.size() && text[colon + 1] == '/') ParseFixupWindowsPath(path);
        return;
    }
    // A relative path is not a file address.
    if (!text.empty() && text[0] == '/') ParseFixupUnixPath(path);
}

void ResourceAddressString::ParseFixupLogicalPath(const String& path) {
    String text = StripLeadingSlashes(View(path));
    std::string_view view = View(text);
    if (view.empty()) return;
    size_t firstSlash = view.find('/');
    if (firstSlash == std::string_view::npos || view.size() < 4 || view[0] != '<' || firstSlash == 0 ||
        view[firstSlash - 1] != '>')
        return;
    if (view.back() == '/') {
        mKind = ResourceAddress::kLogical;
        mName = text;
        InternRoot(mKind, mName);
        return;
    }
    String folder, name;
    SplitAtLastSlash(view, &folder, &name);
    if (!IsLegalResourceName(name) || !IsLegalPathName(folder)) return;
    mKind = ResourceAddress::kLogical;
    mName = name;
    mpParent = InternRoot(ResourceAddress::kLogical, folder);
}

void ResourceAddressString::ParseFixupRemotePath(const String& path) {
    if (path.size() > 2 && path.StartsWith("//")) {
        mKind = ResourceAddress::kHttp;
        mName = path;
    }
}

String ResourceAddressString::Parse(const String& input, int defaultKind) {
    *this = ResourceAddressString();
    if (input.empty()) return String();

    std::string_view original = View(input);
    size_t bang = original.find('!');
    size_t colon = original.find(':');
    if (colon != std::string_view::npos && bang != std::string_view::npos && colon > bang)
        colon = std::string_view::npos;  // a ":" after the first "!" belongs to the inner part

    if (bang == std::string_view::npos && colon == std::string_view::npos && original[0] != '/' &&
        original[0] != '\\') {
        mKind = defaultKind;
        mName = input;
        return String();
    }

    String text = input;
    for (char& c : text)
        if (c == '\\') c = '/';
    std::string_view whole = View(text);
    std::string_view head = bang == std::string_view::npos ? whole : whole.substr(0, bang);
    String rest = bang == std::string_view::npos ? String() : String(whole.substr(bang + 1));

    if (colon == std::string_view::npos) {
        String headText(head);
        if (!head.empty() && head[0] == '/') {
            ParseFixupUnixPath(headText);
        } else if (IsLegalResourceName(headText)) {
            mKind = defaultKind;
            mName = headText;
        }
        return rest;
    }
    if (colon == 0 || colon + 1 == head.size()) return rest;

    std::string_view scheme = head.substr(0, colon);
    String afterColon(head.substr(colon + 1));
    int kind = 0;
    for (int k = 1; k < ResourceAddress::kNumKinds; ++k)
        if (scheme == kSchemeWords[k]) kind = k;

    if (kind == 0) {
        if (whole[colon + 1] == '/') {
            ParseFixupWindowsPath(text);
        } else if (defaultKind != 0) {
            mKind = defaultKind;
            mName = String(head);
        }
        return rest;
    }

    switch (kind) {
    case ResourceAddress::kLocator:
    case ResourceAddress::kCache:
    case ResourceAddress::kSaveData:
    case ResourceAddress::kMemory: {
        String name = StripLeadingSlashes(View(afterColon));
        if (IsLegalResourceName(name)) {
            mKind = kind;
            mName = name;
        }
        return rest;
    }
    case ResourceAddress::kFile:
        ParseFixupLocalPath(afterColon);
        return rest;
    case ResourceAddress::kHttp:
        ParseFixupRemotePath(afterColon);
        return rest;
    case ResourceAddress::kLogical:
        ParseFixupLogicalPath(afterColon);
        return rest;
    case ResourceAddress::kWinExe: {
        if (rest.empty()) {
            mKind = kind;
            mName = afterColon;
            return rest;
        }
        const ResourceAddress* root = InternRoot(kind, afterColon);
        String name, remainder;
        SplitChildName(View(rest), &name, &remainder);
        mKind = kind;
        mName = name;
        mpParent = root;
        return remainder;
    }
    default: {  // archives and bundles: the container's own address comes first
        ResourceAddressString inner;
        String innerRest = inner.Parse(String(whole.substr(colon + 1)), ResourceAddress::kLocator);
        if (inner.mKind == ResourceAddress::kEmpty) return String();
        const ResourceAddress* containerFile = ResourceAddress::InsertParent(ResourceAddress(inner));
        if (innerRest.empty()) {
            mKind = kind;
            mpParent = containerFile;
            return String();
        }
        String name, remainder;
        SplitChildName(View(innerRest), &name, &remainder);
        ResourceAddress container(Symbol(), kind);
        container.mpParent = containerFile;
        mKind = kind;
        mName = name;
        mpParent = ResourceAddress::InsertParent(container);
        return remainder;
    }
    }
}

int tokenize(const String& text, const char* separators, String* pieces, int maxPieces) {
    std::string_view view = View(text);
    std::string_view seps = separators ? std::string_view(separators) : std::string_view();
    int count = 0;
    size_t i = 0;
    while (i < view.size()) {
        size_t start = view.find_first_not_of(seps, i);
        if (start == std::string_view::npos) break;
        size_t end = view.find_first_of(seps, start);
        if (end == std::string_view::npos) end = view.size();
        if (count < maxPieces && pieces) pieces[count] = String(view.substr(start, end - start));
        ++count;
        i = end;
    }
    return count;
}
