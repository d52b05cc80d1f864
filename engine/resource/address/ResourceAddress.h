#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class ResourceAddressString;

// The value that names every resource and every place that holds resources: a kind, the resource name as a
// Symbol, and a pointer to the address of the containing location. Parent addresses live in one process-wide
// interning table, so each distinct location address exists once and two addresses are equal exactly when
// their kinds, names and parent pointers are equal. Addresses are small values: copy and compare them freely
// on any thread.
//
// Kinds (scheme words of the text form in brackets):
//   0 empty, 1 bare name still to be found ("locator"), 2 local folder or file ("file"), 3 remote path
//   ("http"), 4 named location or a resource in it ("logical"), 5 object held only by the object cache
//   ("vhcache"), 6 archive location or entry ("vharch"), 7 bundle location or resource ("bundle"),
//   8 executable holding resources ("winexe"), 9 save-data location ("ps3save"), 10 memory stream ("memory").
//
// Names that come from data, preferences, scripts or the network become addresses only through
// FromDataName (a bare name); only engine code builds addresses with a scheme.
class ResourceAddress {
public:
    // The stored type name (no reflected members are registered yet).
    static constexpr char kMetaTypeName[] = "ResourceAddress";

    enum Kind : int {
        kEmpty = 0,
        kLocator = 1,
        kFile = 2,
        kHttp = 3,
        kLogical = 4,
        kCache = 5,
        kArchive = 6,
        kBundle = 7,
        kWinExe = 8,
        kSaveData = 9,
        kMemory = 10,
    };
    static constexpr int kNumKinds = 11;

    int mKind = kEmpty;
    Symbol mName;
    // An entry of the interning table or null; never owned.
    const ResourceAddress* mpParent = nullptr;

    // The empty address, returned by reference where an operation has no address to give.
    static const ResourceAddress EmptyResourceAddress;

    constexpr ResourceAddress() = default;
    // Kind 1: a bare name for the resource finder.
    ResourceAddress(const Symbol& name) : mKind(kLocator), mName(name) {}
    // The given kind and name, no parent (kind 5 for cache-only objects, 10 for memory streams).
    ResourceAddress(const Symbol& name, int kind) : mKind(kind), mName(name) {}
    // Same kind and parent; the name is the symbol of the text name.
    ResourceAddress(const ResourceAddressString& address);
    // Parse the text (default kind 1, or the given one); a text that breaks the grammar gives the empty address.
    ResourceAddress(const String& text);
    ResourceAddress(const char* text);
    ResourceAddress(const String& text, int defaultKind);
    ResourceAddress(const char* text, int defaultKind);

    ResourceAddress(const ResourceAddress&) = default;
    ResourceAddress& operator=(const ResourceAddress&) = default;
    ResourceAddress& operator=(const ResourceAddressString& address);
    ResourceAddress& operator=(const String& text);

    void clear() { *this = ResourceAddress(); }

    // True when kind, name and parent pointer are all equal.
    friend bool operator==(const ResourceAddress& a, const ResourceAddress& b) {
        return a.mKind == b.mKind && a.mName == b.mName && a.mpParent == b.mpParent;
    }
    // Kind (signed), then the name as an unsigned number, then the parent pointer: the interning order.
    friend bool operator<(const ResourceAddress& a, const ResourceAddress& b);

    // Kinds whose name is always a resource name: 0, 1, 5, 9 and 10.
    static bool IsNameKind(int kind) {
        return kind == kEmpty || kind == kLocator || kind == kCache || kind == kSaveData || kind == kMemory;
    }
    // The scheme word of a kind; the empty text for 0 and for kinds outside 0-10.
    static const char* GetSchemeWord(int kind);

    // A kind other than 0, and a name or a parent.
    bool IsUsable() const { return mKind != kEmpty && (mName.mCrc64 != 0 || mpParent); }
    bool IsEmpty() const { return mKind == kEmpty; }
    // The name when the kind is a name kind or a parent is set; otherwise the empty symbol (a root's path is
    // not a resource name).
    Symbol GetResource() const { return (IsNameKind(mKind) || mpParent) ? mName : Symbol(); }
    // False when this address or any address up its parent chain has kind 1 or 4.
    bool IsFullyResolved() const;
    // A root location address: kind 2, 8 or 9 without parent and with a name, or kind 6 or 7 with a parent
    // and an empty name. Only roots have children.
    bool IsParent() const;

    // This address with its kind-1 and kind-4 steps replaced by the concrete locations that hold them
    // (through the resource finder and the concrete-location registry); the empty address when that fails.
    ResourceAddress CreateResolvedAddress() const;

    // The two lookups resolution needs from the resource system, which sits above the streams and so above
    // this folder: the address of the concrete location that holds a bare name (the resource finder), and
    // the address of the concrete location registered under a location name. Each is installed by the code
    // that answers it, during static initialisation of its own file (ResourceFinder.cpp,
    // ResourceConcreteLocation.cpp), so it is present in every program that has that code; without it
    // that step does not resolve. A lookup answers false when nothing matches.
    using LocationLookup = bool (*)(const Symbol& name, ResourceAddress* locationAddress);
    static void SetHoldingLocationLookup(LocationLookup lookup);
    static void SetRegisteredLocationLookup(LocationLookup lookup);
    // The interned address of the location that holds the resource: the folder root of a file, the archive's
    // location of an entry, a root itself. EmptyResourceAddress for name kinds and for addresses that do
    // not resolve.
    const ResourceAddress* GetLocationAddress() const;
    // For a root: {own kind, name, parent = this address interned}; otherwise the empty address.
    ResourceAddress CreateChildAddress(const Symbol& name) const;
    ResourceAddressString CreateChildAddressString(const String& name) const;
    // For a usable address: {kind, empty name, parent = this address interned}; otherwise the empty address.
    // Archive locations use kind 6 on the archive file's address, bundle locations kind 7.
    ResourceAddress CreateContainerAddress(int kind) const;

    // An address of the requested kind from a name: kind 0 parses the text as it is (default kind 1); kinds
    // 1-10 parse the kind's scheme word, ":" and the text and keep the result only when it has that kind.
    // With resolve, a result that still holds kind-1 or kind-4 steps is resolved. Kinds outside 0-10, and
    // texts that do not give the kind, give the empty address.
    static ResourceAddress Create(const String& text, int kind, bool resolve);
    // A name from outside the engine (data, preferences, scripts, the network): always a bare name (kind 1),
    // never a scheme or a path. Empty unless the text is a non-empty legal resource name without ":", a
    // backslash or a NUL, and other than "." and "..".
    static ResourceAddress FromDataName(const String& text);

    // The text form, for diagnostics: the name appears as the decimal value of its symbol, so the text does
    // not parse back to the same address.
    String _AsStringImpl() const;

    // Interns the address and returns the table entry, which stays valid for the rest of the run.
    static const ResourceAddress* InsertParent(const ResourceAddress& address);

    // The interning table is usable from static initialisation on; Initialize opens a fresh table after a
    // Shutdown. Shutdown clears the parent pointer of every entry and retires the table: its entries stay
    // allocated, and nothing interned before it is found again.
    static void Initialize();
    static void Shutdown();
};

// The same address with its name held as text. Parsing of address texts lives here.
class ResourceAddressString {
public:
    int mKind = ResourceAddress::kEmpty;
    String mName;
    // An entry of the interning table or null; never owned.
    const ResourceAddress* mpParent = nullptr;

    static const ResourceAddressString EmptyResourceAddress;

    ResourceAddressString() = default;
    // Parse the text with default kind 1 (or the given one); a null pointer counts as the empty text.
    explicit ResourceAddressString(const String& text);
    explicit ResourceAddressString(const char* text);
    ResourceAddressString(const String& text, int defaultKind);
    ResourceAddressString(const char* text, int defaultKind);
    ResourceAddressString(const ResourceAddressString&) = default;
    ResourceAddressString& operator=(const ResourceAddressString&) = default;
    // Replaces the whole value as construction from the text does.
    ResourceAddressString& operator=(const String& text);

    void clear() { *this = ResourceAddressString(); }

    // Kind equal, names equal byte for byte (case matters), parents equal.
    friend bool operator==(const ResourceAddressString& a, const ResourceAddressString& b) {
        return a.mKind == b.mKind && a.mpParent == b.mpParent && a.mName == b.mName;
    }
    // Kind, then the symbol of the name, then the parent pointer: names differing only in case are unordered.
    friend bool operator<(const ResourceAddressString& a, const ResourceAddressString& b);

    // The name when the kind is a name kind or a parent is set; otherwise the empty text.
    const String& GetResource() const;
    const ResourceAddress* GetLocationAddress() const { return ResourceAddress(*this).GetLocationAddress(); }
    String _AsStringImpl() const { return ResourceAddress(*this)._AsStringImpl(); }

    // Parses text into this address (which starts over empty) with the given default kind; returns the text
    // after the part the address consumed ("!" chains of containers). A text that breaks the grammar leaves
    // the address empty.
    String Parse(const String& text, int defaultKind);

    // The steps of Parse per location type.
    void ParseFixupUnixPath(const String& path);
    void ParseFixupWindowsPath(const String& path);
    void ParseFixupLocalPath(const String& path);
    void ParseFixupLogicalPath(const String& path);
    void ParseFixupRemotePath(const String& path);

    // No "!", "*", "/", "<", ">" or "?"; the empty name is legal.
    static bool IsLegalResourceName(const String& name);
    // No "//".
    static bool IsLegalPathName(const String& path);
    // "///" followed by the non-empty segments of path, each with the "/" that followed it.
    static String FixUnixPath(const String& path);
};

// The pieces of text between any of the separator characters, empty pieces skipped, in order; at most
// maxPieces are written to pieces. Returns the number of pieces found (which may exceed maxPieces).
int tokenize(const String& text, const char* separators, String* pieces, int maxPieces);

// How a resource may be used: a bit set of reading (1) and writing (2). Shared with the stream layer, which
// opens the files of folder locations with it.
enum ResourceAccessType : int32_t {
    eResourceAccess_None = 0,
    eResourceAccess_Read = 1,
    eResourceAccess_Write = 2,
    eResourceAccess_ReadWrite = 3,
};

// How a location opens a resource: 0 opens one that exists, 1 creates it or empties the one that exists.
enum ResourceOpenType : int32_t {
    eResourceOpen_Existing = 0,
    eResourceOpen_CreateOrEmpty = 1,
};
