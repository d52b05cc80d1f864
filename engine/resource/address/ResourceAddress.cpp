#include "resource/address/ResourceAddress.h"

#include <set>
#include <string_view>
#include <vector>

#include "foundation/memory/StaticOrder.h"
#include "foundation/threads/CriticalSection.h"

VH_STATIC_GROUP(4) constinit const ResourceAddress ResourceAddress::EmptyResourceAddress;
VH_STATIC_GROUP(4) constinit const ResourceAddressString ResourceAddressString::EmptyResourceAddress;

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

// The resource system's lookups (see SetHoldingLocationLookup); constant-initialised, so a lookup installed
// during another file's static initialisation is never overwritten.
constinit ResourceAddress::LocationLookup spHoldingLocationLookup = nullptr;
constinit ResourceAddress::LocationLookup spRegisteredLocationLookup = nullptr;

bool LocateHoldingLocation(const Symbol& name, ResourceAddress* locationAddress) {
    return spHoldingLocationLookup != nullptr && spHoldingLocationLookup(name, locationAddress);
}

bool FindConcreteLocation(const Symbol& locationName, ResourceAddress* locationAddress) {
    return spRegisteredLocationLookup != nullptr && spRegisteredLocationLookup(locationName, locationAddress);
}

bool HasUnresolvedStep(const ResourceAddress& address) {
    for (const ResourceAddress* a = &address; a; a = a->mpParent)
        if (a->mKind == ResourceAddress::kLocator || a->mKind == ResourceAddress::kLogical) return true;
    return false;
}

std::string_view View(const String& s) {
    return std::string_view(s.data(), s.size());
}

}  // namespace

void ResourceAddress::SetHoldingLocationLookup(LocationLookup lookup) {
    spHoldingLocationLookup = lookup;
}

void ResourceAddress::SetRegisteredLocationLookup(LocationLookup lookup) {
    spRegisteredLocationLookup = lookup;
}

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

namespace {

using View_t = std::string_view;
constexpr size_t kNone = std::string_view::npos;

bool IsLegalName(View_t name) {
    return name.find_first_of("!*/<>?") == kNone;
}

bool IsLegalPath(View_t path) {
    return path.find("//") == kNone;
}

View_t WithoutLeadingSlashes(View_t text) {
    size_t i = text.find_first_not_of('/');
    return i == kNone ? View_t() : text.substr(i);
}

// The symbol of a text given as a view: the same value Symbol(String) gives.
Symbol SymbolOf(View_t text) {
    char small[256];
    if (text.size() < sizeof small) {
        text.copy(small, text.size());
        small[text.size()] = 0;
        return Symbol(small);
    }
    return Symbol(String(text));
}

const ResourceAddress* InternRoot(int kind, View_t name) {
    return ResourceAddress::InsertParent(ResourceAddress(SymbolOf(name), kind));
}

void AppendCanonicalUnixPath(String& out, View_t in) {
    out.append("///");
    size_t i = 0;
    while (i < in.size()) {
        while (i < in.size() && in[i] == '/') ++i;
        size_t end = in.find('/', i);
        if (end == kNone) end = in.size();
        if (end > i) {
            out.append(in.substr(i, end - i));
            if (end < in.size()) out += '/';
        }
        i = end;
    }
}

// The parse steps on views. Each leaves the address empty when the text breaks its rule.
struct Parser {
    ResourceAddressString& a;

    void Set(int kind, View_t name, const ResourceAddress* parent) {
        a.mKind = kind;
        a.mName.assign(name.data(), static_cast<String::size_type>(name.size()));
        a.mpParent = parent;
    }

    void UnixPath(View_t path) {
        String canonical;
        if (!path.empty() && path.back() == '/') {
            AppendCanonicalUnixPath(canonical, path);
            InternRoot(ResourceAddress::kFile, canonical);
            a.mKind = ResourceAddress::kFile;
            a.mName = canonical;
            a.mpParent = nullptr;
            return;
        }
        size_t slash = path.rfind('/');
        View_t name = slash == kNone ? path : path.substr(slash + 1);
        View_t folder = slash == kNone ? View_t() : path.substr(0, slash + 1);
        if (!IsLegalName(name)) return;
        AppendCanonicalUnixPath(canonical, folder);
        Set(ResourceAddress::kFile, name, InternRoot(ResourceAddress::kFile, canonical));
    }

    void WindowsPath(View_t path) {
        size_t colon = path.find(':');
        if (colon == kNone) return;
        View_t volume = path.substr(0, colon);
        String prefix("//");
        if (volume.find('/') != kNone) {
            View_t rest = WithoutLeadingSlashes(volume);
            size_t slash = rest.find('/');
            if (slash != kNone) {
                // Host and share: exactly one "/" between two non-empty parts.
                if (slash + 1 == rest.size() || rest[slash + 1] == '/') return;
            } else {
                prefix += '/';
            }
            prefix.append(rest);
        } else {
            prefix += '/';
            prefix.append(volume);
        }
        prefix += ':';
        View_t tail = path.substr(colon + 1);
        if (!tail.empty() && tail.back() == '/') {
            prefix.append(tail);
            InternRoot(ResourceAddress::kFile, prefix);
            a.mKind = ResourceAddress::kFile;
            a.mName = prefix;
            a.mpParent = nullptr;
            return;
        }
        size_t slash = tail.rfind('/');
        View_t name = slash == kNone ? tail : tail.substr(slash + 1);
        View_t folder = slash == kNone ? View_t() : tail.substr(0, slash + 1);
        if (!IsLegalName(name) || !IsLegalPath(folder)) return;
        prefix.append(folder);
        Set(ResourceAddress::kFile, name, InternRoot(ResourceAddress::kFile, prefix));
    }

    void LocalPath(View_t path) {
        size_t colon = path.find(':');
        if (colon != kNone) {
            if (colon > 0 && colon + 1 < path.size() && path[colon + 1] == '/') WindowsPath(path);
            return;
        }
        // A relative path is not a file address.
        if (!path.empty() && path[0] == '/') UnixPath(path);
    }

    void LogicalPath(View_t path) {
        View_t text = WithoutLeadingSlashes(path);
        if (text.empty()) return;
        size_t firstSlash = text.find('/');
        if (firstSlash == kNone || text.size() < 4 || text[0] != '<' || firstSlash == 0 ||
            text[firstSlash - 1] != '>')
            return;
        if (text.back() == '/') {
            InternRoot(ResourceAddress::kLogical, text);
            Set(ResourceAddress::kLogical, text, nullptr);
            return;
        }
        size_t slash = text.rfind('/');
        View_t name = text.substr(slash + 1);
        View_t folder = text.substr(0, slash + 1);
        if (!IsLegalName(name) || !IsLegalPath(folder)) return;
        Set(ResourceAddress::kLogical, name, InternRoot(ResourceAddress::kLogical, folder));
    }

    void RemotePath(View_t path) {
        if (path.size() > 2 && path.substr(0, 2) == "//") Set(ResourceAddress::kHttp, path, nullptr);
    }

    // The name of a child inside a container, from the text after a "!"; returns the text left after it.
    static View_t SplitChildName(View_t text, View_t* name) {
        size_t bang = text.find('!');
        if (bang == kNone) {
            *name = text;
            return View_t();
        }
        *name = bang == 0 ? View_t() : text.substr(0, bang);
        return bang == 0 ? View_t() : text.substr(bang + 1);
    }

    // The grammar on a text without backslashes; returns the remainder.
    View_t Parse(View_t text, int defaultKind) {
        size_t bang = text.find('!');
        size_t colon = text.find(':');
        if (colon != kNone && bang != kNone && colon > bang) colon = kNone;  // belongs to the inner part
        View_t head = bang == kNone ? text : text.substr(0, bang);
        View_t rest = bang == kNone ? View_t() : text.substr(bang + 1);

        if (colon == kNone) {
            if (!head.empty() && head[0] == '/') UnixPath(head);
            else if (IsLegalName(head)) Set(defaultKind, head, nullptr);
            return rest;
        }
        if (colon == 0 || colon + 1 == head.size()) return rest;

        View_t scheme = head.substr(0, colon);
        View_t afterColon = head.substr(colon + 1);
        int kind = 0;
        for (int k = 1; k < ResourceAddress::kNumKinds && kind == 0; ++k)
            if (scheme == kSchemeWords[k]) kind = k;

        switch (kind) {
        case 0:
            if (text[colon + 1] == '/') WindowsPath(text);
            else if (defaultKind != 0) Set(defaultKind, head, nullptr);
            return rest;
        case ResourceAddress::kLocator:
        case ResourceAddress::kCache:
        case ResourceAddress::kSaveData:
        case ResourceAddress::kMemory: {
            View_t name = WithoutLeadingSlashes(afterColon);
            if (IsLegalName(name)) Set(kind, name, nullptr);
            return rest;
        }
        case ResourceAddress::kFile:
            LocalPath(afterColon);
            return rest;
        case ResourceAddress::kHttp:
            RemotePath(afterColon);
            return rest;
        case ResourceAddress::kLogical:
            LogicalPath(afterColon);
            return rest;
        case ResourceAddress::kWinExe: {
            if (rest.empty()) {
                Set(kind, afterColon, nullptr);
                return rest;
            }
            const ResourceAddress* root = InternRoot(kind, afterColon);
            View_t name;
            View_t remainder = SplitChildName(rest, &name);
            Set(kind, name, root);
            return remainder;
        }
        default: {  // archives and bundles: the container's own address comes first
            ResourceAddressString inner;
            View_t innerRest = Parser{inner}.Parse(text.substr(colon + 1), ResourceAddress::kLocator);
            if (inner.mKind == ResourceAddress::kEmpty) return View_t();
            const ResourceAddress* containerFile = ResourceAddress::InsertParent(ResourceAddress(inner));
            if (innerRest.empty()) {
                Set(kind, View_t(), containerFile);
                return View_t();
            }
            View_t name;
            View_t remainder = SplitChildName(innerRest, &name);
            ResourceAddress container(Symbol(), kind);
            container.mpParent = containerFile;
            Set(kind, name, ResourceAddress::InsertParent(container));
            return remainder;
        }
        }
    }
};

}  // namespace

bool ResourceAddressString::IsLegalResourceName(const String& name) {
    return IsLegalName(View(name));
}

bool ResourceAddressString::IsLegalPathName(const String& path) {
    return IsLegalPath(View(path));
}

String ResourceAddressString::FixUnixPath(const String& path) {
    String out;
    AppendCanonicalUnixPath(out, View(path));
    return out;
}

void ResourceAddressString::ParseFixupUnixPath(const String& path) {
    Parser{*this}.UnixPath(View(path));
}

void ResourceAddressString::ParseFixupWindowsPath(const String& path) {
    Parser{*this}.WindowsPath(View(path));
}

void ResourceAddressString::ParseFixupLocalPath(const String& path) {
    Parser{*this}.LocalPath(View(path));
}

void ResourceAddressString::ParseFixupLogicalPath(const String& path) {
    Parser{*this}.LogicalPath(View(path));
}

void ResourceAddressString::ParseFixupRemotePath(const String& path) {
    Parser{*this}.RemotePath(View(path));
}

String ResourceAddressString::Parse(const String& input, int defaultKind) {
    mKind = ResourceAddress::kEmpty;
    mName.clear();
    mpParent = nullptr;
    View_t text = View(input);
    if (text.empty()) return String();
    if (text.find_first_of("!:") == kNone && text[0] != '/' && text[0] != '\\') {
        mKind = defaultKind;
        mName = input;
        return String();
    }
    if (text.find('\\') == kNone) return String(Parser{*this}.Parse(text, defaultKind));
    String forward = input;
    forward.BackSlashesToForward();
    return String(Parser{*this}.Parse(View(forward), defaultKind));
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
